#pragma once

// New annotation records as their holders make them, with the defaults of the
// user options installed at the time.

#include "imaging/MCAnnotation.h"
#include "platform/MCUserOptions.h"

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
