// File > New DICOMDIR...: the dialog (start values, folder choice, refusal of
// an empty folder), and the command on temporary copies of pydicom's
// dicomdirtests images: pydicom's FileSet reads what is written and finds
// every file, dcmdump parses it, a replaced DICOMDIR is kept byte for byte as
// DICOMDIR.old (an older one moving on to DICOMDIR.old2), and a failure or
// "nothing to do" changes nothing on disk.

#include "AppFixture.h"
#include "OpenTestUtil.h"

#include "app/CHalvoraApp.h"
#include "app/MCDlgCreateDICOMDIR.h"
#include "app/MCEditDisabled.h"
#include "platform/Profile.h"
#include "support/TestData.h"
#include "tests/study/FileSetHelpers.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

using namespace halvora::test;

namespace {

const QString kCreated = QStringLiteral("DICOMDIR created successfully.    ");
const QString kCreatedBackedUp
    = QStringLiteral("DICOMDIR created successfully.\nOld DICOMDIR has been renemed to DICOMDIR.old    ");

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void CopyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    QVERIFY(QFile::copy(from, to));
}

// pydicom's FileSet reading of a DICOMDIR: one line per instance ending in its
// path, "MISSING <path>" for a file that does not exist.
QStringList PydicomFileSet(const QString& path, int* pExit)
{
    const QByteArray out = Run(Python(), {SourceFile("tests/study/dicomdir_tree.py"), path}, pExit);
    return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
}

QStringList Listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Limits the size of files this process writes for its lifetime (writes
// beyond it fail, even for root).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

class NewDicomdirTest : public QObject {
    Q_OBJECT

private slots:
    // One application for every case, in a settings folder of its own.
    void initTestCase()
    {
        QVERIFY(m_fixture.SetUp());
        m_pApp = m_fixture.CreateApp();
        m_strCwd = QDir::currentPath();
    }
    void init()
    {
        m_fixture.m_prompt = RecordingPrompt();
        m_view = SeriesDialogView();
    }
    void cleanup() { QDir::setCurrent(m_strCwd); }
    void cleanupTestCase()
    {
        m_pApp = nullptr;
        m_fixture.TearDown();
    }

    void dialogStartValuesAndFolderChoice()
    {
        const QString start = ScratchDir("newdicomdir-start");
        QVERIFY(QDir::setCurrent(start));
        MCDlgCreateDICOMDIR dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("New DICOMDIR"));
        QCOMPARE(dialog.GetFolder(), start);
        QCOMPARE(dialog.GetFolderEdit()->toPlainText(), start);
        QVERIFY(dialog.GetOneLevelUpRadio()->isChecked() && !dialog.GetSelectedFolderRadio()->isChecked());
        QVERIFY(dialog.GetSubfoldersCheck()->isChecked());
        QVERIFY(!dialog.GetOpenCheck()->isChecked());
        QCOMPARE(dialog.GetDestination(), int(MCDlgCreateDICOMDIR::kDestinationOneLevelUp));
        QVERIFY(dialog.GetIncludeSubfolders());
        QVERIFY(!dialog.GetOpenAfterCreation());

        // Chosen folders get one trailing '/'; a cancelled choice changes nothing.
        m_fixture.m_prompt.m_folderAnswers = {"/data/study", "/", ""};
        dialog.GetBrowseButton()->click();
        QCOMPARE(m_fixture.m_prompt.m_folderChoices[0].strCaption, QStringLiteral("Select folder"));
        QCOMPARE(m_fixture.m_prompt.m_folderChoices[0].strFolder, start);
        QCOMPARE(dialog.GetFolder(), QStringLiteral("/data/study/"));
        dialog.GetBrowseButton()->click();
        QCOMPARE(dialog.GetFolder(), QStringLiteral("/"));
        dialog.GetBrowseButton()->click();
        QCOMPARE(dialog.GetFolder(), QStringLiteral("/"));
        QCOMPARE(dialog.GetFolderEdit()->toPlainText(), QStringLiteral("/"));

        // The radio buttons and checks are read at once.
        dialog.GetSelectedFolderRadio()->click();
        dialog.GetSubfoldersCheck()->click();
        dialog.GetOpenCheck()->click();
        QCOMPARE(dialog.GetDestination(), int(MCDlgCreateDICOMDIR::kDestinationSelectedFolder));
        QVERIFY(!dialog.GetIncludeSubfolders());
        QVERIFY(dialog.GetOpenAfterCreation());

        // Started at the file-system root, it offers the working folder.
        MProfile::WriteString("Settings", "Working Folder", start);
        QVERIFY(QDir::setCurrent("/"));
        MCDlgCreateDICOMDIR atRoot;
        QCOMPARE(atRoot.GetFolder(), start);
    }

    // Enter alone never writes a DICOMDIR for a folder nobody chose: until a
    // folder is chosen "Browse..." is the default button, then OK.
    void enterBrowsesUntilAFolderIsChosen()
    {
        const QString start = ScratchDir("newdicomdir-enter");
        QVERIFY(QDir::setCurrent(start));
        MCDlgCreateDICOMDIR dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.GetBrowseButton()->isDefault());
        QVERIFY(!dialog.GetOkButton()->isDefault());
        m_fixture.m_prompt.m_folderAnswers = {""};
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(m_fixture.m_prompt.m_folderChoices.size(), 1);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.GetBrowseButton()->isDefault());

        m_fixture.m_prompt.m_folderAnswers = {start};
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(m_fixture.m_prompt.m_folderChoices.size(), 2);
        QVERIFY(dialog.GetOkButton()->isDefault());
        QVERIFY(!dialog.GetBrowseButton()->isDefault());
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.GetFolder(), start);
    }

    void dialogRefusesAnEmptyFolderAndOpensHelp()
    {
        MCDlgCreateDICOMDIR dialog;
        dialog.SetFolder(QString());
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, QStringLiteral("Please, select a folder    "));
        QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Information);
        dialog.SetFolder("/data/");
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        dialog.findChild<QPushButton*>("1014")->click();
        QCOMPARE(m_fixture.m_prompt.m_urls.size(), 1);
        QVERIFY2(m_fixture.m_prompt.m_urls[0].endsWith("/help/index.html#new-dicomdir"),
            qPrintable(m_fixture.m_prompt.m_urls[0]));
    }

    void writesADicomdirPydicomAndDcmdumpRead()
    {
        const QString folder = ScratchDir("newdicomdir-plain");
        QVERIFY(CopyDicomdirTestImages(folder));
        Answer(folder, false, true, false);
        m_pApp->OnCreateDicomdir();
        QCOMPARE(m_fixture.m_prompt.m_dialogs, QStringList({"New DICOMDIR"}));
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, kCreated);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Information);
        QVERIFY(!QFile::exists(folder + "DICOMDIR.old"));

        int exitCode = -1;
        const QStringList instances = PydicomFileSet(folder + "DICOMDIR", &exitCode);
        QCOMPARE(exitCode, 0);
        QCOMPARE(instances.size(), 31);
        QVERIFY(instances.filter("MISSING").isEmpty());
        Run("dcmdump", {"-q", folder + "DICOMDIR"}, &exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void aReplacedDicomdirIsKeptAsDicomdirOld()
    {
        const QString folder = ScratchDir("newdicomdir-replace");
        QVERIFY(CopyDicomdirTestImages(folder));
        CopyFile(DicomdirTestsDir() + "DICOMDIR-implicit", folder + "DICOMDIR");
        const QByteArray old = Bytes(folder + "DICOMDIR");
        Answer(folder, false, true, false);
        m_pApp->OnCreateDicomdir();
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, kCreatedBackedUp);
        QCOMPARE(Bytes(folder + "DICOMDIR.old"), old);
        QVERIFY(Bytes(folder + "DICOMDIR") != old);

        // A second run, over both a DICOMDIR and a DICOMDIR.old, keeps the
        // DICOMDIR it replaces as DICOMDIR.old and moves the older one on to
        // DICOMDIR.old2.
        const QByteArray first = Bytes(folder + "DICOMDIR");
        m_fixture.m_prompt.m_messages.clear();
        m_pApp->OnCreateDicomdir();
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, kCreatedBackedUp);
        QCOMPARE(Bytes(folder + "DICOMDIR.old"), first);
        QCOMPARE(Bytes(folder + "DICOMDIR.old2"), old);
        QCOMPARE(Listing(folder),
            QStringList({"77654033", "98892001", "98892003", "DICOMDIR", "DICOMDIR.old", "DICOMDIR.old2"}));
    }

    // Whichever folder the DICOMDIR was to go to, neither folder changes.
    void aFailedWriteChangesNothing()
    {
        const QString parent = ScratchDir("newdicomdir-fail");
        const QString folder = parent + "sel/";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(CopyDicomdirTestImages(folder));
        CopyFile(DicomdirTestsDir() + "DICOMDIR", folder + "DICOMDIR");
        CopyFile(DicomdirTestsDir() + "DICOMDIR-bigEnd", parent + "DICOMDIR");
        const QByteArray old = Bytes(folder + "DICOMDIR");
        const QStringList before = Listing(folder);
        const QStringList parentBefore = Listing(parent);
        for (bool oneLevelUp : {false, true}) {
            m_fixture.m_prompt.m_messages.clear();
            Answer(folder, oneLevelUp, true, true);
            {
                FileSizeLimit limit(1024);
                m_pApp->OnCreateDicomdir();
            }
            // The message says why, on a line of its own.
            QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
            const QString text = m_fixture.m_prompt.m_messages[0].strText;
            QVERIFY2(text.startsWith(QStringLiteral("I cannot create the DICOMDIR    \ncannot write "))
                    && text.endsWith(QStringLiteral("DICOMDIR: File too large")),
                qPrintable(text));
            QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Error);
            QCOMPARE(Bytes(folder + "DICOMDIR"), old);
            QCOMPARE(Listing(folder), before);
            QCOMPARE(Listing(parent), parentBefore);
            QVERIFY(!m_view.bShown);
        }
    }

    void nothingToDoChangesNothing()
    {
        const QString folder = ScratchDir("newdicomdir-nothing");
        QVERIFY(QDir().mkpath(folder + "sub"));
        CopyFile(DicomdirTestsDir() + "DICOMDIR", folder + "DICOMDIR");
        CopyFile(SourceFile("README.md"), folder + "sub/notes");
        const QByteArray old = Bytes(folder + "DICOMDIR");
        for (bool oneLevelUp : {false, true}) {
            m_fixture.m_prompt.m_messages.clear();
            Answer(folder, oneLevelUp, true, true);
            m_pApp->OnCreateDicomdir();
            QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
            QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, QStringLiteral("Nothing to do.    "));
            QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Information);
            QCOMPARE(Bytes(folder + "DICOMDIR"), old);
            QCOMPARE(Listing(folder), QStringList({"DICOMDIR", "sub"}));
            QVERIFY(!QGuiApplication::overrideCursor());
        }
        // One level up from the file-system root is refused before any scan.
        QCOMPARE(m_pApp->BuildDicomdir("/", true, true), -2);
    }

    // One level up: the DICOMDIR goes into the parent with names starting at
    // the selected folder and is opened. A DICOMDIR it replaces in the parent
    // is kept as DICOMDIR.old there, and the selected folder's own DICOMDIR is
    // kept beside it as DICOMDIR.old (an older one moving on) and removed.
    void oneLevelUpWritesIntoTheParentAndOpensIt_data()
    {
        QTest::addColumn<bool>("parentHasOne");
        QTest::addColumn<bool>("ownOldTaken");
        QTest::addColumn<QString>("message");
        QTest::newRow("both folders have one") << true << false << kCreatedBackedUp;
        QTest::newRow("the selected folder has one") << false << false << kCreatedBackedUp;
        QTest::newRow("its DICOMDIR.old is taken") << false << true << kCreatedBackedUp;
    }
    void oneLevelUpWritesIntoTheParentAndOpensIt()
    {
        QFETCH(bool, parentHasOne);
        QFETCH(bool, ownOldTaken);
        QFETCH(QString, message);
        const QString parent = ScratchDir("newdicomdir-up");
        const QString folder = parent + "sel/";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(CopyDicomdirTestImages(folder));
        CopyFile(DicomdirTestsDir() + "DICOMDIR", folder + "DICOMDIR");
        QVERIFY(QFile::setPermissions(folder + "DICOMDIR", QFile::ReadOwner)); // read-only
        if (parentHasOne)
            CopyFile(DicomdirTestsDir() + "DICOMDIR-bigEnd", parent + "DICOMDIR");
        if (ownOldTaken)
            CopyFile(DicomdirTestsDir() + "DICOMDIR-implicit", folder + "DICOMDIR.old");
        const QByteArray own = Bytes(folder + "DICOMDIR");
        const QByteArray parentOld = Bytes(parent + "DICOMDIR");
        const QByteArray ownOld = Bytes(folder + "DICOMDIR.old");
        Answer(folder.chopped(1), true, true, true);
        m_pApp->OnCreateDicomdir();
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, message);
        QCOMPARE(QFile::exists(parent + "DICOMDIR.old"), parentHasOne);
        if (parentHasOne)
            QCOMPARE(Bytes(parent + "DICOMDIR.old"), parentOld);
        QVERIFY(!QFile::exists(folder + "DICOMDIR"));
        if (ownOldTaken) {
            QCOMPARE(Bytes(folder + "DICOMDIR.old"), own);
            QCOMPARE(Bytes(folder + "DICOMDIR.old2"), ownOld);
        } else {
            QCOMPARE(Bytes(folder + "DICOMDIR.old"), own);
        }

        int exitCode = -1;
        const QStringList instances = PydicomFileSet(parent + "DICOMDIR", &exitCode);
        QCOMPARE(exitCode, 0);
        QCOMPARE(instances.size(), 31);
        for (const QString& line : instances)
            QVERIFY2(line.section('|', 3).startsWith("sel/"), qPrintable(line));

        QVERIFY(m_view.bShown);
        QCOMPARE(m_view.strFolder, parent);
        QCOMPARE(m_view.labels.filter(QRegularExpression("^      Series ")).size(), 13);
        QCOMPARE(m_view.labels.filter(QRegularExpression(", sel/98892003/MR700/\\)$")).size(), 1);
    }

    // The selected folder's DICOMDIR is a link to a read-only file elsewhere:
    // the link goes, the file it leads to keeps its bytes and its mode.
    void oneLevelUpLeavesWhatALinkedDicomdirLeadsTo()
    {
        const QString parent = ScratchDir("newdicomdir-uplink");
        const QString folder = parent + "sel/";
        const QString outside = ScratchDir("newdicomdir-uplink-outside");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(CopyDicomdirTestImages(folder));
        CopyFile(DicomdirTestsDir() + "DICOMDIR", outside + "DICOMDIR");
        QVERIFY(QFile::setPermissions(outside + "DICOMDIR", QFile::ReadOwner));
        const QFile::Permissions mode = QFile::permissions(outside + "DICOMDIR");
        const QByteArray own = Bytes(outside + "DICOMDIR");
        QVERIFY(QFile::link(outside + "DICOMDIR", folder + "DICOMDIR"));
        Answer(folder.chopped(1), true, true, true);
        m_pApp->OnCreateDicomdir();
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, kCreatedBackedUp);
        QVERIFY(!QFileInfo(folder + "DICOMDIR").isSymLink());
        QVERIFY(!QFile::exists(folder + "DICOMDIR"));
        QCOMPARE(Bytes(folder + "DICOMDIR.old"), own);
        QCOMPARE(Bytes(outside + "DICOMDIR"), own);
        QCOMPARE(QFile::permissions(outside + "DICOMDIR"), mode);
    }

    // One level up, where the selected folder's own DICOMDIR cannot be kept
    // (every kept name is held by a folder): it stays, and the user is told
    // why before the usual message.
    void oneLevelUpTellsWhyTheSelectedFoldersDicomdirStays()
    {
        const QString parent = ScratchDir("newdicomdir-upstays");
        const QString folder = parent + "sel/";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(CopyDicomdirTestImages(folder));
        CopyFile(DicomdirTestsDir() + "DICOMDIR", folder + "DICOMDIR");
        for (const char* name : {"DICOMDIR.old", "DICOMDIR.old2", "DICOMDIR.old3"})
            QVERIFY(QDir(folder).mkdir(name));
        const QByteArray own = Bytes(folder + "DICOMDIR");
        Answer(folder.chopped(1), true, true, false);
        m_pApp->OnCreateDicomdir();
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 2);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText,
            QStringLiteral(
                "The DICOMDIR of the selected folder stays where it is:\nno free name to keep the old "
                "DICOMDIR of %1 under (DICOMDIR.old to DICOMDIR.old3 are taken)")
                .arg(folder));
        QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Warning);
        QCOMPARE(m_fixture.m_prompt.m_messages[1].strText, kCreated);
        QCOMPARE(Bytes(folder + "DICOMDIR"), own);
        QVERIFY(QFile::exists(parent + "DICOMDIR"));
    }

    void openedWithoutMessageWhenNothingWasReplaced()
    {
        const QString folder = ScratchDir("newdicomdir-open");
        QVERIFY(CopyDicomdirTestImages(folder));
        Answer(folder, false, false, true);
        m_pApp->OnCreateDicomdir();
        // Without sub-folders the folder holds no image.
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, QStringLiteral("Nothing to do.    "));

        m_fixture.m_prompt.m_messages.clear();
        Answer(folder, false, true, true);
        m_pApp->OnCreateDicomdir();
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
        QVERIFY(m_view.bShown);
        QCOMPARE(m_view.strFolder, folder);
        QCOMPARE(m_view.labels, PydicomLabels(folder + "DICOMDIR"));
    }

    // Images whose names the DICOMDIR cannot hold are left out, and the user is
    // told how many and which before the usual message.
    void namesLeftOutAreNamed()
    {
        const QString folder = ScratchDir("newdicomdir-names");
        int exitCode = -1;
        Run("cp", {"-a", FixtureFile("filesets/names") + "/.", folder}, &exitCode);
        QCOMPARE(exitCode, 0);
        Answer(folder, false, false, false);
        m_pApp->OnCreateDicomdir();
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 2);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText,
            QString::fromUtf8("2 file(s) left out of the DICOMDIR: their names cannot be written in their "
                              "character set    \nΩx\nIM\\xE9"));
        QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Warning);
        QCOMPARE(m_fixture.m_prompt.m_messages[1].strText, kCreated);
    }

    // A link out of the chosen folder is not followed: the DICOMDIR holds the
    // folder's own images (one through a link that stays inside) and not the
    // other patient's; the link, the badly named image and the file that is
    // no DICOM file are named in the warning.
    void filesLeftOutAreNamedWithTheirReasons()
    {
        const QString folder = filesets::MakeFolderWithLinksOut(ScratchDir("newdicomdir-links-out"));
        QVERIFY(!folder.isEmpty());
        Answer(folder, false, true, false);
        m_pApp->OnCreateDicomdir();
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 2);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, filesets::kLinksOutNotice);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Warning);
        QCOMPARE(m_fixture.m_prompt.m_messages[1].strText, kCreated);

        int exitCode = -1;
        QStringList files;
        for (const QString& line : PydicomFileSet(folder + "DICOMDIR", &exitCode))
            files << line.section('|', 3);
        QCOMPARE(exitCode, 0);
        files.sort();
        QCOMPARE(files, QStringList({"IM1", "IM2", "inside/IM3"}));
    }

private:
    // Answers the New DICOMDIR dialog with these choices and records the
    // series selection.
    void Answer(const QString& folder, bool oneLevelUp, bool subfolders, bool open)
    {
        m_view = SeriesDialogView();
        m_fixture.m_prompt.m_onDialog = [this, folder, oneLevelUp, subfolders, open](QDialog& dialog) {
            auto* pNew = qobject_cast<MCDlgCreateDICOMDIR*>(&dialog);
            if (!pNew) {
                RecordSeriesDialog(m_view)(dialog);
                return;
            }
            pNew->SetFolder(folder);
            (oneLevelUp ? pNew->GetOneLevelUpRadio() : pNew->GetSelectedFolderRadio())->setChecked(true);
            pNew->GetSubfoldersCheck()->setChecked(subfolders);
            pNew->GetOpenCheck()->setChecked(open);
            pNew->accept();
        };
    }

    CHalvoraApp* m_pApp = nullptr;
    AppFixture m_fixture;
    SeriesDialogView m_view;
    QString m_strCwd;
};

QTEST_MAIN(NewDicomdirTest)
#include "newdicomdir_qtest.moc"
