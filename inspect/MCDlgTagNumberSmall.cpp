/*
 * Lists every value of a numeric element in a small modal dialog. NumberCaption decides whether a
 * VR counts as numeric and supplies the caption. OnInitDialog refuses a missing or non-numeric
 * element; otherwise it puts the name in the label and the texts from NumberLines into the list.
 * NumberLines reads binary VRs value by value from the element's raw bytes and splits IS and DS
 * texts at backslashes.
 */
#include "inspect/MCDlgTagNumberSmall.h"

#include <cstring>

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dicom/CDicomTag.h"
#include "inspect/MCInspectDialogs.h"

namespace {

template <typename T> void AppendValues(const CDicomTag& tag, QStringList& lines)
{
    const uint8_t* pBytes = tag.GetValueBytes();
    if (!pBytes)
        return;
    // Integer division drops a trailing partial value; 7 bytes of US, for example, give 3 values.
    const size_t nCount = tag.GetLength() / sizeof(T);
    for (size_t i = 0; i < nCount; ++i) {
        T value;
        // memcpy reads each value without needing the byte buffer to be aligned for T.
        std::memcpy(&value, pBytes + i * sizeof(T), sizeof(T));
        // Floating values print with %f, six decimals; integers print in full.
        if constexpr (std::is_floating_point_v<T>)
            lines << QString::asprintf("%f", static_cast<double>(value));
        else
            lines << QString::number(value);
    }
}

QStringList SplitNumberText(const CDicomTag& tag)
{
    QStringList lines;
    QString strText = tag.ValueToText(QString()).trimmed();
    while (!strText.isEmpty() && strText.contains(QLatin1Char('\\'))) {
        const qsizetype nSlash = strText.indexOf(QLatin1Char('\\'));
        lines << strText.left(nSlash);
        strText = strText.mid(nSlash + 1);
    }
    if (!strText.isEmpty())
        lines << strText;
    return lines;
}

} // namespace

// Only the eight VRs in the table get a caption; the empty result for any other VR is what
// OnInitDialog uses to refuse the element.
QString NumberCaption(const QString& strVR)
{
    static const char* const kCaptions[][2] = {{"SS", "Signed Short"}, {"US", "Unsigned Short"},
        {"SL", "Signed Long"}, {"UL", "Unsigned Long"}, {"FL", "Floating Point Single"},
        {"FD", "Floating Point Double"}, {"IS", "Integer String"}, {"DS", "Desimal String"}};
    for (const auto& entry : kCaptions)
        if (strVR == QLatin1String(entry[0]))
            return QString::fromLatin1(entry[1]);
    return QString();
}

QStringList NumberLines(const CDicomTag& tag)
{
    QStringList lines;
    // The VR is compared exactly; a VR with no branch here yields no lines.
    const QString strVR = tag.GetVR();
    if (strVR == QLatin1String("SS"))
        AppendValues<int16_t>(tag, lines);
    else if (strVR == QLatin1String("US"))
        AppendValues<uint16_t>(tag, lines);
    else if (strVR == QLatin1String("SL") || strVR == QLatin1String("UL"))
        AppendValues<int32_t>(tag, lines); // UL values of 2^31 and above show as negative
    else if (strVR == QLatin1String("FL"))
        AppendValues<float>(tag, lines);
    else if (strVR == QLatin1String("FD"))
        AppendValues<double>(tag, lines);
    else if (strVR == QLatin1String("IS") || strVR == QLatin1String("DS"))
        lines = SplitNumberText(tag);
    return lines;
}

MCDlgTagNumberSmall::MCDlgTagNumberSmall(const CDicomTag* pTag, QWidget* parent)
    : QDialog(parent)
    , m_pTag(pTag)
{
    setWindowTitle(QStringLiteral("Number"));
    m_pName = new QLabel(QStringLiteral("Tag"), this);
    m_pList = new QListWidget(this);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* pButtons = new QDialogButtonBox(this);
    QPushButton* pClose = pButtons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    pClose->setDefault(true);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pName);
    pLayout->addWidget(m_pList);
    pLayout->addWidget(pButtons);
}

bool MCDlgTagNumberSmall::OnInitDialog()
{
    // The caption lookup doubles as the test for a numeric VR.
    if (!m_pTag || NumberCaption(m_pTag->GetVR()).isEmpty())
        return false;
    m_strName = m_pTag->GetName();
    m_pName->setText(m_strName);
    setWindowTitle(NumberCaption(m_pTag->GetVR()));
    m_pList->clear();
    for (const QString& strLine : NumberLines(*m_pTag))
        AddValue(strLine);
    return true;
}

void MCDlgTagNumberSmall::AddValue(const QString& strText)
{
    m_pList->addItem(strText);
}

int MCDlgTagNumberSmall::DoModal()
{
    // The dialog is not shown when filling fails.
    if (!OnInitDialog())
        return -1;
    return RunInspectDialog(*this);
}
