// libFuzzer target: a whole file through the image loader in its three load
// modes (every frame at load, deferred hand-over, the first frame only), with
// the frames asked for the way the series loader and the preview ask.
// Built by tools/fuzz-dicom (clang), run for a bounded time on demand.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzScratch.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeBudget.h"

namespace {

// A machine with little memory: the frames a file asks for are held against
// this, so no input can make the loader take more.
std::optional<uint64_t> FuzzMemory()
{
    return uint64_t(128) << 20;
}

// At most this many frames are asked for per mode (each is decoded on its own).
constexpr uint32_t kFramesAsked = 4;

void UseImage(const MCImage* pImage)
{
    if (pImage != nullptr)
        (void)pImage->GetRawImage();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetDecodeMemoryQuery(&FuzzMemory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QString path = fuzz::WriteScratchFile("frames.dcm", pData, nSize);
    {
        CDicomFile file;
        if (file.LoadFile(path, true)) {
            for (uint32_t i = 0; i < file.GetFrameImageCount() && i < kFramesAsked; ++i)
                UseImage(file.GetFrameImage(i));
            CDicomFile copy(&file);
            (void)file.GetFrameError();
        }
    }
    {
        CDicomFile file;
        if (file.LoadFileDeferred(path)) {
            for (uint32_t i = 0; i < file.GetFrameImageCount() && i < kFramesAsked; ++i) {
                std::unique_ptr<MCImage> pTaken(file.TakeFrameImage(i));
                UseImage(pTaken.get());
            }
        }
    }
    {
        CDicomFile file;
        if (file.LoadFirstFrame(path))
            UseImage(file.GetFrameImage(0));
    }
    return 0;
}
