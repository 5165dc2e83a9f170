/*
 * Ties one CHalvoraDoc, one CHalvoraView and the CMainFrame together for as long as the binding
 * exists. The constructor links each to the others and to this object's three interfaces, connects
 * four view and document signals to the frame, and installs command handlers. The destructor
 * undoes all of this in reverse, so none of the three keeps a pointer to the binding or to each
 * other. The interface methods mostly forward, converting frame positions between the document's
 * unsigned counts and the shell's ints.
 */
#include "app/MCDocumentBinding.h"

#include "app/CMainFrame.h"
#include "app/MCWidgetPrompt.h"
#include "app/StudyViewCommands.h"
#include "inspect/MCDlgListTags.h"
#include "output/SaveAsImage.h"
#include "render3d/MCDialog3D.h"
#include "study/CHalvoraDoc.h"
#include "view/BuildMessages.h"
#include "view/CHalvoraView.h"
#include "view/CommandIds.h"
#include "view/ViewZoomCommands.h"

#include <algorithm>

namespace {

// A negative position becomes frame 0 instead of wrapping to a huge unsigned value, so -1 gives 0.
uint32_t Position(int position)
{
    return static_cast<uint32_t>(std::max(position, 0));
}

} // namespace

MCDocumentBinding::MCDocumentBinding(CMainFrame& frame, CHalvoraDoc& document, CHalvoraView& view)
    : m_frame(frame)
    , m_document(document)
    , m_view(view)
{
    // The links come first because the caption and the command registration below already reach
    // the document and the view through them.
    m_view.SetDocument(&m_document);
    m_document.SetView(&m_view);
    m_document.SetMainFrame(this);
    m_frame.SetView(this);
    m_frame.SetActiveDocument(this);
    m_zoomConnection
        = QObject::connect(&m_view, &CHalvoraView::ZoomChanged, &m_frame, &CMainFrame::SetZoomComboValue);
    // What the user does in the view is seen by the commands' update rules
    // once the event loop is idle again.
    m_editConnection = QObject::connect(
        &m_view, &CHalvoraView::CommandStatesMayHaveChanged, &m_frame, &CMainFrame::RequestCommandUIUpdate);
    // The tool items and the toolbar follow the view's tool, also when the
    // view changes it itself (no panoramic line left for the paraxial tool).
    m_toolConnection
        = QObject::connect(&m_view, &CHalvoraView::MouseToolChanged, &m_frame, &CMainFrame::UpdateCommandUI);
    // The document's title is the caption's second half while it shows a series.
    m_titleConnection
        = QObject::connect(&m_document, &CHalvoraDoc::titleChanged, &m_frame, [this] { UpdateCaption(); });
    // Sets the caption for the document's current state; later changes arrive through titleChanged
    // and BindDocument.
    UpdateCaption();
    RegisterFrameCommands();
    RegisterStudyViewCommands(m_frame.Commands(), m_document, m_view, &m_frame);
    // One update after registration, so menus and toolbar start with the enable states of the new
    // handlers.
    m_frame.UpdateCommandUI();
}

MCDocumentBinding::~MCDocumentBinding()
{
    // Disconnected first, so no signal raised while unlinking reaches the frame or a lambda that
    // captures this.
    QObject::disconnect(m_zoomConnection);
    QObject::disconnect(m_editConnection);
    QObject::disconnect(m_toolConnection);
    QObject::disconnect(m_titleConnection);
    m_frame.UpdateFrameTitleForDocument(QString());
    MCCommandTable& commands = m_frame.Commands();
    // These handlers capture this, so they are replaced by empty ones before the binding goes
    // away.
    for (int id : {kCmdFirstFrame, kCmdPreviousFrame, kCmdNextFrame, kCmdLastFrame, kCmdInvertFrameOrder,
             kCmdSaveAsImage, kCmdViewDicomHeader, kCmdView3DWindow})
        commands.SetHandler(id, {});
    UnregisterStudyViewCommands(commands);
    // Unlinking runs in the reverse order of the constructor, ending with the view's document
    // pointer.
    m_frame.BindDocument(nullptr);
    m_frame.SetActiveDocument(nullptr);
    m_frame.SetView(nullptr);
    m_document.SetMainFrame(nullptr);
    m_document.SetView(nullptr);
    m_view.SetDocument(nullptr);
}

void MCDocumentBinding::RegisterFrameCommands()
{
    MCCommandTable& c = m_frame.Commands();
    c.SetHandler(
        kCmdFirstFrame, [this] { m_document.OnFirstFrame(); },
        [this](MCCmdUI& ui) { ui.Enable(m_document.CanFirstFrame()); });
    c.SetHandler(
        kCmdPreviousFrame, [this] { m_document.OnPreviousFrame(); },
        [this](MCCmdUI& ui) { ui.Enable(m_document.CanFirstFrame()); });
    c.SetHandler(
        kCmdNextFrame, [this] { m_document.OnNextFrame(); },
        [this](MCCmdUI& ui) { ui.Enable(m_document.CanNextFrame()); });
    c.SetHandler(
        kCmdLastFrame, [this] { m_document.OnLastFrame(); },
        [this](MCCmdUI& ui) { ui.Enable(m_document.CanNextFrame()); });
    c.SetHandler(
        kCmdInvertFrameOrder,
        [this] {
            // The panoramic and paraxial cells are cut across the frames:
            // shown again in the new order, as the print page and the
            // paraxial sheets build them.
            ShowBuildMessages(m_document.OnInvertFrameOrder());
            // After the build messages, the view redraws its cells in the new frame order.
            m_view.OnFrameOrderInverted();
        },
        [this](MCCmdUI& ui) { ui.Enable(m_document.CanInvertFrameOrder()); });
    c.SetHandler(
        kCmdSaveAsImage, [this] { SaveFrameAsImage(&m_document, m_view.State().Shown()); },
        [this](MCCmdUI& ui) { ui.Enable(m_document.CanSaveAsImage()); });
    c.SetHandler(
        kCmdViewDicomHeader, [this] { OnViewDicomHeader(); },
        [this](MCCmdUI& ui) { ui.Enable(m_document.GetMergedHeader() && m_document.GetCurrentFile()); });
    c.SetHandler(
        kCmdView3DWindow, [this] { OnView3DWindow(); },
        [this](MCCmdUI& ui) { ui.Enable(m_document.GetFrameCount() >= 1); });
}

void MCDocumentBinding::OnView3DWindow()
{
    MCDialog3D dialog(&m_frame, &m_document);
    // The dialog is shown only when its initialisation succeeded.
    if (dialog.OnInitDialog())
        WidgetPrompt().ExecDialog(dialog);
}

void MCDocumentBinding::OnViewDicomHeader()
{
    if (!m_document.GetCurrentFile())
        return;
    MCDlgListTags dialog(&m_frame, &m_document);
    dialog.m_strTitle = m_document.GetPathName();
    dialog.DoModal();
}

int MCDocumentBinding::GetFrameCount() const
{
    // The document counts frames as uint32_t. Values above INT32_MAX are held at INT32_MAX so the
    // shell's int never turns negative.
    return static_cast<int>(std::min<uint32_t>(m_document.GetFrameCount(), INT32_MAX));
}

int MCDocumentBinding::GetCurrentFrame()
{
    return static_cast<int>(std::min<uint32_t>(m_document.GetCurrentFrame(), INT32_MAX));
}

void MCDocumentBinding::SetCurrentFrame(int position)
{
    m_document.SetCurrentFrame(Position(position));
}

void MCDocumentBinding::SetCurrentFrameNoRefresh(int position)
{
    m_document.SetCurrentFrameNoRefresh(Position(position));
}

void MCDocumentBinding::SyncViewPage()
{
    m_document.SyncViewPage();
}

const CTagArray* MCDocumentBinding::GetMergedHeader() const
{
    return m_document.GetMergedHeader();
}

QWidget* MCDocumentBinding::GetWidget()
{
    return &m_view;
}

ViewMode MCDocumentBinding::GetViewMode() const
{
    return m_view.GetViewMode();
}

void MCDocumentBinding::SetViewMode(ViewMode mode)
{
    m_view.SetViewMode(mode);
}

void MCDocumentBinding::SetZoomAllCells(double zoom)
{
    m_view.Zoom().SetZoomAllCells(zoom);
}

void MCDocumentBinding::BindDocument(CHalvoraDoc* pDoc)
{
    // The frame gets this binding only when the document passed in is this binding's own; any
    // other pointer, null included, unbinds it.
    m_frame.BindDocument(pDoc == &m_document ? static_cast<MCShellDocument*>(this) : nullptr);
    // After a load and after a close, also when a load failed.
    UpdateCaption();
}

void MCDocumentBinding::UpdateCaption()
{
    // An empty title while the document has no frames.
    m_frame.UpdateFrameTitleForDocument(m_document.GetFrameCount() > 0 ? m_document.GetTitle() : QString());
}

void MCDocumentBinding::SyncCurrentFrame()
{
    m_frame.SyncCurrentFrame();
}

void MCDocumentBinding::ShowBusy(bool bBusy)
{
    if (bBusy) {
        // Counted so nested calls share one wait cursor: after two ShowBusy(true) and one
        // ShowBusy(false) it stays up, and it goes only when the count is back to 0. A
        // ShowBusy(false) with no matching true is ignored, so the count never drops below 0.
        if (m_nBusy++ == 0)
            m_waitCursor.emplace();
    } else if (m_nBusy > 0 && --m_nBusy == 0) {
        m_waitCursor.reset();
    }
}
