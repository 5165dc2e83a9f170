#pragma once

// The Save and Load commands of the study's record files, the same for every
// kind (study/StudyFile.h): the file choosers with the kind's filter, the name
// proposed from the document's title, the default extension, and the
// messages for what went wrong.

class CHalvoraDoc;
struct MCStudyFile;

// Nothing when the kind has nothing to save. Else the user chooses a path
// ("Save As", the proposed name); a name without a suffix gets the kind's
// extension; the file is replaced through the safe save, and an error is
// shown when it could not be.
void SaveStudyFile(CHalvoraDoc& doc, const MCStudyFile& file);

// The user chooses a file ("Open") that is loaded into the document (the
// commands' update rule, MCStudyFile::canLoad, comes first); a failure's message, or the load's
// notice, is shown. True when the document may have changed and the images
// must follow it.
bool LoadStudyFile(CHalvoraDoc& doc, const MCStudyFile& file);
