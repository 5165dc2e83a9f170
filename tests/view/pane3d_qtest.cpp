// The caption of the study view's 3D pane, through the real view with a 3D
// window that plays each step of its preparation: it names the step under
// way, says why the cell shows nothing when the volume is refused, the window
// cannot be made or fails later, or the series has a single frame, and shows
// its whole text at any scale (the suite runs this test again with
// QT_SCALE_FACTOR=2).

#include "ViewSeriesHarness.h"
#include "view/MC3DCaption.h"

#include <QPainter>
#include <QSlider>
#include <QtTest>

#include <cmath>

using namespace halvora::test;

namespace {

// A 3D window whose preparation the test moves on by hand.
struct FakeState {
    MC3DPane::Step step = MC3DPane::Step::kTexture;
    bool bFrame = false;
    bool bCreated = true;
    QString strCreateFailure;
    std::function<void(const QString&)> onFailure;
    int nPanes = 0;
};

class FakePane final : public MC3DPane {
public:
    explicit FakePane(FakeState& state)
        : m_state(state)
    {
    }
    QWidget* GetWidget() override { return &m_widget; }
    void SetThreshold(float) override { }
    float GetIsoValue() const override { return 0.5f; }
    const MCVolumeSource* GetVolume() const override { return m_pVolume.get(); }
    void SetVolume(std::shared_ptr<const MCVolumeSource> pVolume) override { m_pVolume = std::move(pVolume); }
    int GetPreparedPercent() const override { return 0; }
    Step GetStep() const override { return m_state.step; }
    bool HasFrame() const override { return m_state.bFrame; }
    QImage GrabImage() override { return {}; }

private:
    FakeState& m_state;
    QWidget m_widget;
    std::shared_ptr<const MCVolumeSource> m_pVolume;
};

// The rightmost column and the lowest row with a dark (text) pixel; -1 for none.
QPoint InkEnd(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QPoint end(-1, -1);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (qGray(rgb.pixel(x, y)) < 96)
                end = {std::max(end.x(), x), std::max(end.y(), y)};
    return end;
}

} // namespace

class Pane3DTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void captionNamesEachStep();
    void refusedVolumeIsNamedInTheCaption();
    void windowThatCannotBeMadeIsNamedInTheCaption();
    void windowThatFailsLaterIsNamedInTheCaption();
    void singleFrameIsNamedInTheCaption();
    void captionShowsItsWholeText_data();
    void captionShowsItsWholeText();

private:
    // Loads the series and waits for the build to start (after the first paint).
    void Load();
    QString Caption() const
    {
        return m_view->Pane3D().Get3DCaption() ? m_view->Pane3D().Get3DCaption()->GetText() : QString();
    }

    MCQuietPrompt m_prompt;
    FakeState m_state;
    std::unique_ptr<CHalvoraDoc> m_doc;
    std::unique_ptr<CHalvoraView> m_view;
};

void Pane3DTest::init()
{
    m_state = FakeState{};
    // Each test counts only its own messages.
    m_prompt.m_texts.clear();
    m_prompt.m_icons.clear();
    QVERIFY(StartViewHarness(m_doc, m_view, m_prompt));
    m_view->Pane3D().Set3DPaneFactory([this](const MC3DPaneRequest& request) -> std::unique_ptr<MC3DPane> {
        ++m_state.nPanes;
        m_state.onFailure = request.onFailure;
        if (!m_state.bCreated) {
            request.onFailure(m_state.strCreateFailure);
            return nullptr;
        }
        auto pane = std::make_unique<FakePane>(m_state);
        pane->GetWidget()->setParent(request.pParent);
        return pane;
    });
}

void Pane3DTest::cleanup()
{
    StopViewHarness(m_doc, m_view);
}

void Pane3DTest::Load()
{
    QVERIFY(LoadViewSeries(*m_doc, "ramp4"));
    QVERIFY(m_view->Pane3D().Get3DCaption());
    m_view->repaint();
}

void Pane3DTest::captionNamesEachStep()
{
    QVERIFY(LoadViewSeries(*m_doc, "ramp4"));
    // Before the first paint nothing is read yet.
    QCOMPARE(Caption(), QStringLiteral("3D View - reading the frames 0%"));
    m_view->repaint();
    // The volume is read on its thread, then the window prepares.
    QTRY_COMPARE(Caption(), QStringLiteral("3D View - preparing the texture"));
    QVERIFY(m_view->Pane3D().Get3DPane()->GetVolume());
    m_state.step = MC3DPane::Step::kSurface;
    QTRY_COMPARE(Caption(), QStringLiteral("3D View - building the surface"));
    m_state.step = MC3DPane::Step::kDrawing;
    QTRY_COMPARE(Caption(), QStringLiteral("3D View - drawing"));
    m_state.bFrame = true;
    QTRY_COMPARE(Caption(), QStringLiteral("3D View"));
    QVERIFY(m_view->Pane3D().Get3DSlider()->isEnabled());
    QVERIFY(m_prompt.m_texts.isEmpty());
}

void Pane3DTest::refusedVolumeIsNamedInTheCaption()
{
    // 64 x 64 x 4 16-bit samples need 32 KiB; 1 MB is left, but the 3D views
    // would hold 2.5 MB more for it.
    m_doc->GetSeries().SetMemoryQuery([] { return 1.0; });
    m_doc->SetVolumeMemoryNeed(
        [](uint32_t w, uint32_t h, uint32_t d) { return uint64_t(w) * h * d * 2 + (uint64_t(5) << 19); });
    Load();
    QTRY_COMPARE(Caption(), QStringLiteral("3D View - not enough memory: needs 3 MB, 1 MB available"));
    QVERIFY(!m_doc->GetVolume());
    // The window that waited for the volume is gone; the slider has nothing to set.
    QVERIFY(!m_view->Pane3D().Get3DPane());
    QVERIFY(!m_view->Pane3D().Get3DSlider()->isEnabled());
    QVERIFY(m_prompt.m_texts.isEmpty());
    // It stays said.
    QTest::qWait(250);
    QCOMPARE(Caption(), QStringLiteral("3D View - not enough memory: needs 3 MB, 1 MB available"));
}

void Pane3DTest::windowThatCannotBeMadeIsNamedInTheCaption()
{
    m_state.bCreated = false;
    m_state.strCreateFailure = QStringLiteral("no OpenGL 3.3 context");
    Load();
    QCOMPARE(m_prompt.m_texts, QStringList{QStringLiteral("3D window could not be created   ")});
    QCOMPARE(m_prompt.m_icons.value(0), MPromptIcon::Error);
    QCOMPARE(Caption(), QStringLiteral("3D View - no OpenGL 3.3 context"));
    QVERIFY(!m_view->Pane3D().Get3DSlider()->isEnabled());
    // The volume built meanwhile changes nothing of it.
    QTRY_VERIFY(m_doc->GetVolume());
    QTest::qWait(250);
    QCOMPARE(Caption(), QStringLiteral("3D View - no OpenGL 3.3 context"));
}

void Pane3DTest::windowThatFailsLaterIsNamedInTheCaption()
{
    Load();
    QTRY_COMPARE(Caption(), QStringLiteral("3D View - preparing the texture"));
    QVERIFY(m_state.onFailure);
    m_state.onFailure(QStringLiteral("out of memory while drawing"));
    QCOMPARE(Caption(), QStringLiteral("3D View - out of memory while drawing"));
    QVERIFY(!m_view->Pane3D().Get3DSlider()->isEnabled());
    // The first reason stays; the window getting on changes nothing.
    m_state.onFailure(QStringLiteral("another reason"));
    m_state.bFrame = true;
    QTest::qWait(250);
    QCOMPARE(Caption(), QStringLiteral("3D View - out of memory while drawing"));
    // A new series makes a new window, which starts again.
    const int panes = m_state.nPanes;
    m_state.bFrame = false;
    Load();
    QCOMPARE(m_state.nPanes, panes + 1);
    QTRY_COMPARE(Caption(), QStringLiteral("3D View - preparing the texture"));
    QVERIFY(m_view->Pane3D().Get3DSlider()->isEnabled());
}

void Pane3DTest::singleFrameIsNamedInTheCaption()
{
    QVERIFY(LoadViewSeries(*m_doc, "square"));
    QCOMPARE(m_doc->GetFrameCount(), 1u);
    m_view->repaint();
    QCOMPARE(Caption(), QStringLiteral("3D View - one frame has no volume to show"));
    // No window, nothing to set and no message; the volume of one slice
    // built meanwhile changes nothing of it.
    QCOMPARE(m_state.nPanes, 0);
    QVERIFY(!m_view->Pane3D().Get3DPane());
    QVERIFY(!m_view->Pane3D().Get3DSlider()->isEnabled());
    QTRY_VERIFY(m_doc->GetVolume());
    QTest::qWait(250);
    QCOMPARE(m_state.nPanes, 0);
    QCOMPARE(Caption(), QStringLiteral("3D View - one frame has no volume to show"));
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join(QLatin1Char('|'))));
    // A series of several frames after it builds its volume again.
    Load();
    QCOMPARE(m_state.nPanes, 1);
    QTRY_COMPARE(Caption(), QStringLiteral("3D View - preparing the texture"));
    QVERIFY(m_view->Pane3D().Get3DSlider()->isEnabled());
}

void Pane3DTest::captionShowsItsWholeText_data()
{
    QTest::addColumn<int>("viewWidth");
    QTest::addColumn<QString>("reason");
    for (int width : {480, 600, 1000})
        for (const char* reason : {"", "not enough memory: needs 1752 MB, 320 MB available"})
            QTest::addRow("%d wide, %s", width, *reason ? "refused" : "drawing")
                << width << QString::fromLatin1(reason);
}

// Whatever the status and the cell's width, the caption shows its whole text:
// the pixels it paints are those of the text rendered on its own in the
// caption's font, wrapped (at blanks) only where the cell is too narrow for
// one line; nothing is cut at the right or at the bottom.
void Pane3DTest::captionShowsItsWholeText()
{
    QFETCH(int, viewWidth);
    QFETCH(QString, reason);
    m_view->resize(viewWidth, 500);
    Load();
    if (reason.isEmpty()) {
        m_state.step = MC3DPane::Step::kDrawing;
        QTRY_COMPARE(Caption(), QStringLiteral("3D View - drawing"));
    } else {
        QTRY_VERIFY(m_state.onFailure);
        m_state.onFailure(reason);
    }
    MC3DCaption* caption = m_view->Pane3D().Get3DCaption();
    const QString text = caption->GetText();
    const QRect box = caption->geometry();
    const MRect cell = m_view->GetCell(kViewModeEdit, kEditCell3D)->GetCellRect();
    const qreal ratio = caption->devicePixelRatioF();

    // The text alone, black on white, on one line and wrapped to the caption's width.
    auto alone = [&](int wrapWidth, int flags) {
        QImage image(QSize(wrapWidth + 8, 2000) * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(MC3DCaption::CaptionFont());
        painter.setPen(Qt::black);
        painter.drawText(QRect(4, 4, wrapWidth, 1996), Qt::AlignLeft | Qt::AlignTop | flags, text);
        painter.end();
        return image;
    };
    const QImage line = alone(4000, 0);
    const QImage wrapped = alone(box.width() - 8, Qt::TextWordWrap);
    const QImage shown = caption->grab().toImage();
    const QPoint lineEnd = InkEnd(line), wrappedEnd = InkEnd(wrapped), shownEnd = InkEnd(shown);
    // (Edge pixels over the blue strip may fall a pixel apart from those over white.)
    const int slack = int(std::lround(ratio));
    QVERIFY2(
        std::abs(shownEnd.x() - wrappedEnd.x()) <= slack && std::abs(shownEnd.y() - wrappedEnd.y()) <= slack,
        qPrintable(QStringLiteral("painted up to (%1,%2), the text alone up to (%3,%4)")
                       .arg(shownEnd.x())
                       .arg(shownEnd.y())
                       .arg(wrappedEnd.x())
                       .arg(wrappedEnd.y())));
    QVERIFY(shownEnd.y() < shown.height() - slack);
    const bool bOneLine
        = lineEnd.y() <= wrappedEnd.y() + slack && std::abs(lineEnd.x() - wrappedEnd.x()) <= slack;
    if (bOneLine)
        QCOMPARE(box.height(), 25); // the strip as it is
    else
        QVERIFY(box.width() == cell.Width()); // wrapped only when the whole strip is too narrow
    QCOMPARE(box.top(), cell.top - 25);
    // The slider, where shown, lies beside the caption, within the cell.
    QSlider* slider = m_view->Pane3D().Get3DSlider();
    if (slider->isVisible()) {
        QCOMPARE(slider->geometry().left(), box.right() + 1);
        QCOMPARE(slider->geometry().right() + 1, cell.right);
    } else {
        QCOMPARE(box.right() + 1, cell.right);
    }
    qInfo("%s: caption %d x %d px (the text on one line %d px, at ratio %.1f), slider %s", qPrintable(text),
        box.width(), box.height(), int(lineEnd.x() / ratio), ratio,
        slider->isVisible() ? qPrintable(QString::number(slider->width())) : "hidden");
}

QTEST_MAIN(Pane3DTest)
#include "pane3d_qtest.moc"
