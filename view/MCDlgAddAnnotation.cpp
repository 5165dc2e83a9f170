// The annotation dialog: text, font, colour and the apply-to-all choice of a
// text annotation.

#include "view/MCDlgAddAnnotation.h"

#include "imaging/MCImage.h"
#include "platform/MCAppState.h"
#include "study/CHalvoraDoc.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MCDlgAddAnnotation::MCDlgAddAnnotation(QWidget* parent, CHalvoraDoc* pDoc)
    : QDialog(parent)
    , m_annotation(kAnnotationText)
    , m_strTitle(QStringLiteral("Add Annotation"))
    , m_pDoc(pDoc)
{
    const MCAppState& state = AppState();
    m_annotation.SetFont(GetAnnotationFontFace(), 0.0);
    m_annotation.m_nFontSize = state.m_nAnnotationFontHeight;
    m_annotation.m_pFont->m_nWeight = state.m_bAnnotationFontBold ? 800 : 400;
    m_annotation.m_pFont->m_bItalic = state.m_bAnnotationFontItalic ? 1 : 0;
    m_annotation.m_pFont->m_bUnderline = state.m_bAnnotationFontUnderline ? 1 : 0;
    m_annotation.m_color = AnnotationColorFromColorRef(state.m_crAnnotationColor);
    if (pDoc) {
        if (const MCImage* image = pDoc->GetCurrentImage()) {
            m_annotation.m_rcImage = {0, 0, image->GetWidth(), image->GetHeight()};
            if (m_annotation.m_nFontSize == 0)
                m_annotation.UpdateAutoFontSize();
        }
    }

    m_pEdit = new QLineEdit(this);
    m_pEdit->setMaxLength(kMaxTextChars);
    auto* fromHeader = new QPushButton(QStringLiteral("From Header..."), this);
    fromHeader->setEnabled(false); // the tag picker is not offered here
    auto* font = new QPushButton(QStringLiteral("Font..."), this);
    auto* color = new QPushButton(QStringLiteral("Color..."), this);
    m_pApplyToAll = new QCheckBox(QStringLiteral("Apply to all frames"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(font, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnFont);
    connect(color, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnColor);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(fromHeader);
    row->addWidget(font);
    row->addWidget(color);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pEdit);
    layout->addLayout(row);
    layout->addWidget(m_pApplyToAll);
    layout->addWidget(buttons);
}

bool MCDlgAddAnnotation::OnInitDialog()
{
    m_bInitialised = true;
    if (!m_pDoc)
        return false;
    setWindowTitle(m_strTitle);
    m_pEdit->setText(m_annotation.m_strText);
    if (!m_annotation.m_strText.isEmpty())
        m_pEdit->selectAll();
    m_pApplyToAll->setEnabled(m_pDoc->GetFrameCount() > 1);
    m_pApplyToAll->setChecked(m_pDoc->m_bApplyAnnotationsToAll != 0);
    m_nApplyToAll = m_pDoc->m_bApplyAnnotationsToAll != 0 ? 1 : 0;
    m_pEdit->setFocus();
    return true;
}

int MCDlgAddAnnotation::exec()
{
    if (!m_bInitialised && !OnInitDialog())
        return -1;
    if (!m_pDoc)
        return -1;
    return QDialog::exec();
}

void MCDlgAddAnnotation::accept()
{
    m_strText = m_pEdit->text().left(kMaxTextChars);
    m_nApplyToAll = m_pApplyToAll->isChecked() ? 1 : 0;
    m_annotation.SetText(m_strText);
    QDialog::accept();
}

void MCDlgAddAnnotation::OnFont()
{
    bool ok = false;
    const QFont initial = m_annotation.GetQFont();
    const QFont chosen = QFontDialog::getFont(&ok, initial, this);
    if (ok && m_annotation.m_pFont) {
        if (chosen.pixelSize() > 0)
            m_annotation.m_nFontSize = chosen.pixelSize();
        else if (chosen.pointSize() > 0)
            m_annotation.m_nFontSize = chosen.pointSize();
        m_annotation.m_pFont->m_nWeight = chosen.weight();
        m_annotation.m_pFont->m_bItalic = chosen.italic() ? 1 : 0;
        m_annotation.m_pFont->m_bUnderline = chosen.underline() ? 1 : 0;
        m_annotation.m_pFont->m_strFaceName = chosen.family();
    }
    m_pEdit->setFocus();
}

void MCDlgAddAnnotation::OnColor()
{
    const MColorRef current = ColorRefFromAnnotationColor(m_annotation.m_color);
    const QColor chosen = QColorDialog::getColor(
        QColor(ColorRefRed(current), ColorRefGreen(current), ColorRefBlue(current)), this);
    if (chosen.isValid())
        m_annotation.m_color = AnnotationColorFromColorRef(
            MakeColorRef(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue())));
    m_pEdit->setFocus();
}
