#pragma once

// What long loops (series loading, building the volume for 3D) tell a progress
// window: they open it, give it the number of steps, and before each step set
// its text and position; while they wait for their workers without a new step
// they say so every few milliseconds. The loops run no events themselves. The
// widget implementation is MCWaitProgress (view/), which keeps the window
// painted by letting pending events run when a step's position is set or the
// loop waits; a loop's owner refuses commands meanwhile (CHalvoraDoc::IsBusy).
// Tests record the calls.

#include <QString>

class MCProgress {
public:
    virtual ~MCProgress() = default;

    // Shows the window ("Please wait..." until the first text) over the main window.
    virtual void Open() = 0;
    // Removes the window (the widget keeps one that showed late up for a
    // moment, so that it can be read).
    virtual void Close() = 0;
    // Steps 0 .. nSteps.
    virtual void SetRange(int nSteps) = 0;
    // The text of the next step, then its position, which ends the step.
    virtual void SetText(const QString& strText) = 0;
    virtual void SetPosition(int nPosition) = 0;
    // The loop waits for work under way and has no new step: the window keeps
    // up as it does at a step (it shows with the latest step once the loop has
    // run long enough). Nothing by default.
    virtual void Wait() { }
};

// Opens a progress window for the lifetime of the scope; closes it on every
// way out. A null progress does nothing.
class MCProgressScope {
public:
    MCProgressScope(MCProgress* pProgress, int nSteps)
        : m_pProgress(pProgress)
    {
        if (m_pProgress) {
            m_pProgress->Open();
            m_pProgress->SetRange(nSteps);
        }
    }
    ~MCProgressScope() { Close(); }
    MCProgressScope(const MCProgressScope&) = delete;
    MCProgressScope& operator=(const MCProgressScope&) = delete;

    // One step: the text, then the position.
    void Step(const QString& strText, int nPosition)
    {
        if (!m_pProgress)
            return;
        m_pProgress->SetText(strText);
        m_pProgress->SetPosition(nPosition);
    }
    // The number of steps from the next step on: a loop whose later part
    // counts other things (files, then their frames).
    void SetRange(int nSteps)
    {
        if (m_pProgress)
            m_pProgress->SetRange(nSteps);
    }
    // Waiting without a new step.
    void Wait()
    {
        if (m_pProgress)
            m_pProgress->Wait();
    }
    void Close()
    {
        if (m_pProgress)
            m_pProgress->Close();
        m_pProgress = nullptr;
    }

private:
    MCProgress* m_pProgress;
};
