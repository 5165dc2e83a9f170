#pragma once

// What the document needs of the main frame: binding its frame controls and
// information bar to the document after a load or a close, and following the
// current frame. The main frame implements it; tests use a fake.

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
};
