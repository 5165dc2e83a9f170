#!/usr/bin/python3
"""Independent projection of volume coordinates to picture pixels with the
3D window's matrices (left-handed, row vectors): World = T(-0.5) S(scales)
Rx Ry Rz, View = look-at from (0, 0, camZ) to the origin with up (0, 1, 0),
Projection = perspective fov pi/4, aspect w/h, near 0.1, far 100.

usage: project_volume.py W H SX SY SZ RX RY RZ CAMZ points X Y Z [X Y Z ...]
         prints "px py" per point (pixels, x right, y down)
       project_volume.py W H SX SY SZ RX RY RZ CAMZ mask
         prints H rows of W characters for the unit cube's outline:
         '2' more than a pixel inside, '0' more than a pixel outside, '1' between
"""
import sys

import numpy as np


def rot_x(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[1, 0, 0, 0], [0, c, s, 0], [0, -s, c, 0], [0, 0, 0, 1]])


def rot_y(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[c, 0, -s, 0], [0, 1, 0, 0], [s, 0, c, 0], [0, 0, 0, 1]])


def rot_z(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[c, s, 0, 0], [-s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])


def matrices(w, h, sx, sy, sz, rx, ry, rz, camz):
    t = np.eye(4)
    t[3, :3] = -0.5
    world = t @ np.diag([sx, sy, sz, 1.0]) @ rot_x(rx) @ rot_y(ry) @ rot_z(rz)
    eye, at, up = np.array([0, 0, camz]), np.zeros(3), np.array([0, 1.0, 0])
    zaxis = (at - eye) / np.linalg.norm(at - eye)
    xaxis = np.cross(up, zaxis)
    xaxis /= np.linalg.norm(xaxis)
    yaxis = np.cross(zaxis, xaxis)
    view = np.eye(4)
    view[:3, 0], view[:3, 1], view[:3, 2] = xaxis, yaxis, zaxis
    view[3, :3] = [-xaxis @ eye, -yaxis @ eye, -zaxis @ eye]
    ys = 1 / np.tan(np.pi / 8)
    zn, zf = 0.1, 100.0
    proj = np.zeros((4, 4))
    proj[0, 0], proj[1, 1] = ys / (w / h), ys
    proj[2, 2], proj[2, 3], proj[3, 2] = zf / (zf - zn), 1.0, -zn * zf / (zf - zn)
    return world @ view @ proj


def project(m, w, h, pts):
    p = np.hstack([pts, np.ones((len(pts), 1))]) @ m
    ndc = p[:, :2] / p[:, 3:4]
    return np.column_stack([(ndc[:, 0] + 1) / 2 * w, (1 - ndc[:, 1]) / 2 * h])


def hull(points):
    pts = sorted(map(tuple, points))
    def half(seq):
        out = []
        for p in seq:
            while len(out) >= 2 and np.cross(np.subtract(out[-1], out[-2]), np.subtract(p, out[-2])) <= 0:
                out.pop()
            out.append(p)
        return out
    lower, upper = half(pts), half(reversed(pts))
    return np.array(lower[:-1] + upper[:-1])


def main():
    w, h = int(sys.argv[1]), int(sys.argv[2])
    args = [float(v) for v in sys.argv[3:10]]
    m = matrices(w, h, *args)
    if sys.argv[10] == "points":
        pts = np.array([float(v) for v in sys.argv[11:]]).reshape(-1, 3)
        for x, y in project(m, w, h, pts):
            print("%.3f %.3f" % (x, y))
        return
    corners = np.array([[x, y, z] for x in (0, 1) for y in (0, 1) for z in (0, 1)], dtype=float)
    poly = hull(project(m, w, h, corners))
    ys, xs = np.mgrid[0:h, 0:w] + 0.5
    inside = np.full((h, w), np.inf)
    # Counter-clockwise hull in x-right, y-down pixels: signed distance to each edge.
    for a, b in zip(poly, np.roll(poly, -1, axis=0)):
        e = b - a
        d = (e[0] * (ys - a[1]) - e[1] * (xs - a[0])) / np.hypot(*e)
        inside = np.minimum(inside, d)
    sign = 1 if inside[h // 2, w // 2] > 0 else -1
    inside *= sign
    for row in inside:
        print("".join("2" if d > 1.0 else "0" if d < -1.0 else "1" for d in row))


if __name__ == "__main__":
    main()
