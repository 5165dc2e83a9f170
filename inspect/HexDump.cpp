/*
 * Widget-free model of a hex dump: row counts, scroll scaling, address labels, typed readers at
 * the caret, cell geometry with hit testing, and the caret state of MCHexDump. SetData resets the
 * caret and recomputes the rows, then the scroll range from them. FirstVisibleRow and
 * ScrollPosForRow convert between rows and scroll units through the scroll factor. OnKey moves
 * m_nCaret and m_nCaretRow together and reports the row the caller should scroll to.
 */
#include "inspect/HexDump.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <iterator>
#include <type_traits>

#include <QtEndian>

namespace {

constexpr uint8_t kFirstPrintable = 32;
constexpr uint8_t kLastPrintable = 122;
// Longest printable run the String value shows; longer runs give an empty text.
constexpr size_t kMaxStringRun = 254;

bool IsPrintable(uint8_t nByte)
{
    return nByte >= kFirstPrintable && nByte <= kLastPrintable;
}

// The n bytes at the caret, or an empty span when they are not all held.
std::span<const uint8_t> BytesAt(std::span<const uint8_t> data, std::optional<uint64_t> caret, size_t n)
{
    // Compares against size - n only after size >= n is known, so caret + n never overflows.
    // Example: size 10, n 4 accepts caret 6 (bytes 6..9) and rejects 7.
    if (!caret || data.size() < n || *caret > data.size() - n)
        return {};
    return data.subspan(static_cast<size_t>(*caret), n);
}

// A number as C's "%e" prints it in the C locale: six digits after the point,
// the sign of a negative zero kept ("-0.000000e+00"), "inf" and "nan".
QString ScientificText(double dValue)
{
    char text[64];
    const std::to_chars_result result
        = std::to_chars(std::begin(text), std::end(text), dValue, std::chars_format::scientific, 6);
    return QString::fromLatin1(text, result.ptr - text);
}

// The number of type T at the caret as the value rows show it; empty when its
// bytes are not all held.
template <typename T> QString NumberAt(std::span<const uint8_t> data, std::optional<uint64_t> caret)
{
    const std::span<const uint8_t> bytes = BytesAt(data, caret, sizeof(T));
    if (bytes.empty())
        return QString();
    if constexpr (std::is_floating_point_v<T>) {
        using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        // The bytes are read little-endian as an unsigned integer of the same width, reinterpreted
        // as float or double, then widened to double for printing.
        return ScientificText(static_cast<double>(std::bit_cast<T>(qFromLittleEndian<Bits>(bytes.data()))));
    } else {
        return QString::number(qFromLittleEndian<T>(bytes.data()));
    }
}

QString StringRun(std::span<const uint8_t> data, uint64_t nCaret)
{
    size_t nLength = 0;
    // Counts printable bytes from the caret to the first non-printable byte or the data end. A
    // caret on a non-printable byte gives length 0, and so an empty text.
    for (size_t i = static_cast<size_t>(nCaret); i < data.size() && IsPrintable(data[i]); ++i) {
        if (++nLength > kMaxStringRun)
            return QString();
    }
    return QString::fromLatin1(reinterpret_cast<const char*>(data.data() + nCaret), qsizetype(nLength));
}

} // namespace

uint64_t HexRowCount(uint64_t nSize)
{
    // Ceiling division: 33 bytes give 2 full rows plus 1 partial, 3 rows.
    return nSize / kHexBytesPerRow + (nSize % kHexBytesPerRow != 0 ? 1 : 0);
}

MHexScroll ComputeHexScroll(uint64_t nRows, uint64_t nVisibleRows)
{
    MHexScroll scroll;
    scroll.nMax = nRows < nVisibleRows ? 0 : nRows - nVisibleRows;
    if (scroll.nMax > kHexScrollLimit) {
        // Example: 100000 rows with 50 visible give nMax 99950, above the limit, so factor 100000
        // / 32736 + 1 = 4 and nMax round(100000 / 4) = 25000, counting all rows rather than rows
        // minus visible.
        scroll.nFactor = nRows / kHexScrollLimit + 1;
        scroll.nMax
            = static_cast<uint64_t>(static_cast<double>(nRows) / static_cast<double>(scroll.nFactor) + 0.5);
    }
    return scroll;
}

QString HexAddressLabel(uint64_t nRow)
{
    // The label shows the row's first byte index: row 2 gives "00000020H:".
    return QStringLiteral("%1H:").arg(nRow * kHexBytesPerRow, 8, 16, QLatin1Char('0')).toUpper();
}

QChar HexDisplayChar(uint8_t nByte)
{
    return IsPrintable(nByte) ? QChar(nByte) : QLatin1Char('.');
}

QString HexValueText(MHexValue value, std::span<const uint8_t> data, std::optional<uint64_t> caret)
{
    // This check covers the one-byte cases; the wider ones check their length again in BytesAt.
    if (!caret || *caret >= data.size())
        return QString();
    switch (value) {
    case MHexValue::kChar:
        return QString(HexDisplayChar(data[*caret]));
    case MHexValue::kUInt8:
        return QString::number(data[*caret]);
    case MHexValue::kInt8:
        // Reinterprets the byte, so 0xFF shows -1.
        return QString::number(static_cast<int8_t>(data[*caret]));
    case MHexValue::kUInt16:
        return NumberAt<uint16_t>(data, caret);
    case MHexValue::kInt16:
        return NumberAt<int16_t>(data, caret);
    case MHexValue::kInt32:
        return NumberAt<int32_t>(data, caret);
    case MHexValue::kFloat:
        return NumberAt<float>(data, caret);
    case MHexValue::kDouble:
        return NumberAt<double>(data, caret);
    case MHexValue::kString:
        return StringRun(data, *caret);
    case MHexValue::kPosition:
        return QString::number(*caret);
    }
    return QString();
}

MHexLayout MakeHexLayout(
    int nAddressWidth, int nAddressHeight, int nHexWidth, int nHexHeight, int nCharWidth, int nCharHeight)
{
    MHexLayout layout;
    layout.nAddressWidth = nAddressWidth;
    layout.nRowHeight = nAddressHeight + 4;
    layout.nHexCellWidth = nHexWidth;
    layout.nCharCellWidth = nCharWidth + 2;
    layout.nCellHeight = std::max(nHexHeight, nCharHeight) + 4;
    // The hex cells touch: one cell's right edge is the next one's left edge. With inclusive
    // bounds, the shared pixel hits the earlier cell.
    for (int j = 0; j < kHexBytesPerRow; ++j) {
        layout.hexLeft[j] = nAddressWidth + j * layout.nHexCellWidth;
        layout.hexRight[j] = layout.hexLeft[j] + layout.nHexCellWidth;
    }
    const int nCharStart = layout.hexRight[kHexBytesPerRow - 1] + 4;
    for (int j = 0; j < kHexBytesPerRow; ++j) {
        layout.charLeft[j] = nCharStart + j * layout.nCharCellWidth;
        layout.charRight[j] = layout.charLeft[j] + layout.nCharCellWidth;
    }
    return layout;
}

std::optional<MHexHit> HexHitTest(const MHexLayout& layout, int x, int y, uint64_t nFirstRow)
{
    // The zero-height guard keeps the division below from dividing by zero.
    if (x <= layout.nAddressWidth || y < 0 || layout.nRowHeight <= 0)
        return std::nullopt;
    // The row has no upper bound here; callers must check the byte against the data size.
    const uint64_t nRow = static_cast<uint64_t>(y / layout.nRowHeight) + nFirstRow;
    // Hex cells are tested before character cells.
    for (int j = 0; j < kHexBytesPerRow; ++j) {
        if (x >= layout.hexLeft[j] && x <= layout.hexRight[j])
            return MHexHit{nRow * kHexBytesPerRow + j, false};
    }
    for (int j = 0; j < kHexBytesPerRow; ++j) {
        if (x >= layout.charLeft[j] && x <= layout.charRight[j])
            return MHexHit{nRow * kHexBytesPerRow + j, true};
    }
    return std::nullopt;
}

void MCHexDump::SetData(const uint8_t* pData, uint64_t nSize, uint64_t nVisibleRows)
{
    // A null pointer and a zero size both leave no data, with pointer and size kept consistent.
    m_pData = nSize > 0 ? pData : nullptr;
    m_nSize = m_pData ? nSize : 0;
    m_nRows = HexRowCount(m_nSize);
    m_nCaret.reset();
    m_nCaretRow.reset();
    // Must follow the row count, which it reads.
    SetVisibleRows(nVisibleRows);
}

void MCHexDump::SetVisibleRows(uint64_t nVisibleRows)
{
    m_scroll = ComputeHexScroll(m_nRows, nVisibleRows);
}

uint64_t MCHexDump::FirstVisibleRow(uint64_t nScrollPos) const
{
    if (m_nRows == 0)
        return 0;
    // Example: factor 4 and position 25000 give row 100000, limited to the last row 99999.
    return std::min(nScrollPos * m_scroll.nFactor, m_nRows - 1);
}

bool MCHexDump::OnKey(MHexKey key, uint64_t nVisibleRows, uint64_t* pScrollRow)
{
    if (!HasData())
        return false;
    // HasData guarantees at least one byte, so neither value wraps below zero.
    const uint64_t nLast = m_nSize - 1;
    const uint64_t nLastRow = m_nRows - 1;
    const uint64_t nPage = nVisibleRows * kHexBytesPerRow;
    auto rowOf = [&](uint64_t nByte) { return std::min(nByte / kHexBytesPerRow, nLastRow); };
    switch (key) {
    case MHexKey::kPageUp: {
        // Without a caret the page is counted from just past the last byte.
        const uint64_t nFrom = m_nCaret.value_or(m_nSize);
        // Example: 100 bytes, no caret, 2 visible rows give page 32 and caret 68. A caret at 20
        // goes to 0.
        m_nCaret = nFrom > nPage ? nFrom - nPage : 0;
        m_nCaretRow = rowOf(*m_nCaret);
        break;
    }
    case MHexKey::kPageDown:
        // No caret, or a caret already on the last byte, goes to the last byte; otherwise it moves
        // one page and is limited to the last byte.
        m_nCaret = m_nCaret && *m_nCaret < nLast ? std::min(*m_nCaret + nPage, nLast) : nLast;
        m_nCaretRow = rowOf(*m_nCaret);
        break;
    case MHexKey::kEnd:
        m_nCaret = nLast;
        m_nCaretRow = nLastRow;
        break;
    case MHexKey::kHome:
        m_nCaret = 0;
        m_nCaretRow = 0;
        break;
    case MHexKey::kLeft: {
        if (!m_nCaret || *m_nCaret == 0 || *m_nCaret > nLast)
            return false;
        const uint64_t nOld = *m_nCaret;
        m_nCaret = nOld - 1;
        const uint64_t nRow = m_nCaretRow.value_or(rowOf(nOld));
        // Moving off the first byte of a row goes to the previous row: caret 32 in row 2 becomes
        // 31 in row 1.
        m_nCaretRow = nOld % kHexBytesPerRow == 0 && nRow > 0 ? nRow - 1 : nRow;
        break;
    }
    case MHexKey::kUp:
        // The row comes from m_nCaretRow, not from the caret, so Up needs both.
        if (!m_nCaret || !m_nCaretRow || *m_nCaretRow == 0 || *m_nCaret < kHexBytesPerRow)
            return false;
        *m_nCaret -= kHexBytesPerRow;
        *m_nCaretRow -= 1;
        break;
    case MHexKey::kRight: {
        if (!m_nCaret || *m_nCaret >= nLast)
            return false;
        const uint64_t nOld = *m_nCaret;
        m_nCaret = nOld + 1;
        const uint64_t nRow = m_nCaretRow.value_or(rowOf(nOld));
        // Moving off the last byte of a row goes to the next row: caret 15 in row 0 becomes 16 in
        // row 1.
        m_nCaretRow = nOld % kHexBytesPerRow == kHexBytesPerRow - 1 ? std::min(nRow + 1, nLastRow) : nRow;
        break;
    }
    case MHexKey::kDown:
        if (!m_nCaret || !m_nCaretRow || *m_nCaretRow >= nLastRow)
            return false;
        // Below a partial last row the caret lands on the last byte: with 20 bytes, caret 10
        // becomes min(26, 19) = 19 in row 1.
        m_nCaret = std::min(*m_nCaret + kHexBytesPerRow, nLast);
        *m_nCaretRow += 1;
        break;
    }
    // Each key case above either returns or leaves m_nCaretRow set, so the dereference has a
    // value.
    if (pScrollRow)
        *pScrollRow = *m_nCaretRow;
    return true;
}
