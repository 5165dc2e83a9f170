#pragma once

// The surface a builder holds as one triangle list (three vertices per
// triangle): its pieces one after the other, each index looked up in its own
// piece's vertices, as the renderer's upload lays them out.

#include "render3d/MCIsoSurfaceBuilder.h"

#include <cstdint>
#include <vector>

namespace halvora::test {

inline std::vector<MFloat3> TriangleList(const MCIsoSurfaceBuilder& builder)
{
    std::vector<MFloat3> vertices;
    vertices.reserve(builder.GetVertexCount());
    for (const MCIsoPiece& piece : builder.GetPieces())
        for (uint32_t nIndex : piece.indices)
            vertices.push_back(piece.vertices[nIndex]);
    return vertices;
}

} // namespace halvora::test
