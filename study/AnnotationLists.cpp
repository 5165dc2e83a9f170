#include "study/AnnotationLists.h"

#include "imaging/MCFrame.h"
#include "study/MCSeriesVolume.h"

namespace {

// The one walk, for a series and a const series alike.
template <typename Series, typename Visit> void VisitLists(Series& series, const Visit& visit)
{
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
        id = {AnnotationListOwner::kPanoramic, -1, int64_t(l), -1};
        visit(id, lines[l]->Annotations());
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

} // namespace

void ForEachAnnotationList(MCSeriesVolume& series, const AnnotationListVisit& visit)
{
    VisitLists(series, visit);
}

void ForEachAnnotationList(const MCSeriesVolume& series, const ConstAnnotationListVisit& visit)
{
    VisitLists(series, visit);
}

MCAnnotationList* FindAnnotationList(MCSeriesVolume& series, const MCAnnotationListId& id)
{
    if (id.owner == AnnotationListOwner::kFrame) {
        MCFrame* frame = id.nFrame < 0 ? nullptr : series.GetFrameByIndex(size_t(id.nFrame));
        return frame ? &frame->Annotations() : nullptr;
    }
    MCPanoramicLineList& lines = series.GetPanoramicLines();
    if (id.nLine < 0 || id.nLine >= lines.GetCount() || !lines.Items()[size_t(id.nLine)])
        return nullptr;
    MCPanoramicLine& line = *lines.Items()[size_t(id.nLine)];
    if (id.owner == AnnotationListOwner::kPanoramic)
        return &line.Annotations();
    if (id.owner != AnnotationListOwner::kParaxial || id.nParaxial < 0
        || id.nParaxial >= line.Paraxials().GetCount())
        return nullptr;
    MCLineSegment* paraxial = line.Paraxials().Items()[size_t(id.nParaxial)].get();
    return paraxial ? &paraxial->Annotations() : nullptr;
}
