#pragma once

// The OrthoMPR build: the coronal and sagittal images of the loaded series are
// built at the same time on the volume's two OrthoMPR workers (an MCWorkerPool
// kept from one build to the next) while the calling thread waits
// (MCSeriesVolume::ComputeOrthoMpr).

#include "platform/PlatformTypes.h"

#include <cstdint>
#include <memory>

class MCFrame;
class MCLineSegment;
class MCVolumeSampling;

// What each worker gets and what it makes. Both records live in the frame of
// ComputeOrthoMpr, which returns only after both workers have ended and then
// puts what they made into the series: the workers read the cut line and the
// frames and write nothing but their own record.
struct OrthoMprWorkerArgs {
    // The cut line the plane is cut along (read only).
    const MCLineSegment* m_pCutLine = nullptr;
    int32_t m_nPlane = 0; // OrthoMprPlane
    bool m_bPreview = false;
    // The build both workers share, in which the plane is the worker's
    // sampler number.
    MCVolumeSampling* m_pSampling = nullptr;
    // The frame of the plane (null when none was made) and the size its image
    // was made at (negative when no image was made), for the cut line.
    std::unique_ptr<MCFrame> m_pFrame;
    MSize m_imageSize{-1, -1};
    // Set by the worker when an image could not be made for lack of memory;
    // the waiting thread reports it after the join.
    bool m_bOutOfMemory = false;
};

// Worker entry: builds the frame of the plane into the record. Returns 0.
int OrthoMprThreadProc(OrthoMprWorkerArgs* pArgs);
