// The volume rendering effect under Mesa: both techniques' programs build, and
// the MIP of a constant volume v shows v x v inside the cube's outline, opaque,
// and black outside.
#include "GlTestContext.h"

#include "render3d/MCVolumeEffect.h"

#include <QOpenGLShaderProgram>
#include <QtTest>

#include <cmath>

// One context of 128 by 128 serves every case.
class VolumeEffectTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_gl.Create(128, 128)); }

    void programsCompileAndLink()
    {
        MCVolumeEffect effect;
        // On failure, the effect's log is shown as the message.
        QVERIFY2(effect.Load(), qPrintable(effect.GetLog()));
        QVERIFY(effect.PositionProgram()->isLinked());
        QVERIFY(effect.MipProgram()->isLinked());
        QVERIFY(effect.IsoProgram()->isLinked());
        effect.Release();
    }

    void constantVolumeMip_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("limit");
        QTest::addColumn<int>("inside");
        // The expected inside grey is value squared: 0.6 gives 0.36 * 255 = 91.8, rounded to 92;
        // 0.25 gives 0.0625 * 255 = 15.9, rounded to 16.
        QTest::newRow("0.6 at limit 0") << 0.6f << 0.0f << int(std::lround(0.36 * 255));
        QTest::newRow("1.0 at limit 0") << 1.0f << 0.0f << 255;
        QTest::newRow("0.25 at limit 0") << 0.25f << 0.0f << int(std::lround(0.0625 * 255));
        // At limit 1, a volume of 0.6 falls below the limit and shows black, while 1.0 still
        // reaches it and shows 255.
        QTest::newRow("0.6 at limit 1") << 0.6f << 1.0f << 0;
        QTest::newRow("1.0 at limit 1") << 1.0f << 1.0f << 255;
    }
    void constantVolumeMip()
    {
        QFETCH(float, value);
        QFETCH(float, limit);
        QFETCH(int, inside);
        const std::vector<float> voxels = ConstantVolume(24, 20, 16, value);
        MCVolumeRenderer renderer;
        renderer.SetVolume({voxels.data(), 24, 20, 16}, 0.5f, 0.5f, 0.5f);
        QVERIFY2(renderer.Initialize(128, 128), qPrintable(renderer.GetError()));
        // The MIP samples the volume texture, so it must exist before drawing.
        QVERIFY(renderer.HasVolumeTexture());
        renderer.SetTechnique(kTechniqueMip);
        renderer.m_fMipLimit = limit;
        const QImage image = m_gl.Draw(renderer);
        renderer.Release();

        // The centre lies inside the cube's outline, the corners outside.
        for (QPoint p : {QPoint(64, 64), QPoint(50, 70), QPoint(75, 55)}) {
            const QRgb c = image.pixel(p);
            // One grey level of tolerance allows for rounding; the pixel must also be grey (R = G
            // = B) and opaque.
            QVERIFY2(std::abs(qRed(c) - inside) <= 1, qPrintable(QString::number(qRed(c))));
            QCOMPARE(qGreen(c), qRed(c));
            QCOMPARE(qBlue(c), qRed(c));
            QCOMPARE(qAlpha(c), 255);
        }
        // All four corners lie outside the cube's outline and must be opaque black.
        for (QPoint p : {QPoint(0, 0), QPoint(127, 0), QPoint(0, 127), QPoint(127, 127)})
            QCOMPARE(image.pixel(p), qRgba(0, 0, 0, 255));
    }

private:
    GlTestContext m_gl;
};

QTEST_MAIN(VolumeEffectTest)
#include "volumeeffect_gltest.moc"
