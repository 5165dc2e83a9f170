/*
 * Implements the list's copy-on-edit history. Each edit calls CopyCurrentItems to clone every
 * current record into a new snapshot, then changes or appends to the clones, and hands the
 * snapshot to Commit. Commit appends the snapshot to the history and points m_ppItems at its items
 * array. New records come from NewRecord, which draws an id from the id source and gives the
 * record the list's image size. Selection, image-size refits and the fix-ups after AddFittedCopy
 * change records of the current snapshot in place, without a new snapshot.
 */
#include "imaging/MCAnnotationList.h"

#include <new>

namespace {

// A freshly added annotation takes over the values and the id of the one it copies.
MCAnnotation* TakeOver(MCAnnotation* added, const MCAnnotation& t)
{
    // Null passes through, so a failed AddText or AddShape makes the caller return null; Assign
    // leaves the id alone, hence the SetId after it.
    if (added) {
        added->Assign(t);
        added->SetId(t.GetId());
    }
    return added;
}

// The text box of a copy starts at the origin with the text's own extent.
void FitTextRect(MCAnnotation* added)
{
    // Replaces the text box Assign copied from the template with one measured in the copy's own
    // font and text.
    const MSize extent = added->GetTextExtent();
    added->SetTextRect({0, 0, extent.cx, extent.cy});
}

} // namespace

MCAnnotationSnapshot::~MCAnnotationSnapshot()
{
    // Deleting a snapshot frees every record its array still holds.
    for (MCAnnotation* item : m_items)
        delete item;
}

MCAnnotationList::~MCAnnotationList()
{
    // Clear releases every snapshot, and with them every record committed to this list.
    Clear();
}

std::unique_ptr<MCAnnotation> MCAnnotationList::NewRecord(int32_t kind)
{
    // The id is taken from m_pIds (the holder's shared source or the list's own) before
    // allocating; with nothrow new a failure yields null, which every Add operation passes on.
    std::unique_ptr<MCAnnotation> record(
        new (std::nothrow) MCAnnotation(kind, m_pIds->Next(), GetDefaults()));
    if (record)
        record->SetImageSize(static_cast<int32_t>(m_nImageWidth), static_cast<int32_t>(m_nImageHeight));
    return record;
}

std::unique_ptr<MCAnnotationSnapshot> MCAnnotationList::CopyCurrentItems() const
{
    std::unique_ptr<MCAnnotationSnapshot> snapshot(new (std::nothrow) MCAnnotationSnapshot);
    if (!snapshot)
        return nullptr;
    // One extra slot is reserved for the record AppendNew pushes after the copies.
    snapshot->m_items.reserve(static_cast<size_t>(m_nItems) + 1);
    // Each record is deep-copied with its id, so the new snapshot's edits never touch the records
    // that the previous snapshot, and pointers taken from it, still see.
    for (MCAnnotation* item : Items())
        snapshot->m_items.push_back(new MCAnnotation(*item));
    return snapshot;
}

void MCAnnotationList::DropRedoTail()
{
    // Commit always leaves the newest snapshot current, so here the tail is empty; with 3
    // snapshots and index 1 current, index 2 and its records would be destroyed.
    if (m_nCurrentSnapshot + 1 < GetSnapshotCount())
        m_snapshots.erase(m_snapshots.begin() + (m_nCurrentSnapshot + 1), m_snapshots.end());
}

void MCAnnotationList::Commit(std::unique_ptr<MCAnnotationSnapshot> snapshot)
{
    DropRedoTail();
    m_snapshots.push_back(std::move(snapshot));
    m_nCurrentSnapshot = GetSnapshotCount() - 1;
    const MCAnnotationSnapshot& current = *m_snapshots.back();
    // The pointer targets the committed snapshot's vector, which nothing here resizes after the
    // commit, so it stays valid until the history is released; an empty array gives null and an
    // empty Items().
    m_ppItems = current.m_items.empty() ? nullptr : current.m_items.data();
    m_nItems = static_cast<int32_t>(current.m_items.size());
}

MCAnnotation* MCAnnotationList::AppendNew(std::unique_ptr<MCAnnotation> record)
{
    if (!record)
        return nullptr;
    std::unique_ptr<MCAnnotationSnapshot> snapshot = CopyCurrentItems();
    if (!snapshot)
        return nullptr;
    // Ownership moves into the snapshot only once the copy has succeeded; on a failed copy the
    // unique_ptr frees the record on return.
    MCAnnotation* added = record.release();
    snapshot->m_items.push_back(added);
    Commit(std::move(snapshot));
    return added;
}

MCAnnotation* MCAnnotationList::FindAnnotation(int32_t id) const
{
    // Items keep insertion order, so when copies share an id, the earliest added current item is
    // returned.
    for (MCAnnotation* item : Items()) {
        if (item->GetId() == id)
            return item;
    }
    return nullptr;
}

void MCAnnotationList::SelectAnnotation(const MCAnnotation* annotation)
{
    // Works in place on the current records; earlier snapshots hold other objects, so their
    // selection flags stay as they were.
    for (MCAnnotation* item : Items())
        item->SetSelected(item == annotation);
}

MCAnnotation* MCAnnotationList::AddText(const QString& text)
{
    std::unique_ptr<MCAnnotation> record = NewRecord(kAnnotationText);
    if (!record)
        return nullptr;
    // A null string leaves the record without text, since SetText refuses it.
    record->SetText(text);
    // With a list default of 0, the automatic rule picks the size from the image width that
    // NewRecord gave the record.
    record->SetFontSize(m_nDefaultFontSize);
    if (record->GetFontSize() == 0)
        record->UpdateAutoFontSize(GetDefaults().fontSizes);
    return AppendNew(std::move(record));
}

MCAnnotation* MCAnnotationList::AddShape(int32_t kind, std::span<const MPoint> points)
{
    std::unique_ptr<MCAnnotation> record = NewRecord(kind);
    if (!record)
        return nullptr;
    if (record->GetFont()) {
        record->SetFontSize(m_nDefaultFontSize);
        if (record->GetFontSize() == 0)
            record->UpdateAutoFontSize(GetDefaults().fontSizes);
    } else {
        record->UpdateAutoFontSize(
            GetDefaults().fontSizes); // the list default does not apply to records without labels
    }
    // The kind fixed the point count in the constructor: extra input points are ignored and
    // missing ones become (0, 0). Each SetPoint refreshes the derived band or label.
    for (int i = 0; i < record->GetPointCount(); ++i)
        record->SetPoint(i, size_t(i) < points.size() ? points[size_t(i)] : MPoint{});
    // The label extent comes from the pixel length; the view composes the
    // label it shows from the points and the pixel spacing.
    record->SetText(PixelLabelText(record->Shape(), record->GetPoints()));
    return AppendNew(std::move(record));
}

MCAnnotation* MCAnnotationList::AddFittedCopy(const MCAnnotation& t)
{
    // Each of these calls already commits its own snapshot; everything below changes the new
    // record in place within that snapshot.
    MCAnnotation* added
        = t.Shape().IsPlacedByPoints() ? AddShape(t.GetKind(), t.GetPoints()) : AddText(t.GetText());
    if (!TakeOver(added, t))
        return nullptr;
    // Assign brought over the template's band and text box. The band is rebuilt at the width for
    // the copy's label height; other kinds get their text box refitted.
    if (added->Shape().hit == MCShapeHit::kBandAlongPoints)
        added->BuildHitBand(added->HitBandWidth(added->GetTextExtent().cy));
    else
        FitTextRect(added);
    SelectAnnotation(added);
    return added;
}

MCAnnotation* MCAnnotationList::AddCopy(const MCAnnotation& a)
{
    // The copy constructor keeps a's id; a failed nothrow allocation gives null, which AppendNew
    // returns unchanged.
    std::unique_ptr<MCAnnotation> copy(new (std::nothrow) MCAnnotation(a));
    MCAnnotation* added = AppendNew(std::move(copy));
    if (added)
        SelectAnnotation(added);
    return added;
}

void MCAnnotationList::DeleteById(int32_t id)
{
    std::unique_ptr<MCAnnotationSnapshot> snapshot = CopyCurrentItems();
    if (!snapshot)
        return;
    std::vector<MCAnnotation*>& items = snapshot->m_items;
    // Only the first item with the id is removed, and it is a clone in the new snapshot, so the
    // previous snapshot keeps its own record; the break is required because erase invalidates the
    // iterator.
    for (auto it = items.begin(); it != items.end(); ++it) {
        if ((*it)->GetId() == id) {
            delete *it;
            items.erase(it);
            break;
        }
    }
    Commit(std::move(snapshot));
    // Selection is set after Commit, in place on the new current items; an emptied list selects
    // nothing.
    SelectAnnotation(m_nItems > 0 ? m_ppItems[m_nItems - 1] : nullptr);
}

void MCAnnotationList::ReplaceSelected(const MCAnnotation& t, int width, int height)
{
    std::unique_ptr<MCAnnotationSnapshot> snapshot = CopyCurrentItems();
    if (!snapshot)
        return;
    for (MCAnnotation* item : snapshot->m_items) {
        if (!item->IsSelected())
            continue;
        // Assign keeps the item's own id, so SetId then gives it t's id.
        item->Assign(t);
        item->SetId(t.GetId());
        item->SetTextRect({0, 0, width, height});
        // A band as high as the label follows the new label's height.
        const MCAnnotationShape& shape = item->Shape();
        // The band is rebuilt only when its width comes from the label height and every point of
        // the shape is held.
        if (shape.hit == MCShapeHit::kBandAlongPoints
            && shape.nBandWidth == MCAnnotationShape::kBandFromLabelHeight
            && shape.HasAllPoints(item->GetPointCount()))
            item->BuildHitBand(item->HitBandWidth(height));
    }
    Commit(std::move(snapshot));
}

void MCAnnotationList::SetSelectedOffset(int x, int y)
{
    std::unique_ptr<MCAnnotationSnapshot> snapshot = CopyCurrentItems();
    if (!snapshot)
        return;
    // Selection flags were copied with the records, so the clones that are selected here are the
    // ones that change.
    for (MCAnnotation* item : snapshot->m_items) {
        if (item->IsSelected())
            item->SetOffset({x, y});
    }
    Commit(std::move(snapshot));
}

void MCAnnotationList::SetColorOfSelected(uint32_t color)
{
    std::unique_ptr<MCAnnotationSnapshot> snapshot = CopyCurrentItems();
    if (!snapshot)
        return;
    for (MCAnnotation* item : snapshot->m_items) {
        if (item->IsSelected())
            item->SetColor(color);
    }
    Commit(std::move(snapshot));
}

MCAnnotation* MCAnnotationList::HitItem(MPoint p) const
{
    for (MCAnnotation* item : Items()) {
        if (item->HitTest(p))
            return item;
    }
    return nullptr;
}

int32_t MCAnnotationList::HitKind(MPoint p) const
{
    const MCAnnotation* item = HitItem(p);
    return item ? item->GetKind() : 0;
}

void MCAnnotationList::SetImageSize(uint32_t width, uint32_t height)
{
    // For example, going from 512 x 512 to 512 x 256 empties the list and its history, while going
    // from 512 x 512 to 1024 x 512 keeps every item and only refits it.
    if (m_nImageWidth > width || m_nImageHeight > height)
        ReleaseHistory();
    m_nImageWidth = width;
    m_nImageHeight = height;
    // Refitting changes the current items in place, without a snapshot; records in earlier
    // snapshots keep their old image size.
    for (MCAnnotation* item : Items()) {
        item->SetImageSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
        if (item->GetFontSize() == 0)
            item->UpdateAutoFontSize(GetDefaults().fontSizes);
    }
}

void MCAnnotationList::ReleaseHistory()
{
    // Clearing the vector destroys every snapshot, and so every record. The item pointer is reset
    // because it pointed into one of those snapshots, and -1 marks that none is current.
    m_ppItems = nullptr;
    m_nItems = 0;
    m_snapshots.clear();
    m_nCurrentSnapshot = -1;
}

void MCAnnotationList::Clear()
{
    ReleaseHistory();
}
