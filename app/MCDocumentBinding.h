#pragma once

// Joins the document, the study view and the main frame. The document calls
// the view directly (MCDocView) and the frame through MCDocMainFrame; the
// frame reaches the document and the view through MCShellDocument and
// MCShellView. The binding implements the three interfaces the modules below
// cannot name each other by, forwards the view's zoom changes to the Zoom
// combo, its edits to the commands' idle update, its tool changes to the
// command states and the document's title to the caption, and gives the
// document's frame and the view's zoom commands their handlers. Destroying it
// unlinks everything, so the three may then go in any order.

#include "app/MCShellDocument.h"
#include "app/MCShellView.h"
#include "app/MCWaitCursor.h"
#include "study/MCDocMainFrame.h"

#include <QMetaObject>

#include <optional>

class CHalvoraDoc;
class CHalvoraView;
class CMainFrame;

class MCDocumentBinding final : public MCShellDocument, public MCShellView, public MCDocMainFrame {
public:
    // The view becomes the frame's view (the frame takes the widget) and the
    // document's view; the document becomes the frame's active document.
    MCDocumentBinding(CMainFrame& frame, CHalvoraDoc& document, CHalvoraView& view);
    ~MCDocumentBinding() override;
    MCDocumentBinding(const MCDocumentBinding&) = delete;
    MCDocumentBinding& operator=(const MCDocumentBinding&) = delete;

    // MCShellDocument
    int GetFrameCount() const override;
    int GetCurrentFrame() override;
    void SetCurrentFrame(int position) override;
    void SetCurrentFrameNoRefresh(int position) override;
    void SyncViewPage() override;
    const CTagArray* GetMergedHeader() const override;

    // MCShellView
    QWidget* GetWidget() override;
    ViewMode GetViewMode() const override;
    void SetViewMode(ViewMode mode) override;
    void SetZoomAllCells(double zoom) override;

    // MCDocMainFrame
    void BindDocument(CHalvoraDoc* pDoc) override;
    void SyncCurrentFrame() override;
    // The wait cursor while the document works (nested calls counted).
    void ShowBusy(bool bBusy) override;

private:
    void RegisterFrameCommands();
    // The caption names the document only while it shows a series.
    void UpdateCaption();
    // View > DICOM Header...: the tags of the file that holds the current frame.
    void OnViewDicomHeader();
    // View > 3D Window: the 3D dialog over the document's volume.
    void OnView3DWindow();

    CMainFrame& m_frame;
    CHalvoraDoc& m_document;
    CHalvoraView& m_view;
    QMetaObject::Connection m_zoomConnection;
    QMetaObject::Connection m_editConnection;
    QMetaObject::Connection m_toolConnection;
    QMetaObject::Connection m_titleConnection;
    int m_nBusy = 0;
    std::optional<MCWaitCursor> m_waitCursor;
};
