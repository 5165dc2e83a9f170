// The information bar: the line of patient and study data (checked against
// pydicom's reading of real files), the frame slider, and the bar's height.

#include "ShellFakes.h"

#include "app/MCInfoBar.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "support/TestData.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using namespace halvora::test;

namespace {

// The six fields as pydicom decodes them, from /usr/bin/python3.
MCInfoFields PydicomFields(const QString& path)
{
    static const char script[] = R"(
import json, sys, pydicom
from pydicom.charset import convert_encodings, decode_bytes
ds = pydicom.dcmread(sys.argv[1], stop_before_pixels=True)
def text(keyword):
    value = ds.get(keyword, '')
    return '' if value is None else str(value).strip()
fields = {k: text(k) for k in ('PatientSex', 'PatientBirthDate', 'PatientID', 'StudyID', 'StudyDate')}
# The name as stored (all component groups, also empty trailing ones), decoded.
raw = ds['PatientName'].value.original_string if 'PatientName' in ds else b''
encodings = convert_encodings(ds.get('SpecificCharacterSet', 'ISO_IR 6'))
fields['PatientName'] = decode_bytes(raw, encodings, {0x5e, 0x3d}).strip() if raw else ''
print(json.dumps(fields))
)";
    int exitCode = -1;
    // On a non-zero exit only a warning is printed; the empty output then parses to an empty
    // object, all six fields come back empty, and the comparisons fail instead of the test
    // crashing.
    const QByteArray out = RunTool(Python(), {"-c", script, path}, &exitCode);
    if (exitCode != 0)
        qWarning() << "pydicom failed on" << path;
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    MCInfoFields fields;
    fields.strPatientName = o["PatientName"].toString();
    fields.strSex = o["PatientSex"].toString();
    fields.strBirthDate = o["PatientBirthDate"].toString();
    fields.strPatientId = o["PatientID"].toString();
    fields.strStudyId = o["StudyID"].toString();
    fields.strStudyDate = o["StudyDate"].toString();
    return fields;
}

} // namespace

class InfoBarTest : public QObject {
    Q_OBJECT

private slots:
    void lineFollowsTheFieldRules_data()
    {
        // The columns are consumed in this order by the MCInfoFields initializer.
        QTest::addColumn<QStringList>("fields"); // name, sex, birth, id, study id, study date
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("line");
        // Empty fields are left out with their commas; ID and Study ID fall back to "--", an empty
        // name becomes "Anonymous", and three blanks separate ID from Study ID.
        QTest::newRow("all fields") << QStringList{"NAME", "M", "B", "123", "5", "S"} << 120
                                    << "NAME, M, B, ID: 123   Study ID: 5, S, Frames: 120";
        QTest::newRow("carets become blanks") << QStringList{"DOE^JOHN", "", "", "7", "1", ""} << 3
                                              << "DOE JOHN, ID: 7   Study ID: 1, Frames: 3";
        // "DOE^^^" turns its carets into blanks and is trimmed to "DOE".
        QTest::newRow("trailing empty components")
            << QStringList{"DOE^^^", "F", "", "7", "1", ""} << 3 << "DOE, F, ID: 7   Study ID: 1, Frames: 3";
        QTest::newRow("all empty") << QStringList{"", "", "", "", "", ""} << 0
                                   << "Anonymous, ID: --   Study ID: --, Frames: 0";
        // A name of only "^" counts as empty; the study date " 20240101 " is shown trimmed.
        QTest::newRow("only carets") << QStringList{"^", "", "19700101", "", "", " 20240101 "} << 1
                                     << "Anonymous, 19700101, ID: --   Study ID: --, 20240101, Frames: 1";
    }
    void lineFollowsTheFieldRules()
    {
        QFETCH(QStringList, fields);
        QFETCH(int, frames);
        QFETCH(QString, line);
        const MCInfoFields f{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
        QCOMPARE(MCInfoBar::ComposeInfoText(f, frames), line);
    }

    void ctSmallGivesTheExactLine()
    {
        const QString path = PydicomFile("test_files/CT_small.dcm");
        CDicomHeader header;
        QVERIFY(header.OpenHeader(path));
        FakeDocument doc(1, 0, &header);
        const QString line = MCInfoBar::BuildInfoText(&doc);
        QCOMPARE(
            line, QStringLiteral("CompressedSamples CT1, O, ID: 1CT1   Study ID: 1CT1, 20040119, Frames: 1"));
        // The line must also equal the composition of pydicom's fields, so the header reading and
        // pydicom agree on every field.
        QCOMPARE(line, MCInfoBar::ComposeInfoText(PydicomFields(path), 1));
    }

    void namesAreDecodedWithTheCharacterSet_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("ISO_IR 144") << "charset_files/chrRuss.dcm";
        QTest::newRow("ISO_IR 192") << "charset_files/chrX1.dcm";
        QTest::newRow("MR_small") << "test_files/MR_small.dcm";
    }
    void namesAreDecodedWithTheCharacterSet()
    {
        QFETCH(QString, file);
        const QString path = PydicomFile(file);
        CDicomHeader header;
        QVERIFY(header.OpenHeader(path));
        FakeDocument doc(12, 0, &header);
        const MCInfoFields fields = PydicomFields(path);
        QVERIFY(!fields.strPatientName.isEmpty());
        const QString line = MCInfoBar::BuildInfoText(&doc);
        QCOMPARE(line, MCInfoBar::ComposeInfoText(fields, 12));
        // The line begins with pydicom's decoded name, carets blanked and trimmed, followed by ",
        // ".
        QVERIFY(line.startsWith(QString(fields.strPatientName).replace('^', ' ').trimmed() + ", "));
    }

    void withoutSeriesTheBarSaysSo()
    {
        // A null document, a document with zero frames, and a bar with no document all show the
        // same text.
        QCOMPARE(MCInfoBar::BuildInfoText(nullptr), QStringLiteral("no series loaded"));
        FakeDocument empty(0, 0, nullptr);
        QCOMPARE(MCInfoBar::BuildInfoText(&empty), QStringLiteral("no series loaded"));
        MCInfoBar bar;
        QCOMPARE(bar.GetText(), QStringLiteral("no series loaded"));
    }

    void sliderRangeFollowsTheFrameCount()
    {
        MCInfoBar bar;
        FakeDocument one(1, 0);
        bar.SetDocument(&one);
        // A single frame disables the slider, and the range is then 0 to 1, not 0 to 0.
        QVERIFY(!bar.GetSlider()->isEnabled());
        QCOMPARE(bar.GetSlider()->minimum(), 0);
        QCOMPARE(bar.GetSlider()->maximum(), 1);
        QCOMPARE(bar.GetSlider()->value(), 0);

        FakeDocument many(10, 4);
        bar.SetDocument(&many);
        QVERIFY(bar.GetSlider()->isEnabled());
        // The maximum is the frame count minus one (10 − 1 = 9), and the value is the document's
        // current frame, 4.
        QCOMPARE(bar.GetSlider()->maximum(), 9);
        QCOMPARE(bar.GetSlider()->value(), 4);
        // Binding a document must not move the document's frame back through the slider.
        QCOMPARE(many.m_nNoRefreshCalls, 0);
    }

    void movingTheSliderMovesTheDocument()
    {
        MCInfoBar bar;
        FakeDocument doc(10, 0);
        bar.SetDocument(&doc);
        QSignalSpy ended(&bar, &MCInfoBar::ScrollEnded);
        // One step moves the document from 0 to 1 through the no-refresh path and SyncViewPage,
        // not SetCurrentFrame.
        bar.GetSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(doc.m_nCurrent, 1);
        QCOMPARE(doc.m_nNoRefreshCalls, 1);
        QCOMPARE(doc.m_nSyncViewPageCalls, 1);
        QCOMPARE(doc.m_nSetCurrentFrameCalls, 0);
        // A step (a key, a click on the track) hands the focus back at once.
        QCOMPARE(ended.count(), 1);

        // Dragging moves the frame on the way and ends with the focus handed back.
        bar.GetSlider()->setSliderDown(true);
        bar.GetSlider()->setSliderPosition(9);
        // While the slider is held down, each position moves the frame at once; the drag does not
        // emit ScrollEnded until release.
        QCOMPARE(doc.m_nCurrent, 9);
        QCOMPARE(ended.count(), 1);
        bar.GetSlider()->setSliderDown(false);
        QCOMPARE(ended.count(), 2);

        // Moving the slider for the document does not call back into it.
        bar.SetSliderPosition(2);
        QCOMPARE(bar.GetSlider()->value(), 2);
        // The count stays at 2 (one from the step, one from the drag), so SetSliderPosition made
        // no call.
        QCOMPARE(doc.m_nNoRefreshCalls, 2);
    }

    void rebindingWithEqualTextKeepsTheText()
    {
        const QString path = PydicomFile("test_files/CT_small.dcm");
        CDicomHeader header;
        QVERIFY(header.OpenHeader(path));
        FakeDocument doc(1, 0, &header);
        MCInfoBar bar;
        bar.SetDocument(&doc);
        // The text counts as changed only when it differs: binding the same document again keeps
        // 1, and going from 1 to 2 frames changes "Frames: 1" to "Frames: 2".
        QCOMPARE(bar.TextChangeCount(), 1);
        bar.SetDocument(&doc);
        QCOMPARE(bar.TextChangeCount(), 1);
        doc.m_nFrames = 2;
        bar.SetDocument(&doc);
        QCOMPARE(bar.TextChangeCount(), 2);
        QVERIFY(bar.GetText().endsWith("Frames: 2"));
    }

    void longLinesMakeTheBarTaller()
    {
        MCInfoBar bar;
        const int oneLine = bar.heightForWidth(2000);
        QCOMPARE(
            oneLine, QFontMetrics(bar.font()).height() + MCInfoBar::kBorderTop + MCInfoBar::kBorderBottom);
        FakeDocument doc(3, 0);
        CDicomHeader header;
        QVERIFY(header.OpenHeader(PydicomFile("test_files/CT_small.dcm")));
        doc.m_pHeader = &header;
        bar.SetDocument(&doc);
        // At 120 pixels the line wraps, so the height for that width exceeds the one-line height.
        QVERIFY(bar.heightForWidth(120) > bar.heightForWidth(2000));

        // The slider sits at the right end, 150 pixels wide, 4 below the top.
        bar.resize(800, bar.heightForWidth(800));
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // For a bar 800 wide, the slider starts at 800 − 150 = 650.
        QCOMPARE(bar.GetSlider()->geometry(), QRect(650, 4, 150, bar.height() - 4));
    }

    // However narrow the bar and whatever the screen's scale (the suite runs
    // this test again with QT_SCALE_FACTOR=2), no letter of the line lies
    // where the slider covers it, none below the bar's edge: "Frames: 500"
    // is read whole. Checked on the painted pixels, the slider hidden.
    void lineIsReadWholeBesideTheSlider_data()
    {
        QTest::addColumn<int>("width");
        for (int width : {320, 480, 640, 1000})
            QTest::addRow("%d wide", width) << width;
    }
    void lineIsReadWholeBesideTheSlider()
    {
        QFETCH(int, width);
        CDicomHeader header;
        QVERIFY(header.OpenHeader(PydicomFile("test_files/CT_small.dcm")));
        FakeDocument doc(500, 0, &header);
        MCInfoBar bar;
        bar.SetDocument(&doc);
        QVERIFY(bar.GetText().endsWith(QStringLiteral("Frames: 500")));
        bar.resize(width, bar.heightForWidth(width));
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QRect slider = bar.GetSlider()->geometry();
        // The slider's right edge is flush with the bar's width.
        QCOMPARE(slider.right() + 1, width);
        bar.GetSlider()->hide();
        // With the slider hidden, every pixel with gray below 128 counts as text, and the scan
        // keeps the rightmost and lowest one.
        const QImage image = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Grabbed pixels are device pixels; at scale 2, a 320-wide bar's slider from 320 − 150 =
        // 170 starts at device x 340.
        const qreal ratio = image.devicePixelRatio();
        int right = -1;
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        QVERIFY2(right >= 0, "no text painted");
        QVERIFY2(right < slider.left() * ratio,
            qPrintable(
                QStringLiteral("text up to %1, the slider from %2").arg(right).arg(slider.left() * ratio)));
        // The lowest text pixel must stay above the bottom border, with one device pixel of slack.
        QVERIFY2(bottom < (bar.height() - MCInfoBar::kBorderBottom) * ratio + 1,
            qPrintable(QStringLiteral("text down to %1 of %2").arg(bottom).arg(bar.height() * ratio)));
        qInfo("bar %d x %d at ratio %.1f: text up to x %d, slider from %d", width, bar.height(), ratio,
            int(right / ratio), slider.left());
    }
};

QTEST_MAIN(InfoBarTest)
#include "infobar_qtest.moc"
