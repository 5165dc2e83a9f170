#pragma once

// What a build of reformatted images (a paraxial or panoramic image, the
// OrthoMPR planes) came to: the messages that tell the user about images that
// could not be made, one for each, in the order they are to be shown. The
// builds fill it and show nothing; the view shows the messages once the images
// it shows are complete (view/BuildMessages.h).

#include "study/MCSeriesLoadResult.h"

#include <QString>

#include <vector>

// The message for an image that could not be made for lack of memory.
inline constexpr char kMsgNotEnoughMemory[] = "There is not enough memory!    ";

class MCBuildStatus {
public:
    // True when every image asked for was made (or there was nothing to make).
    bool IsComplete() const { return m_messages.empty(); }

    // An image that could not be made for lack of memory.
    void AddNotEnoughMemory()
    {
        m_messages.push_back({QString::fromLatin1(kMsgNotEnoughMemory), MPromptIcon::Error});
    }
    // The messages of a later build, after these.
    void Append(const MCBuildStatus& later)
    {
        m_messages.insert(m_messages.end(), later.m_messages.begin(), later.m_messages.end());
    }
    const std::vector<MCLoadMessage>& GetMessages() const { return m_messages; }

private:
    std::vector<MCLoadMessage> m_messages;
};
