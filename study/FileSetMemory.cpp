#include "study/FileSetMemory.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "study/CDicomDirContent.h"

namespace {

// A text of n UTF-16 units in a QString of its own: the shared header, the
// units and the terminating NUL.
uint64_t TextBytes(uint64_t nUnits)
{
    return HeapBlockBytes(24 + 2 * (nUnits + 1));
}

// A vector of n pointers grown by push_back: up to twice the room.
uint64_t PointerVectorBytes(uint64_t n)
{
    return n == 0 ? 0 : HeapBlockBytes(2 * n * sizeof(void*));
}

// A list of n records shared with the nodes, grown by push_back: up to twice
// the room.
uint64_t RecordVectorBytes(uint64_t n)
{
    return n == 0 ? 0 : HeapBlockBytes(2 * n * sizeof(std::shared_ptr<const CDicomHeader>));
}

// The count a record made with std::make_shared carries in its block, in
// front of the object.
const uint64_t kSharedCountBytes = 16;

// Per file of a loaded series besides its header's elements: the file object
// (its frame table, its texts, its path), the slots the loader keeps for it
// while it reads (path, read record, load record) and after (file list).
const uint64_t kFileObjectBytes = HeapBlockBytes(sizeof(CDicomFile)) + 3 * TextBytes(64) + 256;
// Per frame in either mode: the frame object, its layer, its name, its window
// history and its slots in the frame lists.
const uint64_t kFrameObjectBytes
    = HeapBlockBytes(sizeof(MCFrame)) + HeapBlockBytes(sizeof(MCLayer)) + TextBytes(10) + 3 * 16 + 64;
// Per frame in normal mode besides that: the image object and its raw-image
// header in front of the pixels, and the image history entry.
const uint64_t kImageObjectBytes = HeapBlockBytes(sizeof(MCImage)) + 256 + 32;

// An image node of the tree: the object, its file name and its slot in the series.
const uint64_t kImageNodeBytes = HeapBlockBytes(sizeof(CDicomDirImage)) + TextBytes(64) + 2 * sizeof(void*);

bool IsImageRecord(const CDicomTag& item)
{
    for (size_t i = 0; i < item.GetChildCount(); ++i) {
        const CDicomTag* pTag = item.GetChild(i);
        if (!pTag || !pTag->IsTag(0x0004, 0x1430))
            continue;
        if (!pTag->HasValueBytes())
            return false;
        const char* pBytes = reinterpret_cast<const char*>(pTag->GetValueBytes());
        const QByteArray type = QByteArray(pBytes, qsizetype(strnlen(pBytes, pTag->GetLength()))).toUpper();
        return type == "IMAGE" || type == "IMAGE ";
    }
    return false;
}

} // namespace

uint64_t ElementBytes(const CDicomTag& tag)
{
    // The object, its value (with the NUL or pad byte a text may get), its VR
    // text of its own and the list of its children.
    uint64_t nBytes = HeapBlockBytes(sizeof(CDicomTag)) + TextBytes(2);
    if (tag.HasValueBytes())
        nBytes += HeapBlockBytes(uint64_t(tag.GetLength()) + 1);
    nBytes += PointerVectorBytes(tag.GetChildCount());
    for (size_t i = 0; i < tag.GetChildCount(); ++i) {
        if (const CDicomTag* pChild = tag.GetChild(i))
            nBytes += ElementBytes(*pChild);
    }
    return nBytes;
}

uint64_t DataSetBytes(const CTagArray& dataSet)
{
    uint64_t nBytes = HeapBlockBytes(sizeof(CDicomHeader)) + PointerVectorBytes(dataSet.GetTagCount());
    for (const auto& pTag : dataSet.GetTags()) {
        if (pTag)
            nBytes += ElementBytes(*pTag);
    }
    return nBytes;
}

uint64_t DicomdirTreeBytes(const CDicomHeader& dicomdir)
{
    const CDicomTag* pSequence = dicomdir.FindTag(0x0004, 0x1220);
    if (!pSequence)
        return 0;
    const uint64_t nItems = pSequence->GetChildCount();
    // The record list and the list of the records' offsets.
    uint64_t nBytes = RecordVectorBytes(nItems) + PointerVectorBytes(nItems);
    for (size_t i = 0; i < nItems; ++i) {
        const CDicomTag* pItem = pSequence->GetChild(i);
        if (!pItem || pItem->GetChildCount() == 0)
            continue;
        uint64_t nRecord = HeapBlockBytes(sizeof(CDicomHeader)) + kSharedCountBytes
            + PointerVectorBytes(pItem->GetChildCount());
        for (size_t k = 0; k < pItem->GetChildCount(); ++k) {
            if (const CDicomTag* pTag = pItem->GetChild(k))
                nRecord += ElementBytes(*pTag);
        }
        nBytes += nRecord;
        if (IsImageRecord(*pItem))
            nBytes += kImageNodeBytes;
    }
    return nBytes;
}

MSeriesMemoryNeed SeriesMemoryNeed(const CDicomDirSeries& series)
{
    MSeriesMemoryNeed need;
    for (const auto& pImage : series.GetImages()) {
        if (!pImage)
            continue;
        const uint64_t nFrames = std::max<uint64_t>(pImage->GetFrameCount(), 1);
        const uint64_t nHeader = pImage->GetDataSetBytes();
        const uint64_t nFile = kFileObjectBytes + nHeader;
        need.nNormal += nFile + nFrames * (kFrameObjectBytes + kImageObjectBytes + nHeader);
        need.nMemorySaving += nFile + nFrames * kFrameObjectBytes;
    }
    return need;
}
