/*
 * Keeps one process-wide recorder; MarkStep's acquire load pairs with SetStepRecorder's release
 * store and calls the recorder only when set.
 */
#include "platform/StepMarks.h"

#include <atomic>

namespace {

std::atomic<MStepRecorder> g_recorder{nullptr};

} // namespace

void SetStepRecorder(MStepRecorder recorder)
{
    g_recorder.store(recorder, std::memory_order_release);
}

void MarkStep(const char* pszStep)
{
    if (const MStepRecorder recorder = g_recorder.load(std::memory_order_acquire))
        recorder(pszStep);
}
