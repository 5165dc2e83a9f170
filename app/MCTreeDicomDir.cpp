/*
 * Fills a tree widget from a CDicomDir and maps each item back to a record of what it shows.
 * AddItem stores the record's index in m_records as the item's data, and GetRecord turns that
 * index back into the record. Fill clears the items and records together, so indices restart at 0
 * and stay valid until the next Fill or destruction.
 */
#include "app/MCTreeDicomDir.h"

#include "study/CDicomDir.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>

namespace {

// The names of the tree's record levels.
const char kPatientText[] = "Patient";
const char kStudyText[] = "Study";
const char kSeriesText[] = "Series";

// The record index is kept under this role in column 0 of every item.
constexpr int kRecordRole = Qt::UserRole;

// Icons of the four levels: file set, patient, study, series.
QIcon LevelIcon(TreeItemKind kind)
{
    // Indexed directly by TreeItemKind, so the order must stay root, patient, study, series (0 to
    // 3).
    static const QStyle::StandardPixmap kPixmaps[] = {
        QStyle::SP_DriveCDIcon,
        QStyle::SP_DirHomeIcon,
        QStyle::SP_DirIcon,
        QStyle::SP_FileIcon,
    };
    return QApplication::style()->standardIcon(kPixmaps[kind]);
}

// The first image's folder relative to the file set, with its trailing '/';
// empty for images in the file set's own folder.
QString SeriesSubFolder(const CDicomDirSeries& series)
{
    const QString strName = series.GetImageFileName(0);
    // Without a '/', lastIndexOf gives -1 and left(0) gives an empty string; "S1/IMG/I001" gives
    // "S1/IMG/".
    return strName.left(strName.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

CDicomDirSeries* MCTreeItemRecord::GetSeries() const
{
    // m_pNode is cast to a series only when the kind says it holds one.
    return m_nKind == kTreeItemSeries ? static_cast<CDicomDirSeries*>(m_pNode) : nullptr;
}

MCTreeDicomDir::MCTreeDicomDir(QWidget* parent)
    : QTreeWidget(parent)
{
    setColumnCount(1);
    header()->hide();
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
}

MCTreeDicomDir::~MCTreeDicomDir()
{
    // Items go first, then the records their indices point into, in the same order Fill uses.
    clear();
    DeleteItemRecords();
}

void MCTreeDicomDir::DeleteItemRecords()
{
    m_records.clear();
}

const MCTreeItemRecord* MCTreeDicomDir::GetRecord(const QTreeWidgetItem* pItem) const
{
    if (!pItem)
        return nullptr;
    bool bOk = false;
    const qulonglong nIndex = pItem->data(0, kRecordRole).toULongLong(&bOk);
    // Data that is not a number, or an index beyond the records, gives null instead of reading
    // past the vector.
    return bOk && nIndex < m_records.size() ? m_records[nIndex].get() : nullptr;
}

QTreeWidgetItem* MCTreeDicomDir::AddItem(
    QTreeWidgetItem* pParent, const QString& strText, const MCTreeItemRecord& record)
{
    auto* pItem = pParent ? new QTreeWidgetItem(pParent) : new QTreeWidgetItem(this);
    pItem->setText(0, strText);
    pItem->setIcon(0, LevelIcon(record.m_nKind));
    // The size before push_back is the new record's index: the third item added gets 2.
    pItem->setData(0, kRecordRole, static_cast<qulonglong>(m_records.size()));
    m_records.push_back(std::make_unique<MCTreeItemRecord>(record));
    return pItem;
}

void MCTreeDicomDir::Fill(CDicomDir* pDir)
{
    // Both are emptied before m_pDir changes, so no item keeps an index into records of the
    // previous file set.
    clear();
    DeleteItemRecords();
    m_pDir = pDir;
    if (!pDir)
        return;

    QTreeWidgetItem* pRoot = AddItem(nullptr,
        pDir->HasPatient() ? QStringLiteral("DICOMDIR") : QStringLiteral("DICOMDIR (empty)"),
        {kTreeItemRoot});

    // Labels are put together in one pass, so a "%1" inside a name stays as it is.
    const QString strFolder = pDir->GetFolder();
    // The shown numbers count only non-null entries, while the record indices count all of them:
    // for patients [null, A], A is labelled "Patient 1" with m_nPatient 1.
    int nPatientNumber = 0;
    const auto patients = pDir->GetPatients();
    for (size_t p = 0; p < patients.size(); ++p) {
        CDicomDirPatient* pPatient = patients[p].get();
        if (!pPatient)
            continue;
        const QString strPatient = QStringLiteral("%1 %2: %3")
                                       .arg(QString::fromLatin1(kPatientText),
                                           QString::number(++nPatientNumber), pPatient->GetPatientName());
        QTreeWidgetItem* pPatientItem
            = AddItem(pRoot, strPatient, {kTreeItemPatient, static_cast<int32_t>(p), 0, 0, pPatient});

        int nStudyNumber = 0;
        const auto studies = pPatient->GetStudies();
        for (size_t s = 0; s < studies.size(); ++s) {
            CDicomDirStudy* pStudy = studies[s].get();
            if (!pStudy)
                continue;
            const QString strStudy
                = QStringLiteral("%1 %2: %3 (%4, %5)")
                      .arg(QString::fromLatin1(kStudyText), QString::number(++nStudyNumber),
                          pStudy->GetStudyDescription(), pStudy->GetStudyDate(), strFolder);
            QTreeWidgetItem* pStudyItem = AddItem(pPatientItem, strStudy,
                {kTreeItemStudy, static_cast<int32_t>(p), static_cast<int32_t>(s), 0, pStudy});

            int nSeriesNumber = 0;
            const auto seriesList = pStudy->GetSeriesList();
            for (size_t r = 0; r < seriesList.size(); ++r) {
                CDicomDirSeries* pSeries = seriesList[r].get();
                if (!pSeries)
                    continue;
                const QString strSubFolder = SeriesSubFolder(*pSeries);
                const QString strNumber = QString::number(++nSeriesNumber);
                const QString strCount = QString::number(pSeries->GetImages().size());
                // The subfolder is added to the label only for images outside the file set's own
                // folder.
                const QString strSeries = strSubFolder.isEmpty()
                    ? QStringLiteral("%1 %2: %3 (%4, %5)")
                          .arg(QString::fromLatin1(kSeriesText), strNumber, pSeries->GetSeriesDescription(),
                              pSeries->GetModality(), strCount)
                    : QStringLiteral("%1 %2: %3 (%4, %5, %6)")
                          .arg(QString::fromLatin1(kSeriesText), strNumber, pSeries->GetSeriesDescription(),
                              pSeries->GetModality(), strCount, strSubFolder);
                AddItem(pStudyItem, strSeries,
                    {kTreeItemSeries, static_cast<int32_t>(p), static_cast<int32_t>(s),
                        static_cast<int32_t>(r), pSeries});
            }
        }
    }
    // Only the root is expanded, so the patients show but their studies stay collapsed.
    pRoot->setExpanded(true);
}
