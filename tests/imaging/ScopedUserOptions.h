#pragma once

#include "platform/MCUserOptions.h"

// Installs a defaults-only options object as g_userOptions for one test and
// restores the previous one afterwards.
class ScopedUserOptions {
public:
    ScopedUserOptions()
        : m_options(MCUserOptions::Init::DefaultsOnly)
        , m_pPrevious(g_userOptions)
    {
        g_userOptions = &m_options;
    }
    ~ScopedUserOptions() { g_userOptions = m_pPrevious; }
    ScopedUserOptions(const ScopedUserOptions&) = delete;
    ScopedUserOptions& operator=(const ScopedUserOptions&) = delete;

    MCUserOptions* operator->() { return &m_options; }

private:
    MCUserOptions m_options;
    MCUserOptions* m_pPrevious;
};
