#pragma once

// What the main frame needs of the study view: its widget, its view mode and
// the zoom of all its cells. The view implements it; tests use fakes.

#include "paint/ViewMode.h"

class QWidget;

class MCShellView {
public:
    virtual ~MCShellView() = default;

    // The widget the frame shows under the information bar; the frame becomes its parent.
    virtual QWidget* GetWidget() = 0;
    virtual ViewMode GetViewMode() const = 0;
    virtual void SetViewMode(ViewMode mode) = 0;
    // Gives every cell of the current mode this zoom.
    virtual void SetZoomAllCells(double zoom) = 0;
};
