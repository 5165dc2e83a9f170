#pragma once

// The hex dump of a block of bytes without widgets: rows of sixteen bytes, the
// scroll range scaled for very long data, the caret and its keys, the cell
// geometry with its hit test, and the typed values read at the caret. The hex
// editor window draws and forwards input; everything it decides is here.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <QString>

inline constexpr int kHexBytesPerRow = 16;
// Rows beyond one screen above which one scroll unit stands for several rows.
inline constexpr uint64_t kHexScrollLimit = 32736;

// Rows of sixteen bytes: the last one may be partial.
uint64_t HexRowCount(uint64_t nSize);

// The scroll bar of nRows rows of which nVisibleRows fit: its upper end and
// the number of rows one scroll unit stands for.
struct MHexScroll {
    uint64_t nFactor = 1;
    uint64_t nMax = 0;
};
MHexScroll ComputeHexScroll(uint64_t nRows, uint64_t nVisibleRows);

// "%08XH:" of the row's first byte index.
QString HexAddressLabel(uint64_t nRow);
// A byte in the character column and as a character value: itself from 32 to 122, else ".".
QChar HexDisplayChar(uint8_t nByte);

// The values shown at the caret, each read little-endian from the caret.
enum class MHexValue {
    kChar, // 1 byte, "%c" from 32 to 122, else "."
    kUInt8,
    kInt8,
    kUInt16,
    kInt16,
    kInt32, // "%d" of the 32-bit value
    kFloat, // "%e"
    kDouble, // "%e"
    kString, // the run of printable bytes from the caret, 1 to 254 of them
    kPosition, // the caret index
};
// The text of a value at the caret; empty without a caret, for a caret beyond
// the data, and when the value's bytes run past the end of the data.
QString HexValueText(MHexValue value, std::span<const uint8_t> data, std::optional<uint64_t> caret);

// The cell geometry of one row, in pixels from the left edge: the address
// column, sixteen hex cells and, 4 pixels further, sixteen character cells.
struct MHexLayout {
    int nAddressWidth = 0;
    int nHexCellWidth = 0;
    int nCharCellWidth = 0;
    int nRowHeight = 0;
    int nCellHeight = 0; // the larger of the hex and character cell heights
    std::array<int, kHexBytesPerRow> hexLeft{};
    std::array<int, kHexBytesPerRow> hexRight{};
    std::array<int, kHexBytesPerRow> charLeft{};
    std::array<int, kHexBytesPerRow> charRight{};
};
// From the text extents of "FFFFFFFFH: ", " 00 " and "0": the row height is
// the address text height + 4, hex cells are as wide as " 00 ", character
// cells as "0" + 2.
MHexLayout MakeHexLayout(
    int nAddressWidth, int nAddressHeight, int nHexWidth, int nHexHeight, int nCharWidth, int nCharHeight);

// A point's byte: the row under y from the first visible row, and the hex or
// character cell under x (bounds inclusive). None at or left of the address
// column and between or beyond the cells. The byte may lie beyond the data.
struct MHexHit {
    uint64_t nByte = 0;
    bool bTextColumn = false;
};
std::optional<MHexHit> HexHitTest(const MHexLayout& layout, int x, int y, uint64_t nFirstRow);

enum class MHexKey { kPageUp, kPageDown, kEnd, kHome, kLeft, kUp, kRight, kDown };

// The data shown, its rows and scroll range, and the caret.
class MCHexDump {
public:
    // Shows another block (not owned; null and 0 for none): caret none, the
    // scroll range for the rows that fit.
    void SetData(const uint8_t* pData, uint64_t nSize, uint64_t nVisibleRows);
    // The scroll range again for another number of visible rows.
    void SetVisibleRows(uint64_t nVisibleRows);

    bool HasData() const { return m_pData != nullptr && m_nSize > 0; }
    std::span<const uint8_t> Data() const { return {m_pData, HasData() ? static_cast<size_t>(m_nSize) : 0}; }
    uint64_t GetRows() const { return m_nRows; }
    uint64_t GetScrollFactor() const { return m_scroll.nFactor; }
    uint64_t GetScrollMax() const { return m_scroll.nMax; }
    // The row at the top for a scroll position: position x factor, at most the last row.
    uint64_t FirstVisibleRow(uint64_t nScrollPos) const;
    // The scroll position that shows a row.
    uint64_t ScrollPosForRow(uint64_t nRow) const { return nRow / m_scroll.nFactor; }

    // A key moves the caret: true when it did (the caller repaints, notifies and
    // scrolls to *pScrollRow). Without data nothing happens. Without a caret
    // Page Down goes to the last byte and Page Up a page above the end; the
    // arrow keys need a caret.
    bool OnKey(MHexKey key, uint64_t nVisibleRows, uint64_t* pScrollRow);

    QString GetValue(MHexValue value) const { return HexValueText(value, Data(), m_nCaret); }

    std::optional<uint64_t> m_nCaret;
    std::optional<uint64_t> m_nCaretRow;
    bool m_bTextColumnActive = false;

private:
    const uint8_t* m_pData = nullptr;
    uint64_t m_nSize = 0;
    uint64_t m_nRows = 0;
    MHexScroll m_scroll;
};
