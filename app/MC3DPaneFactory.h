#pragma once

// The study view's 3D window: an MCWnd3D behind the view's MC3DPane.

#include "view/MC3DPane.h"

#include <cstdint>
#include <memory>

class MCRenderThread;

// The window for a pane request; null when it cannot be created (no OpenGL).
std::unique_ptr<MC3DPane> Make3DPane(const MC3DPaneRequest& request);

// Starts the 3D windows' render thread before the first series, without
// waiting for it: by the time a series is shown its context and programs are
// made and its drawing code is compiled. It runs while the holder returned
// (or a 3D window) lives.
std::shared_ptr<MCRenderThread> Start3DRendering();

// Bytes the 3D windows hold at most for a volume of w x h x d samples,
// besides the frames it is read from.
uint64_t Get3DMemoryNeed(uint32_t w, uint32_t h, uint32_t d);
