// View > DICOM Header... end to end, offscreen: disabled without a series; on
// the sample study it lists the file that holds the current frame, as pydicom
// reads that file, and leaves the document's data set alone.

#include "AppFixture.h"
#include "OpenTestUtil.h"

#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "imaging/CDicomFile.h"
#include "inspect/MCDlgListTags.h"
#include "inspect/MCTagTable.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "view/CommandIds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

using namespace halvora::test;

class DicomHeaderCommandTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_fixture.SetUp()); }
    void cleanup() { m_fixture.TearDown(); }

    void listsTheFileOfTheCurrentFrame()
    {
        CHalvoraApp* app = m_fixture.StartApp();
        QVERIFY(app);
        CMainFrame* frame = app->GetMainWnd();
        QVERIFY(!frame->Commands().Query(kCmdViewDicomHeader).m_bEnabled);
        QVERIFY(!frame->Commands().Execute(kCmdViewDicomHeader));

        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        CHalvoraDoc* doc = app->GetDocument();
        QCOMPARE(doc->GetFrameCount(), 20u);
        doc->SetCurrentFrame(7);
        const CDicomFile* current = doc->GetCurrentFile();
        QVERIFY(current);
        const size_t nTagsBefore = current->GetTagCount();
        const QByteArray out
            = RunTool(Python(), {SourceFile("tests/inspect/tag_rows.py"), current->GetFilePath()});
        const QJsonArray rows = QJsonDocument::fromJson(out).array();
        QVERIFY(!rows.isEmpty());

        frame->Commands().UpdateAll();
        QVERIFY(frame->Commands().Query(kCmdViewDicomHeader).m_bEnabled);
        QStringList listed;
        QString title;
        m_fixture.m_prompt.m_onDialog = [&](QDialog& dialog) {
            auto* tags = qobject_cast<MCDlgListTags*>(&dialog);
            QVERIFY(tags);
            title = dialog.windowTitle();
            const MCTagTable* list = tags->GetList();
            for (int i = 0; i < list->rowCount(); ++i)
                listed << list->CellText(i, 0) + "," + list->CellText(i, 1) + "="
                        + list->CellText(i, MCTagTable::kColValue);
        };
        QVERIFY(frame->Commands().Execute(kCmdViewDicomHeader));
        QCOMPARE(title, doc->GetPathName().isEmpty() ? QStringLiteral("DICOM Tags") : doc->GetPathName());
        QCOMPARE(listed.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonObject row = rows[i].toObject();
            const QString head = QStringLiteral("%1,%2=")
                                     .arg(row["group"].toInt(), 4, 16, QLatin1Char('0'))
                                     .arg(row["element"].toInt(), 4, 16, QLatin1Char('0'))
                                     .toUpper();
            QVERIFY2(listed[i].startsWith(head), qPrintable(listed[i]));
            if (!row["value"].isNull())
                QCOMPARE(listed[i].mid(head.size()), row["value"].toString());
        }
        // The dialog worked on a copy.
        QCOMPARE(doc->GetCurrentFile(), current);
        QCOMPARE(current->GetTagCount(), nTagsBefore);
        frame->close();
    }

    // After another patient's series is opened, the header viewer is named
    // after that series (its caption and export name come from the path name),
    // not after the first one opened.
    void isNamedAfterTheSeriesShown()
    {
        CHalvoraApp* app = m_fixture.StartApp();
        QVERIFY(app);
        CMainFrame* frame = app->GetMainWnd();
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        CHalvoraDoc* doc = app->GetDocument();
        QVERIFY(doc->GetPathName().contains(QStringLiteral("Sample^Patient")));
        QVERIFY(
            m_fixture.OpenSeriesOfFiles({PydicomFile("test_files/CT_small.dcm")}, QStringLiteral("Series")));
        // The single file's name is its title; the path name is that title
        // with the reserved characters blanked.
        QVERIFY(doc->GetTitle().endsWith(QStringLiteral("/CT_small.dcm")));
        QVERIFY2(
            doc->GetPathName().endsWith(QStringLiteral(" CT_small.dcm")), qPrintable(doc->GetPathName()));

        QString title;
        m_fixture.m_prompt.m_onDialog = [&](QDialog& dialog) { title = dialog.windowTitle(); };
        QVERIFY(frame->Commands().Execute(kCmdViewDicomHeader));
        QCOMPARE(title, doc->GetPathName());
        frame->close();
    }

private:
    AppFixture m_fixture;
};

QTEST_MAIN(DicomHeaderCommandTest)
#include "dicomheader_qtest.moc"
