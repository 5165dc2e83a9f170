#pragma once

// What the document needs of the main frame: binding its frame controls and
// information bar to the document after a load or a close, following the
// current frame, and showing that the user is kept waiting. The main frame
// implements it; tests use a fake.

class CHalvoraDoc;

class MCDocMainFrame {
public:
    virtual ~MCDocMainFrame() = default;

    // Binds the information bar and refills the Frame combo ("1" to "N"); null
    // unbinds them.
    virtual void BindDocument(CHalvoraDoc* pDoc) = 0;
    // Moves the information bar's slider and the Frame combo to the document's
    // current display position.
    virtual void SyncCurrentFrame() = 0;
    // The document starts (true) or ends (false) work the user waits for:
    // window/level applied to every frame, the volume built while the user
    // waits.
    virtual void ShowBusy(bool bBusy) { (void)bBusy; }
};

// Tells a main frame (none: nothing) of work the user waits for, for the
// lifetime of the scope.
class MCDocBusyScope {
public:
    explicit MCDocBusyScope(MCDocMainFrame* pMainFrame)
        : m_pMainFrame(pMainFrame)
    {
        if (m_pMainFrame)
            m_pMainFrame->ShowBusy(true);
    }
    ~MCDocBusyScope()
    {
        if (m_pMainFrame)
            m_pMainFrame->ShowBusy(false);
    }
    MCDocBusyScope(const MCDocBusyScope&) = delete;
    MCDocBusyScope& operator=(const MCDocBusyScope&) = delete;

private:
    MCDocMainFrame* m_pMainFrame;
};
