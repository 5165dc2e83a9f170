#pragma once

// The OrthoMPR build: the sagittal and coronal images of the loaded series are
// built at the same time on two worker threads while the calling thread waits
// (MCSeriesVolume::ComputeOrthoMpr).

#include <cstdint>
#include <functional>
#include <span>
#include <thread>

class MCSeriesVolume;
class MCVolumeSampling;

// What each worker gets. Both records live in the frame of ComputeOrthoMpr,
// which returns only after both workers have ended.
struct OrthoMprWorkerArgs {
    MCSeriesVolume* m_pVolume = nullptr;
    int32_t m_nPlane = 0; // OrthoMprPlane
    bool m_bPreview = false;
    // The build both workers share; without one the worker builds on its own
    // and may show a message (only on the user-interface thread).
    MCVolumeSampling* m_pSampling = nullptr;
    // Set by the worker when an image could not be made for lack of memory;
    // the waiting thread reports it after the join.
    bool m_bOutOfMemory = false;
};

// Worker entry: with a volume, builds the frame of the plane. Returns 0.
int OrthoMprThreadProc(OrthoMprWorkerArgs* pArgs);

// Starts a thread for each job and waits for all of them. A job whose thread
// cannot be started runs on the calling thread once the others have been
// started. startThread, when given, replaces starting a std::thread (tests let
// it fail); it returns false when it started nothing.
using MThreadStarter = std::function<bool(std::thread& thread, std::function<void()> job)>;
void RunJobsAndWait(std::span<const std::function<void()>> jobs, const MThreadStarter& startThread = nullptr);
