// The header viewer: the DICOM Tags list against pydicom's reading of the same
// files, its tabs and hide filters, picking a tag, the text export, the item
// lists of sequences and the numeric value dialog.

#include "dicom/CDicomTag.h"
#include "dicom/TagListing.h"
#include "imaging/CDicomFile.h"
#include "inspect/InspectPrompt.h"
#include "inspect/MCDlgHexEditor.h"
#include "inspect/MCDlgListTags.h"
#include "inspect/MCDlgSQListTag.h"
#include "inspect/MCDlgTagNumberSmall.h"
#include "inspect/MCInspectDialogs.h"
#include "inspect/MCTagTable.h"
#include "inspect/TagListRows.h"
#include "inspect/TagTableRows.h"
#include "platform/MCUserPrompt.h"
#include "support/TestData.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>

using namespace halvora::test;

namespace {

// Runs tag_rows.py under Python on the file and parses its output as a JSON array of top-level
// element rows. The tests read group, element, name, vr, length, value and items from each row.
// Output that is not a JSON array gives an empty array.
QJsonArray PydicomRows(const QString& path)
{
    const QByteArray out = RunTool(Python(), {SourceFile("tests/inspect/tag_rows.py"), path});
    return QJsonDocument::fromJson(out).array();
}

// Returns null when LoadFile fails, so each test can QVERIFY the pointer before building a dialog
// on it.
std::unique_ptr<CDicomFile> LoadTestFile(const QString& path)
{
    auto file = std::make_unique<CDicomFile>();
    if (!file->LoadFile(path, false))
        return nullptr;
    return file;
}

// Four upper-case, zero-padded hex digits, as the list shows groups and elements: 8 gives 0008,
// 0x21b0 gives 21B0.
QString Hex4(int value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// A negative length in pydicom's row stands for an undefined length, which the list shows as
// FFFFFFFF. Defined lengths are shown in decimal.
QString ExpectedLength(const QJsonObject& row)
{
    const int length = row["length"].toInt();
    return length < 0 ? QStringLiteral("FFFFFFFF") : QString::number(length);
}

// Compares the rows of a list with pydicom's elements, in order.
void CompareRows(const MCTagTable& list, const QJsonArray& expected, bool bCompareNames)
{
    // On a count mismatch QCOMPARE returns from this helper, so the loop below never indexes past
    // the shorter side.
    QCOMPARE(list.rowCount(), expected.size());
    for (int i = 0; i < list.rowCount(); ++i) {
        const QJsonObject row = expected[i].toObject();
        // Label put into each failure message, naming the row and its tag.
        const QString where = QStringLiteral("row %1 (%2,%3)")
                                  .arg(i)
                                  .arg(Hex4(row["group"].toInt()), Hex4(row["element"].toInt()));
        QVERIFY2(list.CellText(i, MCTagTable::kColGroup) == Hex4(row["group"].toInt()), qPrintable(where));
        QVERIFY2(
            list.CellText(i, MCTagTable::kColElement) == Hex4(row["element"].toInt()), qPrintable(where));
        QVERIFY2(list.CellText(i, MCTagTable::kColLength) == ExpectedLength(row), qPrintable(where));
        // Our dictionary names every group length "Group Length"; pydicom
        // gives (0002,0000) its own name.
        const QString name
            = row["element"].toInt() == 0 ? QStringLiteral("Group Length") : row["name"].toString();
        // Names are compared only when the caller asks; the tab and filter tests pass false.
        if (bCompareNames)
            QVERIFY2(list.CellText(i, MCTagTable::kColName) == name,
                qPrintable(where + ": " + list.CellText(i, MCTagTable::kColName)));
        // A null value in pydicom's row skips the value comparison for that element.
        if (!row["value"].isNull())
            QVERIFY2(list.CellText(i, MCTagTable::kColValue) == row["value"].toString(),
                qPrintable(where + ": " + list.CellText(i, MCTagTable::kColValue)));
    }
}

// Searches only the level of rows given, not inside items. Returns the items of the first match as
// one array of rows per item. An absent element gives an empty array, which the callers' size
// checks then catch.
QJsonArray FindItems(const QJsonArray& rows, int group, int element)
{
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        if (row["group"].toInt() == group && row["element"].toInt() == element)
            return row["items"].toArray();
    }
    return {};
}

// A detached element with a VR and raw value bytes. The caller owns it until it is moved into
// AddTag or AddChild.
std::unique_ptr<CDicomTag> BinaryTag(
    uint16_t nGroup, uint16_t nElement, const QString& strVR, const QByteArray& bytes)
{
    auto tag = std::make_unique<CDicomTag>(nGroup, nElement);
    tag->SetVR(strVR);
    tag->SetValueBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    return tag;
}

} // namespace

// Each slot runs between init and cleanup. These route user prompts to m_prompt and replace modal
// dialog runs with a recorder, so no window waits for input.
class HeaderListTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // A fresh RecordingPrompt for each slot keeps messages, URLs and save answers from earlier
        // slots out of the comparisons.
        m_prompt = RecordingPrompt();
        SetUserPrompt(&m_prompt);
        m_dialogs.clear();
        m_onDialog = nullptr;
        // Instead of showing a dialog, the runner records its title, lets the current slot inspect
        // or drive it through m_onDialog, and reports Accepted. Nested dialogs pass through the
        // same runner, so m_onDialog may be re-entered.
        SetInspectDialogRunner([this](QDialog& dialog) {
            m_dialogs.append(dialog.windowTitle());
            if (m_onDialog)
                m_onDialog(dialog);
            return static_cast<int>(QDialog::Accepted);
        });
    }
    void cleanup()
    {
        // Clears both hooks set in init, so later code does not reach this object's members.
        SetInspectDialogRunner({});
        SetUserPrompt(nullptr);
    }

    void rowsMatchPydicom_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("CT_small") << "test_files/CT_small.dcm";
        QTest::newRow("MR_small") << "test_files/MR_small.dcm";
        QTest::newRow("rtplan") << "test_files/rtplan.dcm";
    }
    // The DICOM Tags dialog, filled by OnInitDialog, must list pydicom's elements in order, names
    // included. Export is visible because a data set is present.
    void rowsMatchPydicom()
    {
        QFETCH(QString, file);
        const QString path = PydicomFile(file);
        const std::unique_ptr<CDicomFile> data = LoadTestFile(path);
        QVERIFY(data);
        MCDlgListTags dialog(nullptr, data.get(), path);
        dialog.OnInitDialog();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("DICOM Tags"));
        QVERIFY(dialog.GetExportButton()->isVisibleTo(&dialog));
        CompareRows(*dialog.GetList(), PydicomRows(path), true);
    }

    void tabsAdmitTheirElements()
    {
        struct Case {
            int nTab;
            uint16_t nGroup;
            uint16_t nElement;
            bool bAdmitted;
        };
        // Known answers of IsTagInTab. Group lengths (element 0000) are refused outside the All
        // tab. The Study and Image tabs take single elements rather than whole groups: in group
        // 0008, 0033 is admitted to Image but 0032 is not.
        const Case cases[] = {
            {kTabAll, 0x0008, 0x0000, true},
            {kTabAll, 0x0010, 0x0001, true},
            {kTabPatient, 0x0010, 0x0000, false},
            {kTabPatient, 0x0010, 0x0001, false},
            {kTabPatient, 0x0010, 0x0010, true},
            {kTabPatient, 0x0010, 0x21B0, true},
            {kTabPatient, 0x0008, 0x0050, true},
            {kTabStudy, 0x0008, 0x0050, false},
            {kTabStudy, 0x0008, 0x0020, true},
            {kTabStudy, 0x0008, 0x103E, true},
            {kTabStudy, 0x0020, 0x000D, true},
            {kTabStudy, 0x0020, 0x0011, false},
            {kTabStudy, 0x0032, 0x4000, true},
            {kTabStudy, 0x0032, 0x1032, false},
            {kTabPhysician, 0x0032, 0x1032, true},
            {kTabPhysician, 0x0008, 0x0090, true},
            {kTabPhysician, 0x0008, 0x0080, false},
            {kTabImage, 0x0028, 0x0010, true},
            {kTabImage, 0x0028, 0x0000, false},
            {kTabImage, 0x0020, 0x0013, true},
            {kTabImage, 0x0008, 0x0033, true},
            {kTabImage, 0x0008, 0x0032, false},
        };
        for (const Case& c : cases)
            QVERIFY2(IsTagInTab(c.nTab, c.nGroup, c.nElement) == c.bAdmitted,
                qPrintable(
                    QStringLiteral("tab %1 (%2,%3)").arg(c.nTab).arg(Hex4(c.nGroup), Hex4(c.nElement))));

        // Through the dialog: each tab's rows are the admitted elements in file order.
        const QString path = PydicomFile("test_files/CT_small.dcm");
        const std::unique_ptr<CDicomFile> data = LoadTestFile(path);
        QVERIFY(data);
        const QJsonArray all = PydicomRows(path);
        MCDlgListTags dialog(nullptr, data.get(), path);
        dialog.OnInitDialog();
        QCOMPARE(dialog.GetTabs()->count(), 5);
        // Switching the tab bar must update m_nTab and refill the list. The expected rows are
        // pydicom's rows passed through the same IsTagInTab, so they keep the file's order.
        for (int nTab = 0; nTab < 5; ++nTab) {
            dialog.GetTabs()->setCurrentIndex(nTab);
            QCOMPARE(dialog.m_nTab, nTab);
            QJsonArray expected;
            for (const QJsonValue& value : all) {
                const QJsonObject row = value.toObject();
                if (IsTagInTab(nTab, row["group"].toInt(), row["element"].toInt()))
                    expected.append(row);
            }
            // Each of the five tabs holds at least one element of CT_small, so an empty list
            // cannot pass unnoticed.
            QVERIFY(!expected.isEmpty());
            CompareRows(*dialog.GetList(), expected, false);
        }
        // The loop uses the tab index as IsTagInTab's tab number, so tab 4 must be the Image tab.
        QCOMPARE(dialog.GetTabs()->tabText(4), QStringLiteral("Image"));
    }

    void hideFlagsRemoveEmptyAndPrivateElements()
    {
        const QString path = PydicomFile("test_files/CT_small.dcm");
        const std::unique_ptr<CDicomFile> data = LoadTestFile(path);
        QVERIFY(data);
        const QJsonArray all = PydicomRows(path);
        MCDlgListTags dialog(nullptr, data.get(), path);
        dialog.OnInitDialog();

        struct Case {
            bool bZero;
            bool bPrivate;
        };
        // Goes through every on/off pair of the two checkboxes and ends with both off. A box is
        // clicked only when its state differs, and the list must refilter on each click.
        for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
            if (dialog.GetHideZeroLength()->isChecked() != c.bZero)
                dialog.GetHideZeroLength()->click();
            if (dialog.GetHidePrivate()->isChecked() != c.bPrivate)
                dialog.GetHidePrivate()->click();
            QJsonArray expected;
            for (const QJsonValue& value : all) {
                const QJsonObject row = value.toObject();
                // Only a length of exactly 0 counts as empty; a negative (undefined) length is
                // kept.
                if (c.bZero && row["length"].toInt() == 0)
                    continue;
                // An odd group number marks a private element.
                if (c.bPrivate && (row["group"].toInt() & 1))
                    continue;
                expected.append(row);
            }
            CompareRows(*dialog.GetList(), expected, false);
        }
        // With both boxes off again, every element is back.
        QCOMPARE(dialog.GetList()->rowCount(), all.size());
    }

    void okPicksTheSelectedRow()
    {
        const QString path = PydicomFile("test_files/CT_small.dcm");
        const std::unique_ptr<CDicomFile> data = LoadTestFile(path);
        QVERIFY(data);
        {
            // The preselected tag is selected; OK hands back its tag and value text.
            MCDlgListTags dialog(nullptr, data.get(), path);
            // m_nGroup and m_nElement set before OnInitDialog choose the row selected on opening.
            // The selection then moves to (0008,0060), and OK copies that row's tag and value.
            dialog.m_nGroup = 0x0010;
            dialog.m_nElement = 0x0020;
            dialog.OnInitDialog();
            const int nRow = dialog.GetList()->SelectedRow();
            QCOMPARE(nRow, FindRow(*dialog.GetList(), 0x0010, 0x0020));
            QVERIFY(nRow >= 0);
            dialog.GetList()->SelectRow(FindRow(*dialog.GetList(), 0x0008, 0x0060));
            dialog.OnOK();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.m_nGroup, 0x0008);
            QCOMPARE(dialog.m_nElement, 0x0060);
            QCOMPARE(dialog.m_strValue, QStringLiteral("CT"));
        }
        {
            // A tag the tab filters out selects nothing; OK keeps the start values.
            MCDlgListTags dialog(nullptr, data.get(), path);
            dialog.m_nGroup = 0x0010;
            dialog.m_nElement = 0x0020;
            // Choosing the Image tab before OnInitDialog filters (0010,0020) out. No row is
            // selected, and OK leaves m_nGroup as given and m_strValue empty.
            dialog.GetTabs()->setCurrentIndex(kTabImage);
            dialog.OnInitDialog();
            QCOMPARE(dialog.GetList()->SelectedRow(), -1);
            dialog.OnOK();
            QCOMPARE(dialog.m_strValue, QString());
            QCOMPARE(dialog.m_nGroup, 0x0010);
        }

        // Quotes around the value are dropped; a trailing one alone too.
        struct Case {
            const char* pszStored;
            const char* pszPicked;
        };
        // (Even-length texts, so that no pad blank follows the quote.)
        for (const Case c : {Case{"\"AB\"", "AB"}, Case{"ABC\"", "ABC"}, Case{"A\"BC", "A\"BC"}}) {
            CDicomFile file;
            file.AddTag(
                std::make_unique<CDicomTag>(0x0010, 0x0010, QString::fromLatin1(c.pszStored), QString()));
            // A one-element file, so row 0 is the element under test.
            MCDlgListTags dialog(nullptr, &file, QString());
            dialog.OnInitDialog();
            dialog.GetList()->SelectRow(0);
            dialog.OnOK();
            QCOMPARE(dialog.m_strValue, QString::fromLatin1(c.pszPicked));
        }

        // Without a data set the list is empty, Export is hidden and OK keeps the start values.
        MCDlgListTags empty(nullptr, static_cast<const CDicomFile*>(nullptr), QString());
        empty.OnInitDialog();
        QCOMPARE(empty.GetList()->rowCount(), 0);
        QVERIFY(!empty.GetExportButton()->isVisibleTo(&empty));
        // With no rows, a double-click opens nothing, which the empty m_dialogs confirms below.
        empty.OnDblClickList();
        empty.OnOK();
        // Without presetting, both fields stay -1 through OK.
        QCOMPARE(empty.m_nGroup, -1);
        QCOMPARE(empty.m_nElement, -1);
        QVERIFY(m_dialogs.isEmpty());
        // Help opens the program's help page at the header viewer's topic.
        empty.OnHelp();
        // Exactly one link is opened, ending at the header viewer's topic, and no message appears
        // while the link opens.
        QCOMPARE(m_prompt.m_urls.size(), 1);
        QVERIFY2(
            m_prompt.m_urls[0].endsWith("/help/index.html#dicom-header"), qPrintable(m_prompt.m_urls[0]));
        QVERIFY(m_prompt.m_messages.isEmpty());
        // Without a browser on the desktop the user is told where the page is.
        m_prompt.m_bUrlOpens = false;
        empty.OnHelp();
        QCOMPARE(m_prompt.m_messages.size(), 1);
        // The warning must contain the URL of the second call, which was recorded even though
        // opening it failed.
        QVERIFY(m_prompt.m_messages[0].contains(m_prompt.m_urls[1]));
        QCOMPARE(m_prompt.m_icons[0], MPromptIcon::Warning);
    }

    void longValuesAndUndefinedLengthsShowShortened()
    {
        // 8191 characters pass unchanged. From 8192 on, the text is cut to 8188 characters plus
        // three dots, 8191 in all.
        QCOMPARE(ShortenValueText(QString(8191, 'x')), QString(8191, 'x'));
        QCOMPARE(ShortenValueText(QString(8192, 'x')), QString(8188, 'x') + "...");
        // 4100 US values give a display text far beyond 8192 characters.
        CDicomFile file;
        // 8200 bytes of 0x01 are 4100 US values of 257 each.
        file.AddTag(BinaryTag(0x0028, 0x1101, "US", QByteArray(8200, '\x01')));
        auto sequence = std::make_unique<CDicomTag>(0x0008, 0x1115);
        sequence->SetLength(0xFFFFFFFF, true);
        file.AddTag(std::move(sequence));
        MCDlgListTags dialog(nullptr, &file, QString());
        dialog.OnInitDialog();
        const QString value = dialog.GetList()->CellText(0, MCTagTable::kColValue);
        // The value cell holds the shortened text, so it has exactly 8191 characters.
        QCOMPARE(value.size(), 8191);
        QVERIFY(value.endsWith("..."));
        QCOMPARE(dialog.GetList()->CellText(1, MCTagTable::kColLength), QStringLiteral("FFFFFFFF"));
        // The sequence has no items.
        dialog.GetList()->SelectRow(1);
        // Double-clicking a sequence without items gives a message and opens no item list.
        dialog.OnDblClickList();
        QCOMPARE(m_prompt.m_messages, QStringList{"The sequence is empty"});
        QVERIFY(m_dialogs.isEmpty());
    }

    void exportWritesTheListingAsUtf16()
    {
        const QString folder = ScratchDir("header-export");
        QVERIFY(QFile::copy(PydicomFile("test_files/CT_small.dcm"), folder + "CT_small.dcm"));
        const QString path = folder + "CT_small.dcm";
        const std::unique_ptr<CDicomFile> data = LoadTestFile(path);
        QVERIFY(data);
        const QString target = folder + "listing.txt";
        // An existing read-only file is replaced, and stays read-only.
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // Read permission for the owner only. Export must still replace the file and then leave
        // this permission in place.
        QFile::setPermissions(target, QFile::ReadOwner);

        m_prompt.m_strSaveAnswer = target;
        MCDlgListTags dialog(nullptr, data.get(), path);
        dialog.OnInitDialog();
        // Export proposes the data file's name with -Header.txt in the same folder, a Text Files
        // filter and no default suffix. It then writes to the path in m_strSaveAnswer.
        dialog.GetExportButton()->click();
        QCOMPARE(m_prompt.m_proposed, QStringList{folder + "CT_small-Header.txt"});
        QCOMPARE(m_prompt.m_suffixes, QStringList{QString()});
        QCOMPARE(m_prompt.m_filters, QStringList{"Text Files (*.txt)"});
        QVERIFY(m_prompt.m_messages.isEmpty());

        const QByteArray bytes = ReadAll(target);
        // UTF-16 with the FF FE byte-order mark. The decoding below skips those two bytes and
        // reads two-byte units.
        QVERIFY(bytes.startsWith(QByteArray("\xFF\xFE", 2)));
        // For the tester's own file the User bits follow the Owner bits, so they are masked out
        // and only ReadOwner may remain.
        QCOMPARE(QFileInfo(target).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::Permissions(QFile::ReadOwner));
        QCOMPARE(bytes.size() % 2, 0);
        const QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        QString expected;
        // The expected text is DumpTagText of each top-level element in order, with the ISO_IR 100
        // character set.
        for (size_t i = 0; i < dialog.m_pDataSet->GetTagCount(); ++i)
            expected += DumpTagText(dialog.m_pDataSet->GetTagAt(i), -1, QStringLiteral("ISO_IR 100"));
        QCOMPARE(text, expected);
        QVERIFY(text.endsWith("\r\n"));
        // Every line feed belongs to a CR LF pair.
        QCOMPARE(text.count('\n'), text.count("\r\n"));

        // One line per element, in pydicom's order, each in the listing's format.
        QStringList lines;
        // Lines of item elements start with a tab and are skipped. That leaves one line per
        // top-level element to match pydicom's rows one for one.
        for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts))
            if (!line.startsWith('\t')) // elements of items sit one tab deeper
                lines << line;
        const QJsonArray rows = PydicomRows(path);
        QCOMPARE(lines.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonObject row = rows[i].toObject();
            // Each line starts with (gggg,eeee) and a tab, and later holds the VR and the length
            // in the same notation as the Length column.
            const QString head
                = QStringLiteral("(%1,%2)\t").arg(Hex4(row["group"].toInt()), Hex4(row["element"].toInt()));
            QVERIFY2(lines[i].startsWith(head), qPrintable(lines[i]));
            QVERIFY2(
                lines[i].contains(
                    QStringLiteral("\tVR: %1\tLength: %2\t ").arg(row["vr"].toString(), ExpectedLength(row))),
                qPrintable(lines[i]));
        }

        // A file that cannot be created is reported with the reason below;
        // nothing is written.
        m_prompt.m_strSaveAnswer = folder + "missing/listing.txt";
        // The missing folder makes creation fail. The message joins a fixed text with the system's
        // reason, shows an error icon, and leaves no file behind.
        dialog.GetExportButton()->click();
        QCOMPARE(
            m_prompt.m_messages, QStringList{"The file could not be created    \nNo such file or directory"});
        // value(0) yields a default icon instead of asserting when none was recorded, so the
        // comparison simply fails.
        QCOMPARE(m_prompt.m_icons.value(0), MPromptIcon::Error);
        QVERIFY(!QFile::exists(folder + "missing/listing.txt"));
    }

    void exportWithoutCharacterSetAndDefaultName()
    {
        // The part after the last dot is replaced by -Header.txt, and a name without a dot has it
        // appended.
        QCOMPARE(ExportFileName("/data/study/IM0001.dcm"), QStringLiteral("/data/study/IM0001-Header.txt"));
        QCOMPARE(ExportFileName("/data/study/IM0001"), QStringLiteral("/data/study/IM0001-Header.txt"));
        QCOMPARE(ExportFileName("/data/a.b.c"), QStringLiteral("/data/a.b-Header.txt"));
        QCOMPARE(ExportFileName("/data/.dcm"), QStringLiteral("/data//data/.dcm-Header.txt"));

        CDicomFile file;
        file.AddTag(
            std::make_unique<CDicomTag>(0x0010, 0x0010, QString::fromUtf8("M\u00fcller"), "ISO_IR 100"));
        const QString target = ScratchDir("header-export-plain") + "plain.txt";
        // ExportTagListing writes straight to the given path with no prompt. The expected text is
        // the single element's DumpTagText with an empty character set argument.
        QVERIFY(ExportTagListing(file, target));
        const QByteArray bytes = ReadAll(target);
        const QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        QCOMPARE(text, DumpTagText(file.GetTagAt(0), -1, QString()));
    }

    void sequencesListTheirItems()
    {
        const QString path = PydicomFile("test_files/rtplan.dcm");
        const std::unique_ptr<CDicomFile> data = LoadTestFile(path);
        QVERIFY(data);
        const QJsonArray rows = PydicomRows(path);
        // pydicom finds two items in (300A,0010), so the item list must offer blocks 1 and 2.
        const QJsonArray doseItems = FindItems(rows, 0x300A, 0x0010);
        QCOMPARE(doseItems.size(), 2);

        MCDlgListTags dialog(nullptr, data.get(), path);
        dialog.OnInitDialog();
        bool bChecked = false;
        // Runs inside the item list's dialog run. It checks the first item on opening, switches to
        // block 2, which must update m_nBlock and refill the list, and double-clicks an IS element
        // inside the item.
        m_onDialog = [&](QDialog& shown) {
            auto* pItems = qobject_cast<MCDlgSQListTag*>(&shown);
            QVERIFY(pItems);
            QCOMPARE(shown.windowTitle(), QStringLiteral("SQ Tag List"));
            QComboBox* pBlocks = pItems->GetBlockCombo();
            QCOMPARE(pBlocks->count(), 2);
            QCOMPARE(pBlocks->itemText(0), QStringLiteral("1"));
            QCOMPARE(pBlocks->itemText(1), QStringLiteral("2"));
            QCOMPARE(pBlocks->currentIndex(), 0);
            CompareRows(*pItems->GetList(), doseItems[0].toArray(), true);
            pBlocks->setCurrentIndex(1);
            QCOMPARE(pItems->m_nBlock, 1);
            CompareRows(*pItems->GetList(), doseItems[1].toArray(), true);
            // IS and DS elements open nothing inside an item.
            pItems->GetList()->SelectRow(FindRow(*pItems->GetList(), 0x300A, 0x0012));
            pItems->OnDblClickList();
            bChecked = true;
        };
        dialog.GetList()->SelectRow(FindRow(*dialog.GetList(), 0x300A, 0x0010));
        dialog.OnDblClickList();
        QVERIFY(bChecked);
        // Only the item list was run; the IS element inside the item added no title.
        QCOMPARE(m_dialogs, QStringList{"SQ Tag List"});

        // At top level a numeric string opens the number dialog.
        m_dialogs.clear();
        // The top-level IS element (0020,0011) opens the number dialog. It lists the single value
        // 2 under the element's name and is titled Integer String.
        m_onDialog = [&](QDialog& shown) {
            auto* pNumbers = qobject_cast<MCDlgTagNumberSmall*>(&shown);
            QVERIFY(pNumbers);
            QCOMPARE(pNumbers->GetList()->count(), 1);
            QCOMPARE(pNumbers->GetList()->item(0)->text(), QStringLiteral("2"));
            QCOMPARE(pNumbers->GetNameLabel()->text(), QStringLiteral("Series Number"));
        };
        dialog.GetList()->SelectRow(FindRow(*dialog.GetList(), 0x0020, 0x0011));
        dialog.OnDblClickList();
        QCOMPARE(m_dialogs, QStringList{"Integer String"});
    }

    void nestedSequencesOpenFurtherLists()
    {
        // rtplan: Beam Sequence > Control Point Sequence, two levels of items.
        const QString path = PydicomFile("test_files/rtplan.dcm");
        const std::unique_ptr<CDicomFile> data = LoadTestFile(path);
        QVERIFY(data);
        // The beam sequence's items come from pydicom's rows, and the control point items from the
        // first beam's rows.
        const QJsonArray beams = FindItems(PydicomRows(path), 0x300A, 0x00B0);
        QVERIFY(!beams.isEmpty());
        const QJsonArray controlPoints = FindItems(beams[0].toArray(), 0x300A, 0x0111);
        QVERIFY(controlPoints.size() >= 2);

        MCDlgListTags dialog(nullptr, data.get(), path);
        dialog.OnInitDialog();
        int nDepth = 0;
        // Called once per item list. At depth 1 the double-click on the control point sequence
        // re-enters this lambda at depth 2 before returning.
        m_onDialog = [&](QDialog& shown) {
            auto* pItems = qobject_cast<MCDlgSQListTag*>(&shown);
            QVERIFY(pItems);
            ++nDepth;
            if (nDepth == 1) {
                CompareRows(*pItems->GetList(), beams[0].toArray(), true);
                pItems->GetList()->SelectRow(FindRow(*pItems->GetList(), 0x300A, 0x0111));
                pItems->OnDblClickList();
                // Closing the nested list leaves this one as it was.
                QCOMPARE(pItems->m_nBlock, 0);
                CompareRows(*pItems->GetList(), beams[0].toArray(), true);
            } else {
                QCOMPARE(pItems->GetBlockCombo()->count(), controlPoints.size());
                pItems->GetBlockCombo()->setCurrentIndex(1);
                CompareRows(*pItems->GetList(), controlPoints[1].toArray(), true);
            }
        };
        dialog.GetList()->SelectRow(FindRow(*dialog.GetList(), 0x300A, 0x00B0));
        dialog.OnDblClickList();
        // Exactly two item lists were opened, one per level.
        QCOMPARE(nDepth, 2);
    }

    void privateSequencesOfAnImplicitFile()
    {
        // nested_priv_SQ: implicit VR, private elements of undefined length
        // holding items, nested twice; their rows show a red VR.
        const QString path = PydicomFile("test_files/nested_priv_SQ.dcm");
        const std::unique_ptr<CDicomFile> data = LoadTestFile(path);
        QVERIFY(data);
        const QJsonArray outer = FindItems(PydicomRows(path), 0x0001, 0x0001);
        QCOMPARE(outer.size(), 1);

        MCDlgListTags dialog(nullptr, data.get(), path);
        dialog.OnInitDialog();
        const int nRow = FindRow(*dialog.GetList(), 0x0001, 0x0001);
        QVERIFY(nRow >= 0);
        // An undefined-length private element shows FFFFFFFF, like a sequence.
        QCOMPARE(dialog.GetList()->CellText(nRow, MCTagTable::kColLength), QStringLiteral("FFFFFFFF"));
        QStringList seen;
        // Each item list records its rows as gggg,eeee pairs and double-clicks (0001,0001) again.
        // The hex editor ends the recursion and records its size label.
        m_onDialog = [&](QDialog& shown) {
            if (auto* pBytes = qobject_cast<MCDlgHexEditor*>(&shown)) {
                seen << pBytes->GetSizeLabel()->text();
                return;
            }
            auto* pItems = qobject_cast<MCDlgSQListTag*>(&shown);
            QVERIFY(pItems);
            MCTagTable* pList = pItems->GetList();
            QStringList tags;
            for (int i = 0; i < pList->rowCount(); ++i)
                tags << pList->CellText(i, 0) + "," + pList->CellText(i, 1);
            seen << tags.join(' ');
            QVERIFY(pList->rowCount() > 0);
            const QTableWidgetItem* pVR = pList->item(0, MCTagTable::kColVR);
            // In an item list, the first row's VR is dark red on white while its name stays black.
            QCOMPARE(pVR->foreground().color(), QColor(196, 0, 0));
            QCOMPARE(pList->item(0, MCTagTable::kColName)->foreground().color(), QColor(Qt::black));
            QCOMPARE(pVR->background().color(), QColor(Qt::white));
            pList->SelectRow(FindRow(*pList, 0x0001, 0x0001));
            pItems->OnDblClickList();
        };
        dialog.GetList()->SelectRow(nRow);
        dialog.OnDblClickList();
        // Outer item: the nested sequence and (0001,0002); inner item: (0001,0001)
        // of defined length and no VR, whose 16 bytes ("Double Nested SQ") open in
        // the hex editor.
        QCOMPARE(seen, (QStringList{"0001,0001 0001,0002", "0001,0001", "Size : 16"}));
    }

    void itemListRowsAndCharacterSets()
    {
        // A sequence of three items: a group length, an empty item, an item
        // with its own character set.
        CDicomFile file;
        auto sequence = std::make_unique<CDicomTag>(0x0008, 0x1115);
        sequence->SetVR("SQ");
        auto first = std::make_unique<CDicomTag>(kItemGroup, kItemElement);
        first->AddChild(BinaryTag(0x0008, 0x0000, "UL", QByteArray("\x10\0\0\0", 4)));
        first->AddChild(
            std::make_unique<CDicomTag>(0x0010, 0x0010, QString::fromUtf8("M\u00fcller"), "ISO_IR 100"));
        sequence->AddChild(std::move(first));
        sequence->AddChild(std::make_unique<CDicomTag>(kItemGroup, kItemElement));
        auto third = std::make_unique<CDicomTag>(kItemGroup, kItemElement);
        third->AddChild(std::make_unique<CDicomTag>(0x0008, 0x0005, "ISO_IR 192", QString()));
        sequence->AddChild(std::move(third));
        const CDicomTag* pSequence = sequence.get();
        file.AddTag(std::move(sequence));

        // The item list is driven directly. m_pSequence must be set before FillBlockCombo, which
        // offers one block per item and shows the first.
        MCDlgSQListTag items(&file, QString(), nullptr);
        items.m_pSequence = pSequence;
        items.FillBlockCombo();
        QCOMPARE(items.GetBlockCombo()->count(), 3);
        MCTagTable* pList = items.GetList();
        // The first item shows its group length and the name.
        QCOMPARE(pList->rowCount(), 2);
        for (int nColumn = 0; nColumn < MCTagTable::kColumnCount; ++nColumn) {
            // A group length row is grey with dark red text in every column.
            QCOMPARE(pList->item(0, nColumn)->background().color(), QColor(223, 223, 223));
            QCOMPARE(pList->item(0, nColumn)->foreground().color(), QColor(196, 0, 0));
        }
        QCOMPARE(pList->CellText(1, MCTagTable::kColValue), QString::fromUtf8("M\u00fcller"));
        // The name row's VR has no foreground brush of its own.
        QCOMPARE(pList->item(1, MCTagTable::kColVR)->foreground().style(), Qt::NoBrush);

        items.GetBlockCombo()->setCurrentIndex(1);
        // An empty item shows one row of empty cells.
        QCOMPARE(pList->rowCount(), 1);
        for (int nColumn = 0; nColumn < MCTagTable::kColumnCount; ++nColumn)
            QCOMPARE(pList->CellText(0, nColumn), QString());

        // The third item's character set stays in force for the first item:
        // its Latin-1 bytes are now read as UTF-8.
        items.GetBlockCombo()->setCurrentIndex(2);
        QCOMPARE(items.m_strCharset, QStringLiteral("ISO_IR 192"));
        items.GetBlockCombo()->setCurrentIndex(0);
        QVERIFY(pList->CellText(1, MCTagTable::kColValue) != QString::fromUtf8("M\u00fcller"));

        // The hide flags act on the items too.
        items.GetHideZeroLength()->click();
        items.GetHidePrivate()->click();
        QCOMPARE(pList->rowCount(), 2);
    }

    void numberDialogListsEveryValue()
    {
        struct Case {
            const char* pszVR;
            QByteArray bytes;
            QString strCaption;
            QStringList lines;
        };
        // Values are little-endian. A 5-byte US value yields two values and the odd byte is left
        // out. FL and FD print with six decimals. DS and IS values are split at backslashes: an
        // empty part between two backslashes stays as an empty line, and a trailing blank-only
        // part is dropped.
        const Case cases[] = {
            {"US", QByteArray("\x01\x00\x02\x00\x03\x00", 6), "Unsigned Short", {"1", "2", "3"}},
            {"US", QByteArray("\x01\x00\x02\x00\x03", 5), "Unsigned Short", {"1", "2"}},
            {"SS", QByteArray("\xFF\xFF", 2), "Signed Short", {"-1"}},
            {"US", QByteArray("\xFF\xFF", 2), "Unsigned Short", {"65535"}},
            {"UL", QByteArray("\xFF\xFF\xFF\xFF", 4), "Unsigned Long", {"-1"}},
            {"SL", QByteArray("\x90\xEE\xFE\xFF", 4), "Signed Long", {"-70000"}},
            {"FL", QByteArray("\x00\x00\xC0\x3F", 4), "Floating Point Single", {"1.500000"}},
            {"FD", QByteArray("\0\0\0\0\0\0\xD0\xBF", 8), "Floating Point Double", {"-0.250000"}},
            {"DS", " 1.5\\2.25\\ ", "Desimal String", {"1.5", "2.25"}},
            {"DS", "1\\\\3 ", "Desimal String", {"1", "", "3"}},
            {"IS", " 7 \\ 8", "Integer String", {"7 ", " 8"}},
        };
        for (const Case& c : cases) {
            const std::unique_ptr<CDicomTag> tag = BinaryTag(0x0018, 0x9087, c.pszVR, c.bytes);
            // The 5-byte US value keeps its odd length.
            tag->SetLength(static_cast<uint32_t>(c.bytes.size()), false);
            MCDlgTagNumberSmall dialog(tag.get(), nullptr);
            m_onDialog = nullptr;
            // The dialog must be accepted for every numeric VR listed.
            QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
            QCOMPARE(dialog.windowTitle(), c.strCaption);
            // The name label takes the dictionary name of (0018,9087).
            QCOMPARE(dialog.m_strName, QStringLiteral("Diffusion b-value"));
            QStringList lines;
            for (int i = 0; i < dialog.GetList()->count(); ++i)
                lines << dialog.GetList()->item(i)->text();
            QVERIFY2(lines == c.lines, qPrintable(QString(c.pszVR) + ": " + lines.join('|')));
        }
        // Other VRs and no element end the dialog at once.
        const std::unique_ptr<CDicomTag> text = BinaryTag(0x0010, 0x0010, "PN", "AB");
        MCDlgTagNumberSmall wrong(text.get(), nullptr);
        // A PN element and a null element both make DoModal return -1 instead of Accepted.
        QCOMPARE(wrong.DoModal(), -1);
        MCDlgTagNumberSmall none(nullptr, nullptr);
        QCOMPARE(none.DoModal(), -1);
    }

private:
    // Installed as the prompt service in init and replaced there for each slot.
    RecordingPrompt m_prompt;
    // Titles of the dialogs handed to the runner, in the order they were run.
    QStringList m_dialogs;
    // Per-slot hook called with each dialog before it is reported Accepted; when empty the runner
    // only records.
    std::function<void(QDialog&)> m_onDialog;
};

// Creates the application object the widgets need and runs every private slot, with init and
// cleanup around each one.
QTEST_MAIN(HeaderListTest)
#include "headerlist_qtest.moc"
