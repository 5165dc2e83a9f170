#pragma once

// The tree of a file set in the series selection: the file set at the top, its
// patients, their studies and their series, numbered from 1 within their
// parent. Each item carries a record telling what it shows and where in the
// CDicomDir that node lies.

#include <QTreeWidget>

#include <cstdint>
#include <memory>
#include <vector>

class CDicomDir;
class CDicomDirContent;
class CDicomDirSeries;

enum TreeItemKind : int32_t {
    kTreeItemRoot = 0,
    kTreeItemPatient = 1,
    kTreeItemStudy = 2,
    kTreeItemSeries = 3,
};

// What one tree item shows. The indices count null entries of the file set too.
struct MCTreeItemRecord {
    TreeItemKind m_nKind = kTreeItemRoot;
    int32_t m_nPatient = 0;
    int32_t m_nStudy = 0;
    int32_t m_nSeries = 0;
    // The patient, study or series node; null for the root.
    CDicomDirContent* m_pNode = nullptr;

    // The series node of a series record; null for other kinds.
    CDicomDirSeries* GetSeries() const;
};

class MCTreeDicomDir : public QTreeWidget {
    Q_OBJECT
public:
    explicit MCTreeDicomDir(QWidget* parent = nullptr);
    ~MCTreeDicomDir() override;

    // Deletes every item and record and shows the file set (not owned; null
    // shows nothing). The root item is expanded.
    void Fill(CDicomDir* pDir);
    void DeleteItemRecords();

    CDicomDir* GetDicomDir() const { return m_pDir; }
    // The record of an item; null for an item without one.
    const MCTreeItemRecord* GetRecord(const QTreeWidgetItem* pItem) const;

private:
    QTreeWidgetItem* AddItem(
        QTreeWidgetItem* pParent, const QString& strText, const MCTreeItemRecord& record);

    CDicomDir* m_pDir = nullptr;
    std::vector<std::unique_ptr<MCTreeItemRecord>> m_records;
};
