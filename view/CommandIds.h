#pragma once

// Command ids of the menus, toolbars, accelerators and the study view's
// popups: every command id of the program, in one table that the application
// and the study view both read.

enum CommandId : int {
    // File
    kCmdFileNew = 57600, // on no menu; the start-up's empty document
    kCmdFileOpen = 57601,
    kCmdOpenDicomdir = 32771,
    kCmdOpenCdrom = 32890,
    kCmdCreateDicomdir = 32774,
    kCmdFilePrint = 57607,
    kCmdFilePrintPreview = 57609,
    kCmdFilePrintSetup = 57606,
    kCmdAppExit = 57665,

    // View: bars, view modes, 3D, header
    kCmdViewToolbar = 59392,
    kCmdViewStatusBar = 59393,
    kCmdCustomize = 35001,
    kCmdViewModeEdit = 32838,
    kCmdViewModeSingleFrame = 32839,
    kCmdViewModeFourFrames = 32840,
    kCmdView3DWindow = 32888,
    kCmdViewDicomHeader = 32879,

    // View: visibility
    kCmdShowAnnotations = 32776,
    kCmdShowTextsAndArrows = 32778,
    kCmdShowMeasurements = 32779,
    kCmdShowOverlays = 32780,
    kCmdShowLines = 32833,

    // View: zoom policy
    kCmdZoomPolicyNone = 32783,
    kCmdZoomPolicyFitAlways = 32787,
    kCmdZoomPolicyEnlargeToFit = 32789,
    kCmdZoomPolicyShrinkToFit = 32791,

    // View: zoom
    kCmdZoomActualSize = 32821,
    kCmdZoomIn = 32823,
    kCmdZoomOut = 32825,
    kCmdZoomFitOnScreen = 32827,
    kCmdZoomFitWidth = 32829,
    kCmdZoomFitHeight = 32831,

    // Frame
    kCmdFirstFrame = 32847,
    kCmdPreviousFrame = 32846,
    kCmdNextFrame = 32848,
    kCmdLastFrame = 32849,
    kCmdInvertFrameOrder = 32895,
    kCmdSaveAsImage = 32851,

    // Combo boxes of the Browse and Zoom toolbars
    kCmdFrameCombo = 32893,
    kCmdZoomCombo = 32896,

    // Tools
    kCmdToolPan = 32795,
    kCmdToolWindowLevel = 32796,
    kCmdToolZoomInOut = 32802,
    kCmdToolZoomWindow = 32804,
    kCmdToolDynamicZoom = 32806,
    kCmdToolPanoramicLine = 32798,
    kCmdToolParaxialLine = 32800,
    kCmdToolEditLines = 32898,
    kCmdToolVerticalLiveParaxial = 32900,
    kCmdToolAngularLiveParaxial = 32902,
    kCmdToolOrthoMpr = 32917,
    kCmdToolMeasureDistance = 32808,
    kCmdToolMeasureAngle = 32810,
    kCmdToolAnnotationText = 32812,
    kCmdToolAnnotationArrow = 32814,
    kCmdToolEraseAnnotation = 32816,
    kCmdToolMoveAnnotation = 32818,

    // Panoramic
    kCmdDeleteCurrentPanoramic = 32903,
    kCmdDeleteAllPanoramics = 32904,
    kCmdFirstPanoramic = 32905,
    kCmdPreviousPanoramic = 32906,
    kCmdNextPanoramic = 32907,
    kCmdLastPanoramic = 32908,
    kCmdSaveMprLines = 32885,
    kCmdLoadMprLines = 32886,

    // Paraxial
    kCmdDeleteCurrentParaxial = 32909,
    kCmdDeleteAllParaxials = 32910,
    kCmdFirstParaxial = 32911,
    kCmdPreviousParaxial = 32912,
    kCmdNextParaxial = 32913,
    kCmdLastParaxial = 32914,
    kCmdViewParaxials = 32941,
    kCmdParaxialProperties = 32915,

    // Help
    kCmdHelpTopics = 57667,
    kCmdHelp = 57670,
    kCmdContextHelp = 57669,
    kCmdDefaultHelp = 57671,
    kCmdContactAuthor = 32937,
    kCmdAuthorWebSite = 32939,
    kCmdAppAbout = 57664,

    // Popup of an annotation in the study view
    kCmdEditAnnotation = 32853,
    kCmdDeleteAnnotation = 32855,
    kCmdAddAnnotationToAll = 32857,
    kCmdArrowColor = 32859,
    kCmdDeleteArrow = 32860,
    kCmdAddArrowToAll = 32862,
    kCmdMeasurementFont = 32864,
    kCmdMeasurementColor = 32865,
    kCmdDeleteMeasurement = 32866,
    kCmdAddMeasurementToAll = 32867,

    // Popup of the panoramic and paraxial lines in the study view (with Save
    // and Load MPR Lines of the Panoramic menu)
    kCmdDeleteSelectedPoint = 32869,
    kCmdInsertPoint = 32871,
    kCmdContinuePanoramicLine = 32872,
    kCmdDuplicatePanoramicLine = 32874,
    kCmdDeleteParaxialsInSegment = 32876,
    kCmdGenerateParaxialsInSegment = 32877,

    // Keyboard focus between the frame's panes
    kCmdNextPane = 57680,
    kCmdPrevPane = 57681,
};
