#pragma once

// What the main frame and the information bar need of the document: its frame
// count, the current display position and the merged header of the loaded
// series. The document implements it (through a small adapter); tests use fakes.

class CTagArray;

class MCShellDocument {
public:
    virtual ~MCShellDocument() = default;

    // Number of frames of the loaded series (0 without a series).
    virtual int GetFrameCount() const = 0;
    // The current display position (0-based).
    virtual int GetCurrentFrame() = 0;
    // Makes a display position current, refreshing the view and, through
    // CMainFrame::SyncCurrentFrame, the frame controls.
    virtual void SetCurrentFrame(int position) = 0;
    // The same without the refresh (the information bar's slider refreshes
    // through SyncViewPage afterwards).
    virtual void SetCurrentFrameNoRefresh(int position) = 0;
    // Moves the view's page to the current frame, refreshes the main frame's
    // frame controls and repaints.
    virtual void SyncViewPage() = 0;
    // The merged header of the loaded series; null while no series is loaded.
    virtual const CTagArray* GetMergedHeader() const = 0;
};
