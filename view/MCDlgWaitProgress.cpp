#include "view/MCDlgWaitProgress.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The shortest time between two runs of the events while a loop steps.
constexpr qint64 kPumpIntervalMs = 16;

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Swallows the user's input while it is installed on the application.
class MInputDropper final : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override { return IsUserInput(event->type()); }
};

// Runs every pending event, the user's input dropped: what the user does
// while a loop runs is neither done in its middle nor queued for after it.
void PumpDroppingInput()
{
    MInputDropper dropper;
    QCoreApplication::instance()->installEventFilter(&dropper);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::instance()->removeEventFilter(&dropper);
}

// The window's backing store made at its size now. Made at the first paint
// instead, in the middle of a loop, its buffer is a new mapping of the
// process, and a new mapping waits for every page fault under way in the
// other threads and holds up every later one meanwhile: those of a series
// loader's workers filling fresh frame memory.
void MakeBackingStore(QWidget* pWindow)
{
    if (QBackingStore* pStore = pWindow->backingStore(); pStore && pStore->size() != pWindow->size())
        pStore->resize(pWindow->size());
}

} // namespace

MCDlgWaitProgress::MCDlgWaitProgress(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_strText(QString::fromLatin1(kDefaultText))
{
    setModal(false);
    auto* pOuter = new QVBoxLayout(this);
    pOuter->setContentsMargins(10, 10, 10, 10);
    auto* pFrame = new QFrame(this);
    pFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    pOuter->addWidget(pFrame);
    auto* pInner = new QVBoxLayout(pFrame);
    pInner->setContentsMargins(9, 9, 9, 9);
    m_pText = new QLabel(m_strText, pFrame);
    m_progress = new QProgressBar(pFrame);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    pInner->addWidget(m_pText);
    pInner->addWidget(m_progress);
    setFixedSize(254, 106);
}

MCDlgWaitProgress::~MCDlgWaitProgress() = default;

void MCDlgWaitProgress::UpdateData()
{
    m_pText->setText(m_strText);
}

MCWaitProgress::MCWaitProgress(QWidget* pParent, int nShowDelayMs, int nMinShownMs)
    : m_pParent(pParent)
    , m_nShowDelayMs(std::max(0, nShowDelayMs))
    , m_nMinShownMs(std::max(0, nMinShownMs))
{
}

MCWaitProgress::~MCWaitProgress()
{
    delete m_pDialog.data();
}

void MCWaitProgress::Prepare()
{
    if (m_pDialog)
        return;
    m_pDialog = new MCDlgWaitProgress(m_pParent.data());
    m_pDialog->winId();
    MakeBackingStore(m_pDialog);
}

void MCWaitProgress::Open()
{
    if (m_pDialog) {
        // As a new one.
        m_pDialog->m_strText = QString::fromLatin1(MCDlgWaitProgress::kDefaultText);
        m_pDialog->UpdateData();
        m_pDialog->m_progress->setRange(0, 100);
        m_pDialog->m_progress->setValue(0);
    } else {
        Prepare();
    }
    m_bOpen = true;
    m_bShown = false;
    m_sincePump.invalidate();
    m_bTextPending = false;
    m_nPendingPosition.reset();
    m_nRange = 0;
    m_nPosition = -1;
    m_sinceOpen.start();
    m_sinceStep.start();
    if (m_nShowDelayMs == 0)
        ShowWindow();
}

bool MCWaitProgress::HasLongToGo() const
{
    const qint64 nStepMs = m_sinceStep.elapsed();
    if (m_nRange <= 0 || m_nPosition <= 0)
        return true; // no pace to go by yet
    const double dLeft = double(std::max(0, m_nRange - m_nPosition)) / double(m_nPosition);
    const double dPaceMs = double(m_sinceOpen.elapsed()) * dLeft;
    return std::max(dPaceMs, double(nStepMs)) >= double(m_nMinShownMs);
}

void MCWaitProgress::ShowWindow()
{
    m_bShown = true;
    // Centred over the parent, or over the screen without one.
    QRect area;
    if (m_pParent)
        area = m_pParent->frameGeometry();
    else if (const QScreen* pScreen = QGuiApplication::primaryScreen())
        area = pScreen->availableGeometry();
    if (area.isValid())
        m_pDialog->move(area.center() - m_pDialog->rect().center());
    // Before the loop starts its work, not at the first paint.
    MakeBackingStore(m_pDialog);
    m_pDialog->show();
    m_sinceShown.start();
    m_sincePump.invalidate();
}

void MCWaitProgress::Close()
{
    // The last step is shown, and input given since it goes too. A window
    // that came late stays its shortest time, kept painted.
    if (GetDialog()) {
        if (m_bShown)
            ShowPending();
        PumpDroppingInput();
        while (m_bShown && m_pDialog && !m_sinceShown.hasExpired(m_nMinShownMs)) {
            QThread::msleep(
                ulong(std::clamp<qint64>(m_nMinShownMs - m_sinceShown.elapsed(), 1, kPumpIntervalMs)));
            PumpDroppingInput();
        }
    }
    if (m_pDialog && m_bShown)
        m_pDialog->hide();
    m_bOpen = false;
    m_bShown = false;
}

void MCWaitProgress::SetRange(int nSteps)
{
    if (!GetDialog())
        return;
    m_nRange = std::max(0, nSteps);
    m_pDialog->m_progress->setRange(0, m_nRange);
}

void MCWaitProgress::SetText(const QString& strText)
{
    if (!GetDialog())
        return;
    m_pDialog->m_strText = strText;
    m_bTextPending = true;
}

void MCWaitProgress::SetPosition(int nPosition)
{
    if (GetDialog()) {
        m_nPendingPosition = nPosition;
        if (nPosition != m_nPosition) {
            m_nPosition = nPosition;
            m_sinceStep.start();
        }
    }
    PumpEvents();
}

void MCWaitProgress::Wait()
{
    PumpEvents();
}

void MCWaitProgress::ShowPending()
{
    if (!GetDialog() || !m_bShown)
        return;
    // The bar repaints at once when its value changes enough to show: set
    // once a pump, not once a step.
    if (std::exchange(m_bTextPending, false))
        m_pDialog->UpdateData();
    if (m_nPendingPosition)
        m_pDialog->m_progress->setValue(*std::exchange(m_nPendingPosition, std::nullopt));
}

void MCWaitProgress::PumpEvents()
{
    if (GetDialog() && !m_bShown && m_sinceOpen.elapsed() >= m_nShowDelayMs && HasLongToGo()) {
        ShowWindow();
        m_bTextPending = true; // the latest step goes into it at once
    }
    if (m_sincePump.isValid() && !m_sincePump.hasExpired(kPumpIntervalMs))
        return;
    ShowPending();
    PumpDroppingInput();
    m_sincePump.start();
}
