#pragma once

// Named points along the opening of a series (the dialog closed, the files
// read, the frames built, ...) that a benchmark can time to show where the
// time between the user's click and the frames in the document goes. Nothing
// is recorded, and a mark costs one atomic load, unless a recorder is
// installed.

// Called on the thread that passes the mark, with a text that lives for the
// whole program.
using MStepRecorder = void (*)(const char* pszStep);

// Installs a recorder (benchmarks and tests; null: none).
void SetStepRecorder(MStepRecorder recorder);
void MarkStep(const char* pszStep);
