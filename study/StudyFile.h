#pragma once

// A record file (study/RecordFile.h) as the document saves and loads it: what
// the view's Save and Load commands need of a file kind besides the choosers
// and messages they share. Each kind defines one beside its codec.

#include "study/RecordFile.h"

#include <QByteArray>
#include <QString>

class CHalvoraDoc;

// What a load did, for the view to show.
struct MCStudyFileLoad {
    RecordFileStatus status = RecordFileStatus::kOk;
    // The file was read past its header: what it holds may have been added,
    // and the images follow.
    bool bChanged = false;
    // A message for a load that succeeded but did not take everything; null
    // for none.
    const char* pszNotice = nullptr;
};

struct MCStudyFile {
    const MCRecordFileKind& kind;
    // Whether the document holds something to save, and whether a file can be
    // loaded into it (the commands' update rules).
    bool (*canSave)(CHalvoraDoc& doc);
    bool (*canLoad)(CHalvoraDoc& doc);
    // The file's bytes for what the document holds.
    QByteArray (*encode)(CHalvoraDoc& doc);
    // Reads the file at path into the document.
    MCStudyFileLoad (*load)(CHalvoraDoc& doc, const QString& path);
};
