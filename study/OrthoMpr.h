#pragma once

// The OrthoMPR build: the sagittal and coronal images of the loaded series are
// built at the same time on the volume's two OrthoMPR workers (an MCWorkerPool
// kept from one build to the next) while the calling thread waits
// (MCSeriesVolume::ComputeOrthoMpr).

#include <cstdint>

class MCSeriesVolume;
class MCVolumeSampling;

// What each worker gets. Both records live in the frame of ComputeOrthoMpr,
// which returns only after both workers have ended.
struct OrthoMprWorkerArgs {
    MCSeriesVolume* m_pVolume = nullptr;
    int32_t m_nPlane = 0; // OrthoMprPlane
    bool m_bPreview = false;
    // The build both workers share, in which the plane is the worker's
    // sampler number; without one the worker builds on its own and may show a
    // message (only on the user-interface thread).
    MCVolumeSampling* m_pSampling = nullptr;
    // Set by the worker when an image could not be made for lack of memory;
    // the waiting thread reports it after the join.
    bool m_bOutOfMemory = false;
};

// Worker entry: with a volume, builds the frame of the plane. Returns 0.
int OrthoMprThreadProc(OrthoMprWorkerArgs* pArgs);
