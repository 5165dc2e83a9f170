#pragma once

// A write into a file itself (WriteIntoFile) for a file the test names by its
// path: the path is walked as a save walks it (WalkToFile, a link at the last
// name kept), then the walked file is written into.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "platform/FileSaving.h"
#include "platform/PathWalk.h"

namespace halvora::test {

inline bool WriteIntoFileAt(const QByteArray& target, QByteArrayView bytes, QString* pReason = nullptr)
{
    MWalkedFile walked;
    MWalkFailure failure;
    if (!WalkToFile(target, MLastLink::kKeep, walked, &failure)) {
        if (pReason)
            *pReason = failure.strReason;
        return false;
    }
    return WriteIntoFile(walked, bytes, pReason);
}

} // namespace halvora::test
