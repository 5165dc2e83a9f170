// The colour and font choices of the widget prompt: QColorDialog with the
// program's sixteen custom colours, and QFontDialog between the font dialog's
// pixel heights and Qt's point sizes.

#include "app/MCWidgetPrompt.h"

#include "platform/FontUnits.h"
#include "paint/ViewDrawing.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

MColorRef ToColorRef(const QColor& color)
{
    return MakeColorRef(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}

int ScreenDpi(const QWidget* parent)
{
    if (parent)
        return parent->logicalDpiY();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

// The face's style nearest to the weight and slant, upright width first. The
// font dialog selects its style by name, and faces whose regular style is not
// called "Normal" (DejaVu's "Book") would otherwise open on their first style.
QString NearestStyle(const QString& strFamily, int nWeight, bool bItalic)
{
    QString strBest;
    int nBestScore = INT32_MAX;
    for (const QString& strStyle : QFontDatabase::styles(strFamily)) {
        const QFont styled = QFontDatabase::font(strFamily, strStyle, 12);
        const int nScore = std::abs(QFontDatabase::weight(strFamily, strStyle) - nWeight)
            + (QFontDatabase::italic(strFamily, strStyle) != bItalic ? 2000 : 0)
            + (styled.stretch() != QFont::Unstretched && styled.stretch() != QFont::AnyStretch ? 1000 : 0);
        if (nScore < nBestScore) {
            nBestScore = nScore;
            strBest = strStyle;
        }
    }
    return strBest;
}

} // namespace

QFont QFontFromPromptFont(const MPromptFont& font, int nDpi)
{
    QFont qfont(font.m_strFaceName);
    // A height of 0 lets the font system choose; the dialog then shows its default size.
    if (font.m_nHeight != 0)
        qfont.setPointSize(std::max(1, std::abs(FontPointsFromHeight(font.m_nHeight, nDpi))));
    // Weight 0 is "any weight": normal.
    qfont.setWeight(
        static_cast<QFont::Weight>(font.m_nWeight <= 0 ? 400 : std::clamp(font.m_nWeight, 1, 1000)));
    qfont.setItalic(font.m_bItalic);
    qfont.setUnderline(font.m_bUnderline);
    qfont.setStyleName(NearestStyle(font.m_strFaceName, qfont.weight(), font.m_bItalic));
    return qfont;
}

MPromptFont PromptFontFromQFont(const QFont& font, int nDpi)
{
    MPromptFont result;
    const int nTenths = qRound(font.pointSizeF() * 10.0);
    result.m_nHeight = -MulDiv(nTenths, nDpi, 720);
    result.m_nWeight = font.weight();
    result.m_bItalic = font.italic();
    result.m_bUnderline = font.underline();
    result.m_strFaceName = font.family();
    return result;
}

bool MCQtPrompt::ChooseColor(MColorRef& crColor, MCustomColors& customColors)
{
    for (int i = 0; i < int(customColors.size()); ++i)
        QColorDialog::setCustomColor(i, QColorFromColorRef(customColors[size_t(i)]));
    QColorDialog dialog(QColorFromColorRef(crColor), QApplication::activeWindow());
    const bool bOk = dialog.exec() == QDialog::Accepted;
    for (int i = 0; i < int(customColors.size()); ++i)
        customColors[size_t(i)] = ToColorRef(QColorDialog::customColor(i));
    if (bOk)
        crColor = ToColorRef(dialog.selectedColor());
    return bOk;
}

bool MCQtPrompt::ChooseFont(MPromptFont& font)
{
    QWidget* parent = QApplication::activeWindow();
    const int nDpi = ScreenDpi(parent);
    QFontDialog dialog(QFontFromPromptFont(font, nDpi), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    font = PromptFontFromQFont(dialog.selectedFont(), nDpi);
    return true;
}
