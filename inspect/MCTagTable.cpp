/*
 * Wraps a QTableWidget as the six-column, read-only tag list that the inspect dialogs fill from
 * MTagRow texts. Rows hold only text, so RowTag recovers a row's tag numbers by parsing its Group
 * and Element cells.
 */
#include "inspect/MCTagTable.h"

#include <QHeaderView>

#include "inspect/TagListRows.h"

MCTagTable::MCTagTable(const std::array<int, kColumnCount>& widths, QWidget* parent)
    : QTableWidget(0, kColumnCount, parent)
{
    setHorizontalHeaderLabels(
        {QStringLiteral("Group"), QStringLiteral("Element"), QStringLiteral("Tag Description"),
            QStringLiteral("VR"), QStringLiteral("Length"), QStringLiteral("Value")});
    for (int i = 0; i < kColumnCount; ++i) {
        setColumnWidth(i, widths[static_cast<size_t>(i)]);
        horizontalHeaderItem(i)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The Value column takes whatever width the given widths leave.
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
}

int MCTagTable::AddRow(const MTagRow& row)
{
    const int nRow = rowCount();
    insertRow(nRow);
    const QString texts[kColumnCount]
        = {row.strGroup, row.strElement, row.strName, row.strVR, row.strLength, row.strValue};
    for (int i = 0; i < kColumnCount; ++i)
        setItem(nRow, i, new QTableWidgetItem(texts[i]));
    return nRow;
}

QString MCTagTable::CellText(int nRow, int nColumn) const
{
    const QTableWidgetItem* pItem = item(nRow, nColumn);
    return pItem ? pItem->text() : QString();
}

int MCTagTable::SelectedRow() const
{
    const QList<QTableWidgetItem*> selected = selectedItems();
    // With whole-row single selection every selected item lies in one row, so the first item's row
    // is the selected row.
    return selected.isEmpty() ? -1 : selected.first()->row();
}

void MCTagTable::SelectRow(int nRow)
{
    clearSelection();
    if (nRow < 0 || nRow >= rowCount())
        return;
    selectRow(nRow);
    // Moving the current cell as well lets the arrow keys continue from the preselected row.
    setCurrentCell(nRow, 0);
    scrollToItem(item(nRow, 0));
}

bool MCTagTable::RowTag(int nRow, uint16_t* pGroup, uint16_t* pElement) const
{
    if (nRow < 0 || nRow >= rowCount())
        return false;
    // Fails when either cell is missing or ParseTagNumber rejects its text.
    return ParseTagNumber(CellText(nRow, kColGroup), pGroup)
        && ParseTagNumber(CellText(nRow, kColElement), pElement);
}
