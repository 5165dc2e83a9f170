// The OrthoMPR images: the coronal and sagittal planes through a point of the
// axial image, cut along cut lines 0 and 1, with the six cut lines the view
// draws over the axial, coronal and sagittal images.

#include "study/OrthoMpr.h"

#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "platform/MCWorkerPool.h"
#include "study/MCLineSegment.h"
#include "study/MCSeriesVolume.h"
#include "study/MCVolumeSampling.h"
#include "study/OrthoCutLines.h"
#include "study/ReformatSampler.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {

bool IsPlane(int32_t nPlane)
{
    return nPlane == kOrthoCoronal || nPlane == kOrthoSagittal;
}

int32_t ToInt32(int64_t v)
{
    return int32_t(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// trunc(v * scale + 0.5), saturated.
int32_t ScaledRow(double v, double dScale)
{
    const double r = std::trunc(v * dScale + 0.5);
    if (std::isnan(r))
        return 0;
    return int32_t(std::clamp(
        r, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

// The image of a plane within a build, cut along cutLine by sampler nSampler
// of it; pSize, when given, gets the size the image is made at (only when it
// is made). bOutOfMemory reports an image that could not be made; no message
// is shown here, nor is anything of the series written: this runs on the
// OrthoMPR workers.
std::unique_ptr<MCImage> BuildPlaneImage(const MCLineSegment& cutLine, MCVolumeSampling& sampling,
    int nSampler, bool bPreview, bool& bOutOfMemory, MSize* pSize)
{
    bOutOfMemory = false;
    if (sampling.GetFirstImage() == nullptr) {
        sampling.Withdraw(nSampler);
        return nullptr;
    }
    const int32_t nWidth = cutLine.GetReformatWidth(sampling.GetPixelScale());
    const int32_t nHeight = GetReformatHeight(sampling.GetFrameCount(), sampling.GetSliceScale());
    std::unique_ptr<MCImage> image;
    if (!bPreview && uint32_t(nWidth) == cutLine.GetPathCount() && nHeight > 0
        && sampling.CanSampleStretched()) {
        // A full image that keeps the path's width (the planes at right
        // angles) is stretched while it is sampled: the same pixels, one pass
        // and one image less.
        image = sampling.SampleStretched(nSampler, cutLine.GetPath(), nHeight, bOutOfMemory);
    } else {
        const std::span<const MPoint> paths[] = {cutLine.GetPath()};
        int nFailed = 0;
        auto images = sampling.Sample(nSampler, paths, 0, 0, nFailed);
        bOutOfMemory = nFailed > 0;
        image = std::move(images.front());
        if (image && !bPreview && !StretchReformatImage(*image, nWidth, nHeight)) {
            bOutOfMemory = true;
            return nullptr;
        }
    }
    if (image && pSize)
        *pSize = MSize{nWidth, nHeight};
    return image;
}

// The frame of a worker's plane: the image wrapped in a frame with its bitmap
// made, left in the worker's record with the image's size.
void BuildPlaneFrame(OrthoMprWorkerArgs& args)
{
    args.m_bOutOfMemory = false;
    if (!IsPlane(args.m_nPlane) || args.m_pCutLine == nullptr) {
        args.m_pSampling->Withdraw(args.m_nPlane);
        return;
    }
    std::unique_ptr<MCImage> image = BuildPlaneImage(*args.m_pCutLine, *args.m_pSampling, args.m_nPlane,
        args.m_bPreview, args.m_bOutOfMemory, &args.m_imageSize);
    if (!image)
        return;
    auto frame = std::unique_ptr<MCFrame>(new (std::nothrow) MCFrame(std::move(image)));
    // A reformatted plane has no overlay planes of its own.
    if (!frame || frame->GetBitmap(false) == nullptr) {
        args.m_bOutOfMemory = true;
        return;
    }
    args.m_pFrame = std::move(frame);
}

} // namespace

int OrthoMprThreadProc(OrthoMprWorkerArgs* pArgs)
{
    if (pArgs == nullptr || pArgs->m_pSampling == nullptr)
        return 0;
    // The plane is the worker's sampler number in the build.
    try {
        BuildPlaneFrame(*pArgs);
    } catch (const std::bad_alloc&) {
        // Nothing may leave a worker; the waiting thread reports the failure.
        // A sampler that had its turn has given its frames back already.
        pArgs->m_pSampling->Withdraw(pArgs->m_nPlane);
        pArgs->m_pFrame.reset();
        pArgs->m_bOutOfMemory = true;
    }
    return 0;
}

std::unique_ptr<MCImage> MCSeriesVolume::BuildOrthoImage(int32_t nPlane, bool bPreview, MCBuildStatus& status)
{
    if (m_nFrames == 0 || nPlane < 0 || nPlane >= m_orthoCutLines.GetCount())
        return nullptr;
    MCVolumeSampling sampling(*this, 1);
    MCLineSegment& cutLine = *m_orthoCutLines.Items()[size_t(nPlane)];
    bool bOutOfMemory = false;
    MSize size{-1, -1};
    std::unique_ptr<MCImage> image = BuildPlaneImage(cutLine, sampling, 0, bPreview, bOutOfMemory, &size);
    if (bOutOfMemory)
        status.AddNotEnoughMemory();
    if (image) {
        cutLine.SetImageSize(size.cx, size.cy);
    }
    return image;
}

MCBuildStatus MCSeriesVolume::ComputeOrthoMpr(
    int32_t x, int32_t y, double dAxialAngle, double dCoronalAngle, double dSagittalAngle, bool bPreview)
{
    MCBuildStatus status;
    m_mprFrames[kOrthoCoronal].reset();
    m_mprFrames[kOrthoSagittal].reset();
    const uint32_t nCurrent = GetCurrentFrame();
    if (m_nFrames == 0 || nCurrent >= m_nFrames)
        return status;
    const MCImage* current = GetFrameImage(nCurrent);
    if (current == nullptr || current->GetRawImage() == nullptr)
        return status;
    const int32_t nWidth = current->GetWidth();
    const int32_t nHeight = current->GetHeight();
    if (nWidth <= 0 || nHeight <= 0)
        return status;

    const double dScale = GetSliceScale();
    const int32_t nStackHeight = ScaledRow(double(m_nFrames), dScale);
    const int32_t nLevel = ScaledRow(double(nCurrent), dScale);

    // The two planes through the centre in the axial image.
    MPoint cut[4];
    m_orthoCutLines.Clear();
    dAxialAngle = ReduceOrthoAngle(dAxialAngle);
    ComputeCutLines(nWidth, nHeight, x, y, dAxialAngle, cut, GetColumnScale());
    m_orthoCutLines.AddSegment(cut[0], cut[1]);
    m_orthoCutLines.AddSegment(cut[2], cut[3]);
    m_orthoMpr.m_ptCenter = MPoint{x, y};
    m_orthoMpr.m_dAxialAngle = dAxialAngle;
    if (m_orthoCutLines.GetCount() < 2)
        return status;

    // The crosshair in each plane: the column that shows the centre, at the
    // current frame's level.
    const MCLineSegment& coronalLine = *m_orthoCutLines.Items()[kCutCoronalPlane];
    const MCLineSegment& sagittalLine = *m_orthoCutLines.Items()[kCutSagittalPlane];
    const MCPixelScale pixelScale = GetPixelScale();
    const int64_t nCoronalLength = coronalLine.GetReformatWidth(pixelScale);
    const int64_t nSagittalLength = sagittalLine.GetReformatWidth(pixelScale);
    const int32_t nCoronalColumn = std::max(OrthoCrosshairColumn(coronalLine, {x, y}, true, pixelScale), 0);
    const int32_t nSagittalColumn
        = std::max(OrthoCrosshairColumn(sagittalLine, {x, y}, false, pixelScale), 0);
    dCoronalAngle = ReduceOrthoAngle(dCoronalAngle);
    ComputeCutLines(ToInt32(nCoronalLength), nStackHeight, nCoronalColumn, nLevel, dCoronalAngle, cut);
    m_orthoCutLines.AddSegment(cut[0], cut[1]);
    m_orthoCutLines.AddSegment(cut[2], cut[3]);
    m_orthoMpr.m_ptCoronal = MPoint{nCoronalColumn, nLevel};
    m_orthoMpr.m_dCoronalAngle = dCoronalAngle;
    dSagittalAngle = ReduceOrthoAngle(dSagittalAngle);
    ComputeCutLines(ToInt32(nSagittalLength), nStackHeight, nSagittalColumn, nLevel, dSagittalAngle, cut);
    m_orthoCutLines.AddSegment(cut[0], cut[1]);
    m_orthoCutLines.AddSegment(cut[2], cut[3]);
    m_orthoMpr.m_ptSagittal = MPoint{nSagittalColumn, nLevel};
    m_orthoMpr.m_dSagittalAngle = dSagittalAngle;

    // Both planes at once. Everything the workers read besides the frames is
    // taken here, before they start.
    MCVolumeSampling sampling(*this, 2);
    OrthoMprWorkerArgs args[2];
    for (int32_t plane : {kOrthoCoronal, kOrthoSagittal}) {
        args[plane].m_pCutLine = m_orthoCutLines.Items()[size_t(plane)].get();
        args[plane].m_nPlane = plane;
        args[plane].m_bPreview = bPreview;
        args[plane].m_pSampling = &sampling;
    }
    if (!m_pOrthoWorkers)
        m_pOrthoWorkers = std::make_unique<MCWorkerPool>(2);
    m_pOrthoWorkers->Run(2, [&args](size_t nPlane) {
        OrthoMprThreadProc(&args[nPlane]);
        return true;
    });
    // What the workers made goes into the series on this thread.
    for (OrthoMprWorkerArgs& done : args) {
        if (done.m_imageSize.cx >= 0) {
            MCLineSegment& cutLine = *m_orthoCutLines.Items()[size_t(done.m_nPlane)];
            cutLine.SetImageSize(done.m_imageSize.cx, done.m_imageSize.cy);
        }
        m_mprFrames[done.m_nPlane] = std::move(done.m_pFrame);
        if (done.m_bOutOfMemory)
            status.AddNotEnoughMemory();
    }
    return status;
}

MCBuildStatus MCSeriesVolume::ComputeOrthoMprAt(MPoint centre, bool bPreview)
{
    return ComputeOrthoMpr(centre.x, centre.y, m_orthoMpr.m_dAxialAngle, m_orthoMpr.m_dCoronalAngle,
        m_orthoMpr.m_dSagittalAngle, bPreview);
}
