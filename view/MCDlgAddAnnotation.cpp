// The annotation dialog: text, font, colour, the text taken from a DICOM
// element, and the apply-to-all choice of a text annotation.

#include "view/MCDlgAddAnnotation.h"

#include "dicom/CDicomTag.h"
#include "dicom/CTagArray.h"
#include "dicom/TagListing.h"
#include "imaging/MCImage.h"
#include "platform/FontUnits.h"
#include "platform/HelpPage.h"
#include "study/CHalvoraDoc.h"
#include "view/MCColorDialog.h"
#include "view/MCViewState.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A function-local static gives every dialog the same picker and creates it on first use. While it
// is empty, OnFromHeader does nothing.
MTagPicker& TagPicker()
{
    static MTagPicker s_picker;
    return s_picker;
}

} // namespace

void MCDlgAddAnnotation::SetTagPicker(MTagPicker picker)
{
    TagPicker() = std::move(picker);
}

MCDlgAddAnnotation::MCDlgAddAnnotation(QWidget* parent, CHalvoraDoc* pDoc, const MCTextStyles& styles)
    : QDialog(parent)
    , m_annotation(kAnnotationText, pDoc ? pDoc->AnnotationIds().Next() : 0,
          pDoc ? pDoc->GetAnnotationDefaults() : MCAnnotationDefaults::OptionDefaults())
    , m_strTitle(QStringLiteral("Add Annotation"))
    , m_pDoc(pDoc)
{
    m_annotation.SetFont(styles.m_strAnnotationFontFace, 0.0);
    m_annotation.SetFontSize(styles.m_nAnnotationFontHeight);
    // The bold flag picks weight 800 and any other style picks 400.
    m_annotation.SetFontStyle(styles.m_bAnnotationFontBold ? 800 : 400, styles.m_bAnnotationFontItalic,
        styles.m_bAnnotationFontUnderline);
    m_annotation.SetColor(AnnotationColorFromColorRef(styles.Color(kAnnotationText)));
    // This snapshot takes the size as it stands now. OnInitDialog copies the size again later,
    // after it may have been worked out below.
    m_logFont = PromptFontOf(m_annotation);
    if (pDoc) {
        if (const MCImage* image = pDoc->GetCurrentImage()) {
            m_annotation.SetImageSize(image->GetWidth(), image->GetHeight());
            // A size of 0 from the styles means the size is derived from the document's defaults.
            // This needs the image size, so the image size is set first. Without a current image
            // the size stays 0.
            if (m_annotation.GetFontSize() == 0)
                m_annotation.UpdateAutoFontSize(pDoc->GetAnnotationDefaults().fontSizes);
        }
    }

    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("1017"));
    m_pEdit->setMaxLength(kMaxTextChars);
    auto* fromHeader = new QPushButton(QStringLiteral("From Header..."), this);
    fromHeader->setObjectName(QStringLiteral("1018"));
    auto* font = new QPushButton(QStringLiteral("Font..."), this);
    font->setObjectName(QStringLiteral("1015"));
    auto* color = new QPushButton(QStringLiteral("Color..."), this);
    color->setObjectName(QStringLiteral("1016"));
    m_pApplyToAll = new QCheckBox(QStringLiteral("Apply to all frames"), this);
    m_pApplyToAll->setObjectName(QStringLiteral("1019"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* help = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("1014"));
    // Without auto-default, pressing Enter in the edit reaches the button box's OK instead of one
    // of these buttons.
    for (QPushButton* button : {fromHeader, font, color, help})
        button->setAutoDefault(false);
    connect(fromHeader, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnFromHeader);
    connect(font, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnFont);
    connect(color, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnColor);
    connect(help, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnHelp);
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
    // The flag is set even when there is no document, so exec does not call this again. exec then
    // checks m_pDoc on its own.
    m_bInitialised = true;
    if (!m_pDoc)
        return false;
    setWindowTitle(m_strTitle);
    ShowText(m_annotation.GetText());
    // Applying to all frames only makes sense for more than one frame, but the box still shows the
    // document's setting.
    m_pApplyToAll->setEnabled(m_pDoc->GetFrameCount() > 1);
    m_pApplyToAll->setChecked(m_pDoc->GetApplyAnnotationsToAll());
    // Until OK this holds the document's setting, so a caller that reads it after Cancel sees that
    // value.
    m_nApplyToAll = m_pDoc->GetApplyAnnotationsToAll() ? 1 : 0;
    // Takes the annotation's size in points, which may be the auto size found in the constructor
    // rather than the one in the snapshot.
    m_logFont.m_nHeight = m_annotation.GetFontSize();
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
    // Cutting to kMaxTextChars here keeps m_strText and the annotation's text the same length.
    m_strText = m_pEdit->text().left(kMaxTextChars);
    m_nApplyToAll = m_pApplyToAll->isChecked() ? 1 : 0;
    m_annotation.SetText(m_strText);
    QDialog::accept();
}

void MCDlgAddAnnotation::ShowText(const QString& strText)
{
    m_pEdit->setText(strText);
    // With everything selected, typing replaces the shown text. An empty edit has nothing to
    // select.
    if (!m_pEdit->text().isEmpty())
        m_pEdit->selectAll();
}

MPromptFont PromptFontOf(const MCAnnotation& annotation)
{
    // The height always comes from the annotation's size. Without a font block the weight is 0,
    // italic and underline are off and the face is empty.
    MPromptFont font;
    font.m_nHeight = annotation.GetFontSize();
    const MCAnnotationFont* pFont = annotation.GetFont();
    font.m_nWeight = pFont ? pFont->GetWeight() : 0;
    font.m_bItalic = pFont && pFont->IsItalic();
    font.m_bUnderline = pFont && pFont->IsUnderline();
    font.m_strFaceName = pFont ? pFont->GetFaceName() : QString();
    return font;
}

void ApplyPromptFont(MCAnnotation& annotation, const MPromptFont& font)
{
    // A missing block is made with the chosen face. An existing block keeps its own block, and
    // only its size, style and face change.
    if (!annotation.GetFont())
        annotation.SetFont(font.m_strFaceName, 0.0);
    annotation.SetFontSize(font.m_nHeight);
    annotation.SetFontStyle(font.m_nWeight, font.m_bItalic, font.m_bUnderline);
    annotation.SetFontFace(font.m_strFaceName);
}

void MCDlgAddAnnotation::OnFont()
{
    // The font dialog works in pixels at the dialog's resolution; the
    // annotation keeps points.
    const int nDpi = logicalDpiY();
    MPromptFont font = m_logFont;
    font.m_nHeight = FontHeightFromPoints(m_logFont.m_nHeight, nDpi);
    // On Cancel, m_logFont and the annotation keep their font. Either way, focus goes back to the
    // edit.
    if (UserPrompt().ChooseFont(font)) {
        // The height is converted back at the same resolution, so m_logFont keeps points between
        // uses.
        font.m_nHeight = FontPointsFromHeight(font.m_nHeight, nDpi);
        m_logFont = font;
        ApplyPromptFont(m_annotation, font);
    }
    m_pEdit->setFocus();
}

void MCDlgAddAnnotation::OnColor()
{
    // The colour dialog works in colour refs. The annotation's colour changes only on OK.
    MColorRef cr = ColorRefFromAnnotationColor(m_annotation.GetColor());
    if (MCColorDialog::Choose(&cr))
        m_annotation.SetColor(AnnotationColorFromColorRef(cr));
    m_pEdit->setFocus();
}

void MCDlgAddAnnotation::OnFromHeader()
{
    // The linked element, if there is one, is preselected. Otherwise both numbers stay -1.
    MTagPick pick;
    if (m_annotation.GetLinkedElement()) {
        pick.m_nGroup = m_annotation.GetLinkedElement()->GetGroup();
        pick.m_nElement = m_annotation.GetLinkedElement()->GetElement();
    }
    // Nothing changes unless there is a document and a picker, the user leaves the picker with OK,
    // and the value is non-empty.
    if (m_pDoc && TagPicker() && TagPicker()(*m_pDoc, pick) && !pick.m_strValue.isEmpty()) {
        m_strText = pick.m_strValue;
        m_annotation.SetText(pick.m_strValue);
        // The text stays linked to the element it came from when that element
        // holds editable text.
        const CTagArray* pHeader = m_pDoc->GetMergedHeader();
        // The pick holds 32-bit numbers, with -1 meaning none. Each number must fit 16 bits before
        // the casts. For example, group -1 leaves the text unlinked, and any earlier link stays as
        // it was.
        if (pHeader && pick.m_nGroup >= 0 && pick.m_nGroup <= 0xFFFF && pick.m_nElement >= 0
            && pick.m_nElement <= 0xFFFF
            && IsTagTextEditable(uint16_t(pick.m_nGroup), uint16_t(pick.m_nElement))) {
            if (const CDicomTag* pTag
                = pHeader->FindTag(uint16_t(pick.m_nGroup), uint16_t(pick.m_nElement))) {
                // The annotation gets its own shared tag object made from the one found in the
                // merged header.
                m_annotation.SetLinkedElement(std::make_shared<const CDicomTag>(pTag));
                m_annotation.SetLinked(true);
            }
        }
        ShowText(m_strText);
    }
    m_pEdit->setFocus();
}

void MCDlgAddAnnotation::OnHelp()
{
    OpenHelpTopic(QStringLiteral("annotation-dialog"));
}
