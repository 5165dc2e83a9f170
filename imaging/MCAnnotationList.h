#pragma once

// The annotations of one image (a frame, a paraxial line's image or a panoramic
// image) with their snapshot history. Every edit copies all current records
// into a new items array, changes the copies and makes that array the current
// snapshot; the records of earlier snapshots stay allocated until the list is
// cleared, so a pointer taken from an earlier state stays valid after an edit.
//
// Readers (view, printing, the document) read Items() and change records in
// place only for transient state (selection, dragging).

#include "imaging/MCAnnotation.h"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// One state of the list: its items array, which owns its records.
class MCAnnotationSnapshot {
public:
    MCAnnotationSnapshot() = default;
    MCAnnotationSnapshot(const MCAnnotationSnapshot&) = delete;
    MCAnnotationSnapshot& operator=(const MCAnnotationSnapshot&) = delete;
    ~MCAnnotationSnapshot();

private:
    friend class MCAnnotationList;
    std::vector<MCAnnotation*> m_items;
};

class MCAnnotationList {
public:
    MCAnnotationList() = default;
    MCAnnotationList(const MCAnnotationList&) = delete;
    MCAnnotationList& operator=(const MCAnnotationList&) = delete;
    ~MCAnnotationList();

    // The current items: always those of the current snapshot (none without
    // one). The records may change in place only for transient state.
    std::span<MCAnnotation* const> Items() const { return {m_ppItems, static_cast<size_t>(m_nItems)}; }
    int32_t GetItemCount() const { return m_nItems; }

    // The image size the records are kept in (SetImageSize).
    uint32_t GetImageWidth() const { return m_nImageWidth; }
    uint32_t GetImageHeight() const { return m_nImageHeight; }

    // Font size of new records with a label; 0 means automatic.
    int32_t GetDefaultFontSize() const { return m_nDefaultFontSize; }
    void SetDefaultFontSize(int32_t size) { m_nDefaultFontSize = size; }
    // What the records the list makes start with, and the automatic font size
    // rule of its records: those of the options' defaults until the holder's
    // owner gives its own, which every list it holds shares (null: the
    // options' defaults again).
    const MCAnnotationDefaults& GetDefaults() const
    {
        return m_pDefaults ? *m_pDefaults : MCAnnotationDefaults::OptionDefaults();
    }
    void SetDefaults(std::shared_ptr<const MCAnnotationDefaults> pDefaults)
    {
        m_pDefaults = std::move(pDefaults);
    }

    // The ids of the records the list makes: its own until the holder of the
    // list gives it those of every list it holds (null: the list's own again).
    void SetIdSource(MCAnnotationIds* pIds) { m_pIds = pIds ? pIds : &m_ownIds; }

    // Edits: each makes a new snapshot. The Add operations return the new
    // record (it lives in the new current items), null when it cannot be made.
    MCAnnotation* AddText(const QString& text);
    // A record of a kind drawn through points (an arrow, a distance, an
    // angle: the vertex first): as many points as the kind has, missing ones
    // at (0, 0). Records with a label take the list's font size; a label the
    // drawing composes (a distance's) stores the pixel length.
    MCAnnotation* AddShape(int32_t kind, std::span<const MPoint> points);
    // AddText or AddShape with the template's text or points, then the
    // template's style and id, with the hit band (of kinds hit by one: arrows,
    // distances) or else the text box made anew; the new record becomes the
    // only selected one.
    MCAnnotation* AddFittedCopy(const MCAnnotation& t);
    // A copy of a (same id); it becomes the only selected one.
    MCAnnotation* AddCopy(const MCAnnotation& a);
    // Removes the item with that id (a missing id still makes a snapshot); the
    // last item then becomes the only selected one.
    void DeleteById(int32_t id);
    // Every selected item becomes a copy of t (its id included) with the text
    // box (0, 0, width, height); a band as high as the label (a distance's)
    // is rebuilt for that height.
    void ReplaceSelected(const MCAnnotation& t, int width, int height);
    // Offset (x, y) on every selected item.
    void SetSelectedOffset(int x, int y);
    // Colour (0x00RRGGBB) on every selected item.
    void SetColorOfSelected(uint32_t color);

    // First current item (in list order) that the point hits, or null.
    MCAnnotation* HitItem(MPoint p) const;
    // Kind of that item, 0 for none.
    int32_t HitKind(MPoint p) const;

    // The current item with that id (the first in list order), null when there
    // is none.
    MCAnnotation* FindAnnotation(int32_t id) const;
    // Selects annotation alone among the current items (null: none); the
    // selection is changed in place, without a snapshot.
    void SelectAnnotation(const MCAnnotation* annotation);

    // Stores the image size and refits every item to it; a smaller width or
    // height first drops every item and the whole history.
    void SetImageSize(uint32_t width, uint32_t height);
    // Releases the whole history and the items.
    void Clear();

    int GetSnapshotCount() const { return static_cast<int>(m_snapshots.size()); }
    int GetCurrentSnapshot() const { return m_nCurrentSnapshot; }

private:
    // A new snapshot holding copies of the current items, null without memory.
    std::unique_ptr<MCAnnotationSnapshot> CopyCurrentItems() const;
    // Makes the snapshot current (after releasing anything after the current one).
    void Commit(std::unique_ptr<MCAnnotationSnapshot> snapshot);
    // An edit that appends the record to copies of the current items.
    MCAnnotation* AppendNew(std::unique_ptr<MCAnnotation> record);
    // Releases the snapshots after the current one (the history only grows,
    // so this is a guard rather than an undo tail).
    void DropRedoTail();
    void ReleaseHistory();
    std::unique_ptr<MCAnnotation> NewRecord(int32_t kind);

    // The items array of the current snapshot; null when there is none.
    MCAnnotation* const* m_ppItems = nullptr;
    int32_t m_nItems = 0;
    uint32_t m_nImageWidth = 0;
    uint32_t m_nImageHeight = 0;
    int32_t m_nDefaultFontSize = 14;
    // Shared with the holder's other lists; a line of a lines file holds a
    // list, so a list takes no copy of them.
    std::shared_ptr<const MCAnnotationDefaults> m_pDefaults;

    std::vector<std::unique_ptr<MCAnnotationSnapshot>> m_snapshots;
    int m_nCurrentSnapshot = -1;
    MCAnnotationIds m_ownIds;
    MCAnnotationIds* m_pIds = &m_ownIds;
};
