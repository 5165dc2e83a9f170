/*
 * Keeps the program's shared custom colours in step with the profile around every colour dialog.
 * Choose loads them the first time it runs, and DoModal runs the prompt service's dialog on
 * g_customColors and then saves. g_savedCustomColors mirrors what the profile holds, so a save
 * writes only the entries that changed since the last load or save.
 */
#include "view/MCColorDialog.h"

#include "platform/Profile.h"

#include <QSettings>

MCustomColors g_customColors{};
MCustomColors g_savedCustomColors{};
bool g_bCustomColorsUnloaded = true;

namespace {

const QString kSection = QStringLiteral("Custom Colors");
constexpr MColorRef kWhite = 0xFFFFFF;

} // namespace

int MCColorDialog::DoModal()
{
    const bool bOk = UserPrompt().ChooseColor(m_crColor, g_customColors);
    SaveCustomColors();
    return bOk ? kPromptOk : kPromptCancel;
}

void MCColorDialog::LoadCustomColors()
{
    for (size_t i = 0; i < g_customColors.size(); ++i) {
        const MColorRef cr
            = static_cast<MColorRef>(MProfile::GetInt(kSection, QString::number(i), int(kWhite)));
        g_customColors[i] = cr;
        g_savedCustomColors[i] = cr;
    }
    g_bCustomColorsUnloaded = false;
}

void MCColorDialog::SaveCustomColors()
{
    for (size_t i = 0; i < g_customColors.size(); ++i) {
        if (g_customColors[i] == g_savedCustomColors[i])
            continue;
        const QString strKey = QString::number(i);
        // White is also what LoadCustomColors reads for a missing key, so removing the key reads
        // back as the same colour and keeps the section free of default entries.
        if (g_customColors[i] == kWhite)
            MProfile::Open()->remove(kSection + QLatin1Char('/') + strKey);
        else
            MProfile::WriteInt(kSection, strKey, int(g_customColors[i]));
        g_savedCustomColors[i] = g_customColors[i];
    }
}

bool MCColorDialog::Choose(MColorRef* pColor)
{
    MCColorDialog dialog(*pColor);
    // The load happens once, before the first dialog. Later calls keep the in-memory colours,
    // including edits from earlier dialogs.
    if (g_bCustomColorsUnloaded)
        LoadCustomColors();
    if (dialog.DoModal() != kPromptOk)
        return false;
    *pColor = dialog.GetColor();
    return true;
}
