// The header viewer's hex window and dialog: rows, scroll scaling, the caret
// keys, clicks and the typed values at the caret (against Python's struct),
// the export of an element's bytes (against pydicom), the red caret byte on
// screen, the keys the dialog hands to the window, and the calculator button.

#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "inspect/HexDump.h"
#include "inspect/InspectPrompt.h"
#include "inspect/MCDlgHexEditor.h"
#include "inspect/MCDlgListTags.h"
#include "inspect/MCInspectDialogs.h"
#include "inspect/MCTagTable.h"
#include "inspect/MCWndHexEditor.h"
#include "platform/MCUserPrompt.h"
#include "support/TestData.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using namespace halvora::test;

namespace {

// The client point at the centre of a byte's hex cell (the top row first shown).
QPoint HexCellCentre(const MCWndHexEditor& hex, int nRow, int nColumn)
{
    const MHexLayout& l = hex.Layout();
    // The x is the midpoint between the cell's left and right edges; the y is the middle of row
    // nRow, counted from the viewport's top. So row 0 is whichever row is scrolled to the top.
    return QPoint((l.hexLeft[nColumn] + l.hexRight[nColumn]) / 2, nRow * l.nRowHeight + l.nRowHeight / 2);
}

// Column 1 of the value list holds the value text, and column 0 holds the reader's name ("Char" at
// row 0, "Position" at row 12, as clicksShowTheValuesOfTheClickedByte checks).
QString ValueRow(const MCDlgHexEditor& dialog, int nRow)
{
    return dialog.GetValueList()->item(nRow, 1)->text();
}

} // namespace

class HexEditorTest : public QObject {
    Q_OBJECT

private slots:
    // Each test starts with a fresh recording prompt and no dialog hook. Inspect dialogs are not
    // run modally. The runner hands each one to m_onDialog, if a test set it, and then reports
    // Accepted, so the calling code goes on as if the user pressed OK.
    void init()
    {
        m_prompt = RecordingPrompt();
        SetUserPrompt(&m_prompt);
        m_onDialog = nullptr;
        SetInspectDialogRunner([this](QDialog& dialog) {
            if (m_onDialog)
                m_onDialog(dialog);
            return static_cast<int>(QDialog::Accepted);
        });
    }
    // Both globals are reset so that a later test, or the application teardown, does not reach
    // this object's prompt or lambda after the test ends.
    void cleanup()
    {
        SetInspectDialogRunner({});
        SetUserPrompt(nullptr);
    }

    void rowsAndAddressLabels()
    {
        // Rows hold 16 bytes each, rounded up: 16 bytes fill one row and a 17th byte needs a
        // second.
        QCOMPARE(HexRowCount(0), 0u);
        QCOMPARE(HexRowCount(16), 1u);
        QCOMPARE(HexRowCount(17), 2u);
        // The label takes a row index, not an offset: row 1 prints offset 0x10, and row 0xABCDEF
        // prints 0xABCDEF0 padded to eight hex digits.
        QCOMPARE(HexAddressLabel(1), QStringLiteral("00000010H:"));
        QCOMPARE(HexAddressLabel(0xABCDEF), QStringLiteral("0ABCDEF0H:"));

        // 17 bytes: the second row holds the last byte alone.
        const QByteArray bytes(17, '\x41');
        MCWndHexEditor hex;
        hex.resize(700, 300);
        hex.SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), 17);
        QCOMPARE(hex.Dump().GetRows(), 2u);
        // Two rows fit easily in 300 pixels, so the bar is switched off and the scroll maximum is
        // 0.
        QCOMPARE(hex.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(hex.Dump().GetScrollMax(), 0u);
    }

    void scrollRangeScalesForLongData_data()
    {
        QTest::addColumn<quint64>("rows");
        QTest::addColumn<quint64>("visible");
        QTest::addColumn<quint64>("factor");
        QTest::addColumn<quint64>("max");
        // In the unscaled cases the maximum is rows minus visible rows: 32756 - 20 = 32736. One
        // row more than that pushes the scroll factor to 2, so each scroll unit then stands for
        // more than one row.
        QTest::newRow("fits") << quint64(5) << quint64(20) << quint64(1) << quint64(0);
        QTest::newRow("exactly one screen") << quint64(20) << quint64(20) << quint64(1) << quint64(0);
        QTest::newRow("at the limit") << quint64(32756) << quint64(20) << quint64(1) << quint64(32736);
        QTest::newRow("one row more") << quint64(32757) << quint64(20) << quint64(2) << quint64(16379);
        QTest::newRow("a million rows") << quint64(1000000) << quint64(20) << quint64(31) << quint64(32258);
    }
    void scrollRangeScalesForLongData()
    {
        QFETCH(quint64, rows);
        QFETCH(quint64, visible);
        QFETCH(quint64, factor);
        QFETCH(quint64, max);
        const MHexScroll scroll = ComputeHexScroll(rows, visible);
        QCOMPARE(scroll.nFactor, factor);
        QCOMPARE(scroll.nMax, max);
    }

    void scrollBarOfAMillionRows()
    {
        // A window whose data area holds exactly 20 rows.
        const size_t nSize = 1000000u * 16u;
        std::vector<uint8_t> data(nSize, 0x5A);
        MCWndHexEditor hex;
        const int nRow = hex.Layout().nRowHeight;
        // The height is both frame edges plus one extra row height and 2 pixels on top of 20 data
        // rows. The VisibleRows check confirms this sizing gives exactly 20.
        hex.resize(700, 2 * hex.frameWidth() + nRow + 2 + 20 * nRow);
        QCOMPARE(hex.VisibleRows(), 20u);
        hex.SetData(data.data(), nSize);
        QCOMPARE(hex.Dump().GetScrollFactor(), 31u);
        // The scaled maximum from the table's million-row case is applied to the real scroll bar.
        QCOMPARE(hex.verticalScrollBar()->maximum(), 32258);
        QCOMPARE(hex.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // One scroll unit stands for 31 rows; End shows the last row.
        hex.verticalScrollBar()->setValue(2);
        // The first visible row is the scroll value times the factor: 2 * 31 = 62.
        QCOMPARE(hex.FirstVisibleRow(), 62u);
        QVERIFY(hex.HandleKey(Qt::Key_End));
        QCOMPARE(*hex.Dump().m_nCaret, nSize - 1);
        // 32258 * 31 = 999998, so rows 999998 through 1000017 are in view, and the last row,
        // 999999, is among them.
        QCOMPARE(hex.FirstVisibleRow(), 32258u * 31u);
        // The data is cleared before the vector is destroyed, so the window does not keep pointing
        // at freed memory.
        hex.SetData(nullptr, 0);
    }

    void keysMoveTheCaret_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QList<bool>>("moved");
        // A caret or caret row of -1 means the dump holds no value there.
        QTest::addColumn<qint64>("caret"); // -1: none
        QTest::addColumn<qint64>("caretRow");
        using K = QList<int>;
        using M = QList<bool>;
        // Visible rows: 4 (a page is 64 bytes).
        QTest::newRow("Home, Down, End on 10 bytes") << 10 << K{Qt::Key_Home, Qt::Key_Down, Qt::Key_End}
                                                     << M{true, false, true} << qint64(9) << qint64(0);
        // With no caret, a PageDown lands on the last byte (39, row 2). Right and Down do not
        // create a caret.
        QTest::newRow("no caret: Right and Down do nothing, Page Down goes to the end")
            << 40 << K{Qt::Key_Right, Qt::Key_Down, Qt::Key_PageDown} << M{false, false, true} << qint64(39)
            << qint64(2);
        // 100 bytes minus a 64-byte page gives caret 36, which lies in row 36 / 16 = 2.
        QTest::newRow("no caret: Left and Up do nothing, Page Up counts from the end")
            << 100 << K{Qt::Key_Left, Qt::Key_Up, Qt::Key_PageUp} << M{false, false, true} << qint64(36)
            << qint64(2);
        // Trace: Home 0, Right 1, Down 17, Down 33. Byte 33 is in row 2, the last row of 40 bytes.
        QTest::newRow("Down stops at the last byte")
            << 40 << K{Qt::Key_Home, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down} << M{true, true, true, true}
            << qint64(33) << qint64(2);
        // Trace: 0, then Down 16, then Left wraps to 15 at the end of row 0, then Right returns to
        // 16 in row 1.
        QTest::newRow("Left and Right over a row boundary")
            << 40 << K{Qt::Key_Home, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right} << M{true, true, true, true}
            << qint64(16) << qint64(1);
        QTest::newRow("Left over a row start")
            << 40 << K{Qt::Key_Home, Qt::Key_Down, Qt::Key_Left, Qt::Key_Left} << M{true, true, true, true}
            << qint64(14) << qint64(0);
        QTest::newRow("Left and Up stop at the start") << 40 << K{Qt::Key_Home, Qt::Key_Left, Qt::Key_Up}
                                                       << M{true, false, false} << qint64(0) << qint64(0);
        QTest::newRow("Right stops at the end")
            << 40 << K{Qt::Key_End, Qt::Key_Right} << M{true, false} << qint64(39) << qint64(2);
        // Trace: 0, 64, 128, then back to 64, which lies in row 64 / 16 = 4.
        QTest::newRow("pages") << 300 << K{Qt::Key_Home, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp}
                               << M{true, true, true, true} << qint64(64) << qint64(4);
        // From caret 1, a full page up is clamped to 0, and it still counts as a move.
        QTest::newRow("Page Up stops at 0") << 300 << K{Qt::Key_Home, Qt::Key_Right, Qt::Key_PageUp}
                                            << M{true, true, true} << qint64(0) << qint64(0);
        // Only navigation keys change the caret. Letter and Tab keys leave it at 0 and send no
        // CaretChanged.
        QTest::newRow("other keys") << 40 << K{Qt::Key_Home, Qt::Key_A, Qt::Key_Tab} << M{true, false, false}
                                    << qint64(0) << qint64(0);
    }
    void keysMoveTheCaret()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, keys);
        QFETCH(QList<bool>, moved);
        QFETCH(qint64, caret);
        QFETCH(qint64, caretRow);
        const QByteArray bytes(size, '\x30');
        MCWndHexEditor hex;
        const int nRow = hex.Layout().nRowHeight;
        // Same sizing as in scrollBarOfAMillionRows, but with 4 data rows, so a page is 4 * 16 =
        // 64 bytes.
        hex.resize(700, 2 * hex.frameWidth() + nRow + 2 + 4 * nRow);
        QCOMPARE(hex.VisibleRows(), 4u);
        hex.SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), quint64(size));
        int nNotified = 0;
        // Whether a key moved the caret is judged only by whether CaretChanged fired during that
        // key click.
        connect(&hex, &MCWndHexEditor::CaretChanged, this, [&] { ++nNotified; });
        for (int i = 0; i < keys.size(); ++i) {
            const int nBefore = nNotified;
            QTest::keyClick(&hex, Qt::Key(keys[i]));
            QVERIFY2((nNotified > nBefore) == moved[i], qPrintable(QStringLiteral("key %1").arg(i)));
        }
        // A caret of none maps to -1, matching the data table's convention.
        QCOMPARE(hex.Dump().m_nCaret ? qint64(*hex.Dump().m_nCaret) : -1, caret);
        QCOMPARE(hex.Dump().m_nCaretRow ? qint64(*hex.Dump().m_nCaretRow) : -1, caretRow);
        // The caret row is in view.
        QVERIFY(quint64(caretRow) >= hex.FirstVisibleRow());
        QVERIFY(quint64(caretRow) < hex.FirstVisibleRow() + hex.VisibleRows());

        // Without data no key is taken.
        hex.SetData(nullptr, 0);
        // With no data, HandleKey returns false even for End, so the key is left to other
        // handlers.
        QVERIFY(!hex.HandleKey(Qt::Key_End));
    }

    void readersMatchPythonStruct()
    {
        // Little-endian patterns for every reader: -1 in every width, 1.0f,
        // 1.0, a printable run ending in "z" and one of 255 printable bytes;
        // -0.0f, -0.0 and the infinities, whose signs C's "%e" prints.
        QByteArray bytes = QByteArray::fromHex("ffffffff0000803f000000000000f03f7f80017a417a7b20"
                                               "3132334142433132ff00");
        // The 255-byte run of 'A' gives the string reader a long printable stretch to show at the
        // carets before it.
        bytes += QByteArray(255, 'A');
        // nSigns records where the sign patterns begin. The offsets in the signs table below count
        // from here.
        const int nSigns = int(bytes.size());
        bytes += QByteArray::fromHex("00000080ff0000000000000080ff0000807f000080ff");
        bytes += QByteArray::fromHex("0102030405060708");
        // The Python script receives the whole buffer as hex. It returns a JSON array with one
        // object per byte offset, keyed by the reader names listed below, so every caret position
        // can be compared with one run.
        const QByteArray out = RunTool(Python(), {SourceFile("tests/inspect/hex_values.py"), bytes.toHex()});
        const QJsonArray expected = QJsonDocument::fromJson(out).array();
        // The array length must equal the byte count, or the offset-by-offset loop below would
        // misalign.
        QCOMPARE(expected.size(), bytes.size());

        MCHexDump dump;
        dump.SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), quint64(bytes.size()), 10);
        const std::pair<const char*, MHexValue> readers[]
            = {{"char", MHexValue::kChar}, {"int8", MHexValue::kInt8}, {"uint8", MHexValue::kUInt8},
                {"int16", MHexValue::kInt16}, {"uint16", MHexValue::kUInt16}, {"int32", MHexValue::kInt32},
                {"float", MHexValue::kFloat}, {"double", MHexValue::kDouble}, {"string", MHexValue::kString},
                {"position", MHexValue::kPosition}};
        for (int nCaret = 0; nCaret < bytes.size(); ++nCaret) {
            // Setting m_nCaret directly moves the caret without any window or key handling, so
            // only GetValue is tested here.
            dump.m_nCaret = quint64(nCaret);
            const QJsonObject row = expected[nCaret].toObject();
            for (const auto& [key, reader] : readers) {
                const QString want = row[key].toString();
                const QString got = dump.GetValue(reader);
                // NaN's sign is printed by C but not by Python.
                const bool bSame
                    = want == QLatin1String("nan") ? got.endsWith(QLatin1String("nan")) : got == want;
                QVERIFY2(bSame,
                    qPrintable(
                        QStringLiteral("caret %1 %2: %3, expected %4").arg(nCaret).arg(key, got, want)));
            }
        }
        // The cases named by hand.
        dump.m_nCaret = 0;
        // The first four bytes read as -1 in the 32-bit reader and as 65535 in the unsigned 16-bit
        // reader.
        QCOMPARE(dump.GetValue(MHexValue::kInt32), QStringLiteral("-1"));
        QCOMPARE(dump.GetValue(MHexValue::kUInt16), QStringLiteral("65535"));
        dump.m_nCaret = 4;
        QCOMPARE(dump.GetValue(MHexValue::kFloat), QStringLiteral("1.000000e+00"));
        // The same four bytes at caret 4 give 1.0 as a float and 1065353216 as an int32, so the
        // readers reinterpret the bytes rather than convert the values.
        QCOMPARE(dump.GetValue(MHexValue::kInt32), QStringLiteral("1065353216"));
        dump.m_nCaret = 8;
        QCOMPARE(dump.GetValue(MHexValue::kDouble), QStringLiteral("1.000000e+00"));
        const std::tuple<int, MHexValue, const char*> signs[]
            = {{0, MHexValue::kFloat, "-0.000000e+00"}, {5, MHexValue::kDouble, "-0.000000e+00"},
                {14, MHexValue::kFloat, "inf"}, {18, MHexValue::kFloat, "-inf"}};
        for (const auto& [nOffset, reader, text] : signs) {
            // Each sign case reads at its offset past nSigns, so the earlier 255-byte run does not
            // shift these positions.
            dump.m_nCaret = quint64(nSigns + nOffset);
            QCOMPARE(dump.GetValue(reader), QString::fromLatin1(text));
        }
        // Seven bytes to the end: no double; one byte: no short.
        dump.m_nCaret = quint64(bytes.size() - 7);
        // A reader that needs more bytes than remain returns an empty string. Four bytes still fit
        // for the int32 reader.
        QCOMPARE(dump.GetValue(MHexValue::kDouble), QString());
        QVERIFY(!dump.GetValue(MHexValue::kInt32).isEmpty());
        dump.m_nCaret = quint64(bytes.size() - 1);
        QCOMPARE(dump.GetValue(MHexValue::kInt16), QString());
        // At the last byte only one-byte readers produce text. The final byte of the appended
        // pattern is 8.
        QCOMPARE(dump.GetValue(MHexValue::kUInt8), QStringLiteral("8"));
        // No caret, or one beyond the data: nothing at all.
        for (std::optional<uint64_t> caret :
            {std::optional<uint64_t>(), std::optional<uint64_t>(bytes.size())}) {
            // A caret equal to the size is one past the end. It is treated like no caret, and
            // every reader returns empty.
            dump.m_nCaret = caret;
            for (const auto& [key, reader] : readers)
                QVERIFY2(dump.GetValue(reader).isEmpty(), key);
        }
    }

    void clicksShowTheValuesOfTheClickedByte()
    {
        const QByteArray bytes = QByteArray::fromHex("0000803f4142434445464748494a4b4c4d");
        MCDlgHexEditor dialog(nullptr);
        dialog.SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), quint64(bytes.size()));
        dialog.resize(900, 500);
        // OnInitDialog is called by hand because the dialog is never shown or exec'd here. The
        // size label and value list exist only after this call.
        dialog.OnInitDialog();
        MCWndHexEditor* hex = dialog.GetHexWindow();
        QCOMPARE(dialog.GetSizeLabel()->text(), QStringLiteral("Size : 17"));
        QWidget* area = hex->viewport();

        QTest::mouseClick(area, Qt::LeftButton, {}, HexCellCentre(*hex, 0, 0));
        // Clicking byte 0 fills the value list from offset 0. Rows 5 and 6 both show 1065353216
        // for these four bytes, and row 12 shows the position, 0.
        QCOMPARE(ValueRow(dialog, 7), QStringLiteral("1.000000e+00"));
        QCOMPARE(ValueRow(dialog, 5), QStringLiteral("1065353216"));
        QCOMPARE(ValueRow(dialog, 6), QStringLiteral("1065353216"));
        QCOMPARE(ValueRow(dialog, 12), QStringLiteral("0"));
        // The click leaves no caret behind.
        QVERIFY(!hex->Dump().m_nCaret);

        // The character column: byte 5 ("B").
        const MHexLayout& l = hex->Layout();
        // Clicking 2 pixels inside character cell 5 selects byte 5 from the text column and sets
        // m_bTextColumnActive.
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(l.charLeft[5] + 2, l.nRowHeight / 2));
        QCOMPARE(ValueRow(dialog, 0), QStringLiteral("B"));
        // The string row runs from the clicked byte to the end of the data: 12 characters here.
        QCOMPARE(ValueRow(dialog, 9), QStringLiteral("BCDEFGHIJKLM"));
        QCOMPARE(ValueRow(dialog, 12), QStringLiteral("5"));
        QVERIFY(hex->Dump().m_bTextColumnActive);

        // Below the data, and left of the hex cells: every row empty.
        for (const QPoint pt : {HexCellCentre(*hex, 3, 2), QPoint(l.nAddressWidth / 2, l.nRowHeight / 2)}) {
            // Each round first clicks a real byte, so that the empty rows afterwards show the list
            // was cleared, not merely never filled.
            QTest::mouseClick(area, Qt::LeftButton, {}, HexCellCentre(*hex, 0, 1));
            QVERIFY(!ValueRow(dialog, 12).isEmpty());
            // The first point is row 3, below the two rows of 17 bytes. The second is in the
            // address column. Neither hits a byte.
            QTest::mouseClick(area, Qt::LeftButton, {}, pt);
            for (int nRow = 0; nRow < 13; ++nRow)
                QVERIFY2(ValueRow(dialog, nRow).isEmpty(), qPrintable(QString::number(nRow)));
        }
        // On the last byte of the value only the one-byte rows, the string and the position.
        QTest::mouseClick(area, Qt::LeftButton, {}, HexCellCentre(*hex, 1, 0));
        // Byte 16 is the last one, so every reader wider than one byte is empty. The two one-byte
        // numeric rows both show 77.
        const QStringList expected = {"M", "77", "77", "", "", "", "", "", "", "M", "", "", "16"};
        for (int nRow = 0; nRow < 13; ++nRow)
            QCOMPARE(ValueRow(dialog, nRow), expected[nRow]);
        QCOMPARE(dialog.GetValueList()->item(0, 0)->text(), QStringLiteral("Char"));
        QCOMPARE(dialog.GetValueList()->item(12, 0)->text(), QStringLiteral("Position"));
    }

    void caretByteIsRed()
    {
        const QByteArray bytes = QByteArray::fromHex("4142434445");
        MCWndHexEditor hex;
        hex.resize(700, 200);
        hex.show();
        hex.SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), quint64(bytes.size()));
        // Home then Right puts the caret on byte 1 without any click.
        QVERIFY(hex.HandleKey(Qt::Key_Home));
        QVERIFY(hex.HandleKey(Qt::Key_Right));
        const QImage image = hex.viewport()->grab().toImage();
        const MHexLayout& l = hex.Layout();
        // This counts strongly red pixels, with red above 200 and green and blue below 80, inside
        // a column range of the first row only.
        auto redIn = [&](int nLeft, int nRight) {
            int nRed = 0;
            for (int y = 0; y < l.nRowHeight; ++y)
                for (int x = nLeft; x < nRight; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    nRed += c.red() > 200 && c.green() < 80 && c.blue() < 80;
                }
            return nRed;
        };
        // The caret byte is red in both the hex and character columns, and its neighbours, bytes 0
        // and 2, are not.
        QVERIFY(redIn(l.hexLeft[1], l.hexRight[1]) > 0);
        QVERIFY(redIn(l.charLeft[1], l.charRight[1]) > 0);
        QCOMPARE(redIn(l.hexLeft[0], l.hexRight[0]), 0);
        QCOMPARE(redIn(l.hexLeft[2], l.hexRight[2]), 0);
        // The caret row's band, and the address column's grey.
        QCOMPARE(image.pixelColor(l.hexLeft[4] + 1, 1), QColor(224, 224, 64));
        QCOMPARE(image.pixelColor(1, l.nRowHeight + 1), QColor(224, 224, 224));
        // The caret byte's cell in the column not clicked last is grey.
        QCOMPARE(image.pixelColor(l.charLeft[1] + 1, 1), QColor(224, 224, 224));
    }

    void dialogHandsOnlyItsKeysToTheHexWindow()
    {
        const QByteArray bytes(100, '\x31');
        MCDlgHexEditor dialog(nullptr);
        dialog.SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), quint64(bytes.size()));
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        MCWndHexEditor* hex = dialog.GetHexWindow();
        auto caret = [hex] { return hex->Dump().m_nCaret ? qint64(*hex->Dump().m_nCaret) : -1; };

        // A click in the hex window does not give it the focus; keys go elsewhere.
        dialog.GetExportButton()->setFocus();
        // The export button holds the focus before the click, and the click must not move the
        // focus into the hex window.
        QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, HexCellCentre(*hex, 0, 3));
        QVERIFY(!hex->hasFocus());
        // End goes to the focused widget, which is not the hex window, so no caret appears.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(caret(), -1);

        // A click in the value list gives it the focus and selects nothing there.
        QTest::mouseClick(dialog.GetValueList()->viewport(), Qt::LeftButton, {},
            dialog.GetValueList()->visualItemRect(dialog.GetValueList()->item(2, 1)).center());
        // Clicking the value list moves the focus to the hex window. The list's own selection
        // stays empty, so arrow keys drive the caret from then on.
        QVERIFY(hex->hasFocus());
        QVERIFY(dialog.GetValueList()->selectedItems().isEmpty());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // Home then Down gives 0 + 16 = 16. The position row follows the caret through
        // CaretChanged.
        QCOMPARE(caret(), 16);
        QCOMPARE(ValueRow(dialog, 12), QStringLiteral("16"));
        // Left and Right stay with the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        // Right and Left are not handed to the hex window, so the caret stays at 16. End still
        // reaches it and goes to the last of 100 bytes, 99.
        QCOMPARE(caret(), 16);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(caret(), 99);
        dialog.close();
    }

    void doubleClickOnAnObElementExportsItsBytes()
    {
        const QString path = PydicomFile("test_files/CT_small.dcm");
        CDicomFile file;
        QVERIFY(file.LoadFile(path, false));
        // pydicom reads the same file and prints element (0043,1029)'s raw value as hex. This
        // gives an independent copy of the bytes the export must write.
        const QByteArray expected = QByteArray::fromHex(RunTool(Python(),
            {"-c",
                "import pydicom, sys; sys.stdout.write(pydicom.dcmread(sys.argv[1])[0x00431029].value.hex())",
                path}));
        // Checking the length first gives a clear failure if pydicom's output is empty or
        // malformed.
        QCOMPARE(expected.size(), 2068);

        const QString target = ScratchDir("hex-export") + "histogram.bin";
        {
            // An existing read-only file is replaced, and stays read-only.
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // The target is left readable by its owner only, so the export must replace a file it
        // cannot simply open for writing.
        QFile::setPermissions(target, QFile::ReadOwner);
        // The recording prompt answers the save dialog with this path, without any user
        // interaction.
        m_prompt.m_strSaveAnswer = target;
        QString title;
        QString size;
        // This hook runs when the tag list opens the hex editor through the dialog runner. It
        // records the title label and the size label, then presses Export while the editor is
        // still alive.
        m_onDialog = [&](QDialog& dialog) {
            auto* hex = qobject_cast<MCDlgHexEditor*>(&dialog);
            QVERIFY(hex);
            title = hex->findChild<QLabel*>("1037")->text();
            size = hex->GetSizeLabel()->text();
            QVERIFY(hex->GetExportButton()->isEnabled());
            hex->GetExportButton()->click();
        };
        MCDlgListTags tags(nullptr, &file, path);
        tags.OnInitDialog();
        int nRow = -1;
        // The row is found by the group and element cells. If several rows match, the last one
        // wins.
        for (int i = 0; i < tags.GetList()->rowCount(); ++i)
            if (tags.GetList()->CellText(i, 0) == "0043" && tags.GetList()->CellText(i, 1) == "1029")
                nRow = i;
        QVERIFY(nRow >= 0);
        tags.GetList()->SelectRow(nRow);
        tags.OnDblClickList();
        QCOMPARE(title, tags.GetList()->CellText(nRow, MCTagTable::kColName));
        QCOMPARE(size, QStringLiteral("Size : 2068"));
        // Exactly one save prompt was shown. It proposed "Tag Data.bin", with no default suffix
        // and one binary filter.
        QCOMPARE(m_prompt.m_proposed, QStringList{"Tag Data.bin"});
        QCOMPARE(m_prompt.m_suffixes, QStringList{QString()});
        QCOMPARE(m_prompt.m_filters, QStringList{"Binary Files (*.bin)"});
        QVERIFY(m_prompt.m_messages.isEmpty());
        QCOMPARE(ReadAll(target), expected);
        // It keeps its mode: read-only for its owner alone.
        QCOMPARE(QFileInfo(target).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::Permissions(QFile::ReadOwner));
    }

    void emptyElementHasNothingToExport()
    {
        CDicomFile file;
        // An OB tag with no value gives the editor zero bytes to show.
        auto tag = std::make_unique<CDicomTag>(0x0009, 0x0010);
        tag->SetVR("OB");
        file.AddTag(std::move(tag));
        bool bShown = false;
        m_onDialog = [&](QDialog& dialog) {
            auto* hex = qobject_cast<MCDlgHexEditor*>(&dialog);
            QVERIFY(hex);
            bShown = true;
            QCOMPARE(hex->GetSizeLabel()->text(), QStringLiteral("Size : 0"));
            QVERIFY(!hex->GetExportButton()->isEnabled());
            // OnExport is called directly even though the button is disabled. It must report an
            // error and show no save prompt.
            hex->OnExport();
            // Nothing to click: every value row stays empty.
            QTest::mouseClick(hex->GetHexWindow()->viewport(), Qt::LeftButton, {},
                HexCellCentre(*hex->GetHexWindow(), 0, 0));
            QVERIFY(ValueRow(*hex, 12).isEmpty());
            // OnHelp asks the prompt to open a help URL, which the assertions after the dialog
            // returns check for the hex-editor anchor.
            hex->OnHelp();
        };
        MCDlgListTags tags(nullptr, &file, QString());
        tags.OnInitDialog();
        tags.GetList()->SelectRow(0);
        tags.OnDblClickList();
        QVERIFY(bShown);
        // The only message is the error from the forced export, shown with the Error icon.
        QCOMPARE(m_prompt.m_messages, QStringList{"There are not data for writing!    "});
        QCOMPARE(m_prompt.m_icons, QList<MPromptIcon>{MPromptIcon::Error});
        QVERIFY(m_prompt.m_proposed.isEmpty());
        QCOMPARE(m_prompt.m_urls.size(), 1);
        QVERIFY2(m_prompt.m_urls[0].endsWith("/help/index.html#hex-editor"), qPrintable(m_prompt.m_urls[0]));
    }

    void calculatorButtonStartsTheDesktopCalculator()
    {
        const QByteArray oldPath = qgetenv("PATH");
        const QString folder = ScratchDir("hex-calculator");
        // With PATH set to an empty scratch folder, no calculator program can be found.
        qputenv("PATH", QFile::encodeName(folder));
        {
            MCDlgHexEditor none(nullptr);
            // A dialog built while no calculator is on PATH hides its calculator button.
            QVERIFY(!none.GetCalculatorButton()->isVisibleTo(&none));
        }
        // A stand-in calculator that leaves a mark when it runs.
        const QString marker = folder + "started";
        {
            QFile script(folder + "galculator");
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The script writes the marker file when run, so the test can tell the button really
            // started it.
            script.write(QStringLiteral("#!/bin/sh\necho run > '%1'\n").arg(marker).toUtf8());
        }
        QFile::setPermissions(folder + "galculator", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        MCDlgHexEditor dialog(nullptr);
        // PATH is restored right after the dialog is built. The button stays visible, which shows
        // the calculator lookup happens at construction and not at click time.
        qputenv("PATH", oldPath);
        QVERIFY(dialog.GetCalculatorButton()->isVisibleTo(&dialog));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.GetCalculatorButton()->click();
        // The calculator starts in a separate process, so QTRY_VERIFY polls until the marker
        // appears.
        QTRY_VERIFY(QFile::exists(marker));
        // After starting the calculator, the dialog returns focus to the hex window.
        QVERIFY(dialog.GetHexWindow()->hasFocus());
    }

private:
    // Records save answers, proposed names, filters, messages, icons and URLs. It is reset and
    // installed in init().
    RecordingPrompt m_prompt;
    // An optional hook that the dialog runner calls with each inspect dialog. It is cleared in
    // init().
    std::function<void(QDialog&)> m_onDialog;
};

QTEST_MAIN(HexEditorTest)
#include "hexeditor_qtest.moc"
