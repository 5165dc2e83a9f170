#pragma once

// The "HEX Editor" dialog of the header viewer: a copy of an element's value
// bytes in the hex window, the values at the caret in thirteen typed rows, an
// export of the bytes to a file and a button that starts the desktop's
// calculator. Nothing goes back to the element.

#include "platform/FileSaving.h"

#include <cstdint>
#include <memory>
#include <span>

#include <QDialog>

class MCWndHexEditor;
class QLabel;
class QPushButton;
class QTableWidget;

class MCDlgHexEditor : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgHexEditor(QWidget* parent);
    ~MCDlgHexEditor() override;

    // Keeps a copy of the bytes (none for null or 0 bytes, or when the copy
    // cannot be allocated).
    void SetData(const uint8_t* pBytes, uint64_t nSize);
    // Shows the copy and the size, then runs the dialog modally.
    int DoModal();
    // Title, size text, the hex window's data and the Export button's state.
    void OnInitDialog();

    // Fills the Value column from the readers at the hex window's caret.
    void RefreshValueList();
    void OnExport();
    void OnCalculator();
    void OnHelp();

    std::span<const uint8_t> Data() const { return {m_pData.get(), static_cast<size_t>(m_nSize)}; }
    QString m_strSize = QStringLiteral("Size : 0");
    QString m_strTitle;

    MCWndHexEditor* GetHexWindow() const { return m_pHex; }
    QTableWidget* GetValueList() const { return m_pValues; }
    QLabel* GetSizeLabel() const { return m_pSize; }
    QPushButton* GetExportButton() const { return m_pExport; }
    QPushButton* GetCalculatorButton() const { return m_pCalculator; }

    // The value list's row captions, in row order.
    static QStringList ValueTypes();
    // The first of the desktop calculators found on the search path; empty for none.
    static QString FindCalculator();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<uint8_t[]> m_pData;
    uint64_t m_nSize = 0;
    MCWndHexEditor* m_pHex = nullptr;
    QTableWidget* m_pValues = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pSize = nullptr;
    QPushButton* m_pExport = nullptr;
    QPushButton* m_pCalculator = nullptr;
    QString m_strCalculator;
};

// Writes the bytes to a file, replacing an existing one even when it is
// read-only (SaveFileContents); the result says why when it cannot be
// written.
MSaveResult WriteBytesToFile(const QString& strPath, std::span<const uint8_t> bytes);

class CDicomTag;
// The value bytes of an element for the hex view: its effective length of
// bytes, none when it holds no bytes or its length is undefined.
std::span<const uint8_t> ElementValueBytes(const CDicomTag& tag);
// The hex editor on a copy of the element's value bytes, titled with its
// dictionary name; returns the dialog's result.
int ShowElementBytes(const CDicomTag& tag, QWidget* parent);
