// The open commands: File > Open DICOMDIR... against pydicom's reading of its
// test DICOMDIRs, File > Open File(s)... (DICOMDIR names left out, exact
// duplicates, the working folder), the same tree from files, from a folder
// and from the DICOMDIR, the recursive DICOMDIR search, and the CD-ROM drive
// filter and command.

#include "AppFixture.h"
#include "OpenTestUtil.h"

#include "app/CHalvoraApp.h"
#include "app/MCDlgOpenCDRom.h"
#include "dicom/ReadMemory.h"
#include "platform/Profile.h"
#include "support/TestData.h"
#include "tests/dicom/DicomBytes.h"

#include <QComboBox>
#include <QFile>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

using namespace halvora::test;

namespace {

// The message texts end in blanks, and QCOMPARE matches them exactly, trailing blanks included.
const QString kInvalidDicomdir = QStringLiteral("Invalid DICOMDIR file.      ");
const QString kNothingToDo = QStringLiteral("Nothing to do.    ");
const QString kNoCdrom = QStringLiteral("CD-Rom drive was not found, or the drive is empty.    ");
const QString kNoDicomdirOnCdrom = QStringLiteral("The CD-Rom does not contain a DICOMDIR file.    ");

// Removes the target first because QFile::copy will not overwrite an existing file, so reruns over
// the same scratch folder still succeed.
void CopyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    QVERIFY(QFile::copy(from, to));
}

// Builds a volume as the CD-ROM filter sees it; by default it is ready and holds 650 << 20 =
// 681,574,400 bytes, so only the rows that pass ready = false or total = 0 turn those checks off.
MCVolumeInfo Volume(const QString& root, const QString& device, const QString& type, const QString& label,
    bool ready = true, qint64 total = 650 << 20)
{
    MCVolumeInfo volume;
    volume.m_strRoot = root;
    volume.m_strDevice = device;
    volume.m_strFileSystem = type;
    volume.m_strLabel = label;
    volume.m_bReady = ready;
    volume.m_nTotalBytes = total;
    return volume;
}

// Armed by a test: the next nothrow allocation fails.
bool g_failNextNothrowNew = false;

} // namespace

// The program's nothrow allocations, which a test can make fail once. The
// memory comes from malloc, as the default operator new's does, so the
// default operator delete frees it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // One-shot: the flag is cleared before null is returned, so only the very next nothrow
    // allocation fails; a test can check that the flag is false afterwards to prove the code under
    // test made such an allocation.
    if (g_failNextNothrowNew) {
        g_failNextNothrowNew = false;
        return nullptr;
    }
    // A request of zero bytes asks malloc for one, because malloc(0) may return null, which the
    // caller would take for a failed allocation.
    return std::malloc(size == 0 ? 1 : size);
}

// Registers MCVolumeInfo with Qt's meta-type system, which QTest::addColumn<MCVolumeInfo> and
// QFETCH in the CD-ROM filter test require.
Q_DECLARE_METATYPE(MCVolumeInfo)

class FileOpenTest : public QObject {
    Q_OBJECT

private slots:
    // One application for every case, in a settings folder of its own.
    void initTestCase()
    {
        QVERIFY(m_fixture.SetUp());
        m_pApp = m_fixture.CreateApp();
    }
    void init()
    {
        // Each case starts with a fresh prompt and view, so messages, dialogs and labels recorded
        // by one case cannot satisfy the asserts of the next.
        m_fixture.m_prompt = RecordingPrompt();
        m_view = SeriesDialogView();
        // The default handler records the series dialog into m_view with DicomdirTestsDir() as its
        // folder argument; cases that open files elsewhere install their own.
        m_fixture.m_prompt.m_onDialog = RecordSeriesDialog(m_view, DicomdirTestsDir());
    }
    // Clears the fake volume list after each case, so a list set by a CD-ROM case never reaches a
    // later one.
    void cleanup() { MCDlgOpenCDRom::SetVolumeSourceForTesting({}); }
    void cleanupTestCase()
    {
        // m_pApp comes from the fixture and is not owned here; it is nulled before TearDown so
        // that no case can reach it afterwards.
        m_pApp = nullptr;
        m_fixture.TearDown();
    }

    // pydicom's DICOMDIR (and its other encodings and layouts): the labels
    // and numbering of the tree are those of pydicom's records.
    void dicomdirShowsTheTreePydicomReads_data()
    {
        QTest::addColumn<QString>("name");
        // Every variant is checked against the labels pydicom gives for the plain DICOMDIR, so
        // byte order, implicit VR and missing offsets must all produce the same tree.
        for (const char* name : {"DICOMDIR", "DICOMDIR-bigEnd", "DICOMDIR-implicit", "DICOMDIR-nooffset"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void dicomdirShowsTheTreePydicomReads()
    {
        QFETCH(QString, name);
        const QString path = DicomdirTestsDir() + name;
        m_pApp->OpenDicomdirFile(path);
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
        QCOMPARE(m_fixture.m_prompt.m_dialogs, QStringList({"Select and open a DICOM series"}));
        const QStringList expected = PydicomLabels(DicomdirTestsDir() + "DICOMDIR");
        QCOMPARE(m_view.labels, expected);
        // Each level is indented by two more blanks; the pydicom test DICOMDIR holds 2 patients, 6
        // studies and 13 series.
        QCOMPARE(m_view.labels.filter(QRegularExpression("^  Patient ")).size(), 2);
        QCOMPARE(m_view.labels.filter(QRegularExpression("^    Study ")).size(), 6);
        QCOMPARE(m_view.labels.filter(QRegularExpression("^      Series ")).size(), 13);
        QCOMPARE(m_view.strFolder, DicomdirTestsDir());
    }

    void dicomdirThatIsEmptyOrNotADirectory_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("labels");
        // An empty record sequence is a valid DICOMDIR: no message appears, and the tree is the
        // single "(empty)" root label.
        QTest::newRow("empty record sequence")
            << DicomdirTestsDir() + "DICOMDIR-empty.dcm" << QString() << QStringList({"DICOMDIR (empty)"});
        QTest::newRow("image file") << PydicomFile("test_files/CT_small.dcm") << kInvalidDicomdir
                                    << QStringList();
        QTest::newRow("missing file")
            << DicomdirTestsDir() + "NO-SUCH-FILE" << kInvalidDicomdir << QStringList();
        QTest::newRow("folder") << DicomdirTestsDir() + "98892001" << kInvalidDicomdir << QStringList();
        // A character device is also refused with the same error as a missing file or a folder.
        QTest::newRow("device") << QStringLiteral("/dev/zero") << kInvalidDicomdir << QStringList();
    }
    void dicomdirThatIsEmptyOrNotADirectory()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(QStringList, labels);
        m_pApp->OpenDicomdirFile(path);
        QCOMPARE(m_view.labels, labels);
        // An empty message marks the success row; every other row must show exactly one error and
        // open no dialog.
        if (message.isEmpty()) {
            QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
        } else {
            QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
            QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, message);
            QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Error);
            QVERIFY(m_fixture.m_prompt.m_dialogs.isEmpty());
        }
    }

    void aDicomdirWithoutMemoryIsReported()
    {
        // Arms the allocator hook so that the read's first nothrow allocation fails.
        g_failNextNothrowNew = true;
        m_pApp->OpenDicomdirFile(DicomdirTestsDir() + "DICOMDIR");
        QVERIFY(!g_failNextNothrowNew);
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, QStringLiteral("Memory allocation error.    "));
        QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Error);
        QVERIFY(m_fixture.m_prompt.m_dialogs.isEmpty());
        // After the failure, no override cursor may be left on the application's cursor stack.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // A DICOMDIR whose elements the memory cannot hold is refused with the
    // memory message: records, which are counted before they are read, and
    // private sequences each too small for that, whose elements are counted
    // as they are read.
    void aDicomdirOfMoreElementsThanTheMemoryHoldsIsReported_data()
    {
        // Each row fills only one of the two columns; the other stays an empty byte array, so it
        // adds nothing to the file.
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<QByteArray>("privateSequences");
        DicomBytes record;
        // A record whose next and lower-level offsets are 0, whose in-use flag is 0xFFFF, and
        // whose record type is PRIVATE, so it names no patient.
        record.UL(0x0004, 0x1400, 0).US(0x0004, 0x1410, 0xFFFF).UL(0x0004, 0x1420, 0);
        record.Text(0x0004, 0x1430, "CS", "PRIVATE");
        QByteArray items;
        for (int i = 0; i < 30000; ++i)
            items += DicomBytes().Item(uint32_t(record.Size())).Raw(record.Bytes()).Bytes();
        QTest::newRow("30,000 records") << items << QByteArray();
        // 51,200 empty LO elements with 8-byte explicit-VR headers make 409,600 bytes per
        // sequence, the 400 KB of the row name.
        const QByteArray elements = DicomBytes().Header(0x0009, 0x1000, "LO", 0).Bytes().repeated(51200);
        DicomBytes sequences;
        // The private creator in (0009,0010) reserves block 10xx, which makes (0009,1000) to
        // (0009,1003) its private elements.
        sequences.Text(0x0009, 0x0010, "LO", "ELEMENTS");
        for (int i = 0; i < 4; ++i) {
            // Each sequence's length counts the 8-byte item header in front of its elements.
            sequences.Header(0x0009, uint16_t(0x1000 + i), "SQ", uint32_t(elements.size() + 8));
            sequences.Item(uint32_t(elements.size())).Raw(elements);
        }
        QTest::newRow("4 private sequences of 400 KB") << QByteArray() << sequences.Bytes();
    }
    void aDicomdirOfMoreElementsThanTheMemoryHoldsIsReported()
    {
        QFETCH(QByteArray, records);
        QFETCH(QByteArray, privateSequences);
        // Explicit VR Little Endian; the header sets File-set ID, the root offsets, the
        // consistency flag, and a Directory Record Sequence whose length is exactly that of the
        // records column.
        DicomBytes dicomdir = DicomBytes::Part10("1.2.840.10008.1.2.1");
        dicomdir.Text(0x0004, 0x1130, "CS", "MANY").UL(0x0004, 0x1200, 0).UL(0x0004, 0x1202, 0);
        dicomdir.US(0x0004, 0x1212, 0).Header(0x0004, 0x1220, "SQ", uint32_t(records.size())).Raw(records);
        dicomdir.Raw(privateSequences);
        const QString path = ScratchDir("fileopen-many-elements") + "DICOMDIR";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(dicomdir.Bytes()), qint64(dicomdir.Size()));
        file.close();

        // The reader is told that 20 << 20 = 20,971,520 bytes are available; the previous query is
        // restored before any assert, so a failing QCOMPARE, which returns early, cannot leave the
        // limit in place for later cases.
        const MMemoryQuery previous = SetReadMemoryQuery([] { return std::optional<uint64_t>(20u << 20); });
        m_pApp->OpenDicomdirFile(path);
        SetReadMemoryQuery(previous);
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, QStringLiteral("Memory allocation error.    "));
        QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Error);
        QVERIFY(m_fixture.m_prompt.m_dialogs.isEmpty());

        // With the memory there, it is read: its records are of no patient.
        m_fixture.m_prompt.m_messages.clear();
        // Opened again with the default memory query, the same file is read; its PRIVATE records
        // name no patient, so the tree is empty.
        m_pApp->OpenDicomdirFile(path);
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
        QCOMPARE(m_view.labels, QStringList({"DICOMDIR (empty)"}));
    }

    void openDicomdirCommandAsksForOneDicomdirAndRemembersItsFolder()
    {
        const QString work = ScratchDir("fileopen-work");
        MProfile::WriteString("Settings", "Working Folder", work);
        // One answer holding an empty list stands for a cancelled chooser.
        m_fixture.m_prompt.m_fileAnswers = {{}};
        m_pApp->OnOpenDicomdir(); // cancelled
        QCOMPARE(m_fixture.m_prompt.m_fileChoices.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_fileChoices[0].strFolder, work);
        QCOMPARE(m_fixture.m_prompt.m_fileChoices[0].strFilter,
            QStringLiteral("DICOMDIR Files (DICOMDIR dicomdir)"));
        QVERIFY(!m_fixture.m_prompt.m_fileChoices[0].bMultiple);
        QVERIFY(m_fixture.m_prompt.m_dialogs.isEmpty() && m_fixture.m_prompt.m_messages.isEmpty());
        // Cancelling leaves the stored working folder as it was.
        QCOMPARE(CHalvoraApp::GetWorkingFolder(), work);

        m_fixture.m_prompt.m_fileAnswers = {{DicomdirTestsDir() + "DICOMDIR"}};
        m_pApp->OnOpenDicomdir();
        QVERIFY(m_view.bShown);
        // A chosen DICOMDIR makes its own folder, with a trailing slash, the new working folder.
        QCOMPARE(CHalvoraApp::GetWorkingFolder(), DicomdirTestsDir());
    }

    void chooserStartsInTheWorkingFolderNeverAtTheRoot_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("home");
        QTest::newRow("existing folder") << ScratchDir("fileopen-start") << false;
        // The file-system root, a folder that no longer exists, and a missing key all fall back to
        // the home folder with a trailing '/'.
        QTest::newRow("file-system root") << QStringLiteral("/") << true;
        QTest::newRow("gone") << QStringLiteral("/no/such/folder/") << true;
        QTest::newRow("unset") << QString() << true;
    }
    void chooserStartsInTheWorkingFolderNeverAtTheRoot()
    {
        QFETCH(QString, stored);
        QFETCH(bool, home);
        // The unset row removes the key instead of writing an empty value, so the fallback for a
        // missing entry is tested.
        if (stored.isEmpty())
            MProfile::Open()->remove("Settings/Working Folder");
        else
            MProfile::WriteString("Settings", "Working Folder", stored);
        m_pApp->OnFileOpen();
        QCOMPARE(m_fixture.m_prompt.m_fileChoices.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_fileChoices[0].strFolder, home ? QDir::homePath() + '/' : stored);
    }

    void openFilesLeavesDicomdirsOutAndNeedsOneFile()
    {
        const QString dir = ScratchDir("fileopen-dicomdirs");
        CopyFile(DicomdirTestsDir() + "DICOMDIR", dir + "DICOMDIR");
        CopyFile(DicomdirTestsDir() + "DICOMDIR", dir + "dicomdir");
        // Both names count as DICOMDIR names whatever their letter case, so both are left out,
        // nothing remains, and "Nothing to do." is shown.
        m_fixture.m_prompt.m_fileAnswers = {{dir + "DICOMDIR", dir + "dicomdir"}};
        m_pApp->OnFileOpen();
        QCOMPARE(m_fixture.m_prompt.m_fileChoices[0].strFilter, QStringLiteral("All Files (*)"));
        QVERIFY(m_fixture.m_prompt.m_fileChoices[0].bMultiple);
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, kNothingToDo);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Error);
        QVERIFY(m_fixture.m_prompt.m_dialogs.isEmpty());

        // DICOMDIR.old is no DICOMDIR name: it is read, and is no image,
        // which is said instead of an empty tree; so are files of which none
        // is DICOM.
        CopyFile(DicomdirTestsDir() + "DICOMDIR", dir + "DICOMDIR.old");
        CopyFile(SourceFile("README.md"), dir + "notes");
        const struct {
            QStringList files;
            QString message;
        } cases[] = {
            {{dir + "DICOMDIR", dir + "DICOMDIR.old"}, "The chosen file could not be read as DICOM."},
            {{dir + "DICOMDIR.old", dir + "notes", "/dev/null"},
                "None of the 3 chosen files could be read as DICOM."},
        };
        for (const auto& c : cases) {
            // Each case resets the prompt, so messages[0] is this case's message.
            m_fixture.m_prompt = RecordingPrompt();
            m_fixture.m_prompt.m_onDialog = RecordSeriesDialog(m_view);
            m_fixture.m_prompt.m_fileAnswers = {c.files};
            m_pApp->OnFileOpen();
            QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
            QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, c.message);
            QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Error);
            QVERIFY(m_fixture.m_prompt.m_dialogs.isEmpty());
        }
        // The working folder follows the chosen files even when nothing could be opened.
        QCOMPARE(CHalvoraApp::GetWorkingFolder(), dir);
    }

    void openFilesDropsOnlyExactDuplicates()
    {
        // Two files whose names differ in letter case are two files here.
        const QString dir = ScratchDir("fileopen-duplicates");
        CopyFile(DicomdirTestsDir() + "98892001/CT5N/2062", dir + "im");
        CopyFile(DicomdirTestsDir() + "98892001/CT5N/2392", dir + "IM");
        m_fixture.m_prompt.m_onDialog = RecordSeriesDialog(m_view, dir);
        // The first "im" appears twice and is dropped once; "im" and "IM" both stay, giving two
        // images in one series.
        m_fixture.m_prompt.m_fileAnswers = {{dir + "im", dir + "im", dir + "IM"}};
        m_pApp->OnFileOpen();
        QCOMPARE(m_view.content.size(), 1);
        const QString series = *m_view.content.begin();
        // The series entry ends with both names, upper case first.
        QVERIFY2(series.endsWith("|IM,im"), qPrintable(series));
        // Chosen files are named by their full paths: the study shows no
        // folder, the series its images' folder.
        QCOMPARE(m_view.labels.size(), 4);
        // The study label's last field is empty, which leaves ", )".
        QVERIFY2(m_view.labels[2].endsWith(", )"), qPrintable(m_view.labels[2]));
        // The series label counts the 2 images and names the folder they came from.
        QCOMPARE(m_view.labels[3],
            QStringLiteral("      Series 1: SmartScore - Gated 0.5 sec (CT, 2, %1)").arg(dir));
        QCOMPARE(CHalvoraApp::GetWorkingFolder(), dir);
    }

    // The same series, studies and patients whether the files are chosen one
    // by one, their folder is scanned (New DICOMDIR, then opened), or
    // pydicom's DICOMDIR is read.
    void filesFolderAndDicomdirGiveTheSameTree()
    {
        m_pApp->OpenDicomdirFile(DicomdirTestsDir() + "DICOMDIR");
        const QSet<QString> fromDicomdir = m_view.content;
        // The pydicom DICOMDIR yields 13 series.
        QCOMPARE(fromDicomdir.size(), 13);

        m_view = SeriesDialogView();
        m_fixture.m_prompt.m_fileAnswers = {DicomdirTestImageFiles()};
        // The 31 image files behind that DICOMDIR must give the same 13 series as the DICOMDIR
        // itself.
        QCOMPARE(m_fixture.m_prompt.m_fileAnswers[0].size(), 31);
        m_pApp->OnFileOpen();
        QCOMPARE(m_view.content, fromDicomdir);

        const QString copy = ScratchDir("fileopen-folder");
        QVERIFY(CopyDicomdirTestImages(copy));
        m_view = SeriesDialogView();
        // Exactly one DICOMDIR is expected to be written into the copied folder.
        const int written = m_pApp->BuildDicomdir(copy, false, true);
        QCOMPARE(written, 1);
        // The recorder is rebound to the copy's folder, where the new DICOMDIR lies.
        m_fixture.m_prompt.m_onDialog = RecordSeriesDialog(m_view, copy);
        m_pApp->OpenDicomdirFile(copy + "DICOMDIR");
        QCOMPARE(m_view.content, fromDicomdir);
    }

    void dicomdirSearch()
    {
        const QString root = ScratchDir("fileopen-search");
        const QString dicomdir = DicomdirTestsDir() + "DICOMDIR";
        QVERIFY(QDir().mkpath(root + "a/b/c"));
        CopyFile(dicomdir, root + "a/b/c/DICOMDIR");
        const QString cwd = QDir::currentPath();

        // With false, the DICOMDIR three levels down is not found and no dialog opens; with true,
        // it is found.
        QVERIFY(!m_pApp->FindDicomdir(root, false));
        QVERIFY(!m_view.bShown);
        QVERIFY(m_pApp->FindDicomdir(root, true));
        QCOMPARE(m_view.strFolder, root + "a/b/c/");
        // The search must leave the process's current directory where it was.
        QCOMPARE(QDir::currentPath(), cwd);

        // Beside a sub-folder that holds one: the one listed first wins.
        CopyFile(dicomdir, root + "DICOMDIR");
        int exitCode = -1;
        // os.listdir returns entries in directory order without sorting, so the test reads the
        // same order the search meets rather than assuming an alphabetical one.
        const QStringList listing = QString::fromUtf8(
            Run(Python(), {"-c", "import os,sys; print('\\n'.join(os.listdir(sys.argv[1])))", root},
                &exitCode))
                                        .split('\n', Qt::SkipEmptyParts);
        QCOMPARE(exitCode, 0);
        m_view = SeriesDialogView();
        QVERIFY(m_pApp->FindDicomdir(root, true));
        // Whichever of "a" and "DICOMDIR" is listed first decides which DICOMDIR opens.
        const bool folderFirst = listing.indexOf("a") < listing.indexOf("DICOMDIR");
        QCOMPARE(m_view.strFolder, folderFirst ? root + "a/b/c/" : root);
    }

    void dicomdirSearchSkipsLinksLoopsAndNonFiles()
    {
        const QString root = ScratchDir("fileopen-links");
        const QString elsewhere = ScratchDir("fileopen-elsewhere");
        CopyFile(DicomdirTestsDir() + "DICOMDIR", elsewhere + "DICOMDIR");
        QVERIFY(QDir().mkpath(root + "sub"));
        // A link to a folder holding a DICOMDIR, a link to a DICOMDIR, a loop,
        // a pipe and a folder named DICOMDIR: none is opened.
        QCOMPARE(::symlink(qPrintable(elsewhere), qPrintable(root + "linked")), 0);
        QCOMPARE(::symlink(qPrintable(elsewhere + "DICOMDIR"), qPrintable(root + "sub/DICOMDIR")), 0);
        QCOMPARE(::symlink("..", qPrintable(root + "sub/up")), 0);
        // A pipe named dicomDir matches the name in mixed case but is not a regular file.
        QCOMPARE(::mkfifo(qPrintable(root + "sub/dicomDir"), 0600), 0);
        // A folder named DICOMDIR matches the name too, but is a directory.
        QVERIFY(QDir().mkpath(root + "sub/x/DICOMDIR"));
        // None of these counts as found, and the search shows no message.
        QVERIFY(!m_pApp->FindDicomdir(root, true));
        QVERIFY(!m_view.bShown);
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());

        // A lower-case name is found and opened under its own name.
        CopyFile(DicomdirTestsDir() + "DICOMDIR", root + "sub/x/dicomdir");
        QVERIFY(m_pApp->FindDicomdir(root, true));
        QCOMPARE(m_view.strFolder, root + "sub/x/");
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());

        // Found but not a DICOMDIR: found all the same, the reader says why.
        const QString bad = ScratchDir("fileopen-bad");
        CopyFile(PydicomFile("test_files/CT_small.dcm"), bad + "DICOMDIR");
        m_view = SeriesDialogView();
        // A file with the name counts as found even when it cannot be read; the failure comes from
        // the DICOMDIR reader's message.
        QVERIFY(m_pApp->FindDicomdir(bad, true));
        QCOMPARE(m_fixture.m_prompt.m_messages.last().strText, kInvalidDicomdir);
    }

    void cdromVolumeFilter_data()
    {
        QTest::addColumn<MCVolumeInfo>("volume");
        QTest::addColumn<bool>("disc");
        // Optical devices (sr, scd, cdrom) count as discs, and so do loop devices carrying iso9660
        // or UDF in either letter case; a device that is not ready, is empty, or holds any other
        // file system does not.
        QTest::newRow("sr0") << Volume("/media/cdrom0", "/dev/sr0", "iso9660", "STUDY") << true;
        QTest::newRow("sr1 udf") << Volume("/media/dvd", "/dev/sr1", "udf", "") << true;
        QTest::newRow("scd") << Volume("/mnt/cd", "/dev/scd0", "iso9660", "X") << true;
        QTest::newRow("cdrom link") << Volume("/mnt/cd", "/dev/cdrom", "auto", "X") << true;
        QTest::newRow("loop iso") << Volume("/mnt/iso", "/dev/loop3", "iso9660", "IMG") << true;
        QTest::newRow("loop UDF") << Volume("/mnt/iso", "/dev/loop4", "UDF", "IMG") << true;
        QTest::newRow("hard disk") << Volume("/", "/dev/sda1", "ext4", "") << false;
        QTest::newRow("usb stick") << Volume("/media/usb", "/dev/sdb1", "vfat", "STICK") << false;
        QTest::newRow("tmpfs") << Volume("/tmp", "tmpfs", "tmpfs", "") << false;
        QTest::newRow("sr0 not ready") << Volume("/media/cdrom0", "/dev/sr0", "iso9660", "", false) << false;
        QTest::newRow("sr0 empty") << Volume("/media/cdrom0", "/dev/sr0", "iso9660", "", true, 0) << false;
        QTest::newRow("loop ext4") << Volume("/mnt/img", "/dev/loop0", "ext4", "") << false;
    }
    void cdromVolumeFilter()
    {
        QFETCH(MCVolumeInfo, volume);
        QFETCH(bool, disc);
        QCOMPARE(MCDlgOpenCDRom::IsCdromVolume(volume), disc);
    }

    void cdromDialogListsDiscsInOrder()
    {
        MCVolumeInfo unread = Volume("/mnt/iso", "/dev/loop1", "iso9660", "");
        // Without a label, the entry shows only its root ("/mnt/iso"); with an empty label, it
        // shows empty brackets ("/media/cdrom1 []").
        unread.m_bHasLabel = false;
        MCDlgOpenCDRom::SetVolumeSourceForTesting([unread] {
            return QList<MCVolumeInfo>{Volume("/", "/dev/sda1", "ext4", "root"),
                Volume("/media/cdrom0", "/dev/sr0", "iso9660", "STUDY 1"),
                Volume("/media/cdrom1", "/dev/sr1", "udf", ""), unread};
        });
        MCDlgOpenCDRom dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select CD-Rom Drive"));
        dialog.FindCdromDrives();
        // The ext4 hard disk is filtered out, which leaves 3 drives in source order.
        QCOMPARE(dialog.GetDriveCount(), 3);
        QStringList texts;
        for (int i = 0; i < dialog.GetCombo()->count(); ++i)
            texts << dialog.GetCombo()->itemText(i);
        QCOMPARE(texts, QStringList({"/media/cdrom0 [STUDY 1]", "/media/cdrom1 []", "/mnt/iso"}));
        QCOMPARE(dialog.GetCombo()->currentIndex(), 0);
        // Indexes outside 0 to 2 give an empty path.
        QCOMPARE(dialog.GetDrive(-1), QString());
        QCOMPARE(dialog.GetDrive(3), QString());
        QCOMPARE(dialog.GetDrive(1), QStringLiteral("/media/cdrom1"));
        dialog.GetCombo()->setCurrentIndex(2);
        dialog.accept();
        // After accept, the selection is the combo's current index.
        QCOMPARE(dialog.GetSelection(), 2);
    }

    void cdromCommand()
    {
        // No disc.
        QList<MCVolumeInfo> volumes{Volume("/", "/dev/sda1", "ext4", "")};
        // The lambda captures the list by reference, so the volumes appended later are seen on
        // each call.
        MCDlgOpenCDRom::SetVolumeSourceForTesting([&volumes] { return volumes; });
        m_pApp->OnOpenCdrom();
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, kNoCdrom);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Information);

        // One disc: no drive dialog; its DICOMDIR lies in a sub-folder.
        const QString disc = ScratchDir("fileopen-disc");
        QVERIFY(QDir().mkpath(disc + "STUDY"));
        CopyFile(DicomdirTestsDir() + "DICOMDIR", disc + "STUDY/DICOMDIR");
        const QString blank = ScratchDir("fileopen-blank");
        // The root is given without its trailing slash; the found folder is still reported with
        // one.
        volumes.append(Volume(disc.chopped(1), "/dev/sr0", "iso9660", "DISC"));
        m_fixture.m_prompt = RecordingPrompt();
        m_fixture.m_prompt.m_onDialog = RecordSeriesDialog(m_view);
        m_pApp->OnOpenCdrom();
        QCOMPARE(m_fixture.m_prompt.m_dialogs, QStringList({"Select and open a DICOM series"}));
        QCOMPARE(m_view.strFolder, disc + "STUDY/");
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
        QVERIFY(!QGuiApplication::overrideCursor());

        // Two discs: the dialog chooses; the second holds no DICOMDIR.
        volumes.append(Volume(blank, "/dev/sr1", "iso9660", "BLANK"));
        // Choice 1, the blank disc, goes first and must report the missing DICOMDIR; choice 0 then
        // opens the disc's STUDY folder.
        for (int choice : {1, 0}) {
            m_fixture.m_prompt = RecordingPrompt();
            m_view = SeriesDialogView();
            // One handler serves both dialogs: the drive dialog is picked out by qobject_cast and
            // accepted at the chosen row, and any other dialog goes to the series recorder.
            m_fixture.m_prompt.m_onDialog = [this, choice](QDialog& dialog) {
                if (auto* drives = qobject_cast<MCDlgOpenCDRom*>(&dialog)) {
                    drives->GetCombo()->setCurrentIndex(choice);
                    drives->accept();
                    return;
                }
                RecordSeriesDialog(m_view)(dialog);
            };
            m_pApp->OnOpenCdrom();
            QCOMPARE(m_fixture.m_prompt.m_dialogs.first(), QStringLiteral("Select CD-Rom Drive"));
            if (choice == 1) {
                QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
                QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, kNoDicomdirOnCdrom);
                QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Information);
                QVERIFY(!m_view.bShown);
            } else {
                QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
                QCOMPARE(m_view.strFolder, disc + "STUDY/");
            }
        }

        // Cancelled: nothing searched.
        m_fixture.m_prompt = RecordingPrompt();
        // With no handler installed, the drive dialog is not accepted, so it is the only dialog
        // recorded and no search follows.
        m_pApp->OnOpenCdrom();
        QCOMPARE(m_fixture.m_prompt.m_dialogs, QStringList({"Select CD-Rom Drive"}));
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
    }

private:
    CHalvoraApp* m_pApp = nullptr;
    AppFixture m_fixture;
    SeriesDialogView m_view;
};

QTEST_MAIN(FileOpenTest)
#include "fileopen_qtest.moc"
