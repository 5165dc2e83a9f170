#pragma once

// What the two OrthoMPR images show, named by anatomy for an axial series in
// the standard orientation (anterior at the top of the axial image, as its
// orientation letters show). The plane kOrthoSagittal is cut along the axial
// image's left-right line (cut line kCutSagittalPlane), so its image is a
// coronal section; kOrthoCoronal is cut along the anterior-posterior line and
// shows a sagittal section. The planes, frames and cut lines keep their
// names; every caption, printed label and file name uses these.

#include "study/MCSeriesVolume.h"

// "Coronal" for kOrthoSagittal, "Sagittal" for kOrthoCoronal, empty otherwise.
inline const char* OrthoPlaneName(int32_t nPlane)
{
    switch (nPlane) {
    case kOrthoSagittal:
        return "Coronal";
    case kOrthoCoronal:
        return "Sagittal";
    default:
        return "";
    }
}
