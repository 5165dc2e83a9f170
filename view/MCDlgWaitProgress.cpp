#include "view/MCDlgWaitProgress.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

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

MCWaitProgress::MCWaitProgress(QWidget* pParent)
    : m_pParent(pParent)
{
}

MCWaitProgress::~MCWaitProgress() = default;

void MCWaitProgress::Open()
{
    m_pDialog = std::make_unique<MCDlgWaitProgress>(m_pParent.data());
    // Centred over the parent, or over the screen without one.
    QRect area;
    if (m_pParent)
        area = m_pParent->frameGeometry();
    else if (const QScreen* pScreen = QGuiApplication::primaryScreen())
        area = pScreen->availableGeometry();
    if (area.isValid())
        m_pDialog->move(area.center() - m_pDialog->rect().center());
    m_pDialog->show();
}

void MCWaitProgress::Close()
{
    m_pDialog.reset();
}

void MCWaitProgress::SetRange(int nSteps)
{
    if (m_pDialog)
        m_pDialog->m_progress->setRange(0, std::max(0, nSteps));
}

void MCWaitProgress::SetText(const QString& strText)
{
    if (!m_pDialog)
        return;
    m_pDialog->m_strText = strText;
    m_pDialog->UpdateData();
}

void MCWaitProgress::SetPosition(int nPosition)
{
    if (m_pDialog)
        m_pDialog->m_progress->setValue(nPosition);
}

void MCWaitProgress::PumpEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
