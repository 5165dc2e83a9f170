/*
 * Draws the zoom-window outline one pixel at a time, colouring each pixel by its place along a
 * clockwise path and the current phase.
 */
#include "view/MarchingAnts.h"

#include <QPainter>

QColor MarchingAntsColor(int k, int phase)
{
    // The second modulo keeps m in 0..11 when k - phase is negative: k = 2 and phase = 5 give -3,
    // then 9, which is black.
    const int m = ((k - phase) % kAntsPeriod + kAntsPeriod) % kAntsPeriod;
    return m < kAntsDash ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

std::vector<MPoint> MarchingAntsPath(const MRect& rc)
{
    std::vector<MPoint> path;
    if (rc.IsEmpty())
        return path;
    const int l = rc.left, t = rc.top, r = rc.right - 1, b = rc.bottom - 1;
    path.reserve(size_t(2 * (rc.Width() + rc.Height())));
    for (int x = l; x <= r; ++x)
        path.push_back({x, t});
    for (int y = t + 1; y <= b; ++y)
        path.push_back({r, y});
    // These checks stop a rectangle one pixel high or wide from walking its single row or column a
    // second time.
    if (b > t)
        for (int x = r - 1; x >= l; --x)
            path.push_back({x, b});
    if (r > l)
        for (int y = b - 1; y > t; --y)
            path.push_back({l, y});
    return path;
}

void DrawMarchingAnts(QPainter& painter, const MRect& rc, int phase)
{
    const std::vector<MPoint> path = MarchingAntsPath(rc);
    for (size_t k = 0; k < path.size(); ++k)
        painter.fillRect(path[k].x, path[k].y, 1, 1, MarchingAntsColor(int(k), phase));
}
