#pragma once

// One DICOM data element: tag, VR, value and child elements. A sequence owns its
// items (FFFE,E000) and every item owns its elements, so a data set is a tree of
// elements; encapsulated pixel data owns its fragments (fragment 0 being the
// Basic Offset Table). Names and default VRs come from g_dicomDictionary.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <QString>

#include "dicom/CDicomVR.h"
#include "dicom/CTagData.h"
#include "platform/Memory.h"

constexpr uint16_t kItemGroup = 0xFFFE;
constexpr uint16_t kItemElement = 0xE000;
constexpr uint16_t kItemDelimiterElement = 0xE00D;
constexpr uint16_t kSequenceDelimiterElement = 0xE0DD;
constexpr uint16_t kPixelDataGroup = 0x7FE0;
constexpr uint16_t kPixelDataElement = 0x0010;

class CDicomTag {
public:
    // An empty element: no name, empty VR, no value, no children, no parent.
    CDicomTag() = default;
    // SetTag(group, element).
    CDicomTag(uint16_t nGroup, uint16_t nElement);
    // The group length element (group, 0000) holding the 4 given bytes.
    CDicomTag(uint16_t nGroup, const std::array<uint8_t, 4>& value);
    // A text element: the text trimmed (unless trimming leaves nothing), encoded
    // with EncodeCharsetString in the given Specific Character Set, then
    // SetValue; no value when the encoding yields nothing.
    CDicomTag(uint16_t nGroup, uint16_t nElement, const QString& strText, const QString& strCharset);
    // Deep copy (CopyFrom), with no parent; the source must not be null.
    explicit CDicomTag(const CDicomTag* pSource);
    virtual ~CDicomTag();
    CDicomTag(const CDicomTag&) = delete;
    CDicomTag& operator=(const CDicomTag&) = delete;

    // Clear, store the tag and take VR and name from the dictionary (groups 54xx
    // are looked up as 5400, 6xxx as 6000). Element 0000: name "Group Length",
    // VR "UL", four zero bytes with 16-bit length 4. False only when out of memory.
    bool SetTag(uint16_t nGroup, uint16_t nElement);
    // SetTag, then SetValueBytes when bytes are given and nLength is not 0
    // (else PadValue). False when the copy cannot be allocated.
    bool SetValue(uint16_t nGroup, uint16_t nElement, size_t nLength, const void* pBytes);
    // Replaces the value by a copy of the bytes and pads it. False, value
    // unchanged, for null bytes or length 0; false with an empty value when out
    // of memory. A length goes into the 32-bit field when HasLongLength holds or
    // when it does not fit in 16 bits. Values read from a file pass PadMode::kRead.
    bool SetValueBytes(const void* pBytes, size_t nLength, PadMode mode = PadMode::kEdit);

    // SetTag without the dictionary: the name and VR a SetTag of the same tag
    // gave (the reader keeps them per tag so that it looks each tag up once).
    void SetTagLookedUp(uint16_t nGroup, uint16_t nElement, const QString& strName, const CDicomVR& vr);

    void SetVR(const QString& strVR) { m_vr.SetVR(strVR); }
    void SetVR(const CDicomVR& vr) { m_vr = vr; }
    QString GetVR() const { return m_vr.GetVR(); }
    const CDicomVR& GetVRObject() const { return m_vr; }
    // The dictionary name of the tag, looked up now (LookupTagName).
    QString GetName() const;
    // The name SetTag stored with the tag: the dictionary's, or "Group Length"
    // for every element 0000 (GetName has none for a group the dictionary
    // does not list).
    const QString& GetStoredName() const { return m_strName; }
    uint16_t GetGroup() const { return m_nGroup; }
    uint16_t GetElement() const { return m_nElement; }
    bool IsTag(uint16_t nGroup, uint16_t nElement) const
    {
        return m_nGroup == nGroup && m_nElement == nElement;
    }

    // Effective length: the 32-bit length when not 0, else the 16-bit length.
    uint32_t GetLength() const { return m_value.GetLength(); }
    bool IsUndefinedLength() const { return m_value.IsUndefinedLength(); }
    bool HasValueBytes() const { return m_value.HasBytes(); }
    const uint8_t* GetValueBytes() const { return m_value.GetBytes(); }
    // The bytes to overwrite in place; the length stays.
    uint8_t* GetValueBytes() { return m_value.GetBytes(); }
    // The value as stored: both length fields (which one holds the length is
    // part of the encoding) and the bytes.
    const CTagData& GetValue() const { return m_value; }
    // Sets the length without touching the bytes (CTagData::SetLength): the
    // length of a sequence, an item or a fragment, a length read before its
    // value, or one the encoded sizes measured.
    void SetLength(uint32_t nLength, bool bLong) { m_value.SetLength(nLength, bLong); }
    // Takes a malloc'ed block of nLength bytes as the value, as it is (no
    // padding); the length goes into the field HasLongLength chooses.
    void TakeValueBytes(MMallocPtr<uint8_t> pBytes, uint32_t nLength);
    // Releases the bytes and sets both lengths to 0.
    void ClearValue() { m_value.Clear(); }
    // Copies the value (lengths and bytes) of another element; false, with
    // both lengths 0, when the copy cannot be allocated.
    bool CopyValueFrom(const CDicomTag& source) { return m_value.CopyFrom(source.m_value); }
    // Where the value starts in the file the element was read from (a copy
    // keeps it); 0 for an element made in memory.
    uint64_t GetValueOffset() const { return m_nValueOffset; }
    void SetValueOffset(uint64_t nOffset) { m_nValueOffset = nOffset; }
    // A NUL-terminated copy of the value (length + 1 bytes); null when out of memory.
    MMallocPtr<char> GetValueString() const;

    // True for group FFFE and for the long-form VRs (CDicomVR::IsLongFormVR: OB
    // OW SQ UN UT and the later OD OF OL OV SV UV UC UR).
    bool HasLongLength() const;
    // Brings the value to even length according to its VR.
    void PadValue(PadMode mode = PadMode::kEdit);

    // Numbers (see the implementation for the exact rules): binary integers of
    // SS US SL UL and of VR-less elements, or the IS/DS text.
    int32_t GetInt() const;
    int32_t GetIntFromText() const;
    // FL / FD values; 0 for anything else.
    double GetFloat() const;
    // DS values; 0 for anything else.
    double GetDouble() const;

    // Deep copy of tag, name, VR, value offset, value and children. The parent
    // stays: an element copied over in place keeps its place, and a new copy
    // has none until it is added (AddChild), whatever held the source. Frames
    // of pixel data are not copied.
    void CopyFrom(const CDicomTag* pSource);
    // Releases the value, deletes the children, resets tag, name, VR, value
    // offset and parent.
    void Clear();
    // Takes ownership of the child and sets its parent (with SetItemTag, the
    // only way an element gets a parent). Always true.
    bool AddChild(std::unique_ptr<CDicomTag> pChild);
    // For an item: copies the element over the child with the same tag, or
    // inserts a copy in ascending (group, element) order. The caller keeps its
    // element. False only for null.
    bool SetItemTag(const CDicomTag* pTag);

    size_t GetChildCount() const { return m_children.size(); }
    CDicomTag* GetChild(size_t nIndex) const
    {
        return nIndex < m_children.size() ? m_children[nIndex].get() : nullptr;
    }
    // The children in order; the list itself changes only through this element.
    std::span<const std::unique_ptr<CDicomTag>> Children() const { return m_children; }
    // The element that holds this one (an item's sequence, an element's item,
    // a fragment's pixel data); null at the top level.
    CDicomTag* GetParent() const { return m_pParent; }

    // Display text of the value (a single line), decoded with the given
    // Specific Character Set text.
    QString ValueToText(const QString& strCharset) const;

    // Encoding terms shared by the reader, the writer and the size rules.
    // An item (FFFE,E000).
    bool IsItem() const { return m_nGroup == kItemGroup && m_nElement == kItemElement; }
    bool IsPixelData() const { return m_nGroup == kPixelDataGroup && m_nElement == kPixelDataElement; }
    // Explicit form: the data set has the explicit-VR flag, or the element is in group 0002.
    bool IsExplicitForm(bool bDataSetExplicitVR) const { return bDataSetExplicitVR || m_nGroup == 0x0002; }
    // Sequence-like: VR SQ; or undefined length in a data set without the
    // explicit-VR flag; or VR UN with undefined length. Its children are items.
    bool IsSequenceLike(bool bDataSetExplicitVR) const;

private:
    uint16_t m_nGroup = 0;
    uint16_t m_nElement = 0;
    QString m_strName;
    std::vector<std::unique_ptr<CDicomTag>> m_children;
    CDicomVR m_vr;
    CTagData m_value;
    CDicomTag* m_pParent = nullptr; // not owning
    uint64_t m_nValueOffset = 0; // GetValueOffset
};

// Dictionary VR (the row's first VR) and name of a tag, the group folded as in
// SetTag; element 0000 is looked up in the table too. Empty for an unknown tag.
QString LookupTagVR(uint16_t nGroup, uint16_t nElement);
QString LookupTagName(uint16_t nGroup, uint16_t nElement);
// The group under which the dictionary keeps a repeating group: 54xx -> 5400,
// 6xxx -> 6000 (curves, 50xx, are not folded).
uint16_t FoldDictionaryGroup(uint16_t nGroup);

// Same tag, VR text, effective length, children (recursively) and, when both
// have bytes and the length is not 0, the same bytes. False for null.
bool TagsEqual(const CDicomTag* pA, const CDicomTag* pB);

// In-place byte order reversal of a 2-, 4- or 8-byte value.
void SwapBytes16(void* pValue);
void SwapBytes32(void* pValue);
void SwapBytes64(void* pValue);

// Number texts, independent of the C library's locale. Both work on the
// caller's NUL-terminated copy and may cut it.
// IS-style: 12\34 -> 12, " -7 " -> -7, 1.5 -> 1, 1e3 -> 1000, abc -> 0.
int32_t ParseIntegerString(char* pszText);
// DS-style: cut at the first character that is none of digit, blank, + - . E e,
// then read the leading decimal number (0 when there is none). 1.5\2.5 -> 1.5.
double ParseDecimalString(char* pszText);
