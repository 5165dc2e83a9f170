// The 3D window's pictures under Mesa against an independent projection
// (project_volume.py, numpy): the constant cube's outline, an off-centre blob
// before and after a drag, an iso-surface sphere's disc and colour, and the
// screenshot of a window; repaints that would draw the same picture again; a
// window closed while the render thread fills its texture; a job of each kind
// that runs out of memory fails its window with the reason while the thread
// serves the other windows on.
#include "GlTestContext.h"

#include "render3d/MCRenderThread.h"
#include "render3d/MCVolumeTexture.h"
#include "render3d/MCWnd3D.h"
#include "support/TestData.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>

using namespace halvora::test;

namespace {

constexpr int kW = 160;
constexpr int kH = 120;
constexpr float kScale[3] = {0.6f, 0.5f, 0.4f};

QStringList CameraArgs(const MCVolumeCamera& c)
{
    QStringList args{
        SourceFile("tests/render3d/project_volume.py"), QString::number(kW), QString::number(kH)};
    for (float v : {c.m_fScaleX, c.m_fScaleY, c.m_fScaleZ, c.m_fRotX, c.m_fRotY, c.m_fRotZ, c.m_fCameraZ})
        args << QString::number(double(v), 'g', 9);
    return args;
}

// Pixel of a volume coordinate, projected by the script.
QPointF Project(const MCVolumeCamera& camera, float x, float y, float z)
{
    const QByteArray out = RunTool(Python(),
        CameraArgs(camera) << "points" << QString::number(x) << QString::number(y) << QString::number(z));
    const QList<QByteArray> v = out.trimmed().split(' ');
    return v.size() == 2 ? QPointF(v[0].toDouble(), v[1].toDouble()) : QPointF(-1, -1);
}

QPoint Brightest(const QImage& image)
{
    QPoint best;
    int value = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, y)) > value) {
                value = qRed(image.pixel(x, y));
                best = {x, y};
            }
    return best;
}

// A volume of 16-bit levels 0..range as a 12-bit CT gives them: a bright
// off-centre ball in a dimmer shell, with a ripple that leaves no two
// neighbours alike.
class LevelVolume final : public MCVolumeSource {
public:
    LevelVolume(int32_t w, int32_t h, int32_t d, int32_t range)
        : MCVolumeSource(w, h, d, float(range))
        , m_nRange(range)
    {
    }
    bool ReadLevels(int32_t z, uint16_t* pLevels) const override
    {
        for (int32_t y = 0; y < GetHeight(); ++y)
            for (int32_t x = 0; x < GetWidth(); ++x) {
                const double u = (x + 0.5) / GetWidth() - 0.4, v = (y + 0.5) / GetHeight() - 0.55,
                             w = (z + 0.5) / GetDepth() - 0.5;
                const double r = std::sqrt(u * u + v * v + w * w);
                double level = r < 0.2 ? 0.8 : r < 0.35 ? 0.35 : 0.05;
                level += 0.04 * std::sin(x * 1.3 + y * 0.7 + z * 2.1);
                pLevels[size_t(y) * size_t(GetWidth()) + size_t(x)]
                    = uint16_t(std::clamp(int(std::lround(level * m_nRange)), 0, m_nRange));
            }
        return true;
    }

private:
    int32_t m_nRange;
};

// A volume whose slice 8 waits at a gate until the test opens it: the render
// thread is then in the middle of filling the texture, in its second step.
class GatedVolume final : public MCVolumeSource {
public:
    static constexpr int32_t kGatedSlice = 8;
    GatedVolume()
        : MCVolumeSource(16, 16, 32, 65535.0f)
    {
    }
    bool ReadLevels(int32_t z, uint16_t* pLevels) const override
    {
        if (z == kGatedSlice) {
            std::unique_lock lock(m_mutex);
            m_bEntered = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_bOpen; });
        }
        std::fill_n(pLevels, GetSliceSize(), uint16_t(40000));
        return true;
    }
    bool ReadSamples(int32_t, float* pSamples) const override
    {
        std::fill_n(pSamples, GetSliceSize(), 0.6f);
        return true;
    }
    bool WaitEntered() const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_bEntered; });
    }
    void Open() const
    {
        std::lock_guard lock(m_mutex);
        m_bOpen = true;
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable bool m_bEntered = false;
    mutable bool m_bOpen = false;
};

} // namespace

class Wnd3DTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_gl.Create(kW, kH)); }

    void constantCubeFillsItsProjectedOutline()
    {
        const std::vector<float> voxels = ConstantVolume(64, 60, 56, 0.6f);
        MCVolumeRenderer renderer;
        renderer.SetVolume({voxels.data(), 64, 60, 56}, kScale[0], kScale[1], kScale[2]);
        QVERIFY(renderer.Initialize(kW, kH));
        renderer.SetTechnique(kTechniqueMip);
        const QImage image = m_gl.Draw(renderer);
        const QList<QByteArray> mask = RunTool(Python(), CameraArgs(renderer.Camera()) << "mask").split('\n');
        renderer.Release();
        QVERIFY(mask.size() >= kH);
        const int inside = int(std::lround(0.36 * 255));
        int nInside = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const char m = mask[y][x];
                const QRgb c = image.pixel(x, y);
                if (m == '2') {
                    ++nInside;
                    if (std::abs(qRed(c) - inside) > 1 || qAlpha(c) != 255)
                        QFAIL(qPrintable(QStringLiteral("inside (%1, %2): %3").arg(x).arg(y).arg(qRed(c))));
                } else if (m == '0' && c != qRgba(0, 0, 0, 255)) {
                    QFAIL(qPrintable(QStringLiteral("outside (%1, %2) is lit").arg(x).arg(y)));
                }
            }
        QVERIFY(nInside > 1000);
    }

    // The projection's position targets follow the size: a projection drawn
    // after a surface and a resize is the one a renderer made at that size
    // draws with the same camera.
    void projectionAfterSurfaceAndResizeIsThatOfTheNewSize()
    {
        const int n = 32;
        std::vector<float> voxels = ConstantVolume(n, n, n, 0.2f);
        for (int z = 4; z < 12; ++z)
            for (int y = 18; y < 26; ++y)
                for (int x = 6; x < 14; ++x)
                    voxels[size_t(n) * (size_t(n) * z + y) + x] = 0.9f;
        const int w = kW * 3 / 4, h = kH * 2 / 3;
        MCVolumeRenderer resized;
        resized.SetVolume({voxels.data(), n, n, n}, kScale[0], kScale[1], kScale[2]);
        QVERIFY(resized.Initialize(w, h));
        resized.SetTechnique(kTechniqueIso);
        m_gl.Draw(resized);
        resized.SetTechnique(kTechniqueMip);
        const QImage before = m_gl.Draw(resized);
        resized.Resize(kW, kH);
        const QImage after = m_gl.Draw(resized);
        MCVolumeRenderer fresh;
        fresh.SetVolume({voxels.data(), n, n, n}, kScale[0], kScale[1], kScale[2]);
        QVERIFY(fresh.Initialize(kW, kH));
        fresh.Camera() = resized.Camera();
        fresh.SetTechnique(kTechniqueMip);
        const QImage expected = m_gl.Draw(fresh);
        resized.Release();
        fresh.Release();
        QVERIFY(before != after);
        QCOMPARE(after, expected);
        QVERIFY(Brightest(after) != QPoint(0, 0));
    }

    void blobLandsAtItsProjectedPixel()
    {
        // A bright voxel block off the centre on all three axes.
        const int n = 32;
        std::vector<float> voxels = ConstantVolume(n, n, n, 0.0f);
        const int bx = 6, by = 22, bz = 25;
        for (int z = bz - 1; z <= bz + 1; ++z)
            for (int y = by - 1; y <= by + 1; ++y)
                for (int x = bx - 1; x <= bx + 1; ++x)
                    voxels[size_t(n) * (size_t(n) * z + y) + x] = 1.0f;
        const float cx = (bx + 0.5f) / n, cy = (by + 0.5f) / n, cz = (bz + 0.5f) / n;
        MCVolumeRenderer renderer;
        renderer.SetVolume({voxels.data(), n, n, n}, kScale[0], kScale[1], kScale[2]);
        QVERIFY(renderer.Initialize(kW, kH));
        renderer.SetTechnique(kTechniqueMip);
        for (int drag : {0, -40, 70}) {
            // A left drag turns about Y by -0.01 per pixel (and about X by the vertical).
            MCVolumeCamera& camera = renderer.Camera();
            camera.OnLButtonDown({100, 100});
            camera.OnMouseMove({100 + drag, 100 + drag / 2});
            camera.OnLButtonUp();
            const QPoint lit = Brightest(m_gl.Draw(renderer));
            const QPointF expected = Project(camera, cx, cy, cz);
            QVERIFY2(std::hypot(lit.x() + 0.5 - expected.x(), lit.y() + 0.5 - expected.y()) < 2.5,
                qPrintable(QStringLiteral("drag %1: brightest (%2, %3), projected (%4, %5)")
                               .arg(drag)
                               .arg(lit.x())
                               .arg(lit.y())
                               .arg(expected.x())
                               .arg(expected.y())));
        }
        renderer.Release();
    }

    void isoSphereIsAFlatLitDisc()
    {
        // A sphere of radius 0.3 (volume coordinates) whose values change
        // slowly: the normals are nearly (0.1, 0.1, 0.1), the flat colour.
        const int n = 64;
        std::vector<float> voxels(size_t(n) * n * n);
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const double dx = x / 63.0 - 0.5, dy = y / 63.0 - 0.5, dz = z / 63.0 - 0.5;
                    voxels[size_t(n) * (size_t(n) * z + y) + x]
                        = float(0.5 + 0.05 * (0.3 - std::sqrt(dx * dx + dy * dy + dz * dz)));
                }
        MCVolumeRenderer renderer;
        renderer.SetVolume({voxels.data(), n, n, n}, 0.5f, 0.5f, 0.5f);
        QVERIFY(HandOverIsoSurface(renderer, MCIsoVolume{voxels.data(), n, n, n}, kStartIsoValue));
        QVERIFY(renderer.GetIsoVertexCount() > 1000);
        QVERIFY(renderer.Initialize(kW, kH));
        const QImage image = m_gl.Draw(renderer);
        const QPointF centre = Project(renderer.Camera(), 0.5f, 0.5f, 0.5f);
        // The outline's radius: the largest distance of a projected sphere point
        // seen edge-on (perpendicular to the view direction through the centre).
        double radius = 0.0;
        for (int k = 0; k < 36; ++k) {
            const double a = k * std::numbers::pi / 18;
            const QPointF p = Project(
                renderer.Camera(), float(0.5 + 0.3 * std::cos(a)), 0.5f, float(0.5 + 0.3 * std::sin(a)));
            radius = std::max(radius, std::hypot(p.x() - centre.x(), p.y() - centre.y()));
        }
        int lit = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                lit += (image.pixel(x, y) & 0xFFFFFF) != 0;
        QVERIFY2(std::abs(std::sqrt(lit / std::numbers::pi) - radius) < 0.08 * radius,
            qPrintable(QStringLiteral("%1 lit pixels, radius %2").arg(lit).arg(radius)));
        const QRgb c = image.pixel(qRound(centre.x()), qRound(centre.y()));
        const int expected[3]
            = {int(std::lround(0.21 * 255)), int(std::lround(0.225 * 255)), int(std::lround(0.12 * 255))};
        QVERIFY2(std::abs(qRed(c) - expected[0]) <= 3 && std::abs(qGreen(c) - expected[1]) <= 3
                && std::abs(qBlue(c) - expected[2]) <= 3 && qAlpha(c) == 255,
            qPrintable(QStringLiteral("%1 %2 %3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c))));
        renderer.Release();
    }

    // The 16-bit texture holds a 12-bit series' levels exactly, at half the
    // memory of 32-bit floats: its MIP and iso-surface pictures are those of
    // the float texture within one grey level.
    void levelTextureDrawsTheFloatPicture()
    {
        const auto volume = std::make_shared<LevelVolume>(72, 64, 56, 4095);
        QImage pictures[2][4];
        const MCVolumeTexture::Format formats[2]
            = {MCVolumeTexture::Format::kLevels16, MCVolumeTexture::Format::kFloat32};
        for (int f = 0; f < 2; ++f) {
            MCVolumeRenderer renderer;
            renderer.SetVolume(volume, kScale[0], kScale[1], kScale[2]);
            renderer.SetTextureFormat(formats[f]);
            QVERIFY(renderer.Initialize(kW, kH));
            QVERIFY(renderer.HasVolumeTexture());
            renderer.SetTechnique(kTechniqueMip);
            pictures[f][0] = m_gl.Draw(renderer);
            renderer.m_fMipLimit = 0.45f;
            pictures[f][1] = m_gl.Draw(renderer);
            renderer.SetTechnique(kTechniqueIso);
            QVERIFY(HandOverIsoSurface(renderer, *volume, 0.5f));
            pictures[f][2] = m_gl.Draw(renderer);
            MCVolumeCamera& camera = renderer.Camera();
            camera.OnLButtonDown({100, 100});
            camera.OnMouseMove({60, 130});
            camera.OnLButtonUp();
            pictures[f][3] = m_gl.Draw(renderer);
            renderer.Release();
        }
        for (int i = 0; i < 4; ++i) {
            int nLit = 0;
            int nWorst = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const QRgb a = pictures[0][i].pixel(x, y);
                    const QRgb b = pictures[1][i].pixel(x, y);
                    nLit += (b & 0xFFFFFF) != 0;
                    nWorst = std::max({nWorst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b))});
                }
            QVERIFY2(nLit > kW * kH / 100, qPrintable(QStringLiteral("picture %1 is nearly black").arg(i)));
            QVERIFY2(nWorst <= 1,
                qPrintable(QStringLiteral("picture %1: %2 grey levels apart").arg(i).arg(nWorst)));
        }
    }

    void screenshotIsOpaqueAndNotBlack()
    {
        const std::vector<float> voxels = ConstantVolume(16, 16, 16, 0.8f);
        MCWnd3D failed;
        QTemporaryDir dir;
        QString strReason;
        QVERIFY(!failed.SaveScreenshot(dir.filePath("none.bmp"), &strReason));
        QVERIFY2(strReason.startsWith(QStringLiteral("The 3D window has no picture")), qPrintable(strReason));
        MCWnd3D wnd;
        QVERIFY(wnd.Create(nullptr, {0, 0, 200, 150}, false,
            std::make_shared<MCFloatVolume>(voxels.data(), 16, 16, 16), 0.5f, 0.5f, 0.5f));
        wnd.SetTechnique(kTechniqueMip);
        const QString path = dir.filePath("shot.bmp");
        QVERIFY(wnd.SaveScreenshot(path));
        QImage shot(path);
        QCOMPARE(shot.size(), QSize(200, 150));
        QVERIFY(!shot.hasAlphaChannel());
        QCOMPARE(shot.pixel(100, 75), qRgb(163, 163, 163)); // 0.8 x 0.8
        QCOMPARE(shot.pixel(0, 0), qRgb(0, 0, 0));
        // The image for the print page is the same picture.
        QCOMPARE(wnd.GrabImage().pixel(100, 75), shot.pixel(100, 75));
    }

    // A frame of MIP or of a large surface costs a software renderer a good
    // part of a second: showing the window draws one frame, and a repaint
    // draws a new one only when the picture changed.
    void repaintsDrawOnlyChangedPictures()
    {
        // Generous: the sanitizer build on a busy machine takes seconds a frame.
        constexpr int kFrameWaitMs = 60000;
        const std::vector<float> voxels = ConstantVolume(16, 16, 16, 0.8f);
        QWidget parent;
        parent.resize(240, 180);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        MCWnd3D wnd;
        QVERIFY(wnd.Create(&parent, {20, 15, 220, 165}, true,
            std::make_shared<MCFloatVolume>(voxels.data(), 16, 16, 16), 0.5f, 0.5f, 0.5f));
        QTRY_COMPARE_WITH_TIMEOUT(wnd.GetFrameCount(), 1, kFrameWaitMs);
        QTest::qWait(100);
        QCOMPARE(wnd.GetFrameCount(), 1);
        wnd.SetTechnique(kTechniqueMip);
        QTRY_COMPARE_WITH_TIMEOUT(wnd.GetFrameCount(), 2, kFrameWaitMs);
        const QImage mip = wnd.GrabImage();
        QCOMPARE(mip.pixel(100, 75), qRgb(163, 163, 163));
        parent.update();
        wnd.update();
        QTest::qWait(100);
        QCOMPARE(wnd.GetFrameCount(), 2);
        wnd.SetThreshold(0.9f);
        QTRY_COMPARE_WITH_TIMEOUT(wnd.GetFrameCount(), 3, kFrameWaitMs);
        QCOMPARE(wnd.GrabImage().pixel(100, 75), qRgb(0, 0, 0));
        // Back to the first limit: drawn again, the same picture.
        wnd.SetThreshold(0.0f);
        QTRY_COMPARE_WITH_TIMEOUT(wnd.GetFrameCount(), 4, kFrameWaitMs);
        QCOMPARE(wnd.GrabImage(), mip);
        QTest::mousePress(&wnd, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseMove(&wnd, QPoint(60, 50));
        QTRY_COMPARE_WITH_TIMEOUT(wnd.GetFrameCount(), 5, kFrameWaitMs);
        QTest::mouseRelease(&wnd, Qt::LeftButton, {}, QPoint(60, 50));
        wnd.resize(180, 140);
        QTRY_COMPARE_WITH_TIMEOUT(wnd.GetFrameCount(), 6, kFrameWaitMs);
    }

    // The window closed while the render thread fills its texture: the fill's
    // next step, posted after the window's release, still finds its scene
    // (the sanitizer build saw it read a freed one).
    void closedWhileItsTextureFills()
    {
        const std::shared_ptr<MCRenderThread> thread = MCRenderThread::Get();
        const auto volume = std::make_shared<GatedVolume>();
        // Whatever fails, the gate opens before the thread is let go.
        const std::unique_ptr<const GatedVolume, void (*)(const GatedVolume*)> opener(
            volume.get(), [](const GatedVolume* v) { v->Open(); });
        auto wnd = std::make_unique<MCWnd3D>();
        QVERIFY(wnd->Create(nullptr, {0, 0, 64, 48}, false, volume, 1.0f, 1.0f, 1.0f));
        QVERIFY(volume->WaitEntered());
        wnd.reset();
        volume->Open();
        // A job posted by a job that runs after the fill step: every step the
        // fill posted has run before it.
        std::promise<void> idle;
        MCRenderThread* pThread = thread.get();
        pThread->Post([&idle, pThread] { pThread->Post([&idle] { idle.set_value(); }); });
        QCOMPARE(idle.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }

    // An allocation that fails in a job of each kind (the texture made, a
    // step of its fill, a frame's framebuffer, the job queue, the iso-surface
    // built on the window's own thread): the window says
    // why and shows black, no screenshot is written, and the render thread
    // draws the other window's new pictures and makes new windows.
    void aFailedJobFailsItsWindowAlone_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("texture made")
            << int(MRenderJob::kVolume) << QStringLiteral("not enough memory for the volume's texture");
        QTest::newRow("texture filled")
            << int(MRenderJob::kFill) << QStringLiteral("not enough memory for the volume's texture");
        QTest::newRow("framebuffer") << int(MRenderJob::kDraw)
                                     << QStringLiteral("not enough memory to draw the 3D picture");
        QTest::newRow("job queue") << int(MRenderJob::kQueue)
                                   << QStringLiteral("not enough memory for the 3D window");
        QTest::newRow("iso-surface built")
            << int(MRenderJob::kSurface) << QStringLiteral("out of memory while building the iso-surface");
    }
    void aFailedJobFailsItsWindowAlone()
    {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        const auto failing = MRenderJob(kind);
        const std::vector<float> voxels = ConstantVolume(16, 16, 16, 0.8f);
        const std::vector<float> otherVoxels = ConstantVolume(16, 16, 16, 0.8f);
        MCWnd3D other;
        QVERIFY(other.Create(nullptr, {0, 0, 200, 150}, false,
            std::make_shared<MCFloatVolume>(otherVoxels.data(), 16, 16, 16), 0.5f, 0.5f, 0.5f));
        other.SetTechnique(kTechniqueMip);
        QCOMPARE(other.GrabImage().pixel(100, 75), qRgb(163, 163, 163));

        // The next job of the kind fails as a failed allocation would.
        std::atomic<bool> bArmed{false};
        MCRenderThread::SetJobFaultHook([&bArmed, failing](MRenderJob k) {
            if (k == failing && bArmed.exchange(false))
                throw std::bad_alloc();
        });
        const std::unique_ptr<void, void (*)(void*)> unhook(
            &bArmed, [](void*) { MCRenderThread::SetJobFaultHook(nullptr); });
        MCWnd3D wnd;
        QSignalSpy failed(&wnd, &MCWnd3D::failed);
        bArmed = failing != MRenderJob::kDraw;
        QVERIFY(wnd.Create(nullptr, {0, 0, 200, 150}, false,
            std::make_shared<MCFloatVolume>(voxels.data(), 16, 16, 16), 0.5f, 0.5f, 0.5f));
        wnd.SetTechnique(kTechniqueMip);
        if (failing == MRenderJob::kDraw) {
            wnd.FinishPreparation();
            bArmed = true;
        }
        QCOMPARE(wnd.GrabImage().pixel(100, 75), qRgb(0, 0, 0));
        QCOMPARE(wnd.GetFailure(), reason);
        QCOMPARE(failed.count(), 1);
        QTemporaryDir dir;
        QString strReason;
        QVERIFY(!wnd.SaveScreenshot(dir.filePath("failed.bmp"), &strReason));
        QCOMPARE(strReason, QStringLiteral("The 3D window has no picture: %1").arg(reason));
        QVERIFY(!QFile::exists(dir.filePath("failed.bmp")));

        // The other window's new pictures are drawn, and new windows work.
        QVERIFY(!bArmed);
        other.SetThreshold(0.9f);
        QCOMPARE(other.GrabImage().pixel(100, 75), qRgb(0, 0, 0));
        other.SetThreshold(0.0f);
        QCOMPARE(other.GrabImage().pixel(100, 75), qRgb(163, 163, 163));
        QVERIFY(other.GetFailure().isEmpty());
        MCWnd3D next;
        QVERIFY(next.Create(nullptr, {0, 0, 200, 150}, false,
            std::make_shared<MCFloatVolume>(voxels.data(), 16, 16, 16), 0.5f, 0.5f, 0.5f));
        next.SetTechnique(kTechniqueMip);
        QCOMPARE(next.GrabImage().pixel(100, 75), qRgb(163, 163, 163));
    }

private:
    GlTestContext m_gl;
};

QTEST_MAIN(Wnd3DTest)
#include "wnd3d_gltest.moc"
