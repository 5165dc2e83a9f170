#pragma once

// What the print page and the frame export take from the view that shows the
// document: the page's 3D and OrthoMPR images, the unit in which
// distances are labelled, and which classes of drawn objects it shows. The study view provides it
// (MCPrintSourceView); the print page and the frame export find it through the document's view (MCDocView),
// and draw without one (no 3D or OrthoMPR image, distances in millimetres, everything shown).

#include "paint/ShownLayers.h"

#include <QString>

#include <cstdint>
#include <memory>

class CHalvoraDoc;
class MCBitmap;

class MCPrintSource {
public:
    // The images doubled in width and height; null when there is nothing to
    // show.
    virtual std::unique_ptr<MCBitmap> GetPrint3DImage() = 0;
    // Why the 3D image has nothing to show; empty when it has or nothing is
    // known. The page says it in the image's box.
    virtual QString GetPrint3DReason() const = 0;
    // The image of an OrthoMPR plane (an OrthoMprPlane).
    virtual std::unique_ptr<MCBitmap> GetPrintPlaneImage(int32_t nPlane) const = 0;
    // Why the OrthoMPR planes have nothing to show; empty when they have. The
    // page says it in their boxes instead of their images.
    virtual QString GetPrintPlaneReason() const = 0;
    // A DistanceUnit.
    virtual int32_t GetDistanceUnit() const = 0;
    // The classes of drawn objects the view shows.
    virtual MCShownLayers GetShownLayers() const = 0;

protected:
    ~MCPrintSource() = default;
};

// A document's view that provides the print images.
class MCPrintSourceView {
public:
    virtual MCPrintSource& PrintSource() = 0;

protected:
    ~MCPrintSourceView() = default;
};

// The print images of the document's view; null when it provides none.
MCPrintSource* PrintSourceOf(CHalvoraDoc* pDoc);
