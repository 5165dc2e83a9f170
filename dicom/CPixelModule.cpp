/*
 * Fills a pixel description from a data set's elements and turns its palette tables into usable
 * lookup arrays. ReadFromTags walks the list in order and hands each element to ReadTag, which
 * takes one field from groups 0002, 0020 and 0028. ReadPalette runs separately over the same list
 * and relies on each descriptor (1101-1103) coming before its table data; it expands segmented
 * tables through SegmentExpander. GetPalette8 later reduces a stored table to one byte per entry.
 * Small helpers parse Number of Frames, Pixel Aspect Ratio and window values, each with its own
 * bounds on text length and value range.
 */
#include "dicom/CPixelModule.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "dicom/CDicomTag.h"

namespace {

// The most entries a palette can have. Expansion stops appending at this size, and a resize never
// goes past it.
constexpr size_t kMaxPaletteEntries = 65536;

// The text of a Number of Frames named in a notice, cut short when a crafted
// value is long.
constexpr qsizetype kNamedTextLimit = 32;

// Number of Frames as a count of frames: an integer string of digits (blanks
// around it, an optional '+') from 1 to INT32_MAX, or a binary integer above 0.
// Returns the count, or -1 for anything else (an empty value too), with its
// text in *pText.
int64_t ReadFrameCount(const CDicomTag* pTag, QString* pText)
{
    // A binary count (SS, US, SL, UL) is read as a signed 32-bit value, and a zero-length value
    // has no number to read.
    if (pTag->GetVRObject().IsIntegerVR()) {
        if (pTag->GetLength() == 0)
            return -1;
        const int32_t nCount = pTag->GetInt();
        *pText = QString::number(nCount);
        // Zero and negative counts are unusable: an SS of -1 gives -1 with the text "-1".
        return nCount > 0 ? nCount : -1;
    }
    const uint8_t* p = pTag->GetValueBytes();
    QByteArray text = p != nullptr
        ? QByteArray(reinterpret_cast<const char*>(p), qsizetype(pTag->GetLength()))
        : QByteArray();
    // Trailing NUL padding and spaces are removed first, then leading spaces, so " +12 \0" becomes
    // "+12".
    while (!text.isEmpty() && (text.back() == '\0' || text.back() == ' '))
        text.chop(1);
    while (!text.isEmpty() && text.front() == ' ')
        text.remove(0, 1);
    if (text.isEmpty())
        return -1;
    *pText = text.size() > kNamedTextLimit
        ? QString::fromLatin1(text.left(kNamedTextLimit)) + QStringLiteral("...")
        : QString::fromLatin1(text);
    // A lone "+" leaves no digits to parse and is rejected.
    qsizetype i = text.front() == '+' ? 1 : 0;
    if (i == text.size())
        return -1;
    int64_t nCount = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        nCount = nCount * 10 + (text[i] - '0');
        // Rejects the text as soon as the running value passes INT32_MAX, so the int64 never
        // overflows however many digits follow.
        if (nCount > INT32_MAX)
            return -1;
    }
    // All zeros ("000") parse to 0 and are unusable. A '-', a decimal point or an exponent has
    // already failed the digit test.
    return nCount > 0 ? nCount : -1;
}

uint16_t ReadU16(const uint8_t* p)
{
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The (0028,0034) text "a\b" as a / b when it lies strictly between 0.1 and 10;
// 0 when the text is unusable.
double ParseAspectRatio(const CDicomTag* pTag)
{
    MMallocPtr<char> pText = pTag->GetValueString();
    if (!pText)
        return 0.0;
    const QByteArray text(pText.get());
    // Texts longer than 128 bytes, and any text holding a '/', give no ratio.
    if (text.size() > 128 || text.contains('/'))
        return 0.0;
    const qsizetype nSeparator = text.indexOf('\\');
    // -1 (no backslash) and 0 (an empty first value) are unusable. The second value is everything
    // after the first backslash.
    if (nSeparator <= 0)
        return 0.0;
    // Copies: the parse may cut its text.
    std::string first(text.constData(), size_t(nSeparator));
    std::string second(text.constData() + nSeparator + 1);
    const double a = ParseDecimalString(first.data());
    const double b = ParseDecimalString(second.data());
    // A zero on either side gives no ratio, which also avoids dividing by zero.
    if (a == 0.0 || b == 0.0)
        return 0.0;
    const double dRatio = a / b;
    // "2\1" gives 2.0 and is kept; "100\1" gives 100, which is outside the range, so the result is
    // 0.
    return dRatio > 0.1 && dRatio < 10.0 ? dRatio : 0.0;
}

int32_t FindWindowValue(const DicomTagList& tags, uint16_t nElement)
{
    // Null entries are skipped, and the first element of group 0028 with the given element number
    // wins.
    for (const auto& pTag : tags) {
        if (pTag && pTag->IsTag(0x0028, nElement))
            return pTag->GetIntFromText();
    }
    return 0;
}

// Segmented palette expansion (segment types of the Palette Color Lookup Table
// module): words are 8 or 16 bits wide, little-endian in memory.
class SegmentExpander {
public:
    // A 16-bit table with an odd byte count loses its last byte: nLength 7 gives 3 words.
    SegmentExpander(const uint8_t* pData, size_t nLength, int nBits)
        : m_pData(pData)
        , m_nWordBytes(nBits == 8 ? 1 : 2)
        , m_nWords(nLength / (nBits == 8 ? 1 : 2))
    {
    }

    // Expands segments from word nStart; nMaxSegments < 0 runs to the end of the
    // data. False for a malformed table. Output beyond 65536 entries is dropped.
    bool Expand(size_t nStart, int nMaxSegments, bool bHasLast, uint16_t nLast, int nDepth)
    {
        // Caps the nesting of indirect segments, so a table that points back into itself cannot
        // recurse without end.
        if (nDepth > 8)
            return false;
        size_t nOffset = nStart;
        int nSegments = 0;
        // Each segment needs at least its opcode and count words, so a single trailing word is
        // ignored. The loop also stops once the entry limit is reached.
        while (nOffset + 1 < m_nWords && !IsFull()) {
            const uint16_t nOpcode = Word(nOffset);
            const uint16_t nCount = Word(nOffset + 1);
            nOffset += 2;
            if (nOpcode == 0) { // discrete: nCount values follow
                // A discrete segment cut short by the end of the data appends only the words that
                // are present.
                for (uint16_t i = 0; i < nCount && nOffset < m_nWords; ++i, ++nOffset)
                    Append(Word(nOffset));
            } else if (nOpcode == 1) { // linear: from the last value to the next word
                if (nOffset >= m_nWords)
                    return false;
                // The ramp starts from the last entry produced so far or, at the start of an
                // indirect jump, from the value carried in. A linear segment with neither is
                // malformed.
                double y0 = 0.0;
                if (!m_values.empty())
                    y0 = m_values.back();
                else if (bHasLast)
                    y0 = nLast;
                else
                    return false;
                const double y1 = Word(nOffset);
                nOffset += 1;
                if (!AppendLinear(y0, y1, nCount))
                    return false;
            } else if (nOpcode == 2) { // indirect: nCount segments from a word offset
                // An indirect segment must carry on from an earlier entry.
                if (m_values.empty())
                    return false;
                size_t nTarget = 0;
                if (m_nWordBytes == 1) {
                    if (nOffset + 4 > m_nWords)
                        return false;
                    // With 8-bit words, the 32-bit word offset spans four words, least significant
                    // first; with 16-bit words it spans two.
                    nTarget = size_t(Word(nOffset)) | size_t(Word(nOffset + 1)) << 8
                        | size_t(Word(nOffset + 2)) << 16 | size_t(Word(nOffset + 3)) << 24;
                    nOffset += 4;
                } else {
                    if (nOffset + 2 > m_nWords)
                        return false;
                    nTarget = size_t(Word(nOffset)) | size_t(Word(nOffset + 1)) << 16;
                    nOffset += 2;
                }
                // The target segments continue from the current last value. A target past the end
                // of the data adds nothing and still counts as success.
                if (!Expand(nTarget, nCount, true, m_values.back(), nDepth + 1))
                    return false;
            } else {
                // Any opcode other than 0, 1 or 2 makes the whole table malformed.
                return false;
            }
            // Only nested calls pass a positive limit. The top-level call passes -1, which
            // ++nSegments never equals.
            if (++nSegments == nMaxSegments)
                return true;
        }
        return true;
    }

    std::vector<uint16_t> m_values;

private:
    uint16_t Word(size_t nIndex) const
    {
        // Indices count words, not bytes: in a 16-bit table, word i is bytes 2i and 2i+1.
        return m_nWordBytes == 1 ? m_pData[nIndex] : ReadU16(m_pData + 2 * nIndex);
    }
    bool IsFull() const { return m_values.size() >= kMaxPaletteEntries; }
    // Values past the limit are dropped, so an overlong table is truncated rather than rejected.
    void Append(uint16_t nValue)
    {
        if (!IsFull())
            m_values.push_back(nValue);
    }
    // nCount values from y0 (exclusive) to y1 (inclusive), spaced as numpy's
    // linspace spaces them and rounded half to even, as pydicom expands them.
    bool AppendLinear(double y0, double y1, uint16_t nCount)
    {
        // A flat segment repeats y1 nCount times; a count of 0 appends nothing and still succeeds.
        if (y0 == y1) {
            for (uint16_t i = 0; i < nCount; ++i)
                Append(static_cast<uint16_t>(y1));
            return true;
        }
        // A zero-length ramp between two different values is malformed.
        if (nCount == 0)
            return false;
        // Example: y0 0, y1 10, nCount 4 give dStart 2.5 and dStep 2.5, so the values are 2.5, 5,
        // 7.5 and 10, which round to even as 2, 5, 8 and 10.
        const double dStart = y0 + (y1 - y0) / nCount;
        const double dStep = nCount > 1 ? (y1 - dStart) / (nCount - 1) : 0.0;
        for (uint16_t i = 0; i < nCount; ++i) {
            // The last value is y1 exactly, so errors in the step arithmetic cannot miss the end
            // value. With nCount 1 the only value is dStart, which equals y1.
            double y = (i + 1 == nCount && nCount > 1) ? y1 : i * dStep + dStart;
            y = std::nearbyint(y);
            // Clamps to the 16-bit range before narrowing.
            Append(static_cast<uint16_t>(y < 0 ? 0 : (y > 65535 ? 65535 : y)));
        }
        return true;
    }

    const uint8_t* m_pData;
    size_t m_nWordBytes;
    size_t m_nWords;
};

} // namespace

std::vector<uint16_t> ExpandSegmentedPalette(const uint8_t* pData, size_t nLength, int nBits, size_t nEntries)
{
    // Only 8- and 16-bit words can be expanded.
    if (!pData || (nBits != 8 && nBits != 16))
        return {};
    SegmentExpander expander(pData, nLength, nBits);
    // A table that expands to nothing counts as malformed; the resize below also needs a last
    // value to pad with.
    if (!expander.Expand(0, -1, false, 0, 0) || expander.m_values.empty())
        return {};
    std::vector<uint16_t> values = std::move(expander.m_values);
    // A known count trims the output or pads it with the final value: the values 1, 2, 3 with
    // nEntries 5 become 1, 2, 3, 3, 3.
    if (nEntries > 0)
        values.resize(nEntries > kMaxPaletteEntries ? kMaxPaletteEntries : nEntries, values.back());
    return values;
}

CPixelModule::CPixelModule() = default;

CPixelModule::~CPixelModule() = default;

void CPixelModule::Clear()
{
    // Resets every field to its initial value; assigning fresh PaletteColor values releases the
    // held table blocks.
    m_nNumberOfFrames = 0;
    m_unusableNumberOfFrames.reset();
    m_nInstanceNumber = 0;
    m_nRows = 0;
    m_nColumns = 0;
    m_nBitsAllocated = 0;
    m_nBitsStored = 0;
    m_nHighBit = 0;
    m_nSamplesPerPixel = 0;
    m_dPixelAspectRatio = 0.0;
    m_compression = CompressionKind::kNotRead;
    m_nPlanarConfiguration = 0;
    m_nPixelRepresentation = 0;
    m_red = PaletteColor();
    m_green = PaletteColor();
    m_blue = PaletteColor();
    m_bHasWindow = false;
    std::memset(m_window, 0, sizeof(m_window));
    m_bHasRescale = false;
    m_dRescaleIntercept = 0.0;
    m_dRescaleSlope = 0.0;
}

void CPixelModule::CopyValuesFrom(const CPixelModule& source)
{
    // Copying onto itself returns at once.
    if (&source == this)
        return;
    m_nNumberOfFrames = source.m_nNumberOfFrames;
    m_unusableNumberOfFrames = source.m_unusableNumberOfFrames;
    m_nInstanceNumber = source.m_nInstanceNumber;
    m_nRows = source.m_nRows;
    m_nColumns = source.m_nColumns;
    m_nBitsAllocated = source.m_nBitsAllocated;
    m_nBitsStored = source.m_nBitsStored;
    m_nHighBit = source.m_nHighBit;
    m_nSamplesPerPixel = source.m_nSamplesPerPixel;
    m_dPixelAspectRatio = source.m_dPixelAspectRatio;
    m_compression = source.m_compression;
    m_nPlanarConfiguration = source.m_nPlanarConfiguration;
    m_nPixelRepresentation = source.m_nPixelRepresentation;
    // Only entry counts and bit widths are copied. Table bytes and their lengths stay as this
    // object held them, so counts and data can disagree afterwards.
    for (auto [pTo, pFrom] : {std::pair{&m_red, &source.m_red}, std::pair{&m_green, &source.m_green},
             std::pair{&m_blue, &source.m_blue}}) {
        pTo->m_nEntries = pFrom->m_nEntries;
        pTo->m_nBits = pFrom->m_nBits;
    }
    CopyWindowFrom(source);
    m_bHasRescale = source.m_bHasRescale;
    m_dRescaleIntercept = source.m_dRescaleIntercept;
    m_dRescaleSlope = source.m_dRescaleSlope;
}

void CPixelModule::CopyWindowFrom(const CPixelModule& source)
{
    m_bHasWindow = source.m_bHasWindow;
    std::memcpy(m_window, source.m_window, sizeof(m_window));
}

const PaletteColor* CPixelModule::Channel(PaletteChannel channel) const
{
    // kBlue, and any value outside the enum, fall through to the blue channel.
    switch (channel) {
    case PaletteChannel::kRed:
        return &m_red;
    case PaletteChannel::kGreen:
        return &m_green;
    case PaletteChannel::kBlue:
        break;
    }
    return &m_blue;
}

bool CPixelModule::CheckImageDescription(QString* pReason) const
{
    QString strReason;
    const int nBits = m_nBitsAllocated;
    // The checks stop at the first failure, so only one reason is reported: Bits Allocated 16 with
    // High Bit 16 gives the High Bit reason.
    if (nBits != 1 && nBits != 8 && nBits != 12 && nBits != 16 && nBits != 32)
        strReason = QStringLiteral("Bits Allocated %1 is not 1, 8, 12, 16 or 32").arg(nBits);
    else if (m_nSamplesPerPixel != 0 && m_nSamplesPerPixel != 1 && m_nSamplesPerPixel != 3
        && m_nSamplesPerPixel != 4)
        strReason = QStringLiteral("Samples per Pixel %1 is not 1, 3 or 4").arg(m_nSamplesPerPixel);
    else if (m_nBitsStored > nBits)
        strReason = QStringLiteral("Bits Stored %1 exceeds Bits Allocated %2").arg(m_nBitsStored).arg(nBits);
    else if (m_nHighBit >= nBits)
        strReason = QStringLiteral("High Bit %1 lies outside Bits Allocated %2").arg(m_nHighBit).arg(nBits);
    if (strReason.isEmpty())
        return true;
    if (pReason)
        *pReason = QStringLiteral("the image description is implausible: ") + strReason;
    return false;
}

void CPixelModule::ReadFromTags(const DicomTagList& tags)
{
    // Starting at kNone means a list without a Transfer Syntax UID reads as uncompressed.
    SetCompression(CompressionKind::kNone);
    for (const auto& pTag : tags) {
        if (!pTag)
            continue;
        // Assumes ascending tag order; elements after group 0028 are never looked at.
        if (pTag->GetGroup() > 0x0028)
            break;
        ReadTag(pTag.get());
    }
    // An absent Number of Frames with a row count means one frame. An unusable count has already
    // set kFramesThePixelDataHolds, which is not 0, so it stays.
    if (m_nNumberOfFrames == 0 && m_nRows != 0)
        m_nNumberOfFrames = 1;
}

void CPixelModule::ReadTag(CDicomTag* pTag)
{
    if (!pTag)
        return;
    const uint16_t nGroup = pTag->GetGroup();
    const uint16_t nElement = pTag->GetElement();
    // Of the meta group, only the Transfer Syntax UID is used; its trimmed text chooses the
    // compression.
    if (nGroup == 0x0002) {
        if (nElement != 0x0010)
            return;
        SetCompression(CompressionOfTransferSyntax(pTag->ValueToText(QString()).trimmed()));
        return;
    }
    if (nGroup == 0x0020) {
        if (nElement == 0x0013)
            m_nInstanceNumber = pTag->GetInt();
        return;
    }
    if (nGroup != 0x0028)
        return;
    switch (nElement) {
    case 0x0002:
        m_nSamplesPerPixel = static_cast<uint16_t>(pTag->GetInt());
        break;
    case 0x0006:
        m_nPlanarConfiguration = static_cast<uint8_t>(pTag->GetInt());
        break;
    case 0x0008: {
        QString strText;
        const int64_t nCount = ReadFrameCount(pTag, &strText);
        // A usable count is stored with no text. An unusable one stores the sentinel and keeps its
        // text: "1.5" gives INT32_MAX with the text "1.5".
        m_nNumberOfFrames = nCount >= 0 ? int32_t(nCount) : kFramesThePixelDataHolds;
        m_unusableNumberOfFrames = nCount >= 0 ? std::nullopt : std::optional<QString>(strText);
        break;
    }
    case 0x0010:
        m_nRows = static_cast<uint16_t>(pTag->GetInt());
        break;
    case 0x0011:
        m_nColumns = static_cast<uint16_t>(pTag->GetInt());
        break;
    case 0x0100:
        m_nBitsAllocated = static_cast<uint16_t>(pTag->GetInt());
        break;
    case 0x0101:
        m_nBitsStored = static_cast<uint16_t>(pTag->GetInt());
        break;
    case 0x0102:
        m_nHighBit = static_cast<uint16_t>(pTag->GetInt());
        break;
    case 0x0103:
        m_nPixelRepresentation = static_cast<int8_t>(pTag->GetInt());
        break;
    case 0x0034:
        // An empty or unusable ratio leaves the previous value in place.
        if (pTag->GetLength() != 0) {
            const double dRatio = ParseAspectRatio(pTag);
            if (dRatio != 0.0)
                m_dPixelAspectRatio = dRatio;
        }
        break;
    case 0x1050:
        // Only the current center and width slots are read from the file; the other six window
        // values are left as they were.
        m_bHasWindow = true;
        m_window[kWindowCenter] = pTag->GetIntFromText();
        break;
    case 0x1051:
        m_bHasWindow = true;
        m_window[kWindowWidth] = pTag->GetIntFromText();
        break;
    case 0x1052:
        m_dRescaleIntercept = pTag->GetDouble();
        // Rescale counts as present once the intercept is non-zero or the slope is not 1. Nothing
        // in this method sets the flag back to false.
        m_bHasRescale = m_bHasRescale || m_dRescaleIntercept != 0.0;
        break;
    case 0x1053:
        m_dRescaleSlope = pTag->GetDouble();
        // A slope of 0 is taken as 1, so it never marks rescale as present.
        if (m_dRescaleSlope == 0.0)
            m_dRescaleSlope = 1.0;
        m_bHasRescale = m_bHasRescale || m_dRescaleSlope != 1.0;
        break;
    default:
        // The rewrite uses Pixel Representation (0028,0103), which ascending order reads before
        // 0104.
        if (nElement >= 0x0104 && nElement <= 0x0111) {
            // The pixel value range elements take US or SS by the pixel representation.
            const QString strVR = pTag->GetVR();
            // Signed pixels turn US into SS and leave any other VR alone. Unsigned pixels turn
            // anything but SS into US, so an existing SS stays.
            if (m_nPixelRepresentation > 0) {
                if (strVR == QLatin1String("US"))
                    pTag->SetVR(QStringLiteral("SS"));
            } else if (strVR != QLatin1String("SS")) {
                pTag->SetVR(QStringLiteral("US"));
            }
        }
        break;
    }
}

bool CPixelModule::ReadPalette(const DicomTagList& tags)
{
    PaletteColor* colors[3] = {&m_red, &m_green, &m_blue};
    // Marks each colour whose plain or large table was read, so a segmented table for that colour
    // is then skipped.
    bool bPlain[3] = {false, false, false};

    // A table whose byte count does not match its descriptor takes the entry
    // width the bytes give; only 8 and 16 bits are usable.
    auto checkSize = [](PaletteColor& color, uint64_t n) {
        // Without a known entry count there is nothing to check the size against.
        if (color.m_nEntries == 0)
            return true;
        const uint64_t nExpected = uint64_t(color.m_nEntries) * uint64_t(uint16_t(color.m_nBits)) / 8;
        if (n == nExpected)
            return true;
        // Example: 256 entries described as 16-bit but with 256 bytes of data give 8, so the
        // colour becomes 8-bit. 300 bytes also give 8, while 1024 bytes give 32 and fail.
        const uint64_t nBits = (n / uint64_t(color.m_nEntries)) * 8;
        if (nBits != 8 && nBits != 16)
            return false;
        color.m_nBits = static_cast<int16_t>(nBits);
        return true;
    };
    auto store = [](PaletteColor& color, const uint8_t* pBytes, uint32_t n) {
        // The palette keeps its own copy of the bytes; a failed allocation fails the whole read.
        MMallocPtr<uint8_t> pCopy = MallocBlock<uint8_t>(n);
        if (!pCopy)
            return false;
        std::memcpy(pCopy.get(), pBytes, n);
        color.m_pData = std::move(pCopy);
        color.m_nDataLength = n;
        return true;
    };

    for (const auto& pTag : tags) {
        if (!pTag || pTag->GetGroup() != 0x0028)
            continue;
        const uint16_t nElement = pTag->GetElement();
        const uint32_t n = pTag->GetLength();
        const uint8_t* pBytes = pTag->GetValueBytes();
        if (nElement >= 0x1101 && nElement <= 0x1103) {
            // A descriptor holds three 16-bit values: entries, first mapped value and bits. The
            // middle value is not kept.
            if (n != 6 || !pBytes)
                return false;
            PaletteColor& color = *colors[nElement - 0x1101];
            color.m_nEntries = ReadU16(pBytes);
            color.m_nBits = static_cast<int16_t>(ReadU16(pBytes + 4));
        } else if (nElement >= 0x1201 && nElement <= 0x1203) {
            // Empty, undefined-length or missing data fails the whole read.
            if (n == 0 || n == kUndefinedLength || !pBytes)
                return false;
            const int nColor = nElement - 0x1201;
            PaletteColor& color = *colors[nColor];
            if (color.m_nEntries == 0 && color.m_nBits != 0) {
                // A descriptor of 0 entries: the data says how many (at most 65536).
                const uint64_t nEntries = uint64_t(n) * 8 / uint64_t(uint16_t(color.m_nBits));
                color.m_nEntries
                    = static_cast<int32_t>(nEntries < kMaxPaletteEntries ? nEntries : kMaxPaletteEntries);
            }
            if (!checkSize(color, n) || !store(color, pBytes, n))
                return false;
            bPlain[nColor] = true;
        } else if (nElement >= 0x1211 && nElement <= 0x1213) {
            if (n == 0 || n == kUndefinedLength || !pBytes)
                return false;
            const int nColor = nElement - 0x1211;
            PaletteColor& color = *colors[nColor];
            if (!checkSize(color, n) || !store(color, pBytes, n))
                return false;
            bPlain[nColor] = true;
        } else if (nElement >= 0x1221 && nElement <= 0x1223) {
            if (n == 0 || n == kUndefinedLength || !pBytes)
                return false;
            const int nColor = nElement - 0x1221;
            if (bPlain[nColor])
                continue; // plain table data of this colour is used instead
            PaletteColor& color = *colors[nColor];
            const int nBits = color.m_nBits;
            const std::vector<uint16_t> values = ExpandSegmentedPalette(
                pBytes, n, nBits, color.m_nEntries > 0 ? size_t(color.m_nEntries) : 0);
            if (values.empty())
                return false;
            // nBits is 8 or 16 here, because any other width made the expansion empty. Entries are
            // written back little-endian at that width.
            const size_t nWidth = nBits == 8 ? 1 : 2;
            std::vector<uint8_t> bytes(values.size() * nWidth);
            for (size_t i = 0; i < values.size(); ++i) {
                if (nWidth == 1) {
                    bytes[i] = static_cast<uint8_t>(values[i]);
                } else {
                    bytes[2 * i] = static_cast<uint8_t>(values[i] & 0xFF);
                    bytes[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
                }
            }
            if (!store(color, bytes.data(), static_cast<uint32_t>(bytes.size())))
                return false;
            // The entry count now matches the expanded table.
            color.m_nEntries = static_cast<int32_t>(values.size());
        }
    }
    // Counts that do not match, including a colour that never had a descriptor (0 entries), make
    // the result false even though the tables stay stored.
    return m_red.m_nEntries == m_green.m_nEntries && m_green.m_nEntries == m_blue.m_nEntries;
}

MMallocPtr<uint8_t> CPixelModule::GetPalette8(const PaletteColor& color)
{
    if (!color.m_pData)
        return nullptr;
    const size_t nEntries = color.m_nEntries > 0 ? size_t(color.m_nEntries) : 0;
    MMallocPtr<uint8_t> pOut = MallocBlock<uint8_t>(nEntries);
    if (!pOut)
        return nullptr;
    uint8_t* pDest = pOut.get();
    // Zero-filling covers the entries the stored bytes do not reach.
    std::memset(pDest, 0, nEntries);
    const uint8_t* pData = color.m_pData.get();
    if (color.m_nBits == 8) {
        const size_t nHeld = nEntries < color.m_nDataLength ? nEntries : color.m_nDataLength;
        std::memcpy(pDest, pData, nHeld);
    } else if (color.m_nBits == 16) {
        const size_t nHeld = nEntries < color.m_nDataLength / 2 ? nEntries : color.m_nDataLength / 2;
        // If any entry uses its high byte, every entry's high byte becomes the 8-bit value.
        // Otherwise the table holds 8-bit values in 16-bit words and the low bytes are taken.
        // 0x00FF gives 0xFF, but a single 0x1234 anywhere switches every entry to its high byte.
        bool bHighUsed = false;
        for (size_t i = 0; i < nHeld && !bHighUsed; ++i)
            bHighUsed = pData[2 * i + 1] != 0;
        for (size_t i = 0; i < nHeld; ++i)
            pDest[i] = bHighUsed ? pData[2 * i + 1] : pData[2 * i];
    } else {
        // Any other width gives an identity ramp 0, 1, 2 and so on, wrapping after 255.
        for (size_t i = 0; i < nEntries; ++i)
            pDest[i] = static_cast<uint8_t>(i);
    }
    return pOut;
}

int32_t FindWindowCenter(const DicomTagList& tags)
{
    // Unlike ReadTag, this scans the whole list, takes the first match and does not set HasWindow.
    return FindWindowValue(tags, 0x1050);
}

int32_t FindWindowWidth(const DicomTagList& tags)
{
    return FindWindowValue(tags, 0x1051);
}
