#pragma once

// The hex window: a block of bytes as a classic hex dump (address column,
// sixteen hex cells and the same bytes as characters per row) under a column
// header strip, with a scroll bar that copes with very long data and a caret
// that the keys move. A click reports the byte under it. Every caret change
// is announced through CaretChanged, while the caret is still in place, so the
// parent reads the typed values at it. Read-only; the bytes stay the caller's.

#include "inspect/HexDump.h"

#include <QAbstractScrollArea>

class MCWndHexEditor : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MCWndHexEditor(QWidget* parent = nullptr);
    ~MCWndHexEditor() override;

    // Shows another block (not owned; null and 0 clear the window).
    void SetData(const uint8_t* pData, uint64_t nSize);

    // The values at the caret; empty where there is none.
    QString GetValueChar() const { return m_dump.GetValue(MHexValue::kChar); }
    QString GetValueUInt8() const { return m_dump.GetValue(MHexValue::kUInt8); }
    QString GetValueInt8() const { return m_dump.GetValue(MHexValue::kInt8); }
    QString GetValueUInt16() const { return m_dump.GetValue(MHexValue::kUInt16); }
    QString GetValueInt16() const { return m_dump.GetValue(MHexValue::kInt16); }
    QString GetValueInt32() const { return m_dump.GetValue(MHexValue::kInt32); }
    QString GetValueFloat() const { return m_dump.GetValue(MHexValue::kFloat); }
    QString GetValueDouble() const { return m_dump.GetValue(MHexValue::kDouble); }
    QString GetValueString() const { return m_dump.GetValue(MHexValue::kString); }
    QString GetValuePosition() const { return m_dump.GetValue(MHexValue::kPosition); }

    const MCHexDump& Dump() const { return m_dump; }
    const MHexLayout& Layout() const { return m_layout; }
    // Rows of the data area that fit wholly.
    uint64_t VisibleRows() const;
    // The row at the top of the data area.
    uint64_t FirstVisibleRow() const;
    // A key of the table (Page Up/Down, Home, End, arrows); false when the
    // caret did not move.
    bool HandleKey(int nKey);

    // The data area (the client below the header strip) and the header strip.
    void PaintRows(QPainter& painter, const QSize& size) const;
    void PaintHeader(QPainter& painter, int nWidth) const;

signals:
    void CaretChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void MeasureLayout();
    void UpdateScrollBar();
    void ScrollToRow(uint64_t nRow);

    MCHexDump m_dump;
    MHexLayout m_layout;
    QWidget* m_pHeader = nullptr;
};
