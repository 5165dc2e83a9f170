#pragma once

// Draws the text of a text annotation into a rectangle (the paraxial sheet and
// the printed page use it): the record's font at its character height, its
// colour, left and top aligned, line breaks honoured, no word wrap, clipped to
// the rectangle. The painter's background mode and clipping are the caller's;
// its font and pen are left as they were.

#include <cstdint>

class MCAnnotation;
class QPainter;

void DrawAnnotationText(
    QPainter& painter, const MCAnnotation& a, int32_t nLeft, int32_t nTop, int32_t nRight, int32_t nBottom);
