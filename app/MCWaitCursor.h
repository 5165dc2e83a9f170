#pragma once

// The wait cursor for the lifetime of a scope (nothing without a GUI
// application). Restored on every way out, also early returns.

#include <QCursor>
#include <QGuiApplication>

class MCWaitCursor {
public:
    MCWaitCursor()
        : m_bSet(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_bSet)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~MCWaitCursor() { Restore(); }
    MCWaitCursor(const MCWaitCursor&) = delete;
    MCWaitCursor& operator=(const MCWaitCursor&) = delete;

    // Ends the wait cursor before the scope does.
    void Restore()
    {
        if (m_bSet)
            QGuiApplication::restoreOverrideCursor();
        m_bSet = false;
    }

private:
    bool m_bSet;
};
