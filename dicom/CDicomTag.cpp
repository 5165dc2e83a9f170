/*
 * Implements the data element: building it from a tag and bytes, reading its value as numbers, and
 * keeping its tree of children. Constructors go through SetTag, which clears the element and takes
 * its name and VR from the dictionary. Most then go through SetValueBytes, which copies the bytes
 * and pads them by VR in PadValue. The numeric getters read binary values by their length, or
 * parse IS/DS text with local parsers that ignore the C locale. CopyFrom, AddChild and SetItemTag
 * set each child's parent to the element that owns it in its list.
 */
#include "dicom/CDicomTag.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "dicom/CDicomDictionary.h"
#include "dicom/DicomCharset.h"

namespace {

// Exact comparison with two-letter VR texts, character by character (this runs
// for every element read from a file).
bool IsVROneOf(const QString& vr, std::initializer_list<const char*> list)
{
    // Any QString other than exactly two UTF-16 units is rejected up front, so the indexing below
    // stays in range.
    if (vr.size() != 2)
        return false;
    const char16_t c0 = vr[0].unicode();
    const char16_t c1 = vr[1].unicode();
    // The test candidate[2] == 0 requires the list entry to be exactly two letters long.
    for (const char* candidate : list)
        if (c0 == char16_t(static_cast<unsigned char>(candidate[0]))
            && c1 == char16_t(static_cast<unsigned char>(candidate[1])) && candidate[2] == 0)
            return true;
    return false;
}

// memcpy reads in the host's byte order and works for an unaligned p.
template <typename T> T ReadLittle(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Only the space character counts here: IS/DS parsing treats a tab or newline as the end of the
// number, while IsCSpace is the wider set the C library skips.
bool IsBlank(char c)
{
    return c == ' ';
}

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// atof without the C library's locale: leading white space, an optional sign,
// then the longest decimal number; 0 when there is none.
double ReadLeadingDouble(const char* psz)
{
    while (IsCSpace(*psz))
        ++psz;
    // from_chars accepts no leading '+', so the sign is taken here; a second sign, as in "+-1",
    // gives 0.
    bool bNegative = false;
    if (*psz == '+' || *psz == '-') {
        bNegative = *psz == '-';
        ++psz;
        if (*psz == '+' || *psz == '-')
            return 0.0;
    }
    const char* pEnd = psz + std::strlen(psz);
    double value = 0.0;
    // from_chars never uses the locale's decimal point, so "1,5" stops at the comma and reads 1.
    const auto result = std::from_chars(psz, pEnd, value, std::chars_format::general);
    // On out of range, from_chars leaves value untouched, so the result is set here from the sign
    // of the exponent.
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero, as the C library does.
        const char* pExp = psz;
        while (pExp < result.ptr && *pExp != 'e' && *pExp != 'E')
            ++pExp;
        // Example: "1e-400" has 'e' followed by '-' inside the parsed text and gives 0; "1e400"
        // gives infinity, as does a long digit run with no exponent, where pExp reaches
        // result.ptr.
        const bool bTiny = pExp + 1 < result.ptr && pExp[1] == '-';
        value = bTiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        // No number at all, such as "abc" or an empty text, gives 0.
        return 0.0;
    }
    return bNegative ? -value : value;
}

// Truncation toward zero into the int32 range (NaN gives 0).
int32_t TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    // Clamped before the cast, which would be undefined outside the range: 3e9 gives 2147483647,
    // and -1.9 gives -1.
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// sscanf("%d") without the C library: white space, a sign, digits.
bool ReadLeadingInt(const char* psz, int32_t* pnValue)
{
    while (IsCSpace(*psz))
        ++psz;
    bool bNegative = false;
    if (*psz == '+' || *psz == '-') {
        bNegative = *psz == '-';
        ++psz;
    }
    // A sign with no digit after it, or no digit at all, fails and leaves *pnValue unchanged.
    if (!IsDigit(*psz))
        return false;
    int64_t value = 0;
    for (; IsDigit(*psz); ++psz)
        if (value < (int64_t(1) << 40))
            value = value * 10 + (*psz - '0');
    if (bNegative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        value = std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        value = std::numeric_limits<int32_t>::min();
    *pnValue = static_cast<int32_t>(value);
    return true;
}

bool IsDecimalChar(char c)
{
    // A blank counts as part of a decimal, so "1.5 " survives the cut; a backslash between values
    // ends it.
    return IsDigit(c) || c == '.' || c == '+' || c == '-' || c == 'E' || c == 'e' || IsBlank(c);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

CDicomTag::CDicomTag(uint16_t nGroup, uint16_t nElement)
{
    SetTag(nGroup, nElement);
}

CDicomTag::CDicomTag(uint16_t nGroup, const std::array<uint8_t, 4>& value)
{
    // For element 0000, SetTag stores UL and four zero bytes, which SetValue then replaces with
    // the given bytes. UL is in none of PadValue's lists, so those bytes stay exactly as given.
    SetValue(nGroup, 0x0000, value.size(), value.data());
}

CDicomTag::CDicomTag(uint16_t nGroup, uint16_t nElement, const QString& strText, const QString& strCharset)
{
    // A text of only white space trims to nothing and is then kept as it was, so a value made of
    // blanks is encoded rather than dropped.
    QString strValue = strText.trimmed();
    if (strValue.isEmpty())
        strValue = strText;
    MMallocPtr<char> pEncoded = EncodeCharsetString(strValue, strCharset);
    if (!pEncoded) {
        // The element keeps its tag, name and VR but gets no value, and PadValue does not run on
        // this path.
        SetTag(nGroup, nElement);
        return;
    }
    // The length is strlen of the encoded text, so it ends at the first NUL the encoding produced;
    // an empty encoding reaches SetValue with length 0 and only pads an empty value.
    SetValue(nGroup, nElement, std::strlen(pEncoded.get()), pEncoded.get());
}

CDicomTag::CDicomTag(const CDicomTag* pSource)
{
    CopyFrom(pSource);
}

CDicomTag::~CDicomTag() = default;

// ---------------------------------------------------------------------------
// Tag and value

uint16_t FoldDictionaryGroup(uint16_t nGroup)
{
    // Examples: 5402 gives 5400, 60FF gives 6000, and 7FE0 is unchanged; the masks cover every
    // group in the 54xx and 6xxx ranges.
    if ((nGroup & 0xFF00) == 0x5400)
        return 0x5400;
    if ((nGroup & 0xF000) == 0x6000)
        return 0x6000;
    return nGroup;
}

QString LookupTagVR(uint16_t nGroup, uint16_t nElement)
{
    // Element 0000 keeps its group unfolded, so (6002,0000) is asked for as itself, not as
    // (6000,0000).
    const uint16_t nLookupGroup = nElement == 0 ? nGroup : FoldDictionaryGroup(nGroup);
    return g_dicomDictionary.GetVR(nLookupGroup, nElement);
}

QString LookupTagName(uint16_t nGroup, uint16_t nElement)
{
    const uint16_t nLookupGroup = nElement == 0 ? nGroup : FoldDictionaryGroup(nGroup);
    return g_dicomDictionary.GetName(nLookupGroup, nElement);
}

bool CDicomTag::SetTag(uint16_t nGroup, uint16_t nElement)
{
    // Clear drops any previous value and children first, so an element re-tagged in place starts
    // empty.
    Clear();
    m_nGroup = nGroup;
    m_nElement = nElement;
    // Every group length is built here without consulting the dictionary.
    if (nElement == 0x0000) {
        m_strName = QStringLiteral("Group Length");
        m_vr.SetVR(QStringLiteral("UL"));
        MMallocPtr<uint8_t> pZero = MallocBlock<uint8_t>(4);
        if (!pZero)
            return false;
        std::memset(pZero.get(), 0, 4);
        m_value.SetBytes(std::move(pZero));
        // The length goes into the 16-bit field whatever HasLongLength says. When the allocation
        // above fails, the name and VR are already set before false is returned.
        m_value.SetLength(4, false);
        return true;
    }
    // An unknown tag keeps the empty name and VR left by Clear; GetInt then reads such an element
    // as a binary integer.
    const CDicomDictionaryRow* row = g_dicomDictionary.Find(FoldDictionaryGroup(nGroup), nElement);
    if (row) {
        const QString strVR = CDicomDictionary::RowVR(*row);
        if (!strVR.isEmpty())
            m_vr.SetVR(strVR);
        const QString strName = CDicomDictionary::RowName(*row);
        if (!strName.isEmpty())
            m_strName = strName;
    }
    return true;
}

bool CDicomTag::SetValue(uint16_t nGroup, uint16_t nElement, size_t nLength, const void* pBytes)
{
    const bool bOk = SetTag(nGroup, nElement);
    // SetValueBytes runs before bOk is tested, so the bytes are copied even when SetTag failed.
    if (pBytes && nLength != 0)
        return SetValueBytes(pBytes, nLength) && bOk;
    // With no bytes the value is only padded: for element 0000 the four zero bytes from SetTag
    // remain, and for SQ or UN the empty value moves to the long-length form.
    PadValue();
    return bOk;
}

bool CDicomTag::SetValueBytes(const void* pBytes, size_t nLength, PadMode mode)
{
    if (!pBytes || nLength == 0)
        return false;
    m_value.Clear();
    // Lengths at or above kUndefinedLength are refused, so the cast to uint32_t below neither
    // truncates nor produces the undefined-length marker.
    MMallocPtr<uint8_t> pCopy = nLength < kUndefinedLength ? MallocBlock<uint8_t>(nLength) : nullptr;
    if (!pCopy)
        return false;
    std::memcpy(pCopy.get(), pBytes, nLength);
    // The copy is stored as it is, then PadValue brings it to its VR's form; only the copy is
    // padded, never the caller's bytes.
    TakeValueBytes(std::move(pCopy), static_cast<uint32_t>(nLength));
    PadValue(mode);
    return true;
}

void CDicomTag::SetTagLookedUp(uint16_t nGroup, uint16_t nElement, const QString& strName, const CDicomVR& vr)
{
    // Unlike SetTag, this gives element 0000 no four zero bytes: the value stays empty.
    Clear();
    m_nGroup = nGroup;
    m_nElement = nElement;
    m_strName = strName;
    m_vr = vr;
}

void CDicomTag::TakeValueBytes(MMallocPtr<uint8_t> pBytes, uint32_t nLength)
{
    m_value.Clear();
    m_value.SetBytes(std::move(pBytes));
    m_value.SetLength(nLength, HasLongLength());
}

QString CDicomTag::GetName() const
{
    return LookupTagName(m_nGroup, m_nElement);
}

MMallocPtr<char> CDicomTag::GetValueString() const
{
    const uint32_t nLength = GetLength();
    // Only bytes that exist are copied: a value without bytes (native pixel data
    // kept as frames, a sequence) gives the empty text.
    const size_t nCopy = (m_value.HasBytes() && nLength != kUndefinedLength) ? nLength : 0;
    // The block is the caller's own copy, so ParseIntegerString and ParseDecimalString may write
    // NULs into it without touching the value. Example: a 4-byte value 12\3 gives a 5-byte block.
    MMallocPtr<char> pText = MallocBlock<char>(nCopy + 1);
    if (!pText)
        return nullptr;
    if (nCopy > 0)
        std::memcpy(pText.get(), m_value.GetBytes(), nCopy);
    pText.get()[nCopy] = '\0';
    return pText;
}

bool CDicomTag::HasLongLength() const
{
    // Items use the 32-bit length whatever their VR, because group FFFE alone is enough.
    return m_nGroup == kItemGroup || m_vr.IsLongFormVR();
}

void CDicomTag::PadValue(PadMode mode)
{
    const QString& vr = m_vr.GetVR();
    // VRs in none of these lists, such as US, UL, SS, SL, FL, FD and the empty VR, are left
    // untouched.
    if (IsVROneOf(
            vr, {"AE", "AS", "CS", "DS", "DT", "IS", "LO", "LT", "PN", "SH", "ST", "TM", "UT", "UC", "UR"}))
        m_value.Pad(' ');
    else if (vr == QLatin1String("AT"))
        m_value.Pad(0);
    else if (vr == QLatin1String("DA"))
        m_value.FixDateLength(mode);
    else if (IsVROneOf(vr, {"OB", "OW", "OD", "OF", "OL", "OV", "SV", "UV"}))
        m_value.PadLong(0);
    else if (IsVROneOf(vr, {"UN", "SQ"}))
        m_value.MoveToLongLength();
    else if (vr == QLatin1String("UI"))
        m_value.PadUid();
}

// ---------------------------------------------------------------------------
// Numbers

int32_t CDicomTag::GetInt() const
{
    // An element with no VR is read as binary. The length picks the width and the value is
    // sign-extended; any other length, such as 6 or 8, gives 0.
    if (m_vr.IsIntegerVR() || m_vr.IsEmpty()) {
        const uint8_t* p = m_value.GetBytes();
        if (!p)
            return 0;
        switch (GetLength()) {
        case 1:
            return ReadLittle<int8_t>(p);
        case 2:
            return ReadLittle<int16_t>(p);
        case 4:
            return ReadLittle<int32_t>(p);
        default:
            return 0;
        }
    }
    // Every other VR goes to text parsing, where anything but IS or DS gives 0.
    return GetIntFromText();
}

int32_t CDicomTag::GetIntFromText() const
{
    // Example: IS "12\34" gives 12; DS "-2.7" gives -2, truncated toward zero rather than rounded.
    if (!m_vr.IsIS() && !m_vr.IsDS())
        return 0;
    MMallocPtr<char> pText = GetValueString();
    if (!pText)
        return 0;
    if (m_vr.IsIS())
        return ParseIntegerString(pText.get());
    return TruncateToInt(ParseDecimalString(pText.get()));
}

double CDicomTag::GetFloat() const
{
    // Only lengths 4 and 8 are read, as one float or one double; missing bytes give 0.
    if (!m_vr.IsFloatVR() || !m_value.HasBytes())
        return 0.0;
    switch (GetLength()) {
    case 4:
        return ReadLittle<float>(m_value.GetBytes());
    case 8:
        return ReadLittle<double>(m_value.GetBytes());
    default:
        return 0.0;
    }
}

double CDicomTag::GetDouble() const
{
    // IS is not accepted here, so an IS element gives 0; GetInt is the getter for it.
    if (!m_vr.IsDS())
        return 0.0;
    MMallocPtr<char> pText = GetValueString();
    return pText ? ParseDecimalString(pText.get()) : 0.0;
}

int32_t ParseIntegerString(char* pszText)
{
    if (!pszText)
        return 0;
    char* p = pszText;
    // Only spaces are skipped before the number; a text of spaces alone gives 0.
    while (IsBlank(*p))
        ++p;
    if (*p == '\0')
        return 0;
    char* pScan = p;
    // The scan passes digits, spaces and '-' and stops at the first other character; that
    // character decides between integer and decimal reading.
    while (*pScan != '\0' && (IsDigit(*pScan) || IsBlank(*pScan) || *pScan == '-'))
        ++pScan;
    const char c = *pScan;
    // Examples: "1.5" stops at '.' and reads 1; "1e3" stops at 'e' and reads 1000; "+5" stops at
    // '+' at once and reads 5 as a decimal.
    if (c == '+' || c == '.' || c == 'E' || c == 'e') {
        char* pCut = p;
        while (*pCut != '\0' && IsDecimalChar(*pCut))
            ++pCut;
        *pCut = '\0';
        return TruncateToInt(ReadLeadingDouble(p));
    }
    *pScan = '\0';
    int32_t nValue = 0;
    return ReadLeadingInt(p, &nValue) ? nValue : 0;
}

double ParseDecimalString(char* pszText)
{
    if (!pszText)
        return 0.0;
    char* pCut = pszText;
    // Example: "3.5mm" is cut to "3.5", and "1\t2" is cut at the tab and gives 1.
    while (*pCut != '\0' && IsDecimalChar(*pCut))
        ++pCut;
    *pCut = '\0';
    return ReadLeadingDouble(pszText);
}

// ---------------------------------------------------------------------------
// Tree

void CDicomTag::Clear()
{
    // Children are held by unique_ptr, so clearing the list destroys each whole subtree.
    m_value.Clear();
    m_children.clear();
    m_nGroup = 0;
    m_nElement = 0;
    m_strName.clear();
    m_vr.Clear();
    m_nValueOffset = 0;
    m_pParent = nullptr;
}

void CDicomTag::CopyFrom(const CDicomTag* pSource)
{
    // Copying onto itself is skipped because Clear would erase the source before it is read.
    if (!pSource || pSource == this)
        return;
    // The copy stays where it is held: the parent belongs to the holder, not
    // to what is copied.
    CDicomTag* const pParent = m_pParent;
    Clear();
    m_pParent = pParent;
    m_nGroup = pSource->m_nGroup;
    m_nElement = pSource->m_nElement;
    m_strName = pSource->m_strName;
    m_vr = pSource->m_vr;
    m_nValueOffset = pSource->m_nValueOffset;
    m_value.CopyFrom(pSource->m_value);
    // Each child is copied through the pointer constructor, which recurses with CopyFrom, then
    // re-parented to this element; the order is kept.
    m_children.reserve(pSource->m_children.size());
    for (const auto& child : pSource->m_children) {
        auto pCopy = std::make_unique<CDicomTag>(child.get());
        pCopy->m_pParent = this;
        m_children.push_back(std::move(pCopy));
    }
}

bool CDicomTag::AddChild(std::unique_ptr<CDicomTag> pChild)
{
    // A null child is ignored, yet true is still returned.
    if (pChild) {
        pChild->m_pParent = this;
        m_children.push_back(std::move(pChild));
    }
    return true;
}

bool CDicomTag::SetItemTag(const CDicomTag* pTag)
{
    if (!pTag)
        return false;
    for (auto& child : m_children) {
        // Only the first child with the same tag is overwritten; CopyFrom keeps that child's
        // parent, so it stays under this element.
        if (child->m_nGroup == pTag->m_nGroup && child->m_nElement == pTag->m_nElement) {
            child->CopyFrom(pTag);
            return true;
        }
    }
    auto pCopy = std::make_unique<CDicomTag>(pTag);
    pCopy->m_pParent = this;
    // The insertion point is found by group and then by element, assuming the children are already
    // in order. Example: with (0008,0016) and (0010,0010) present, a new (0008,0020) passes the
    // first and goes before the second.
    auto it = m_children.begin();
    while (it != m_children.end() && (*it)->m_nGroup < pTag->m_nGroup)
        ++it;
    while (
        it != m_children.end() && (*it)->m_nGroup == pTag->m_nGroup && (*it)->m_nElement < pTag->m_nElement)
        ++it;
    m_children.insert(it, std::move(pCopy));
    return true;
}

bool CDicomTag::IsSequenceLike(bool bDataSetExplicitVR) const
{
    // SQ counts as sequence-like whatever its length and whatever the data set's form.
    if (m_vr.IsVR(QStringLiteral("SQ")))
        return true;
    if (!IsUndefinedLength())
        return false;
    // Undefined length: in implicit data any such element counts, but in explicit data only UN
    // does, so an explicit OB pixel data element of undefined length does not.
    return !bDataSetExplicitVR || m_vr.IsVR(QStringLiteral("UN"));
}

bool TagsEqual(const CDicomTag* pA, const CDicomTag* pB)
{
    if (!pA || !pB)
        return false;
    if (!pA->IsTag(pB->GetGroup(), pB->GetElement()))
        return false;
    if (pA->GetVR() != pB->GetVR())
        return false;
    // The effective length is compared, so equal lengths held in different fields still match.
    const uint32_t nLength = pA->GetLength();
    if (nLength != pB->GetLength())
        return false;
    if (pA->GetChildCount() != pB->GetChildCount())
        return false;
    for (size_t i = 0; i < pA->GetChildCount(); ++i)
        if (!TagsEqual(pA->GetChild(i), pB->GetChild(i)))
            return false;
    // Children are compared before bytes; an undefined or zero length compares no bytes.
    if (pA->HasValueBytes() && pB->HasValueBytes() && nLength != 0 && nLength != kUndefinedLength)
        return std::memcmp(pA->GetValueBytes(), pB->GetValueBytes(), nLength) == 0;
    return true;
}

// ---------------------------------------------------------------------------
// Byte order

void SwapBytes16(void* pValue)
{
    auto* p = static_cast<uint8_t*>(pValue);
    std::swap(p[0], p[1]);
}

void SwapBytes32(void* pValue)
{
    auto* p = static_cast<uint8_t*>(pValue);
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

void SwapBytes64(void* pValue)
{
    auto* p = static_cast<uint8_t*>(pValue);
    // Reverses all eight bytes by swapping the pairs (0,7), (1,6), (2,5) and (3,4).
    for (int i = 0; i < 4; ++i)
        std::swap(p[i], p[7 - i]);
}
