#pragma once

// The wait cursor for the lifetime of a scope, restored on every way out.

#include <QCursor>
#include <QGuiApplication>

class MCWaitCursorScope {
public:
    MCWaitCursorScope() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~MCWaitCursorScope() { Restore(); }
    MCWaitCursorScope(const MCWaitCursorScope&) = delete;
    MCWaitCursorScope& operator=(const MCWaitCursorScope&) = delete;

    // Ends the wait cursor before the scope does.
    void Restore()
    {
        if (m_bSet)
            QGuiApplication::restoreOverrideCursor();
        m_bSet = false;
    }

private:
    bool m_bSet = true;
};
