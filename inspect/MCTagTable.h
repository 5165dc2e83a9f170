#pragma once

// The report list of the header viewer's dialogs: one row per element with the
// columns Group, Element, Tag Description, VR, Length and Value, full-row
// selection and grid lines, read-only.

#include <array>
#include <cstdint>

#include <QTableWidget>

struct MTagRow;

class MCTagTable : public QTableWidget {
    Q_OBJECT
public:
    enum Column { kColGroup, kColElement, kColName, kColVR, kColLength, kColValue, kColumnCount };

    // Column widths in pixels, in column order.
    MCTagTable(const std::array<int, kColumnCount>& widths, QWidget* parent);

    // Appends a row; returns its index.
    int AddRow(const MTagRow& row);
    void Clear() { setRowCount(0); }
    QString CellText(int nRow, int nColumn) const;
    // The selected row (-1 for none).
    int SelectedRow() const;
    void SelectRow(int nRow);
    // The group and element of a row, parsed from its first two columns.
    bool RowTag(int nRow, uint16_t* pGroup, uint16_t* pElement) const;
};
