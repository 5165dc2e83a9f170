/*
 * Builds the hex editor dialog: the hex window beside a two-column table of typed values, a size
 * label and buttons. SetData copies the bytes into a buffer the dialog owns. DoModal first calls
 * OnInitDialog, which hands that copy to the hex window, then runs the dialog. Each CaretChanged
 * signal from the hex window refills the value column. The event filter swallows Left and Right
 * before the hex window sees them, and turns clicks in the value list into focus for the hex
 * window.
 */
#include "inspect/MCDlgHexEditor.h"

#include "platform/FileSaving.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dicom/CDicomTag.h"
#include "inspect/MCInspectDialogs.h"
#include "inspect/MCWndHexEditor.h"
#include "platform/HelpPage.h"
#include "platform/MCUserPrompt.h"

namespace {

// Background of even rows; odd rows are white.
const QColor kEvenRow(224, 224, 224);
// Must equal the number of captions from ValueTypes and of entries in RefreshValueList's array,
// both indexed by row.
constexpr int kValueRows = 13;

} // namespace

MCDlgHexEditor::MCDlgHexEditor(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("HEX Editor"));
    m_pTitle = new QLabel(this);
    m_pTitle->setObjectName(QStringLiteral("1037"));
    m_pHex = new MCWndHexEditor(this);
    // Wide enough for the right edge of the last character cell plus 24 pixels, and 16 rows high.
    m_pHex->setMinimumSize(m_pHex->Layout().charRight.back() + 24, 16 * m_pHex->Layout().nRowHeight);

    m_pValues = new QTableWidget(kValueRows, 2, this);
    m_pValues->setObjectName(QStringLiteral("1030"));
    m_pValues->setHorizontalHeaderLabels({QStringLiteral("Type"), QStringLiteral("Value")});
    m_pValues->verticalHeader()->hide();
    m_pValues->setSelectionMode(QAbstractItemView::NoSelection);
    m_pValues->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pValues->setFocusPolicy(Qt::NoFocus);
    m_pValues->setShowGrid(true);
    m_pValues->setWordWrap(false);
    m_pValues->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pValues->verticalHeader()->setDefaultSectionSize(m_pValues->fontMetrics().height() + 4);
    m_pValues->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pValues->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tall enough to show every row, since the scroll bars are off.
    m_pValues->setMinimumHeight(m_pValues->horizontalHeader()->sizeHint().height()
        + kValueRows * m_pValues->verticalHeader()->defaultSectionSize() + 2 * m_pValues->frameWidth());
    const QStringList types = ValueTypes();
    for (int nRow = 0; nRow < kValueRows; ++nRow) {
        for (int nColumn = 0; nColumn < 2; ++nColumn) {
            // Every cell gets an item here, so RefreshValueList can set text on column 1 without
            // checking for null. The values stay empty until the first caret change.
            auto* item = new QTableWidgetItem(nColumn == 0 ? types[nRow] : QString());
            item->setBackground(nRow % 2 == 0 ? kEvenRow : QColor(Qt::white));
            item->setForeground(Qt::black);
            m_pValues->setItem(nRow, nColumn, item);
        }
    }
    // The columns are at least as wide as the longest caption and value.
    m_pValues->resizeColumnToContents(0);
    m_pValues->setColumnWidth(0, std::max(90, m_pValues->columnWidth(0)));
    // The value column fits the widest "%e" text of a double plus 12 pixels, so values are not cut
    // off.
    m_pValues->setColumnWidth(
        1, std::max(90, m_pValues->fontMetrics().horizontalAdvance(QStringLiteral("-1.797693e+308")) + 12));
    m_pValues->setFixedWidth(
        m_pValues->columnWidth(0) + m_pValues->columnWidth(1) + 2 * m_pValues->frameWidth());
    // Mouse presses reach the viewport, not the table itself, so the filter sits there.
    m_pValues->viewport()->installEventFilter(this);

    m_pSize = new QLabel(m_strSize, this);
    m_pSize->setObjectName(QStringLiteral("1035"));
    m_pCalculator = new QPushButton(QStringLiteral("Calculator..."), this);
    auto* pHelp = new QPushButton(QStringLiteral("Help..."), this);
    auto* pOk = new QPushButton(QStringLiteral("OK"), this);
    pOk->setDefault(true);
    auto* pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pExport = new QPushButton(QStringLiteral("Export to file..."), this);
    // The button shows only when some calculator was found.
    m_strCalculator = FindCalculator();
    m_pCalculator->setVisible(!m_strCalculator.isEmpty());

    auto* pMiddle = new QHBoxLayout;
    pMiddle->addWidget(m_pHex, 1);
    pMiddle->addWidget(m_pValues);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pSize);
    pButtons->addStretch();
    pButtons->addWidget(m_pCalculator);
    pButtons->addWidget(pHelp);
    pButtons->addWidget(pOk);
    pButtons->addWidget(pCancel);
    pButtons->addWidget(m_pExport);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pTitle);
    pLayout->addLayout(pMiddle, 1);
    pLayout->addLayout(pButtons);

    connect(m_pHex, &MCWndHexEditor::CaretChanged, this, &MCDlgHexEditor::RefreshValueList);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pExport, &QPushButton::clicked, this, &MCDlgHexEditor::OnExport);
    connect(m_pCalculator, &QPushButton::clicked, this, &MCDlgHexEditor::OnCalculator);
    connect(pHelp, &QPushButton::clicked, this, &MCDlgHexEditor::OnHelp);
    // Left and Right belong to the dialog, never to the hex window.
    m_pHex->installEventFilter(this);
}

MCDlgHexEditor::~MCDlgHexEditor()
{
    // The body runs before m_pData is freed and before the base class destroys the child hex
    // window. Clearing the window first means it never holds a pointer to the freed buffer.
    m_pHex->SetData(nullptr, 0);
}

QStringList MCDlgHexEditor::ValueTypes()
{
    // The order must match the values in RefreshValueList. Rows 10 and 11 have no caption.
    return {QStringLiteral("Char"), QStringLiteral("Signed Byte"), QStringLiteral("Unsigned Byte"),
        QStringLiteral("Signed Short"), QStringLiteral("Unsigned Short"), QStringLiteral("Signed Long"),
        QStringLiteral("Unsigned Long"), QStringLiteral("Float"), QStringLiteral("Double"),
        QStringLiteral("String"), QString(), QString(), QStringLiteral("Position")};
}

QString MCDlgHexEditor::FindCalculator()
{
    // The first found in this order wins.
    for (const char* name : {"gnome-calculator", "kcalc", "galculator"}) {
        const QString strPath = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!strPath.isEmpty())
            return strPath;
    }
    return QString();
}

void MCDlgHexEditor::SetData(const uint8_t* pBytes, uint64_t nSize)
{
    // The hex window lets go of the old buffer before reset frees it.
    m_pHex->SetData(nullptr, 0);
    m_pData.reset();
    m_nSize = 0;
    // A size above SIZE_MAX could not be cast to size_t intact, so it gives no data.
    if (!pBytes || nSize == 0 || nSize > SIZE_MAX)
        return;
    // On allocation failure the pointer is null and m_nSize stays 0.
    m_pData.reset(new (std::nothrow) uint8_t[static_cast<size_t>(nSize)]);
    if (!m_pData)
        return;
    std::memcpy(m_pData.get(), pBytes, static_cast<size_t>(nSize));
    // The size is set only after a successful copy, so Data() never covers unfilled bytes.
    m_nSize = nSize;
}

void MCDlgHexEditor::OnInitDialog()
{
    m_pTitle->setText(m_strTitle);
    m_pHex->SetData(m_pData.get(), m_nSize);
    m_strSize = QStringLiteral("Size : %1").arg(m_nSize);
    m_pSize->setText(m_strSize);
    // Export is possible only with a copy.
    m_pExport->setEnabled(m_nSize > 0);
}

int MCDlgHexEditor::DoModal()
{
    OnInitDialog();
    return RunInspectDialog(*this);
}

void MCDlgHexEditor::RefreshValueList()
{
    // One entry per row in caption order; rows 10 and 11 stay empty.
    const QString values[kValueRows] = {m_pHex->GetValueChar(), m_pHex->GetValueInt8(),
        m_pHex->GetValueUInt8(), m_pHex->GetValueInt16(), m_pHex->GetValueUInt16(), m_pHex->GetValueInt32(),
        m_pHex->GetValueInt32(), m_pHex->GetValueFloat(), m_pHex->GetValueDouble(), m_pHex->GetValueString(),
        QString(), QString(), m_pHex->GetValuePosition()};
    for (int nRow = 0; nRow < kValueRows; ++nRow)
        m_pValues->item(nRow, 1)->setText(values[nRow]);
}

void MCDlgHexEditor::OnExport()
{
    // The button is disabled without data, but a direct call still reaches this guard.
    if (m_nSize == 0) {
        UserPrompt().MessageBox(
            QStringLiteral("There are not data for writing!    "), QString(), MPromptIcon::Error);
        return;
    }
    // No default extension: the name typed is the file written.
    const QString strPath = UserPrompt().ChooseTextFileToSave(
        m_pExport->text(), QStringLiteral("Tag Data.bin"), QStringLiteral("Binary Files (*.bin)"), QString());
    if (strPath.isEmpty())
        return;
    // The reason below the message where it failed; a warning where the file
    // is in place but its folder could not be flushed.
    TellSaveResult(
        WriteBytesToFile(strPath, Data()), QStringLiteral("The file could not be created    "), strPath);
}

void MCDlgHexEditor::OnCalculator()
{
    // Starts without arguments and independently of the dialog, then returns the focus to the hex
    // window.
    if (!m_strCalculator.isEmpty())
        QProcess::startDetached(m_strCalculator, {});
    m_pHex->setFocus();
}

void MCDlgHexEditor::OnHelp()
{
    OpenHelpTopic(QStringLiteral("hex-editor"));
}

bool MCDlgHexEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the key press; all other keys reach the hex window.
    if (watched == m_pHex && event->type() == QEvent::KeyPress) {
        const int nKey = static_cast<QKeyEvent*>(event)->key();
        if (nKey == Qt::Key_Left || nKey == Qt::Key_Right)
            return true;
    } else if (watched == m_pValues->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        // A click in the value list selects nothing there: it gives the hex window the focus.
        m_pValues->clearSelection();
        // Clears the current index as well as the selection, so no cell shows as current.
        m_pValues->setCurrentIndex(QModelIndex());
        m_pHex->setFocus();
        return true;
    }
    // Every other event gets the default handling.
    return QDialog::eventFilter(watched, event);
}

MSaveResult WriteBytesToFile(const QString& strPath, std::span<const uint8_t> bytes)
{
    // Passes a view of the bytes without copying them into a byte array.
    return SaveFileContents(
        strPath, QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

std::span<const uint8_t> ElementValueBytes(const CDicomTag& tag)
{
    // Empty for no bytes or an undefined length; SetData then receives null and 0 and keeps no
    // copy.
    if (!tag.HasValueBytes() || tag.IsUndefinedLength())
        return {};
    return {tag.GetValueBytes(), tag.GetLength()};
}

int ShowElementBytes(const CDicomTag& tag, QWidget* parent)
{
    MCDlgHexEditor dialog(parent);
    dialog.m_strTitle = tag.GetName();
    const std::span<const uint8_t> bytes = ElementValueBytes(tag);
    // SetData copies the bytes, so the dialog does not read the tag's buffer afterwards.
    dialog.SetData(bytes.data(), bytes.size());
    return dialog.DoModal();
}
