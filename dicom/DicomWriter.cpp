// Writing the elements of a data set: the element writer of CDicomHeader.
// It writes in the data set's encoding exactly the bytes that MeasureElement
// counts; group 0002 is always explicit VR little endian.

#include "dicom/CDicomHeader.h"

#include <QIODevice>

#include <algorithm>
#include <array>

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

namespace {

// Byte-swapped copies are made through a fixed buffer, a chunk at a time, so a
// big-endian write never needs memory of the value's size.
constexpr size_t kSwapChunk = 16 * 1024;
static_assert(kSwapChunk % 8 == 0);

bool WriteBytes(QIODevice& file, const void* pBytes, uint64_t nLength)
{
    const char* p = static_cast<const char*>(pBytes);
    while (nLength > 0) {
        const qint64 nChunk = static_cast<qint64>(std::min<uint64_t>(nLength, 1u << 30));
        if (file.write(p, nChunk) != nChunk)
            return false;
        p += nChunk;
        nLength -= static_cast<uint64_t>(nChunk);
    }
    return true;
}

// Writes nLength bytes with every whole unit of nUnit bytes reversed; bytes
// after the last whole unit go out as they are.
bool WriteSwapped(QIODevice& file, const uint8_t* pBytes, uint64_t nLength, size_t nUnit)
{
    std::array<uint8_t, kSwapChunk> chunk;
    const uint64_t nWhole = nLength - nLength % nUnit;
    uint64_t nDone = 0;
    while (nDone < nWhole) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kSwapChunk, nWhole - nDone));
        for (size_t i = 0; i < n; i += nUnit)
            std::reverse_copy(pBytes + nDone + i, pBytes + nDone + i + nUnit, chunk.data() + i);
        if (!WriteBytes(file, chunk.data(), n))
            return false;
        nDone += n;
    }
    return WriteBytes(file, pBytes + nWhole, nLength - nWhole);
}

} // namespace

bool CDicomHeader::WriteElement(QIODevice& file, const CDicomTag* pTag) const
{
    return WriteElement(file, pTag, CWriteEncoding{IsExplicitVR(), IsLittleEndian()});
}

bool CDicomHeader::WriteElement(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const
{
    if (!pTag)
        return false;
    // The File Meta Information has one encoding in every file.
    if (pTag->GetGroup() == 0x0002)
        encoding = CWriteEncoding{true, true};

    // Encapsulated pixel data: fragments, normally of undefined length.
    if (pTag->IsPixelData() && (pTag->IsUndefinedLength() || !pTag->Children().empty()))
        return WriteEncapsulatedPixelData(file, pTag, encoding);
    if (pTag->IsSequenceLike(encoding.bExplicit))
        return WriteSequence(file, pTag, encoding);
    if (!WriteTag(file, pTag, encoding))
        return false;

    // Native pixel data held as frames: written from the frames, one after the other.
    const auto* pPixelData = dynamic_cast<const CDicomTag7FE0*>(pTag);
    if (pPixelData && !pTag->GetParent() && pPixelData->GetFrameCount() > 0 && IsNativePixelData()) {
        uint64_t nTotal = 0;
        for (size_t i = 0; i < pPixelData->GetFrameCount(); ++i)
            nTotal += pPixelData->GetFrameLength(i);
        if (nTotal >= kUndefinedLength)
            return false;
        if (!WriteVRAndLength(file, pTag, static_cast<uint32_t>(nTotal), encoding))
            return false;
        const bool bSwap = !encoding.bLittleEndian && pTag->GetVRObject().IsVR(QStringLiteral("OW"));
        for (size_t i = 0; i < pPixelData->GetFrameCount(); ++i) {
            const uint8_t* pFrame = pPixelData->GetFrame(i);
            const uint32_t nLength = pPixelData->GetFrameLength(i);
            if (nLength > 0 && !pFrame)
                return false;
            if (!(bSwap ? WriteSwapped(file, pFrame, nLength, 2) : WriteBytes(file, pFrame, nLength)))
                return false;
        }
        return true;
    }

    return WriteVRAndLength(file, pTag, pTag->GetLength(), encoding) && WriteValue(file, pTag, encoding);
}

bool CDicomHeader::WriteValue(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const
{
    const uint32_t nLength = pTag->GetLength();
    if (nLength == 0)
        return true;
    // An undefined length that is no sequence has no value to write, and a
    // length without bytes would write what is not there.
    if (nLength == kUndefinedLength || !pTag->HasValueBytes())
        return false;
    const size_t nUnit = encoding.bLittleEndian ? 0 : CDicomVR::SwapUnit(pTag->GetVRObject().GetVR());
    if (nUnit == 0)
        return WriteBytes(file, pTag->GetValueBytes(), nLength);
    return WriteSwapped(file, pTag->GetValueBytes(), nLength, nUnit);
}

bool CDicomHeader::WriteLongFormHeader(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const
{
    if (!WriteTag(file, pTag, encoding))
        return false;
    if (encoding.bExplicit && !(WriteVR(file, pTag, encoding) && WriteUInt16(file, 0, encoding)))
        return false;
    return WriteUInt32(file, pTag->GetLength(), encoding);
}

bool CDicomHeader::WriteSequence(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const
{
    if (!WriteLongFormHeader(file, pTag, encoding))
        return false;

    // The items of a UN sequence are implicit VR.
    const CWriteEncoding itemEncoding{
        encoding.bExplicit && !pTag->GetVRObject().IsVR(QStringLiteral("UN")), encoding.bLittleEndian};
    for (const auto& pChild : pTag->Children()) {
        if (!pChild->IsItem() && !pChild->IsUndefinedLength()) {
            if (!WriteElement(file, pChild.get(), encoding))
                return false;
            continue;
        }
        if (!WriteTag(file, pChild.get(), encoding) || !WriteUInt32(file, pChild->GetLength(), encoding))
            return false;
        for (const auto& pElement : pChild->Children()) {
            if (!WriteElement(file, pElement.get(), itemEncoding))
                return false;
        }
        if (pChild->IsUndefinedLength() && !WriteItemDelimiter(file, encoding))
            return false;
    }
    return !pTag->IsUndefinedLength() || WriteSequenceDelimiter(file, encoding);
}

bool CDicomHeader::WriteEncapsulatedPixelData(
    QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const
{
    // A file may hold the fragments with a defined length; they are written
    // back that way, and only when they fill exactly that length.
    const bool bUndefined = pTag->IsUndefinedLength();
    if (!bUndefined) {
        uint64_t nFragments = 0;
        for (const auto& pFragment : pTag->Children())
            nFragments += uint64_t(pFragment->GetLength()) + 8;
        if (nFragments != pTag->GetLength())
            return false;
    }
    if (!WriteLongFormHeader(file, pTag, encoding))
        return false;
    for (const auto& pFragment : pTag->Children()) {
        if (!WriteTag(file, pFragment.get(), encoding) || !WriteUInt32(file, pFragment->GetLength(), encoding)
            || !WriteValue(file, pFragment.get(), encoding))
            return false;
    }
    return !bUndefined || WriteSequenceDelimiter(file, encoding);
}

bool CDicomHeader::WriteVRAndLength(
    QIODevice& file, const CDicomTag* pTag, uint32_t nLength, CWriteEncoding encoding) const
{
    if (!encoding.bExplicit)
        return WriteUInt32(file, nLength, encoding);
    if (!WriteVR(file, pTag, encoding))
        return false;
    // An element without a VR goes out as UN, which has the long form.
    if (pTag->GetVRObject().IsEmpty() || pTag->GetVRObject().IsLongFormVR())
        return WriteUInt16(file, 0, encoding) && WriteUInt32(file, nLength, encoding);
    // A 2-byte length field cannot hold a longer value: writing it modulo
    // 65536 would corrupt the file.
    if (nLength > 0xFFFF)
        return false;
    return WriteUInt16(file, static_cast<uint16_t>(nLength), encoding);
}

bool CDicomHeader::WriteVR(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const
{
    if (!encoding.bExplicit)
        return true;
    const QString& strVR = pTag->GetVRObject().GetVR();
    if (strVR.isEmpty())
        return WriteBytes(file, "UN", 2);
    if (strVR.size() != 2)
        return false;
    const char code[2] = {strVR[0].toLatin1(), strVR[1].toLatin1()};
    return WriteBytes(file, code, 2);
}

bool CDicomHeader::WriteTag(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const
{
    return WriteUInt16(file, pTag->GetGroup(), encoding) && WriteUInt16(file, pTag->GetElement(), encoding);
}

bool CDicomHeader::WriteSequenceDelimiter(QIODevice& file, CWriteEncoding encoding) const
{
    return WriteUInt16(file, kItemGroup, encoding) && WriteUInt16(file, kSequenceDelimiterElement, encoding)
        && WriteUInt32(file, 0, encoding);
}

bool CDicomHeader::WriteItemDelimiter(QIODevice& file, CWriteEncoding encoding) const
{
    return WriteUInt16(file, kItemGroup, encoding) && WriteUInt16(file, kItemDelimiterElement, encoding)
        && WriteUInt32(file, 0, encoding);
}

bool CDicomHeader::WriteUInt16(QIODevice& file, uint16_t nValue, CWriteEncoding encoding) const
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(encoding.bLittleEndian ? nValue : nValue >> 8),
        static_cast<uint8_t>(encoding.bLittleEndian ? nValue >> 8 : nValue)};
    return WriteBytes(file, bytes, 2);
}

bool CDicomHeader::WriteUInt32(QIODevice& file, uint32_t nValue, CWriteEncoding encoding) const
{
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        const int nShift = encoding.bLittleEndian ? 8 * i : 8 * (3 - i);
        bytes[i] = static_cast<uint8_t>(nValue >> nShift);
    }
    return WriteBytes(file, bytes, 4);
}
