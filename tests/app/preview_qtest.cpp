// The series preview: MR_small's header rows as pydicom reads them, its image
// against dcmj2pnm at the same window, the drawing into the panel, the file
// chooser (limits, keys, dragging), a series of one image, long values,
// undefined lengths and an unreadable file.

#include "AppFixture.h"
#include "OpenTestUtil.h"

#include "app/MCDlgStudyPreview.h"
#include "imaging/CDicomFile.h"
#include "imaging/DibImage.h"
#include "imaging/MCBitmap.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "support/TestData.h"

#include <QFile>
#include <QImage>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using namespace halvora::test;

namespace {

// A file set of the given files (full paths).
void AddFiles(CDicomDir& dir, const QStringList& paths)
{
    // Each path goes in through AddUnique before the whole name list is handed to the file set, so
    // a test needs nothing but full paths.
    CFileNames names;
    for (const QString& path : paths)
        names.AddUnique(path);
    dir.AddFiles(names, QString());
}

// Returns the first series of the first study of the first patient, or nullptr as soon as any of
// those lists is empty; the preview dialog is built straight from this result, and
// seriesOfOneImage shows that it also accepts nullptr.
CDicomDirSeries* FirstSeries(const CDicomDir& dir)
{
    if (dir.GetPatients().empty() || dir.GetPatients()[0]->GetStudies().empty()
        || dir.GetPatients()[0]->GetStudies()[0]->GetSeriesList().empty())
        return nullptr;
    return dir.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0].get();
}

// pydicom's DICOMDIR read into a tree rooted at folder (a copy or the original).
bool LoadDicomdir(CDicomDir& dir, const QString& folder)
{
    CDicomHeader dicomdir;
    // The DICOMDIR is always read from the original test folder, while the tree is rooted at the
    // given folder, so a copy is loaded with the original's records. Only a failed open returns
    // false; LoadFromDicomdir is not checked.
    if (!dicomdir.OpenDirectory(DicomdirTestsDir() + "DICOMDIR"))
        return false;
    dir.LoadFromDicomdir(folder, dicomdir);
    return true;
}

// The series "SmartScore" of five CT images.
CDicomDirSeries* FiveImageSeries(const CDicomDir& dir)
{
    // Picked by image count, not by name: the last series seen with exactly five images wins, and
    // nullptr comes back when there is none.
    CDicomDirSeries* found = nullptr;
    for (const auto& patient : dir.GetPatients())
        for (const auto& study : patient->GetStudies())
            for (const auto& series : study->GetSeriesList())
                if (series->GetImages().size() == 5)
                    found = series.get();
    return found;
}

QStringList Row(const QTableWidget& list, int row)
{
    QStringList texts;
    // A missing cell yields an empty string, so the list always has one entry per column and lines
    // up field by field with the split reference line.
    for (int column = 0; column < list.columnCount(); ++column)
        texts << (list.item(row, column) ? list.item(row, column)->text() : QString());
    return texts;
}

QString LoadedName(const MCDlgStudyPreview& preview)
{
    // Only the file name, so it compares with the names from GetImageFileName; empty when no file
    // is loaded.
    return preview.GetFile() ? QFileInfo(preview.GetFile()->GetFilePath()).fileName() : QString();
}

} // namespace

class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_fixture.SetUp()); }
    void cleanup() { m_fixture.TearDown(); }

    void headerRowsAsPydicomReadsThem()
    {
        const QString path = PydicomFile("test_files/MR_small.dcm");
        CDicomDir dir;
        AddFiles(dir, {path});
        MCDlgStudyPreview preview(FirstSeries(dir));
        QCOMPARE(preview.windowTitle(), QStringLiteral("Series Preview"));
        const QTableWidget& list = *preview.GetHeaderList();
        QStringList titles;
        for (int column = 0; column < list.columnCount(); ++column)
            titles << list.horizontalHeaderItem(column)->text();
        QCOMPARE(titles, QStringList({"Tag", "Tag Description", "VR", "Length", "Value"}));
        QCOMPARE(list.columnWidth(0), 85);
        QCOMPARE(list.columnWidth(2), 30);

        int exitCode = -1;
        // The script prints one line per element, fields separated by '|'; empty lines are
        // dropped.
        const QStringList expected
            = QString::fromUtf8(Run(Python(), {SourceFile("tests/app/header_rows.py"), path}, &exitCode))
                  .split('\n', Qt::SkipEmptyParts);
        QCOMPARE(exitCode, 0);
        // The file holds its elements up to the pixel data, which becomes the
        // frame image when the first frame is read.
        QStringList before;
        // Tags are fixed-width hex text, so a plain string comparison orders them, and digits sort
        // before letters. "0008, 0016|..." is less, while the pixel data line "7FE0, 0010|..." has
        // the bound as a prefix and is longer, so it is not less and drops out.
        for (const QString& line : expected)
            if (line < QStringLiteral("7FE0, 0010"))
                before << line;
        QCOMPARE(list.rowCount(), before.size());
        // Pins the row count, so a reference script that printed nothing cannot pass by matching
        // an empty list.
        QCOMPARE(before.size(), 79);
        for (int row = 0; row < list.rowCount(); ++row) {
            // Five fields: tag, description, VR, length, value, matching the five columns checked
            // above.
            QStringList want = before[row].split('|');
            QStringList got = Row(list, row);
            // Group lengths have one name for every group here.
            if (want[0].endsWith(", 0000"))
                want[1] = QStringLiteral("Group Length");
            // Text values are compared without their padding blank.
            if (want[4].isEmpty())
                got[4].clear();
            // Trailing blanks are chopped only from the shown value; the reference is taken as it
            // stands.
            while (got[4].endsWith(' '))
                got[4].chop(1);
            QCOMPARE(got, want);
        }
    }

    void imageMatchesDcmj2pnmAtTheSameWindow()
    {
        const QString path = PydicomFile("test_files/MR_small.dcm");
        CDicomDir dir;
        AddFiles(dir, {path});
        MCDlgStudyPreview preview(FirstSeries(dir));
        QVERIFY(preview.GetBitmap());
        const QImage shown = DibToQImage(preview.GetBitmap()->GetDib());
        QCOMPARE(shown.size(), QSize(64, 64));

        const QString pgm = ScratchDir("preview-dcmj2pnm") + "mr.pgm";
        int exitCode = -1;
        // The DCMTK tool renders with window centre 600 and width 1600 into a grey PGM, which
        // serves as the reference image.
        Run("dcmj2pnm", {"+Ww", "600", "1600", path, pgm}, &exitCode);
        QCOMPARE(exitCode, 0);
        const QImage oracle(pgm);
        QCOMPARE(oracle.size(), shown.size());
        int worst = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb pixel = shown.pixel(x, y);
                // Red equal to blue checks that the shown pixel is grey, so comparing its red
                // channel with the reference's grey is meaningful.
                QCOMPARE(qRed(pixel), qBlue(pixel));
                worst = std::max(worst, std::abs(qRed(pixel) - qGray(oracle.pixel(x, y))));
            }
        // One grey level of difference is allowed for rounding; the worst value is printed on
        // failure.
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));

        // Drawn six times as large with a pixel of margin, the corner texts over it.
        QWidget* panel = preview.GetImagePanel();
        // A scale of six plus one pixel of margin on each side. Image pixel x lands in the 6-pixel
        // block starting at 1 + 6x, and +3 takes its middle: x = 20 is sampled at 124.
        panel->setFixedSize(64 * 6 + 2, 64 * 6 + 2);
        const QImage drawn = panel->grab().toImage();
        // The corner pixel belongs to the margin, which must stay black.
        QCOMPARE(drawn.pixel(0, 0), qRgb(0, 0, 0));
        for (int y = 20; y < 44; ++y)
            for (int x = 20; x < 44; ++x)
                QCOMPARE(drawn.pixel(1 + 6 * x + 3, 1 + 6 * y + 3), shown.pixel(x, y));
        int yellow = 0;
        // Yellow is counted in the top quarter and left half of the panel, where a corner text is
        // expected; more than 20 such pixels is taken as text drawn.
        for (int y = 0; y < drawn.height() / 4; ++y)
            for (int x = 0; x < drawn.width() / 2; ++x) {
                const QRgb pixel = drawn.pixel(x, y);
                yellow += qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) < 60;
            }
        QVERIFY(yellow > 20);
    }

    // The frame line's window is the file's, in modality units: MR_small has
    // no rescale, the sample study's slices one of intercept -1024.
    void cornerWindowInModalityUnits_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no rescale") << PydicomFile("test_files/MR_small.dcm");
        QTest::newRow("rescaled") << FixtureFile("samplestudy/CBCT/IM000020");
    }
    void cornerWindowInModalityUnits()
    {
        QFETCH(QString, path);
        int exitCode = -1;
        // pydicom prints "centre width" on one line, so the second field keeps the newline and is
        // trimmed below.
        const QStringList truth
            = QString::fromUtf8(Run(Python(),
                                    {"-c",
                                        "import sys, pydicom\n"
                                        "ds = pydicom.dcmread(sys.argv[1])\n"
                                        "print(int(ds.WindowCenter), int(ds.WindowWidth))",
                                        path},
                                    &exitCode))
                  .split(' ');
        QCOMPARE(exitCode, 0);
        CDicomDir dir;
        AddFiles(dir, {path});
        MCDlgStudyPreview preview(FirstSeries(dir));
        int centre = 0, width = 0;
        // The call reports through its return value whether a window was found, and gives centre
        // and width through its arguments.
        QVERIFY(preview.GetCornerWindow(centre, width));
        QCOMPARE(centre, truth.value(0).toInt());
        QCOMPARE(width, truth.value(1).trimmed().toInt());
    }

    void seriesOfOneImage()
    {
        CDicomDir dir;
        AddFiles(dir, {PydicomFile("test_files/CT_small.dcm")});
        MCDlgStudyPreview preview(FirstSeries(dir));
        // A single file gives number 1 with both slider and number box disabled.
        QCOMPARE(preview.GetFileNumber(), 1);
        QVERIFY(!preview.GetSlider()->isEnabled());
        QVERIFY(!preview.GetNumberBox()->isEnabled());
        QCOMPARE(LoadedName(preview), QStringLiteral("CT_small.dcm"));
        QCOMPARE(preview.GetNumberBox()->value(), 1);

        // Without a series the number is 0, nothing is loaded, and SetFileNumber(1) leaves it at
        // 0.
        MCDlgStudyPreview none(nullptr);
        QCOMPARE(none.GetFileNumber(), 0);
        QVERIFY(!none.GetFile() && !none.GetBitmap());
        QVERIFY(!none.GetSlider()->isEnabled());
        none.SetFileNumber(1);
        QCOMPARE(none.GetFileNumber(), 0);
    }

    void choosingTheFile()
    {
        CDicomDir dir;
        QVERIFY(LoadDicomdir(dir, DicomdirTestsDir()));
        CDicomDirSeries* series = FiveImageSeries(dir);
        QVERIFY(series);
        // Maps the 1-based file number used by the dialog to the series' 0-based image index.
        const auto name
            = [series](int number) { return QFileInfo(series->GetImageFileName(number - 1)).fileName(); };
        MCDlgStudyPreview preview(series);
        QCOMPARE(preview.GetFileNumber(), 1);
        QCOMPARE(preview.GetSlider()->minimum(), 1);
        QCOMPARE(preview.GetSlider()->maximum(), 5);
        QCOMPARE(LoadedName(preview), name(1));

        // The number box with its arrows, limited to 1..5.
        preview.GetNumberBox()->stepBy(1);
        QCOMPARE(preview.GetFileNumber(), 2);
        QCOMPARE(preview.GetSlider()->value(), 2);
        QCOMPARE(LoadedName(preview), name(2));
        // From 2, stepping back by 5 stops at 1; SetFileNumber clamps the same way: 0 gives 1 and
        // 99 gives 5.
        preview.GetNumberBox()->stepBy(-5);
        QCOMPARE(preview.GetFileNumber(), 1);
        preview.SetFileNumber(0);
        QCOMPARE(preview.GetFileNumber(), 1);
        preview.SetFileNumber(99);
        QCOMPARE(preview.GetFileNumber(), 5);
        QCOMPARE(preview.GetNumberBox()->value(), 5);
        QCOMPARE(LoadedName(preview), name(5));

        // A key on the slider reads the file at once.
        preview.show();
        // Key clicks need the window shown and exposed before they reach the slider.
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        QTest::keyClick(preview.GetSlider(), Qt::Key_Home);
        QCOMPARE(preview.GetFileNumber(), 1);
        QCOMPARE(LoadedName(preview), name(1));
        QTest::keyClick(preview.GetSlider(), Qt::Key_Right);
        QCOMPARE(preview.GetFileNumber(), 2);
        QCOMPARE(LoadedName(preview), name(2));

        // Dragging moves the number at once and reads the file when let go.
        preview.GetSlider()->setSliderDown(true);
        // While the slider is held down, the number box follows at once but the loaded file stays
        // at 2; only the release at the next step reads file 4.
        preview.GetSlider()->setSliderPosition(4);
        QCOMPARE(preview.GetNumberBox()->value(), 4);
        QCOMPARE(LoadedName(preview), name(2));
        preview.GetSlider()->setSliderDown(false);
        QCOMPARE(preview.GetFileNumber(), 4);
        QCOMPARE(LoadedName(preview), name(4));

        // The tabs show the image or the header list.
        QVERIFY(preview.GetImagePanel()->isVisible() && !preview.GetHeaderList()->isVisible());
        // Tab 1 is the header list; switching to it hides the image panel.
        preview.GetTabs()->setCurrentIndex(1);
        QVERIFY(!preview.GetImagePanel()->isVisible() && preview.GetHeaderList()->isVisible());
        QCOMPARE(preview.GetTabs()->tabText(0), QStringLiteral("Image"));
        QCOMPARE(preview.GetTabs()->tabText(1), QStringLiteral("Header"));
    }

    void unreadableFileKeepsTheList()
    {
        const QString folder = ScratchDir("preview-missing");
        QVERIFY(CopyDicomdirTestImages(folder));
        CDicomDir dir;
        QVERIFY(LoadDicomdir(dir, folder));
        CDicomDirSeries* series = FiveImageSeries(dir);
        QVERIFY(series);
        // Index 1 is file number 2, which the dialog then fails to read.
        QVERIFY(QFile::remove(folder + series->GetImageFileName(1)));
        MCDlgStudyPreview preview(series);
        const int rows = preview.GetHeaderList()->rowCount();
        const QStringList firstRow = Row(*preview.GetHeaderList(), 0);
        QVERIFY(rows > 10);
        preview.SetFileNumber(2);
        QCOMPARE(preview.GetFileNumber(), 2);
        QVERIFY(!preview.GetFile() && !preview.GetBitmap());
        // After the failed read the header list still holds the rows of file 1, unchanged, and no
        // message was shown.
        QCOMPARE(preview.GetHeaderList()->rowCount(), rows);
        QCOMPARE(Row(*preview.GetHeaderList(), 0), firstRow);
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
        // Nothing but black is drawn.
        QWidget* panel = preview.GetImagePanel();
        panel->setFixedSize(100, 80);
        const QImage drawn = panel->grab().toImage();
        // A sample every 7 pixels is enough to show that the panel is black all over.
        for (int y = 0; y < drawn.height(); y += 7)
            for (int x = 0; x < drawn.width(); x += 7)
                QCOMPARE(drawn.pixel(x, y), qRgb(0, 0, 0));
    }

    void longValuesAndUndefinedLengths()
    {
        const QString path = ScratchDir("preview-long") + "long.dcm";
        // 5000 FL values at 4 bytes each give a length of 20000, and the referenced image sequence
        // is written with undefined length, shown as FFFFFFFF.
        const char* script = "import sys, pydicom\n"
                             "from pydicom.dataset import Dataset\n"
                             "from pydicom.sequence import Sequence\n"
                             "ds = pydicom.dcmread(sys.argv[1])\n"
                             "ds.add_new(0x00700022, 'FL', [0.5] * 5000)\n"
                             "item = Dataset()\n"
                             "item.ReferencedSOPInstanceUID = '1.2.3'\n"
                             "ds.ReferencedImageSequence = Sequence([item])\n"
                             "ds['ReferencedImageSequence'].is_undefined_length = True\n"
                             "ds.save_as(sys.argv[2])\n";
        int exitCode = -1;
        Run(Python(), {"-c", script, PydicomFile("test_files/MR_small.dcm"), path}, &exitCode);
        QCOMPARE(exitCode, 0);
        CDicomDir dir;
        AddFiles(dir, {path});
        MCDlgStudyPreview preview(FirstSeries(dir));
        const QTableWidget& list = *preview.GetHeaderList();
        const QList<QTableWidgetItem*> floats = list.findItems("0070, 0022", Qt::MatchExactly);
        const QList<QTableWidgetItem*> sequence = list.findItems("0008, 1140", Qt::MatchExactly);
        QCOMPARE(floats.size(), 1);
        QCOMPARE(sequence.size(), 1);
        // 5000 values make a text far longer than the list keeps.
        const QString value = list.item(floats[0]->row(), 4)->text();
        // The value text is capped at 8191 characters, ending in "...".
        QCOMPARE(value.size(), 8191);
        QVERIFY(value.endsWith("..."));
        // With "..." removed the values are split on backslashes; the last one may be cut short,
        // so it is left out of the 0.5 check.
        const QStringList values = value.chopped(3).split('\\');
        QVERIFY(values.size() > 100);
        for (const QString& one : values.mid(0, values.size() - 1))
            QCOMPARE(one.toDouble(), 0.5);
        QCOMPARE(list.item(floats[0]->row(), 3)->text(), QStringLiteral("20000"));
        QCOMPARE(list.item(sequence[0]->row(), 3)->text(), QStringLiteral("FFFFFFFF"));
        QCOMPARE(list.item(sequence[0]->row(), 2)->text(), QStringLiteral("SQ"));

        QCOMPARE(MCDlgStudyPreview::ShortenValueText(QString(8191, 'a')), QString(8191, 'a'));
        // 8191 characters pass unchanged; 8192 become 8188 characters plus "...", again 8191 in
        // all.
        QCOMPARE(MCDlgStudyPreview::ShortenValueText(QString(8192, 'a')), QString(8188, 'a') + "...");
    }

private:
    AppFixture m_fixture;
};

// QTEST_MAIN provides main(), and the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(PreviewTest)
#include "preview_qtest.moc"
