// The series selection: labels and numbering of a hand-made file set (null
// entries skipped but counted in the indices, empty series, sub-folders), the
// two buttons following the selection, "Open Series" handing the indices over
// only after the dialog has closed (or telling that a series has no images),
// and "Preview Series...".

#include "AppFixture.h"

#include "app/MCDlgOpenSeries.h"
#include "app/MCTreeDicomDir.h"
#include "study/CDicomDir.h"

#include <QPushButton>
#include <QTest>

#include <memory>
#include <tuple>

namespace {

// Patients: null, "Doe%1^Jane" with one study holding an empty series, a
// series with two images in a sub-folder and one with an image in the file
// set's own folder.
void MakeFileSet(CDicomDir& dir)
{
    // The study label ends with this folder, as in "Study 1: Jaw (20240102, /data/set/)", and
    // series folders are shown relative to it.
    dir.SetFolder("/data/set/");
    // The null patient at index 0 is skipped in the tree but still counted, so the Doe patient has
    // record index 1 while its label number counts only shown patients, giving "Patient 1".
    dir.AppendPatient(nullptr);
    auto patient = std::make_unique<CDicomDirPatient>(&dir, nullptr);
    patient->SetKeys("Doe%1^Jane", {});
    auto study = std::make_unique<CDicomDirStudy>(patient.get(), nullptr);
    // The study label puts this description first, then the date and the file set's folder in
    // parentheses.
    study->SetKeys("20240102", {}, {}, "Jaw");
    auto empty = std::make_unique<CDicomDirSeries>(study.get(), nullptr);
    empty->SetSeriesDescription("Nothing");
    // A series with no image records: its label ends with the count 0, and it can be chosen but
    // not previewed.
    empty->SetKeys({}, {}, "OT");
    auto sub = std::make_unique<CDicomDirSeries>(study.get(), nullptr);
    sub->SetSeriesDescription("Axial");
    sub->SetKeys({}, {}, "CT");
    // Both images share the sub-folder "CBCT/a/", which the label appends after the image count.
    sub->AddRecordImage("CBCT/a/IM1", 0, nullptr);
    sub->AddRecordImage("CBCT/a/IM2", 0, nullptr);
    auto flat = std::make_unique<CDicomDirSeries>(study.get(), nullptr);
    // No description is set, so the label keeps an empty slot and reads "Series 3:  (CT, 1)" with
    // two spaces.
    flat->SetKeys({}, {}, "CT");
    // An image directly in the file set's folder adds no folder to the label.
    flat->AddRecordImage("IM9", 0, nullptr);
    study->AppendSeries(std::move(empty));
    // The null series takes index 1, so "Axial" is index 2 in records while labelled "Series 2".
    study->AppendSeries(nullptr);
    study->AppendSeries(std::move(sub));
    study->AppendSeries(std::move(flat));
    // The raw parent pointers given to the constructors stay valid because the owners are moved
    // into their parents, not destroyed.
    patient->AppendStudy(std::move(study));
    dir.AppendPatient(std::move(patient));
}

// Returns null unless exactly one item in the whole tree has this exact text, so a duplicate label
// makes the selection empty instead of picking one at random.
QTreeWidgetItem* ItemWithText(QTreeWidget& tree, const QString& text)
{
    const QList<QTreeWidgetItem*> items = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return items.size() == 1 ? items.first() : nullptr;
}

} // namespace

class SeriesDialogTest : public QObject {
    Q_OBJECT

private slots:
    // The fixture supplies the recording prompt whose messages and dialog titles the tests read.
    void init() { QVERIFY(m_fixture.SetUp()); }
    void cleanup() { m_fixture.TearDown(); }

    void labelsNumbersAndRecords()
    {
        CDicomDir dir;
        MakeFileSet(dir);
        // An empty load callback: this test never opens a series.
        MCDlgOpenSeries dialog(&dir, {});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select and open a DICOM series"));
        MCTreeDicomDir& tree = *dialog.GetTree();
        QCOMPARE(tree.topLevelItemCount(), 1);
        QTreeWidgetItem* root = tree.topLevelItem(0);
        QVERIFY(root->isExpanded());
        QCOMPARE(root->text(0), QStringLiteral("DICOMDIR"));
        QCOMPARE(root->childCount(), 1);
        QTreeWidgetItem* patient = root->child(0);
        QCOMPARE(patient->text(0), QStringLiteral("Patient 1: Doe%1^Jane"));
        QTreeWidgetItem* study = patient->child(0);
        QCOMPARE(study->text(0), QStringLiteral("Study 1: Jaw (20240102, /data/set/)"));
        // Three children although four series were appended, because the null entry is skipped.
        QCOMPARE(study->childCount(), 3);
        QCOMPARE(study->child(0)->text(0), QStringLiteral("Series 1: Nothing (OT, 0)"));
        QCOMPARE(study->child(1)->text(0), QStringLiteral("Series 2: Axial (CT, 2, CBCT/a/)"));
        QCOMPARE(study->child(2)->text(0), QStringLiteral("Series 3:  (CT, 1)"));

        const MCTreeItemRecord* record = tree.GetRecord(study->child(1));
        QVERIFY(record);
        QCOMPARE(record->m_nKind, kTreeItemSeries);
        // Record indices count the null patient and the null series: patient 1, study 0, series 2.
        QCOMPARE(std::tie(record->m_nPatient, record->m_nStudy, record->m_nSeries), std::make_tuple(1, 0, 2));
        // The record points at the very series object owned by the file set, not at a copy.
        QCOMPARE(record->GetSeries(), dir.GetPatients()[1]->GetStudies()[0]->GetSeriesList()[2].get());
        QCOMPARE(tree.GetRecord(patient)->m_nKind, kTreeItemPatient);
        QCOMPARE(tree.GetRecord(patient)->m_nPatient, 1);
        QCOMPARE(tree.GetRecord(root)->m_nKind, kTreeItemRoot);
        QVERIFY(!tree.GetRecord(root)->GetSeries());

        // Refilling replaces everything; an empty file set says so.
        CDicomDir none;
        // Filling again replaces the whole tree; an empty file set still gets a root, labelled
        // "(empty)".
        tree.Fill(&none);
        QCOMPARE(tree.topLevelItemCount(), 1);
        QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("DICOMDIR (empty)"));
        QCOMPARE(tree.topLevelItem(0)->childCount(), 0);
        // A null file set leaves no items at all.
        tree.Fill(nullptr);
        QCOMPARE(tree.topLevelItemCount(), 0);
    }

    // A series without images can be chosen, to be told so; it cannot be
    // previewed.
    void buttonsFollowTheSelection_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("openable");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("root") << "DICOMDIR" << false << false;
        QTest::newRow("patient") << "Patient 1: Doe%1^Jane" << false << false;
        QTest::newRow("study") << "Study 1: Jaw (20240102, /data/set/)" << false << false;
        QTest::newRow("series without images") << "Series 1: Nothing (OT, 0)" << true << false;
        QTest::newRow("series with images") << "Series 2: Axial (CT, 2, CBCT/a/)" << true << true;
        QTest::newRow("series of one image") << "Series 3:  (CT, 1)" << true << true;
    }
    void buttonsFollowTheSelection()
    {
        QFETCH(QString, item);
        QFETCH(bool, openable);
        QFETCH(bool, enabled);
        CDicomDir dir;
        MakeFileSet(dir);
        MCDlgOpenSeries dialog(&dir, {});
        QVERIFY(!dialog.GetOpenButton()->isEnabled());
        QVERIFY(!dialog.GetPreviewButton()->isEnabled());
        QCOMPARE(dialog.GetOpenButton()->text(), QStringLiteral("Open Series"));
        QCOMPARE(dialog.GetPreviewButton()->text(), QStringLiteral("Preview Series..."));
        // From an enabling selection to the one under test.
        dialog.GetTree()->setCurrentItem(ItemWithText(*dialog.GetTree(), "Series 3:  (CT, 1)"));
        dialog.GetTree()->setCurrentItem(ItemWithText(*dialog.GetTree(), item));
        QCOMPARE(dialog.GetOpenButton()->isEnabled(), openable);
        QCOMPARE(dialog.GetPreviewButton()->isEnabled(), enabled);
    }

    // A series record without images (a DICOMDIR written elsewhere) says so
    // when it is chosen; the dialog stays for another choice.
    void seriesWithoutImagesSaysSo()
    {
        CDicomDir dir;
        MakeFileSet(dir);
        int nLoads = 0;
        // Counts loads; choosing the series without images must not reach this callback.
        MCDlgOpenSeries dialog(&dir, [&nLoads](CDicomDir&, int, int, int) { ++nLoads; });
        dialog.show();
        dialog.GetTree()->setCurrentItem(ItemWithText(*dialog.GetTree(), "Series 1: Nothing (OT, 0)"));
        QTest::mouseClick(dialog.GetOpenButton(), Qt::LeftButton);
        QCOMPARE(nLoads, 0);
        QVERIFY(dialog.isVisible());
        // The error goes through the prompt as exactly one message, and the dialog stays open for
        // another choice.
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, QStringLiteral("DICOM File(s) not found"));
        QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Error);
    }

    void openSeriesClosesTheDialogThenLoads()
    {
        CDicomDir dir;
        MakeFileSet(dir);
        QList<std::tuple<int, int, int>> loads;
        bool closedFirst = false;
        // Declared before the callback is built so that the callback, capturing it by reference,
        // can inspect the dialog when the load runs.
        std::unique_ptr<MCDlgOpenSeries> dialog;
        dialog = std::make_unique<MCDlgOpenSeries>(&dir, [&](CDicomDir& chosen, int p, int s, int r) {
            QCOMPARE(&chosen, &dir);
            // Checked inside the load itself: by then the dialog must already be hidden with an
            // accepted result.
            closedFirst = !dialog->isVisible() && dialog->result() == QDialog::Accepted;
            loads.append({p, s, r});
        });
        dialog->show();
        dialog->GetTree()->setCurrentItem(
            ItemWithText(*dialog->GetTree(), "Series 2: Axial (CT, 2, CBCT/a/)"));
        QTest::mouseClick(dialog->GetOpenButton(), Qt::LeftButton);
        // One load, with the raw indices of the Axial series, nulls counted.
        QCOMPARE(loads, (QList<std::tuple<int, int, int>>{{1, 0, 2}}));
        QVERIFY(closedFirst);

        // Cancel loads nothing; a patient selected loads nothing either.
        loads.clear();
        dialog->show();
        // The button named "2" closes the dialog without calling the load callback.
        dialog->findChild<QPushButton*>("2")->click();
        QVERIFY(!dialog->isVisible());
        dialog->show();
        dialog->GetTree()->setCurrentItem(ItemWithText(*dialog->GetTree(), "Patient 1: Doe%1^Jane"));
        // Called directly because the Open button is disabled while a patient is selected; the
        // handler itself must also refuse.
        dialog->OnOpenSeries();
        QVERIFY(loads.isEmpty());
    }

    void previewRunsOnTheSelectedSeries()
    {
        CDicomDir dir;
        MakeFileSet(dir);
        MCDlgOpenSeries dialog(&dir, {});
        dialog.GetTree()->setCurrentItem(ItemWithText(*dialog.GetTree(), "Patient 1: Doe%1^Jane"));
        // Called directly for a patient, whose Preview button is disabled; no dialog may be shown.
        dialog.OnPreviewSeries();
        QVERIFY(m_fixture.m_prompt.m_dialogs.isEmpty());
        dialog.GetTree()->setCurrentItem(ItemWithText(*dialog.GetTree(), "Series 2: Axial (CT, 2, CBCT/a/)"));
        dialog.GetPreviewButton()->click();
        // The prompt records dialog titles; exactly one preview dialog runs, for the selected
        // series.
        QCOMPARE(m_fixture.m_prompt.m_dialogs, QStringList({"Series Preview"}));
    }

private:
    AppFixture m_fixture;
};

QTEST_MAIN(SeriesDialogTest)
#include "seriesdialog_qtest.moc"
