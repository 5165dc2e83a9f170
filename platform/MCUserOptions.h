#pragma once

// The user's persisted preferences: one object, loaded from the profile section
// "UserOptions" at start-up and written back at exit. Every value is described
// once in a table (key, kind, default, clamp) in MCUserOptions.cpp; loading,
// saving and the defaults all come from that table. Values that nothing reads
// are still loaded and saved so that they survive unchanged in the profile.
//
// g_userOptions is created explicitly by the application's start-up (and by
// tests), never by static initialisation; code below the application only
// reads it.

#include "platform/PlatformTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string_view>
#include <vector>

// One text style of the user options.
struct MCFontOptions {
    // The face name field holds 32 wide characters including the terminator.
    static constexpr int kFaceNameChars = 32;

    int32_t m_nHeight = 0;
    int32_t m_nWeight = 0; // 400 normal; above 400 counts as bold
    uint8_t m_bItalic = 0;
    uint8_t m_bUnderline = 0;
    uint8_t m_bStrikeOut = 0;
    uint8_t m_nCharSet = 0;
    QString m_strFaceName; // at most kFaceNameChars - 1 characters (the load cuts it)

    friend bool operator==(const MCFontOptions&, const MCFontOptions&) = default;
};

class MCUserOptions {
public:
    enum class Init { Load, DefaultsOnly };

    static constexpr const char* kSection = "UserOptions";

    // Load (the default) reads every value from the profile; DefaultsOnly
    // leaves the table's defaults without touching the profile.
    explicit MCUserOptions(Init init = Init::Load);

    // Every value of the table: the main values, then each text style and
    // the net folder by its own step below.
    void Load();
    // The values of one text style ("Anno..." or "Meas..."), of the net folder.
    void LoadAnnotationFont();
    void LoadMeasurementFont();
    void LoadNetFolder();
    // Writes every value of the table back, in table order (flags as 0 or 1).
    void Save() const;

    // Members in the order of the profile values (see the table in the .cpp).
    int32_t m_nAutoClose = 0;
    int32_t m_nAnonExports = 0;
    // The colours new annotations start with, one for each colour row of the
    // table ("DAnnoColor" for texts and arrows, "DDistColor", "DAngleColor"),
    // in table order; read and set them by key.
    std::vector<MColorRef> m_crAnnotationColors;
    QString m_strStyle;
    MColorRef m_crDocBgColor2 = 0;
    bool m_bDefAnnotations = false;
    bool m_bRulersOn = false;
    MCFontOptions m_annotationFont; // "AnnoHeight" .. "AnnoCharFont"
    MCFontOptions m_measurementFont; // "MeasHeight" .. "MeasCharFont"
    int32_t m_nLineWidth = 0;
    int32_t m_nFontSizeType = 0; // 0 or 1; non-zero: automatic annotation font size
    int32_t m_nFontSizeFactor = 0; // 12 .. 48; image width divided by it
    bool m_bUseVfw = false;
    int32_t m_nVideoSource = 0;
    bool m_bOpenStudyDlg = false;
    bool m_bUpsideDown = false;
    int32_t m_nMiddleScroll = 0;
    int32_t m_nRightTool1 = 0;
    int32_t m_nMiddleTool1 = 0;
    int32_t m_nMiddleScroll1 = 0;
    int32_t m_nRightTool2 = 0;
    int32_t m_nMiddleTool2 = 0;
    int32_t m_nMiddleScroll2 = 0;
    int32_t m_nRightTool3 = 0;
    int32_t m_nMiddleTool3 = 0;
    int32_t m_nMiddleScroll3 = 0;
    bool m_bSingleInstance = false;
    bool m_bCloseOldFiles = false;
    bool m_bUseSeriesTemplate = false;
    QString m_strSeriesTemplateFile;
    bool m_bUseDefaultWindow = false;
    int32_t m_nDefaultLevel = 0;
    int32_t m_nDefaultWindow = 0;
    int32_t m_nDefaultFitPolicy = 0;
    int32_t m_nDefaultRotation = 0;
    bool m_bShowDefaultAnnotations = false;
    int32_t m_nDefaultFlipping = 0;
    int32_t m_nExtraWin1Type = 0;
    bool m_bShowExtraWindow1 = false;
    int32_t m_nExtraWin2Type = 0;
    bool m_bShowExtraWindow2 = false;
    int32_t m_nExtraWin3Type = 0;
    bool m_bShowExtraWindow3 = false;
    int32_t m_nExtraWin4Type = 0;
    bool m_bShowExtraWindow4 = false;
    bool m_bApplyProcessingToAll = false;
    bool m_bApplyWindowToAll = false;
    bool m_bApplyAnnotationsToAll = false;
    bool m_bApplyZoomToAll = false;
    int32_t m_nZoomPolicy = 0; // written by the zoom-policy commands, read by nobody
    bool m_bApplyPalettesToAll = false;
    bool m_bShowAnnotationsInUS = false;
    bool m_bUseExtDictionary = false;
    QString m_strExtDictionaryFile;
    int32_t m_nParaxialDistance = 0; // pixels
    int32_t m_nParaxialLength = 0; // pixels
    bool m_bPrintHeader = false;
    QString m_strHeader;
    bool m_bPrintFooter = false;
    QString m_strFooter;
    bool m_bPrintHeaderDate = false;
    bool m_bPrintHeaderPageNum = false;
    bool m_bPrintFooterDate = false;
    bool m_bPrintFooterPageNum = false;
    bool m_bUseAsynchronousCStore = false;
    bool m_bUseAsynchronousCMove = false;
    int32_t m_nMouseSensitivity = 0;
    int32_t m_nVideoDriver = 0;
    QString m_strDBFolder;
    QString m_strNetFolder;

    // The colour of the table's colour row with the key; 0 for a key of no
    // colour row.
    MColorRef GetAnnotationColor(std::string_view key) const;
    // Nothing for a key of no colour row.
    void SetAnnotationColor(std::string_view key, MColorRef color);
};

// The one options object; null until CreateUserOptions.
extern MCUserOptions* g_userOptions;

// Creates g_userOptions loaded from the profile (any earlier one is dropped
// unsaved). False when the object cannot be allocated; the caller reports it.
bool CreateUserOptions();
// Saves g_userOptions to the profile (when bSave) and deletes it.
void DestroyUserOptions(bool bSave);

// g_userOptions, or a defaults object while none has been created (code that
// runs before start-up or in module tests reads the table's defaults).
const MCUserOptions& UserOptions();

// A copy of the series template file name of g_userOptions.
QString GetSeriesTemplateFile();
