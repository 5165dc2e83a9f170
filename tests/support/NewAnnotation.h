#pragma once

// New annotation records as their holders make them, with the defaults of the
// user options installed at the time.

#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "platform/MCUserOptions.h"

#include <initializer_list>
#include <span>

// A record with the next id of the holder's ids (a document's, for records
// that go into its images).
inline MCAnnotation NewAnnotation(int32_t kind, MCAnnotationIds& ids)
{
    return MCAnnotation(kind, ids.Next(), MCAnnotationDefaults::FromOptions(UserOptions()));
}

// A record of the test itself: its id comes from one count for every such
// record of the test program, far above the ids that the test's documents and
// lists hand out, so no two records share an id unless one is a copy.
inline MCAnnotation NewAnnotation(int32_t kind)
{
    static int32_t nLast = 1000000;
    return MCAnnotation(kind, ++nLast, MCAnnotationDefaults::FromOptions(UserOptions()));
}

// A record of a kind drawn through points added to the list by its points
// written out (MCAnnotationList::AddShape).
inline MCAnnotation* AddShape(MCAnnotationList& list, int32_t kind, std::initializer_list<MPoint> points)
{
    return list.AddShape(kind, std::span<const MPoint>(points.begin(), points.size()));
}
