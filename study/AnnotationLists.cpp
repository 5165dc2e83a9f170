/*
 * Walks and looks up every annotation list of a series using one id scheme. ForEachAnnotationList
 * builds the ids in order: frames, then each panoramic line followed by its paraxial lines.
 * FindAnnotationList turns such an id back into a list, so an id recorded during a walk finds the
 * same list later. The non-const lookup forwards to the const one.
 */
#include "study/AnnotationLists.h"

#include "imaging/MCFrame.h"
#include "study/MCSeriesVolume.h"

#include <utility>

void ForEachAnnotationList(MCSeriesVolume& series, const AnnotationListVisit& visit)
{
    // The id starts as a frame id with every index at -1, so the frame loop only has to set
    // nFrame.
    MCAnnotationListId id;
    for (uint32_t i = 0; i < series.GetFrameCount(); ++i) {
        if (auto* frame = series.GetFrameByIndex(i)) {
            id.nFrame = i;
            visit(id, frame->Annotations());
        }
    }
    const auto lines = series.GetPanoramicLines().Items();
    for (size_t l = 0; l < lines.size(); ++l) {
        if (!lines[l])
            continue;
        // Each line resets owner and nParaxial, so the panoramic id never carries the previous
        // line's paraxial index.
        id = {AnnotationListOwner::kPanoramic, -1, int64_t(l), -1};
        visit(id, lines[l]->Annotations());
        // Within one line only nParaxial changes from here on; owner and nLine stay as set.
        id.owner = AnnotationListOwner::kParaxial;
        const auto paraxials = lines[l]->Paraxials().Items();
        for (size_t p = 0; p < paraxials.size(); ++p) {
            if (paraxials[p]) {
                id.nParaxial = int64_t(p);
                visit(id, paraxials[p]->Annotations());
            }
        }
    }
}

const MCAnnotationList* FindAnnotationList(const MCSeriesVolume& series, const MCAnnotationListId& id)
{
    if (id.owner == AnnotationListOwner::kFrame) {
        // A negative nFrame is refused before the size_t cast, which would turn -1 into a huge
        // index.
        const MCFrame* frame = id.nFrame < 0 ? nullptr : series.GetFrameByIndex(size_t(id.nFrame));
        return frame ? &frame->Annotations() : nullptr;
    }
    // Panoramic and paraxial ids both need the line first; a null line ends the lookup for either.
    const MCPanoramicLine* line = series.GetPanoramicLines().At(id.nLine);
    if (!line)
        return nullptr;
    if (id.owner == AnnotationListOwner::kPanoramic)
        return &line->Annotations();
    const MCLineSegment* paraxial
        = id.owner == AnnotationListOwner::kParaxial ? line->Paraxials().At(id.nParaxial) : nullptr;
    return paraxial ? &paraxial->Annotations() : nullptr;
}

MCAnnotationList* FindAnnotationList(MCSeriesVolume& series, const MCAnnotationListId& id)
{
    // The const overload holds the one lookup; the list it returns lies inside the non-const
    // series passed here, so the cast only gives back the access the caller already has.
    return const_cast<MCAnnotationList*>(FindAnnotationList(std::as_const(series), id));
}
