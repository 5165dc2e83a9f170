#pragma once

// The study view's 3D window: an MCWnd3D behind the view's MC3DPane.

#include "view/MC3DPane.h"

#include <memory>

// The window for a pane request; null when it cannot be created (no OpenGL).
std::unique_ptr<MC3DPane> Make3DPane(const MC3DPaneRequest& request);
