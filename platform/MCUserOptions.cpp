/*
 * Loads, saves and defaults every user option from one table of rows, each giving a profile key,
 * how the value is held, a default, an optional range check and a function that finds the member.
 * Reading goes through ReadInt or ReadText, then StoreInt or StoreText; saving visits the member's
 * pointer and writes it by its type. Colour rows have no member accessor: their place among the
 * colour rows selects an entry of m_crAnnotationColors, which the constructor sizes before any row
 * is touched. The process-wide object is owned here and published through g_userOptions, with a
 * defaults-only fallback for code that runs without one.
 */
#include "platform/MCUserOptions.h"

#include "platform/Profile.h"

#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <variant>

namespace {

// How a value is held and persisted.
enum class Kind {
    Int, // int32, read and written as an integer
    Color, // a COLORREF in m_crAnnotationColors, read and written as an integer
    Flag, // read as an integer, true when not 0, written as 0 or 1
    Byte, // read as an integer, only the low 8 bits kept
    Text, // a string
    FaceName, // a string cut to the 31 characters of the face-name field
};

// Which load/save step a value belongs to (the two text styles and the net
// folder have steps of their own; everything else is the main pass).
enum class Group { Main, AnnotationFont, MeasurementFont, NetFolder };

using FieldRef = std::variant<int32_t*, uint32_t*, bool*, uint8_t*, QString*>;
using FieldOf = FieldRef (*)(MCUserOptions&);

// One option as the table describes it. Text and FaceName rows use strDefault, the other kinds use
// nDefault, and field is null only for the Color rows.
struct OptionRow {
    const char* key;
    Kind kind;
    int32_t nDefault;
    const char* strDefault;
    FieldOf field;
    Group group = Group::Main;
    // A value below nMin or above nMax reads as nReplacement (only when nMin <= nMax).
    int32_t nMin = 1;
    int32_t nMax = 0;
    int32_t nReplacement = 0;
};

// A captureless lambda, so it converts to the plain function pointer FieldOf; it returns the
// member's address inside whichever object is passed in, so one table serves any MCUserOptions.
#define FIELD(member) [](MCUserOptions& o) -> FieldRef { return &o.member; }

constexpr Group kAnno = Group::AnnotationFont;
constexpr Group kMeas = Group::MeasurementFont;

// Section "UserOptions", in load and save order.
const OptionRow kOptionRows[] = {
    {"AutoClose", Kind::Int, 0, nullptr, FIELD(m_nAutoClose)},
    {"AnonExports", Kind::Int, 1, nullptr, FIELD(m_nAnonExports)},
    {"DAnnoColor", Kind::Color, 0xFFFF, nullptr, nullptr},
    {"DDistColor", Kind::Color, 255, nullptr, nullptr},
    {"DAngleColor", Kind::Color, 255, nullptr, nullptr},
    {"Style", Kind::Text, 0, "blue", FIELD(m_strStyle)},
    {"DocBgColor2", Kind::Int, 0x505050, nullptr, FIELD(m_crDocBgColor2)},
    {"DefAnnotations", Kind::Flag, 0, nullptr, FIELD(m_bDefAnnotations)},
    {"RulersOn", Kind::Flag, 0, nullptr, FIELD(m_bRulersOn)},
    {"AnnoHeight", Kind::Int, 12, nullptr, FIELD(m_annotationFont.m_nHeight), kAnno},
    {"AnnoWeight", Kind::Int, 400, nullptr, FIELD(m_annotationFont.m_nWeight), kAnno},
    {"AnnoItalic", Kind::Byte, 0, nullptr, FIELD(m_annotationFont.m_bItalic), kAnno},
    {"AnnoUnderline", Kind::Byte, 0, nullptr, FIELD(m_annotationFont.m_bUnderline), kAnno},
    {"AnnoStrikeOut", Kind::Byte, 0, nullptr, FIELD(m_annotationFont.m_bStrikeOut), kAnno},
    {"AnnoCharSet1", Kind::Byte, 0, nullptr, FIELD(m_annotationFont.m_nCharSet), kAnno},
    {"AnnoCharFont", Kind::FaceName, 0, "Verdana", FIELD(m_annotationFont.m_strFaceName), kAnno},
    {"MeasHeight", Kind::Int, 12, nullptr, FIELD(m_measurementFont.m_nHeight), kMeas},
    {"MeasWeight", Kind::Int, 400, nullptr, FIELD(m_measurementFont.m_nWeight), kMeas},
    {"MeasItalic", Kind::Byte, 0, nullptr, FIELD(m_measurementFont.m_bItalic), kMeas},
    {"MeasUnderline", Kind::Byte, 0, nullptr, FIELD(m_measurementFont.m_bUnderline), kMeas},
    {"MeasStrikeOut", Kind::Byte, 0, nullptr, FIELD(m_measurementFont.m_bStrikeOut), kMeas},
    {"MeasCharSet1", Kind::Byte, 0, nullptr, FIELD(m_measurementFont.m_nCharSet), kMeas},
    {"MeasCharFont", Kind::FaceName, 0, "Verdana", FIELD(m_measurementFont.m_strFaceName), kMeas},
    {"LineWidth", Kind::Int, 1, nullptr, FIELD(m_nLineWidth)},
    {"UseVfw", Kind::Flag, 0, nullptr, FIELD(m_bUseVfw)},
    {"VideoSource", Kind::Int, 0, nullptr, FIELD(m_nVideoSource)},
    {"FontSizeType", Kind::Int, 1, nullptr, FIELD(m_nFontSizeType), Group::Main, 0, 1, 1},
    {"FontSizeFactor", Kind::Int, 40, nullptr, FIELD(m_nFontSizeFactor), Group::Main, 12, 48, 40},
    {"OpenStudyDlg", Kind::Flag, 0, nullptr, FIELD(m_bOpenStudyDlg)},
    {"UpsideDown", Kind::Flag, 0, nullptr, FIELD(m_bUpsideDown)},
    {"MiddleScroll", Kind::Int, 2, nullptr, FIELD(m_nMiddleScroll)},
    {"RightTool1", Kind::Int, 4, nullptr, FIELD(m_nRightTool1)},
    {"MiddleTool1", Kind::Int, 1, nullptr, FIELD(m_nMiddleTool1)},
    {"MiddleScroll1", Kind::Int, 2, nullptr, FIELD(m_nMiddleScroll1)},
    {"RightTool2", Kind::Int, 4, nullptr, FIELD(m_nRightTool2)},
    {"MiddleTool2", Kind::Int, 0, nullptr, FIELD(m_nMiddleTool2)},
    {"MiddleScroll2", Kind::Int, 2, nullptr, FIELD(m_nMiddleScroll2)},
    {"RightTool3", Kind::Int, 0, nullptr, FIELD(m_nRightTool3)},
    {"MiddleTool3", Kind::Int, 1, nullptr, FIELD(m_nMiddleTool3)},
    {"MiddleScroll3", Kind::Int, 2, nullptr, FIELD(m_nMiddleScroll3)},
    {"SingleInstance", Kind::Flag, 1, nullptr, FIELD(m_bSingleInstance)},
    {"CloseOldFiles", Kind::Flag, 0, nullptr, FIELD(m_bCloseOldFiles)},
    {"UseSeriesTemplate", Kind::Flag, 0, nullptr, FIELD(m_bUseSeriesTemplate)},
    {"SeriesTemplateFile", Kind::Text, 0, "", FIELD(m_strSeriesTemplateFile)},
    {"UseDefaultWindow", Kind::Flag, 0, nullptr, FIELD(m_bUseDefaultWindow)},
    {"DefaultLevel", Kind::Int, 0, nullptr, FIELD(m_nDefaultLevel)},
    {"DefaultWindow", Kind::Int, 0, nullptr, FIELD(m_nDefaultWindow)},
    {"DefaultFitPolicy", Kind::Int, 0, nullptr, FIELD(m_nDefaultFitPolicy)},
    {"DefaultRotation", Kind::Int, 0, nullptr, FIELD(m_nDefaultRotation)},
    {"ShowDefaultAnnotations", Kind::Flag, 0, nullptr, FIELD(m_bShowDefaultAnnotations)},
    {"DefaultFlipping", Kind::Int, 0, nullptr, FIELD(m_nDefaultFlipping)},
    {"ExtraWin1 Type", Kind::Int, 0, nullptr, FIELD(m_nExtraWin1Type)},
    {"Show ExtraWindow1", Kind::Flag, 0, nullptr, FIELD(m_bShowExtraWindow1)},
    {"ExtraWin2 Type", Kind::Int, 1, nullptr, FIELD(m_nExtraWin2Type)},
    {"Show ExtraWindow2", Kind::Flag, 0, nullptr, FIELD(m_bShowExtraWindow2)},
    {"ExtraWin3 Type", Kind::Int, 3, nullptr, FIELD(m_nExtraWin3Type)},
    {"Show ExtraWindow3", Kind::Flag, 0, nullptr, FIELD(m_bShowExtraWindow3)},
    {"ExtraWin4 Type", Kind::Int, 3, nullptr, FIELD(m_nExtraWin4Type)},
    {"Show ExtraWindow4", Kind::Flag, 0, nullptr, FIELD(m_bShowExtraWindow4)},
    {"Apply Processing To All", Kind::Flag, 0, nullptr, FIELD(m_bApplyProcessingToAll)},
    {"Apply Window To All", Kind::Flag, 1, nullptr, FIELD(m_bApplyWindowToAll)},
    {"Apply Annotations To All", Kind::Flag, 0, nullptr, FIELD(m_bApplyAnnotationsToAll)},
    {"Apply Zoom To All", Kind::Flag, 1, nullptr, FIELD(m_bApplyZoomToAll)},
    {"Apply Palettes To All", Kind::Flag, 1, nullptr, FIELD(m_bApplyPalettesToAll)},
    {"Show Annotations In US", Kind::Flag, 0, nullptr, FIELD(m_bShowAnnotationsInUS)},
    {"UseExtDictionary", Kind::Flag, 0, nullptr, FIELD(m_bUseExtDictionary)},
    {"ExtDictionaryFile", Kind::Text, 0, "", FIELD(m_strExtDictionaryFile)},
    {"Zoom Policy", Kind::Int, 2, nullptr, FIELD(m_nZoomPolicy)},
    {"Paraxial Distance", Kind::Int, 4, nullptr, FIELD(m_nParaxialDistance)},
    {"Paraxial Length", Kind::Int, 100, nullptr, FIELD(m_nParaxialLength)},
    {"Print Header", Kind::Flag, 0, nullptr, FIELD(m_bPrintHeader)},
    {"Header", Kind::Text, 0, "", FIELD(m_strHeader)},
    {"Print Footer", Kind::Flag, 0, nullptr, FIELD(m_bPrintFooter)},
    {"Footer", Kind::Text, 0, "", FIELD(m_strFooter)},
    {"Print Header Date", Kind::Flag, 0, nullptr, FIELD(m_bPrintHeaderDate)},
    {"Print Header PageNum", Kind::Flag, 0, nullptr, FIELD(m_bPrintHeaderPageNum)},
    {"Print Footer Date", Kind::Flag, 0, nullptr, FIELD(m_bPrintFooterDate)},
    {"Print Footer PageNum", Kind::Flag, 0, nullptr, FIELD(m_bPrintFooterPageNum)},
    {"Use Asynchronous CStore", Kind::Flag, 0, nullptr, FIELD(m_bUseAsynchronousCStore)},
    {"Use Asynchronous CMove", Kind::Flag, 0, nullptr, FIELD(m_bUseAsynchronousCMove)},
    {"Mouse Sensitivity", Kind::Int, 50, nullptr, FIELD(m_nMouseSensitivity)},
    {"Video Driver", Kind::Int, 0, nullptr, FIELD(m_nVideoDriver)},
    {"DB Folder", Kind::Text, 0, "", FIELD(m_strDBFolder)},
    {"Net Folder", Kind::Text, 0, "", FIELD(m_strNetFolder), Group::NetFolder},
};

#undef FIELD

// The place of a colour row's value in m_crAnnotationColors: how many colour
// rows come before it; -1 for a row that is no colour.
int ColorSlot(std::string_view key)
{
    // Example: "DDistColor" passes "DAnnoColor" first, so it gets slot 1 and "DAngleColor" gets
    // slot 2; a key matching no colour row gives -1.
    int slot = 0;
    for (const OptionRow& row : kOptionRows) {
        if (row.kind != Kind::Color)
            continue;
        if (key == row.key)
            return slot;
        ++slot;
    }
    return -1;
}

int ColorRowCount()
{
    // Three with the present table; this is the size the constructor gives m_crAnnotationColors.
    return static_cast<int>(std::count_if(std::begin(kOptionRows), std::end(kOptionRows),
        [](const OptionRow& row) { return row.kind == Kind::Color; }));
}

// The member that holds the row's value.
FieldRef ValueOf(const OptionRow& row, MCUserOptions& options)
{
    // A colour row is always looked up by its own key here, so ColorSlot finds it and the index is
    // never -1.
    if (row.kind == Kind::Color)
        return &options.m_crAnnotationColors[static_cast<size_t>(ColorSlot(row.key))];
    return row.field(options);
}

// Stores an integer read from the profile (or the default) into its member.
void StoreInt(const OptionRow& row, FieldRef field, int32_t value)
{
    // Example for FontSizeFactor (12..48, replacement 40): 60 and 5 both become 40, while 12 and
    // 48 stay. Defaults pass through this check too, before the value is narrowed.
    if (row.nMin <= row.nMax && (value < row.nMin || value > row.nMax))
        value = row.nReplacement;
    std::visit(
        [&](auto* p) {
            using T = std::remove_pointer_t<decltype(p)>;
            // The member's type picks the conversion: bool keeps only zero versus non-zero,
            // uint8_t keeps the low byte (257 becomes 1), and the 32-bit types take the value as
            // it is; a QString member ignores integers.
            if constexpr (std::is_same_v<T, bool>)
                *p = value != 0;
            else if constexpr (std::is_same_v<T, uint8_t>)
                *p = static_cast<uint8_t>(value & 0xFF);
            else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>)
                *p = static_cast<T>(value);
        },
        field);
}

void StoreText(const OptionRow& row, FieldRef field, const QString& value)
{
    // Does nothing when the row's member is not a string. A face name keeps its first 31
    // characters, leaving room for the terminator of the 32-character field.
    if (QString** p = std::get_if<QString*>(&field))
        **p = row.kind == Kind::FaceName ? value.left(MCFontOptions::kFaceNameChars - 1) : value;
}

void ApplyDefault(const OptionRow& row, MCUserOptions& options)
{
    // Defaults go through the same Store functions as loaded values, so range checks and face-name
    // cuts apply to them as well.
    if (row.kind == Kind::Text || row.kind == Kind::FaceName)
        StoreText(row, ValueOf(row, options), QString::fromLatin1(row.strDefault));
    else
        StoreInt(row, ValueOf(row, options), row.nDefault);
}

// An integer value as the desktop profile gives it: the stored number's low 32
// bits, or the default when the value is missing or not a number.
int32_t ReadInt(const QSettings& settings, const OptionRow& row)
{
    const QVariant value = settings.value(QString::fromLatin1(row.key));
    // A missing key gives the default, which StoreInt then checks like any value that was read.
    if (!value.isValid())
        return row.nDefault;
    bool ok = false;
    // Going through the text form accepts a value stored either as a number or as a string;
    // surrounding spaces are ignored, and text such as "abc" fails and gives the default.
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    if (!ok)
        return row.nDefault;
    // Only the low 32 bits are kept, so 4294967295 reads as -1 and 4294967296 reads as 0.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<qulonglong>(number)));
}

QString ReadText(const QSettings& settings, const OptionRow& row)
{
    const QVariant value = settings.value(QString::fromLatin1(row.key));
    if (!value.isValid())
        return QString::fromLatin1(row.strDefault);
    // An INI value with unquoted commas comes back as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void LoadRows(MCUserOptions& options, bool (*selected)(const OptionRow&))
{
    // Each call opens the profile afresh, so Load opens it once for each of its four steps.
    auto settings = MProfile::Open();
    settings->beginGroup(QString::fromLatin1(MCUserOptions::kSection));
    for (const OptionRow& row : kOptionRows) {
        if (!selected(row))
            continue;
        // Text and FaceName rows read a string; every other kind reads an integer.
        if (row.kind == Kind::Text || row.kind == Kind::FaceName)
            StoreText(row, ValueOf(row, options), ReadText(*settings, row));
        else
            StoreInt(row, ValueOf(row, options), ReadInt(*settings, row));
    }
    settings->endGroup();
}

void SaveRows(const MCUserOptions& options, bool (*selected)(const OptionRow&))
{
    auto settings = MProfile::Open();
    settings->beginGroup(QString::fromLatin1(MCUserOptions::kSection));
    // The table's accessors hand out writable members; saving only reads them.
    auto& source = const_cast<MCUserOptions&>(options);
    for (const OptionRow& row : kOptionRows) {
        if (!selected(row))
            continue;
        const QString key = QString::fromLatin1(row.key);
        std::visit(
            [&](auto* p) {
                using T = std::remove_pointer_t<decltype(p)>;
                // Strings are written as they are and bools as 0 or 1; every integer type is
                // widened to qlonglong, so a large uint32_t value is written as a positive number
                // that ReadInt's low-32-bit step brings back unchanged.
                if constexpr (std::is_same_v<T, QString>)
                    settings->setValue(key, *p);
                else if constexpr (std::is_same_v<T, bool>)
                    settings->setValue(key, *p ? 1 : 0);
                else
                    settings->setValue(key, static_cast<qlonglong>(*p));
            },
            ValueOf(row, source));
    }
    settings->endGroup();
    // Flushes the writes to the profile's storage before the settings object is released.
    settings->sync();
}

// Row filters for LoadRows and SaveRows: each load step selects the rows of one group, while
// saving takes them all.
bool AnyRow(const OptionRow&)
{
    return true;
}
bool MainRow(const OptionRow& row)
{
    return row.group == Group::Main;
}
bool AnnotationFontRow(const OptionRow& row)
{
    return row.group == Group::AnnotationFont;
}
bool MeasurementFontRow(const OptionRow& row)
{
    return row.group == Group::MeasurementFont;
}
bool NetFolderRow(const OptionRow& row)
{
    return row.group == Group::NetFolder;
}

// Owns the object that g_userOptions points at; other code reads only the raw global.
std::unique_ptr<MCUserOptions> g_ownedUserOptions;

} // namespace

MCUserOptions* g_userOptions = nullptr;

MCUserOptions::MCUserOptions(Init init)
    : m_crAnnotationColors(static_cast<size_t>(ColorRowCount()), 0)
{
    // Every member the table describes starts at its default; with Init::Load the profile values
    // then replace them, and missing keys fall back to the same defaults.
    for (const OptionRow& row : kOptionRows)
        ApplyDefault(row, *this);
    if (init == Init::Load)
        Load();
}

void MCUserOptions::Load()
{
    // The main pass, then the steps of their own: the two text styles (whose
    // rows follow "RulersOn") and the net folder (the last row).
    LoadRows(*this, MainRow);
    LoadAnnotationFont();
    LoadMeasurementFont();
    LoadNetFolder();
}

void MCUserOptions::LoadAnnotationFont()
{
    LoadRows(*this, AnnotationFontRow);
}

void MCUserOptions::LoadMeasurementFont()
{
    LoadRows(*this, MeasurementFontRow);
}

void MCUserOptions::LoadNetFolder()
{
    LoadRows(*this, NetFolderRow);
}

void MCUserOptions::Save() const
{
    // One pass over all rows, whatever their group, so the file order follows the table.
    SaveRows(*this, AnyRow);
}

MColorRef MCUserOptions::GetAnnotationColor(std::string_view key) const
{
    // Example: "DAngleColor" is slot 2, while an unknown key gives -1 and the answer 0. The size
    // check also covers a vector shorter than the colour row count.
    const int slot = ColorSlot(key);
    return slot >= 0 && size_t(slot) < m_crAnnotationColors.size() ? m_crAnnotationColors[size_t(slot)] : 0;
}

void MCUserOptions::SetAnnotationColor(std::string_view key, MColorRef color)
{
    const int slot = ColorSlot(key);
    if (slot >= 0 && size_t(slot) < m_crAnnotationColors.size())
        m_crAnnotationColors[size_t(slot)] = color;
}

bool CreateUserOptions()
{
    // Cleared first so that g_userOptions never points at the old object while reset deletes it.
    g_userOptions = nullptr;
    // With nothrow a failed allocation gives null instead of throwing; reset still deletes the old
    // object and the function returns false. The new object is built, and its profile read, before
    // the old one goes.
    g_ownedUserOptions.reset(new (std::nothrow) MCUserOptions(MCUserOptions::Init::Load));
    g_userOptions = g_ownedUserOptions.get();
    return g_userOptions != nullptr;
}

void DestroyUserOptions(bool bSave)
{
    // Saves only when an object exists; with bSave false, changes made since loading are dropped.
    if (g_ownedUserOptions && bSave)
        g_ownedUserOptions->Save();
    // The global is cleared before the object is deleted, so it never points at freed memory.
    g_userOptions = nullptr;
    g_ownedUserOptions.reset();
}

const MCUserOptions& UserOptions()
{
    if (g_userOptions)
        return *g_userOptions;
    // Built on first use with DefaultsOnly, so it never reads the profile; it then lives until the
    // program ends.
    static const MCUserOptions defaults(MCUserOptions::Init::DefaultsOnly);
    return defaults;
}

QString GetSeriesTemplateFile()
{
    // Goes through UserOptions, so before CreateUserOptions it returns the table's default.
    return UserOptions().m_strSeriesTemplateFile;
}
