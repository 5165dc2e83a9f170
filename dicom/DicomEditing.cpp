// Editing a data set: storing and removing elements, keeping group lengths
// current, measuring encoded sizes, and re-encoding text values when the
// Specific Character Set changes.

#include "dicom/CDicomHeader.h"

#include <array>
#include <set>

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/DicomCharset.h"

namespace {

constexpr uint16_t kCharsetGroup = 0x0008;
constexpr uint16_t kCharsetElement = 0x0005;

// The VRs whose values are character-set text and get converted when Specific Character Set
// changes.
bool IsReencodedVR(const QString& strVR)
{
    for (const char* pszVR : {"SH", "LO", "ST", "LT", "PN", "UT"}) {
        if (strVR == QLatin1String(pszVR))
            return true;
    }
    return false;
}

bool IsSQ(const CDicomTag* pTag)
{
    return pTag->GetVR() == QLatin1String("SQ");
}

// Caps a size at 0xFFFFFFFE, so a clamped length never reads as the undefined length 0xFFFFFFFF.
uint32_t Clamp32(uint64_t n)
{
    return n > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(n);
}

// Lowest byte first, the file's byte order.
std::array<uint8_t, 4> LittleEndianBytes(uint32_t n)
{
    return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
}

// A group length value of 4 bytes in memory order, in the 16-bit length field.
void SetGroupLengthValue(CDicomTag* pTag, uint32_t nValue)
{
    const std::array<uint8_t, 4> bytes = LittleEndianBytes(nValue);
    // The old value is cleared before allocating; when the 4 bytes cannot be had, the element is
    // left without a value.
    pTag->ClearValue();
    MMallocPtr<uint8_t> pBytes = MallocBlock<uint8_t>(4);
    if (!pBytes)
        return;
    std::copy(bytes.begin(), bytes.end(), pBytes.get());
    pTag->TakeValueBytes(std::move(pBytes), 4);
    pTag->SetLength(4, false);
}

// A copy of the element for the top level of a data set: the pixel data
// element keeps its frames when it has any.
std::unique_ptr<CDicomTag> CopyForTopLevel(const CDicomTag* pSource, bool bWithFrames)
{
    std::unique_ptr<CDicomTag> pCopy;
    if (bWithFrames && pSource->IsPixelData()) {
        auto pPixelData = std::make_unique<CDicomTag7FE0>(kPixelDataGroup, kPixelDataElement);
        if (const auto* pSourceFrames = dynamic_cast<const CDicomTag7FE0*>(pSource))
            pPixelData->CopyFrames(pSourceFrames);
        else
            pPixelData->CopyFrom(pSource); // a plain element: no frames to copy
        pCopy = std::move(pPixelData);
    } else {
        pCopy = std::make_unique<CDicomTag>();
        pCopy->CopyFrom(pSource);
    }
    return pCopy;
}

} // namespace

// ---------------------------------------------------------------------------
// Encoded sizes

uint64_t CDicomHeader::ItemLength(CDicomTag* pItem, bool bExplicit, bool bMeasure) const
{
    // 8 bytes for the item tag and length; an undefined-length item adds 8 for its delimiter. In
    // measure mode, a defined-length item has its length set to its content size. Example:
    // children of 10 and 20 bytes give 38 in all and a length of 30.
    uint64_t nSize = 8;
    for (size_t i = 0; i < pItem->GetChildCount(); ++i) {
        if (CDicomTag* pChild = pItem->GetChild(i))
            nSize += EncodedLength(pChild, bExplicit, bMeasure);
    }
    if (pItem->IsUndefinedLength())
        nSize += 8;
    else if (bMeasure)
        pItem->SetLength(Clamp32(nSize - 8), true);
    return nSize;
}

uint64_t CDicomHeader::EncodedLength(CDicomTag* pTag, bool bExplicit, bool bMeasure) const
{
    if (pTag->IsItem())
        return ItemLength(pTag, bExplicit, bMeasure);
    // 12 bytes of header in explicit form (tag, VR, reserved, 32-bit length), 8 in implicit form,
    // plus 8 for a sequence delimiter when the length is undefined.
    if (pTag->IsSequenceLike(bExplicit)) {
        uint64_t nSize = bExplicit ? 12 : 8;
        // The items of a UN element are implicit VR.
        const bool bChildExplicit = pTag->GetVR() == QLatin1String("UN") ? false : bExplicit;
        for (size_t i = 0; i < pTag->GetChildCount(); ++i) {
            CDicomTag* pChild = pTag->GetChild(i);
            if (!pChild)
                continue;
            // Undefined-length children are measured directly as items.
            nSize += pChild->IsUndefinedLength() ? ItemLength(pChild, bChildExplicit, bMeasure)
                                                 : EncodedLength(pChild, bChildExplicit, bMeasure);
        }
        if (pTag->IsUndefinedLength())
            nSize += 8;
        return nSize;
    }
    if (pTag->IsPixelData()) {
        // The header size follows the data set's own form, not bExplicit.
        const uint64_t nHeader = IsExplicitVR() ? 12 : 8;
        if (pTag->IsUndefinedLength()) {
            // Encapsulated: the header, 8 more, then each fragment with its 8-byte item header.
            // Example: explicit, with fragments of 100 and 6 bytes, gives 20 + 108 + 14 = 142.
            uint64_t nSize = nHeader + 8;
            for (size_t i = 0; i < pTag->GetChildCount(); ++i) {
                if (const CDicomTag* pFragment = pTag->GetChild(i))
                    nSize += uint64_t(pFragment->GetValue().GetLength32()) + 8;
            }
            return nSize;
        }
        // Only a top-level native pixel element, in measure mode, takes its length from the sum of
        // its frame lengths.
        if (bMeasure && !pTag->GetParent() && IsNativePixelData()) {
            // Pixel data without frames (stored from a plain element) keeps its
            // value and the length that goes with it.
            const auto* pPixelData = dynamic_cast<const CDicomTag7FE0*>(pTag);
            if (pPixelData && pPixelData->GetFrameCount() > 0) {
                uint64_t nFrames = 0;
                for (size_t i = 0; i < pPixelData->GetFrameCount(); ++i)
                    nFrames += pPixelData->GetFrameLength(i);
                pTag->SetLength(Clamp32(nFrames), true);
            }
        }
        return nHeader + pTag->GetLength();
    }
    // 8 bytes of header plus the value; an explicit element with a long-form VR, or no VR, adds 4.
    // Example: an explicit OB of 10 bytes gives 22, an explicit US of 2 bytes gives 10.
    uint64_t nSize = 8 + uint64_t(pTag->GetLength());
    if (pTag->IsExplicitForm(bExplicit)) {
        const QString strVR = pTag->GetVR();
        if (strVR.isEmpty() || CDicomVR::IsLongFormVR(strVR))
            nSize += 4;
    }
    return nSize;
}

uint64_t CDicomHeader::GetEncodedLength(const CDicomTag* pTag) const
{
    // With bMeasure false, neither walker writes a length, so the const_cast leaves the element
    // unchanged.
    return pTag ? EncodedLength(const_cast<CDicomTag*>(pTag), IsExplicitVR(), false) : 0;
}

uint64_t CDicomHeader::GetItemEncodedLength(const CDicomTag* pItem) const
{
    return pItem ? ItemLength(const_cast<CDicomTag*>(pItem), IsExplicitVR(), false) : 0;
}

uint64_t CDicomHeader::MeasureElement(CDicomTag* pTag)
{
    // The measure variants also write the computed lengths into defined-length items and native
    // pixel data.
    return pTag ? EncodedLength(pTag, IsExplicitVR(), true) : 0;
}

uint64_t CDicomHeader::MeasureItem(CDicomTag* pItem)
{
    return pItem ? ItemLength(pItem, IsExplicitVR(), true) : 0;
}

uint64_t CDicomHeader::MeasureItems(CDicomTag* pSequence)
{
    if (!pSequence)
        return 0;
    // The items of a UN sequence are measured as implicit VR.
    const bool bExplicit = pSequence->GetVR() == QLatin1String("UN") ? false : IsExplicitVR();
    uint64_t nSize = 0;
    for (size_t i = 0; i < pSequence->GetChildCount(); ++i) {
        if (CDicomTag* pItem = pSequence->GetChild(i))
            nSize += ItemLength(pItem, bExplicit, true);
    }
    return nSize;
}

// ---------------------------------------------------------------------------
// Group lengths

void CDicomHeader::UpdateGroupLength(uint16_t nGroup)
{
    // The item group never carries a group length.
    if (nGroup == kItemGroup)
        return;
    // The group length elements inside the items of every top-level sequence are refreshed for
    // this group too.
    for (const auto& pTag : GetTags()) {
        if (pTag && IsSQ(pTag.get()))
            UpdateItemGroupLengths(pTag.get(), nGroup);
    }
    uint64_t nSum = 0;
    for (const auto& pTag : GetTags()) {
        if (pTag && pTag->GetGroup() == nGroup && pTag->GetElement() != 0x0000)
            nSum += GetEncodedLength(pTag.get());
    }
    // A group with no other elements loses its group length.
    if (nSum == 0) {
        RemoveGroupLength(nGroup);
        return;
    }
    // When the data set has no group lengths, only group 0002 may keep one, and only if it already
    // has it; it is never created here.
    if (!HasGroupLengths()) {
        if (nGroup != 0x0002) {
            RemoveGroupLength(nGroup);
            return;
        }
        if (!FindTag(0x0002, 0x0000))
            return;
    }
    // Example: group elements of 22 and 10 bytes give a value of 32.
    CDicomTag groupLength(nGroup, LittleEndianBytes(Clamp32(nSum)));
    // The 16-bit length field where the group is written explicit VR.
    const bool bExplicit = IsExplicitVR() || (nGroup == 0x0002 && HasMetaHeader());
    groupLength.SetLength(groupLength.HasValueBytes() ? 4 : 0, !bExplicit);
    InsertOrReplaceTag(&groupLength);
}

void CDicomHeader::UpdateItemGroupLengths(CDicomTag* pSequence, uint16_t nGroup)
{
    if (!pSequence)
        return;
    for (size_t i = 0; i < pSequence->GetChildCount(); ++i) {
        CDicomTag* pItem = pSequence->GetChild(i);
        if (!pItem)
            continue;
        CDicomTag* pGroupLength = nullptr;
        uint64_t nSum = 0;
        for (size_t j = 0; j < pItem->GetChildCount(); ++j) {
            CDicomTag* pTag = pItem->GetChild(j);
            if (!pTag)
                continue;
            // Nested sequences of any group keep their own items' group lengths current.
            if (IsSQ(pTag))
                UpdateItemGroupLengths(pTag, nGroup);
            if (pTag->GetGroup() != nGroup)
                continue;
            // Only the item's first group length element is updated; the sum skips every element
            // 0000.
            if (pTag->GetElement() == 0x0000)
                pGroupLength = pGroupLength ? pGroupLength : pTag;
            else
                nSum += GetEncodedLength(pTag);
        }
        if (pGroupLength)
            SetGroupLengthValue(pGroupLength, Clamp32(nSum));
    }
}

bool CDicomHeader::RemoveGroupLength(uint16_t nGroup)
{
    const DicomTagList& tags = GetTags();
    for (size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] && tags[i]->IsTag(nGroup, 0x0000))
            return EraseTagAt(i);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Storing and removing

size_t CDicomHeader::SortedPosition(uint16_t nGroup, uint16_t nElement) const
{
    const DicomTagList& tags = GetTags();
    size_t i = 0;
    // Walks the ascending list to the first element not below the tag; a null entry ends the walk
    // there.
    while (i < tags.size() && tags[i] && tags[i]->GetGroup() < nGroup)
        ++i;
    while (i < tags.size() && tags[i] && tags[i]->GetGroup() == nGroup && tags[i]->GetElement() < nElement)
        ++i;
    return i;
}

bool CDicomHeader::InsertOrReplaceTag(const CDicomTag* pTag)
{
    if (!pTag)
        return false;
    // An existing element takes the new value in place and keeps its position.
    if (CDicomTag* pExisting = FindTag(pTag->GetGroup(), pTag->GetElement())) {
        pExisting->CopyFrom(pTag);
        return true;
    }
    // After the last element whose tag is smaller, so the list stays ascending.
    const uint32_t nKey = uint32_t(pTag->GetGroup()) << 16 | pTag->GetElement();
    const DicomTagList& tags = GetTags();
    size_t nPosition = 0;
    // Scans every entry, skipping null ones without ending the scan.
    for (size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] && (uint32_t(tags[i]->GetGroup()) << 16 | tags[i]->GetElement()) < nKey)
            nPosition = i + 1;
    }
    // Always copies the pixel data element with its frames.
    InsertTagAt(nPosition, CopyForTopLevel(pTag, true));
    return true;
}

// SetTag and SetTagPlain differ only in how the pixel data element is copied.
bool CDicomHeader::StoreTag(const CDicomTag* pTag, bool bWithFrames)
{
    if (!pTag)
        return false;
    // Read before storing, so that a changed Specific Character Set can re-encode values from the
    // old one.
    const QString strOldCharset = GetSpecificCharacterSet();
    if (CDicomTag* pExisting = FindTag(pTag->GetGroup(), pTag->GetElement())) {
        pExisting->CopyFrom(pTag);
    } else {
        InsertTagAt(SortedPosition(pTag->GetGroup(), pTag->GetElement()), CopyForTopLevel(pTag, bWithFrames));
    }
    // Storing a group length element itself triggers no recomputation, which would overwrite the
    // value just stored.
    if (pTag->GetElement() != 0x0000) {
        if (pTag->IsTag(kCharsetGroup, kCharsetElement)) {
            const QString strNewCharset = GetSpecificCharacterSet();
            if (strNewCharset != strOldCharset)
                ReencodeStrings(strOldCharset, strNewCharset);
        }
        UpdateGroupLength(pTag->GetGroup());
    }
    return true;
}

bool CDicomHeader::SetTag(const CDicomTag* pTag)
{
    return StoreTag(pTag, true);
}

bool CDicomHeader::SetTagPlain(const CDicomTag* pTag)
{
    return StoreTag(pTag, false);
}

bool CDicomHeader::RemoveTagAt(size_t nIndex)
{
    const CDicomTag* pTag = GetTagAt(nIndex);
    // Read before erasing, since the element is gone afterwards.
    const uint16_t nGroup = pTag ? pTag->GetGroup() : 0;
    const uint16_t nElement = pTag ? pTag->GetElement() : 0;
    if (!EraseTagAt(nIndex))
        return false;
    if (nElement != 0x0000)
        UpdateGroupLength(nGroup);
    return true;
}

bool CDicomHeader::RemoveTag(uint16_t nGroup, uint16_t nElement)
{
    const DicomTagList& tags = GetTags();
    for (size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] && tags[i]->IsTag(nGroup, nElement))
            return RemoveTagAt(i);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Re-encoding

void CDicomHeader::ReencodeValue(CDicomTag* pTag, const QString& strOldCharset, const QString& strNewCharset)
{
    MMallocPtr<char> pText = pTag->GetValueString();
    if (!pText)
        return;
    // Decodes under the old set, group by group where it applies; the new element's constructor
    // then encodes the text under the new set.
    const QString strText = DecodeCharsetString(pText.get(), strOldCharset);
    const CDicomTag encoded(pTag->GetGroup(), pTag->GetElement(), strText, strNewCharset);
    if (!encoded.HasValueBytes())
        return; // out of memory: the old value stays
    pTag->CopyValueFrom(encoded);
    // The element's own VR decides its padding (a private element has no
    // dictionary VR to pad by).
    pTag->PadValue();
}

void CDicomHeader::ReencodeStrings(const QString& strOldCharset, const QString& strNewCharset)
{
    for (const auto& pTag : GetTags()) {
        if (!pTag)
            continue;
        const QString strVR = pTag->GetVR();
        // Only values that have bytes are converted; sequences are walked for nested values.
        if (IsReencodedVR(strVR) && pTag->HasValueBytes())
            ReencodeValue(pTag.get(), strOldCharset, strNewCharset);
        else if (strVR == QLatin1String("SQ"))
            ReencodeSequence(pTag.get(), strOldCharset, strNewCharset);
    }
    // Groups are collected first, because UpdateGroupLength may remove or insert entries of the
    // list being walked.
    std::vector<uint16_t> groups;
    for (const auto& pTag : GetTags()) {
        if (pTag && pTag->GetElement() == 0x0000)
            groups.push_back(pTag->GetGroup());
    }
    for (uint16_t nGroup : groups)
        UpdateGroupLength(nGroup);
}

void CDicomHeader::ReencodeSequence(
    CDicomTag* pSequence, const QString& strOldCharset, const QString& strNewCharset)
{
    if (!pSequence || !IsSQ(pSequence))
        return;
    std::set<uint16_t> touchedGroups;
    for (size_t i = 0; i < pSequence->GetChildCount(); ++i) {
        CDicomTag* pItem = pSequence->GetChild(i);
        if (!pItem)
            continue;
        // An item that names its own character set was written in it.
        QString strItemCharset = strOldCharset;
        for (size_t j = 0; j < pItem->GetChildCount(); ++j) {
            const CDicomTag* pTag = pItem->GetChild(j);
            if (pTag && pTag->IsTag(kCharsetGroup, kCharsetElement)) {
                // A character set element in the item overrides the inherited set for that item
                // and its nested sequences.
                strItemCharset = pTag->ValueToText(QString());
                break;
            }
        }
        for (size_t j = 0; j < pItem->GetChildCount(); ++j) {
            CDicomTag* pTag = pItem->GetChild(j);
            if (!pTag)
                continue;
            const QString strVR = pTag->GetVR();
            if (IsReencodedVR(strVR) && pTag->HasValueBytes()) {
                ReencodeValue(pTag, strItemCharset, strNewCharset);
                touchedGroups.insert(pTag->GetGroup());
            } else if (strVR == QLatin1String("SQ")) {
                ReencodeSequence(pTag, strItemCharset, strNewCharset);
            }
        }
    }
    // Once per sequence and group, not once per re-encoded value.
    for (uint16_t nGroup : touchedGroups)
        UpdateItemGroupLengths(pSequence, nGroup);
    UpdateEnclosingLengths(pSequence);
}

void CDicomHeader::UpdateEnclosingLengths(CDicomTag* pTag)
{
    // Walks up from the sequence through its enclosing items and sequences, giving each
    // defined-length one the sum of its measured children; the outermost element's group length is
    // then refreshed.
    for (CDicomTag* pCurrent = pTag; pCurrent; pCurrent = pCurrent->GetParent()) {
        if (!pCurrent->IsUndefinedLength()) {
            uint64_t nSum = 0;
            for (size_t i = 0; i < pCurrent->GetChildCount(); ++i) {
                // MeasureElement also refreshes the lengths of nested defined-length items on the
                // way.
                if (CDicomTag* pChild = pCurrent->GetChild(i))
                    nSum += MeasureElement(pChild);
            }
            pCurrent->SetLength(Clamp32(nSum), true);
        }
        if (!pCurrent->GetParent())
            UpdateGroupLength(pCurrent->GetGroup());
    }
}
