// Every writer of the program on every kind of target, in one table: Save As
// Image in each format, the tag listing, the hex editor's export, the MPR
// lines file, New DICOMDIR and printing to a PDF file, each run through its
// command as the user runs it, onto a new file, an existing one, a read-only
// one, a symbolic link, an unwritable folder, a missing folder, a full file
// system, another user's file in a group's folder, a file with a second hard
// link, the user's file in a folder he may not write to, a file with an ACL,
// a write killed at each step, and the shared folders where other users
// could turn the save against the user (tests/support/WriteTargets.h). A
// failure leaves the folder as it was, with no partial or scratch file, and
// is told with the error icon and its reason (below the command's own first
// line, naming a link that was not followed and its owner); a success keeps
// the mode, owner, group, links, ACL, inode flags and attributes, tells no
// error (a folder that could not be flushed: one warning naming the file)
// and changes nothing else; a killed write leaves the old or the new file and
// no scratch file after the next save.

#include "AppFixture.h"

#include "app/MCDlgCreateDICOMDIR.h"
#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "inspect/MCDlgHexEditor.h"
#include "inspect/MCDlgListTags.h"
#include "output/MCAppPrinter.h"
#include "output/MCPrintView.h"
#include "output/PrintTestSupport.h"
#include "output/SaveAsImage.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"
#include "support/TestData.h"
#include "support/WriteTargets.h"
#include "view/CHalvoraView.h"
#include "view/PanoramicCommands.h"

#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <iterator>
#include <memory>

#include <pwd.h>

using namespace halvora::test;

namespace {

enum class Writer { kImage, kTagListing, kHexExport, kLinesFile, kDicomdir, kPrintPdf };

struct WriterRow {
    const char* pszName;
    Writer writer;
    const char* pszFileName;
};

const WriterRow kWriters[] = {
    {"image bmp", Writer::kImage, "frame.bmp"},
    {"image jpg", Writer::kImage, "frame.jpg"},
    {"image tif", Writer::kImage, "frame.tif"},
    {"image png", Writer::kImage, "frame.png"},
    {"image jp2", Writer::kImage, "frame.jp2"},
    {"image j2k", Writer::kImage, "frame.j2k"},
    {"tag listing", Writer::kTagListing, "IM000001-Header.txt"},
    {"hex export", Writer::kHexExport, "Tag Data.bin"},
    {"lines file", Writer::kLinesFile, "plan.mpr"},
    {"DICOMDIR", Writer::kDicomdir, "DICOMDIR"},
    {"print to PDF", Writer::kPrintPdf, "page.pdf"},
};

// Saves of each writer, through its command, while a colleague swaps links
// (the writers' own table runs 300 of the replace and the DICOMDIR's save).
constexpr int kSavesDuringSwaps = 100;

const QByteArray kHexBytes = QByteArrayLiteral("\x01\x02\x03 bytes of a tag's value \xFF");

// The program's own first line of a refusal, which the reason follows on a
// line of its own (empty where the writer's message is another one).
QString FirstLineOfRefusal(Writer writer)
{
    switch (writer) {
    case Writer::kTagListing:
    case Writer::kHexExport:
    case Writer::kLinesFile:
        return QStringLiteral("The file could not be created    ");
    case Writer::kDicomdir:
        return QStringLiteral("I cannot create the DICOMDIR    ");
    case Writer::kImage:
    case Writer::kPrintPdf:
        break;
    }
    return {};
}

// Whether the bytes are what the writer writes (read back by an independent
// reader where there is one: Qt's image readers).
bool IsWritten(Writer writer, const QString& strFileName, const QByteArray& bytes)
{
    switch (writer) {
    case Writer::kImage:
        if (strFileName.endsWith(".jp2"))
            return bytes.startsWith(QByteArray::fromHex("0000000c6a5020200d0a870a"));
        if (strFileName.endsWith(".j2k"))
            return bytes.startsWith(QByteArray::fromHex("ff4fff51"));
        return QImage::fromData(bytes).size() == QSize(64, 64);
    case Writer::kTagListing:
        return bytes.startsWith(QByteArray("\xFF\xFE(\0", 4));
    case Writer::kHexExport:
        return bytes == kHexBytes;
    case Writer::kLinesFile:
        return bytes.startsWith(QByteArray::fromHex("b2190000640000000100000001000000"));
    case Writer::kDicomdir:
        return bytes.size() > 132 && bytes.mid(128, 4) == "DICM";
    case Writer::kPrintPdf:
        return bytes.startsWith("%PDF-") && bytes.trimmed().endsWith("%%EOF");
    }
    return false;
}

} // namespace

class WritersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.SetUp());
        m_pApp = m_fixture.CreateApp();
        m_doc = std::make_unique<CHalvoraDoc>();
        m_doc->GetSeries().SetMemoryQuery([] { return 65536.0; });
        m_view = std::make_unique<CHalvoraView>();
        m_view->SetDocument(m_doc.get());
        m_doc->SetView(m_view.get());
        QVERIFY(print_test::LoadSample(*m_doc));
        auto line = std::make_unique<MCPanoramicLine>();
        QVERIFY(line->StartLine({10, 44}, {32, 18}));
        QVERIFY(line->AddPoint({54, 44}));
        m_doc->GetPanoramicLines().Append(std::move(line));
        m_doc->GetPanoramicLines().SetCurrent(0);
        m_header = std::make_unique<CDicomFile>();
        QVERIFY(m_header->LoadFile(FixtureFile(QStringLiteral("samplestudy/CBCT/IM000001")), false));
        SetAppPrinter(&m_printer);
    }
    void init() { m_fixture.m_prompt = RecordingPrompt(); }
    void cleanupTestCase()
    {
        SetAppPrinter(nullptr);
        m_doc->SetView(nullptr);
        m_view.reset();
        m_doc.reset();
        m_pApp = nullptr;
        m_fixture.TearDown();
    }

    void everyWriterOnEveryTarget_data()
    {
        QTest::addColumn<int>("writer");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("target");
        for (const WriterRow& w : kWriters)
            for (int nRow = 0; nRow < int(std::size(kWriteTargets)); ++nRow)
                QTest::addRow("%s, %s", w.pszName, kWriteTargets[nRow].pszName)
                    << int(w.writer) << QString::fromLatin1(w.pszFileName) << nRow;
    }
    void everyWriterOnEveryTarget()
    {
        QFETCH(int, writer);
        QFETCH(QString, fileName);
        QFETCH(int, target);
        const auto w = Writer(writer);
        const MWriteTargetRow& row = kWriteTargets[target];
        const auto t = row.target;
        // New DICOMDIR scans the folder it writes into first: one that may not
        // be read holds nothing to write.
        if (w == Writer::kDicomdir && t == MWriteTarget::kDropFolder)
            QSKIP("New DICOMDIR cannot scan a folder that may not be read");
        MWriteScene scene(row, fileName);
        QVERIFY(scene.IsValid());
        if (w == Writer::kDicomdir) {
            // The images the DICOMDIR lists lie beside it.
            for (const char* name : {"IM000001", "IM000002"})
                QFile::copy(FixtureFile(QStringLiteral("samplestudy/CBCT/") + name), scene.Folder() + name);
        }
        if (!scene.Arm()) {
            if (!scene.SkipReason().isEmpty())
                QSKIP(qPrintable(scene.SkipReason()));
            QFAIL("the scene could not be set up");
        }
        if (t == MWriteTarget::kFullFileSystem && !scene.IsMounted())
            qInfo("no tmpfs could be mounted: a file size limit stands in for the full file system");
        const auto isNew = [w, fileName](const QByteArray& bytes) { return IsWritten(w, fileName, bytes); };
        if (t == MWriteTarget::kKilledWrite) {
            QCOMPARE(scene.KillAtEachStep([&] { Write(w, scene); }, isNew), QString());
            m_fixture.m_prompt = RecordingPrompt();
        }
        if (t == MWriteTarget::kLinkSwapRace || t == MWriteTarget::kFolderSwapRace) {
            QCOMPARE(scene.SaveDuringSwaps([&] { Write(w, scene); }, kSavesDuringSwaps), QString());
            m_fixture.m_prompt = RecordingPrompt();
        }
        scene.Run([&] { Write(w, scene); });

        const QList<RecordingPrompt::Message>& messages = m_fixture.m_prompt.m_messages;
        const bool bDicomdir = w == Writer::kDicomdir;
        if (!WriteSucceeds(t, bDicomdir)) {
            QCOMPARE(scene.WhatChanged(), QString());
            // Told once, with the error icon; New DICOMDIR finds nothing to do
            // in a missing folder.
            QCOMPARE(messages.size(), 1);
            const bool bNothingToDo = bDicomdir && t == MWriteTarget::kMissingFolder;
            QCOMPARE(messages[0].icon, bNothingToDo ? MPromptIcon::Information : MPromptIcon::Error);
            // Every writer gives the reason, on a line of its own after the
            // program's own first line, and names a link it did not follow
            // with its owner.
            const QString& strText = messages[0].strText;
            const QString strFirst = bNothingToDo ? QStringLiteral("Nothing to do.") : FirstLineOfRefusal(w);
            if (!bNothingToDo && !strFirst.isEmpty())
                QVERIFY2(
                    strText.startsWith(strFirst + QLatin1Char('\n')) && strText.size() > strFirst.size() + 1,
                    qPrintable(strText));
            QVERIFY2(strText.startsWith(strFirst), qPrintable(strText));
            QVERIFY2(strText.contains(RefusalReason(t)), qPrintable(strText));
            if (RefusalReason(t) == QLatin1String(kReasonLinkOfAnotherUser)) {
                const passwd* pHostile = ::getpwuid(kHostile);
                QVERIFY(pHostile);
                QVERIFY2(strText.contains(
                             QStringLiteral("%1 belongs to %2")
                                 .arg(scene.RefusedLink(), QString::fromLocal8Bit(pHostile->pw_name))),
                    qPrintable(strText));
            }
            return;
        }
        // A file in place whose folder could not be flushed is told once, as
        // a warning naming the file; nothing else is an error.
        int nWarnings = 0;
        for (const RecordingPrompt::Message& m : messages) {
            QVERIFY2(m.icon != MPromptIcon::Error, qPrintable(m.strText));
            if (m.strText.contains(QString::fromLatin1(kReasonFolderNotFlushed).section('(', 0, 0))) {
                QCOMPARE(m.icon, MPromptIcon::Warning);
                QVERIFY2(m.strText.contains(scene.Path()), qPrintable(m.strText));
                ++nWarnings;
            }
        }
        QCOMPARE(nWarnings, WarnsFolderNotFlushed(t) ? 1 : 0);
        const QStringList backup
            = bDicomdir && FolderTakesBackup(t) ? QStringList{QStringLiteral("DICOMDIR.old")} : QStringList();
        // A DICOMDIR replaced without a backup is told so, and no backup is
        // claimed.
        if (bDicomdir && t != MWriteTarget::kNewFile) {
            bool bToldNotKept = false;
            for (const RecordingPrompt::Message& m : messages) {
                bToldNotKept = bToldNotKept
                    || m.strText.startsWith(
                        QStringLiteral("The old DICOMDIR was replaced without being kept: "));
                QVERIFY2(!backup.isEmpty() || !m.strText.contains(QStringLiteral("has been renemed")),
                    qPrintable(m.strText));
            }
            QCOMPARE(bToldNotKept, backup.isEmpty());
        }
        QCOMPARE(scene.CheckWritten(isNew, backup, bDicomdir), QString());
    }

private:
    // The writer's command, the file chosen being the scene's.
    void Write(Writer writer, const MWriteScene& scene)
    {
        RecordingPrompt& prompt = m_fixture.m_prompt;
        prompt.m_saveAnswers = {scene.Path()};
        switch (writer) {
        case Writer::kImage:
            SaveFrameAsImage(m_doc.get(), MCShownLayers());
            break;
        case Writer::kTagListing: {
            MCDlgListTags dialog(nullptr, m_header.get(), m_header->GetFilePath());
            dialog.OnInitDialog();
            dialog.GetExportButton()->click();
            break;
        }
        case Writer::kHexExport: {
            MCDlgHexEditor dialog(nullptr);
            dialog.SetData(
                reinterpret_cast<const uint8_t*>(kHexBytes.constData()), uint64_t(kHexBytes.size()));
            dialog.OnInitDialog();
            dialog.GetExportButton()->click();
            break;
        }
        case Writer::kLinesFile:
            m_view->PanoramicCommands().OnSaveMprLines();
            break;
        case Writer::kDicomdir:
            prompt.m_onDialog = [&scene](QDialog& dialog) {
                auto* pNew = qobject_cast<MCDlgCreateDICOMDIR*>(&dialog);
                QVERIFY(pNew);
                pNew->SetFolder(scene.Folder());
                pNew->GetSelectedFolderRadio()->click();
                pNew->GetOpenCheck()->setChecked(false);
                pNew->accept();
            };
            m_pApp->OnCreateDicomdir();
            break;
        case Writer::kPrintPdf: {
            MCPrinterSetup pdf;
            pdf.m_strName = QStringLiteral("PDF file");
            pdf.m_bPdf = true;
            m_printer.Apply(pdf);
            m_printer.Printer().setResolution(150);
            m_printer.Printer().setOutputFileName(scene.Path());
            MCPrintView view;
            view.SetDocument(m_doc.get());
            view.ExecuteCommand(kPrintViewPrintDirect);
            break;
        }
        }
    }

    AppFixture m_fixture;
    CHalvoraApp* m_pApp = nullptr;
    std::unique_ptr<CHalvoraDoc> m_doc;
    std::unique_ptr<CHalvoraView> m_view;
    std::unique_ptr<CDicomFile> m_header;
    MCAppPrinter m_printer;
};

QTEST_MAIN(WritersTest)
#include "writers_qtest.moc"
