#pragma once

// The commands on the dental lines of the study view: the popup of a segment
// end point of the current panoramic line (delete or insert a point, continue
// or duplicate the line, delete or generate the paraxial lines of a segment),
// the MPR lines file that keeps the lines of a study for a later day, the
// Panoramic and Paraxial menus (stepping through the panoramic lines and the
// paraxial lines of the current one, deleting them, the paraxial line
// properties), and the vertical live paraxial that a finished panoramic line
// gets. Every command that changes the current line or its paraxial lines
// ends by rebuilding the reformatted images.

#include "paint/MouseTools.h"
#include "platform/PlatformTypes.h"
#include "view/ToolRoles.h"

#include <cstdint>

class MCLineSegment;
class MCPanoramicLine;
struct MCStudyFile;
class MCToolContext;
class QDialog;
class QWidget;

class MCPanoramicCommands final : public MCLineCommands {
public:
    // Over the tools' roles it calls; the paraxial distance and length start
    // from the user options.
    MCPanoramicCommands(MCToolContext& view, const MCImagePicking& picking, MCReformattedCells& reformatted,
        const MCAxialMapping& axial, MCMouseToolChoice& tools, MCViewDialogs& dialogs);
    MCPanoramicCommands(const MCPanoramicCommands&) = delete;
    MCPanoramicCommands& operator=(const MCPanoramicCommands&) = delete;

    // ---- the panoramic popup and the MPR lines file -------------------------------
    // The popup of a segment end point of the current line, opened by the right
    // click of the panoramic and edit-lines tools, through the prompt service.
    // Its commands find the point again from where it was opened (m_ptPopup).
    void ShowPanoramicPopup(MPoint pt) override;
    // Runs a command of the popup by its id when its update rule enables it.
    void OnPanoramicCommand(int nId);
    // The update rules: a document with cell 0 active, the panoramic line tool
    // and no line being drawn; Insert and Continue also need a current line
    // that does not open with a circle; Delete Paraxials a selected segment
    // that owns paraxial lines; Duplicate and Save a current line; Load the
    // view's rule of the commands that need an image.
    bool OnUpdatePanoramicEditCommand() const;
    bool OnUpdateInsertPoint() const;
    bool OnUpdateDeleteParaxialsInSegment() const;
    bool OnUpdateCurrentLineCommand() const;
    bool OnUpdateNeedsImage() const;
    // A line of one segment, or opening with a circle, is deleted whole.
    void OnDeleteSelectedPoint();
    void OnInsertPoint();
    // The current line becomes the line being drawn, from its last point; it
    // stays in the document until the continuation is finished (then replaced
    // by it, last in the list) and is current again when the drawing is
    // abandoned.
    void OnContinuePanoramicLine();
    void OnDuplicatePanoramicLine();
    void OnDeleteParaxialsInSegment();
    void OnGenerateParaxialsInSegment();
    // Every panoramic line with its paraxial lines to a file the user chooses,
    // and the lines of such a file added to the document's.
    void OnSaveMprLines();
    void OnLoadMprLines();
    // Any record file of the study (study/StudyFile.h) saved, or loaded with
    // the reformatted images rebuilt after it, through the shared choosers and
    // messages (StudyFileCommands.h).
    void OnSaveStudyFile(const MCStudyFile& file);
    void OnLoadStudyFile(const MCStudyFile& file);
    // The continued line is current again; false when there is no such line.
    bool RestoreContinuedLine(int64_t nLine) override;

    // ---- the Panoramic and Paraxial menus ------------------------------------------
    // The Panoramic menu: delete the current or every panoramic line, and make
    // the first, previous, next or last line current (both images rebuilt).
    void OnDeleteCurrentPanoramic();
    void OnDeleteAllPanoramics();
    void OnFirstPanoramic();
    void OnPreviousPanoramic();
    void OnNextPanoramic();
    void OnLastPanoramic();
    // The Paraxial menu, on the current panoramic line's paraxial lines; the
    // navigation rebuilds the paraxial image only.
    void OnDeleteCurrentParaxial();
    void OnDeleteAllParaxials();
    void OnFirstParaxial();
    void OnPreviousParaxial();
    void OnNextParaxial();
    void OnLastParaxial();
    // Runs the paraxial line properties dialog; on OK the view takes the new
    // distance and length (existing lines stay as they are).
    void OnParaxialProperties();
    // Update rules: at least one panoramic line; and the current one is not the
    // first / not the last.
    bool OnUpdateDeletePanoramics() const;
    bool OnUpdateFirstPanoramic() const;
    bool OnUpdateLastPanoramic() const;
    // The current panoramic line has paraxial lines; and the current one is not
    // the first / not the last. Its paraxial lines are not deleted while the
    // line is continued: the finished continuation replaces the line with its
    // own copies of them.
    bool OnUpdateDeleteAllParaxials() const;
    bool OnUpdateDeleteCurrentParaxial() const { return OnUpdateDeleteAllParaxials(); }
    bool OnUpdateFirstParaxial() const;
    bool OnUpdateLastParaxial() const;
    bool OnUpdateParaxialProperties() const;
    // Gives the current panoramic line its vertical live paraxial at the start
    // of its first segment, once per line, with its image.
    void StartVerticalLiveParaxial() override;
    // Appends a copy of the segment to the current panoramic line's paraxials.
    void AddParaxialLine(MCLineSegment* pSegment) override;

    // The distance between and the length of generated paraxial lines, pixels.
    int32_t ParaxialDistance() const override { return m_nParaxialDistance; }
    int32_t ParaxialLength() const override { return m_nParaxialLength; }

private:
    // Makes a panoramic line current (nothing for an index outside the list)
    // and rebuilds both images; makes a paraxial line of the current line
    // current and shows its image fitted (the old image stays when there is
    // none). Both repaint.
    void SelectPanoramicLine(int64_t nIndex);
    void SelectParaxialLine(int64_t nIndex);
    // The segment of the current line with an end point at the client point
    // where the panoramic popup was opened; *pWhich 0 start, 1 end.
    MCLineSegment* FindSelectedSegment(int32_t* pWhich) const;
    // Whether the current panoramic line is being continued.
    bool IsCurrentLineContinued() const;
    bool IsPanoramicCommandEnabled(int nId) const;
    // The document's current panoramic line; null without one.
    MCPanoramicLine* CurrentPanoramicLine() const;

    MCToolContext& m_view;
    const MCImagePicking& m_picking;
    MCReformattedCells& m_reformatted;
    const MCAxialMapping& m_axial;
    MCMouseToolChoice& m_tools;
    MCViewDialogs& m_dialogs;
    int32_t m_nParaxialDistance = 0;
    int32_t m_nParaxialLength = 0;
    // Client point of the last panoramic popup: its commands find the segment
    // end point there again.
    MPoint m_ptPopup;
};
