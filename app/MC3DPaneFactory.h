#pragma once

// The study view's 3D window: an MCWnd3D behind the view's MC3DPane.

#include "view/MC3DPane.h"

#include <memory>

class QWidget;

// The window for a pane request; null when it cannot be created (no OpenGL).
std::unique_ptr<MC3DPane> Make3DPane(const MC3DPaneRequest& request);

// Makes the top-level window an OpenGL one before it is first shown, when
// OpenGL can be had: a hidden OpenGL widget inside it. The first 3D window
// then finds it ready; without it Qt creates the top-level window anew for
// OpenGL, and the whole window stays black until it is painted again.
void Prepare3DSurface(QWidget* pTopLevel);
