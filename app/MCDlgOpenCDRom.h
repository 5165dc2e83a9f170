#pragma once

// "Select CD-Rom Drive": finds the mounted discs (CD or DVD drives and
// loop-mounted disc images) and, when there are several, lets the user pick
// one. A disc is known by its mount point (its root) and its volume name.

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QComboBox;

// One mounted volume as the drive search sees it.
struct MCVolumeInfo {
    QString m_strRoot; // mount point
    QString m_strDevice; // e.g. "/dev/sr0"
    QString m_strFileSystem; // e.g. "iso9660"
    QString m_strLabel; // volume name
    bool m_bReady = false;
    qint64 m_nTotalBytes = 0;
    bool m_bHasLabel = true; // false when the volume information could not be read
};

class MCDlgOpenCDRom : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxDrives = 26;

    explicit MCDlgOpenCDRom(QWidget* parent = nullptr);

    // A disc: a device /dev/sr*, /dev/scd* or /dev/cdrom*, or a file system
    // iso9660 or udf; ready and not empty.
    static bool IsCdromVolume(const MCVolumeInfo& volume);
    // The mounted volumes in the system's order (tests install their own list).
    static QList<MCVolumeInfo> MountedVolumes();
    static void SetVolumeSourceForTesting(std::function<QList<MCVolumeInfo>()> source);

    // Keeps the discs among the mounted volumes (at most 26, in order) and
    // fills the combo box: "root [label]", or the bare root without volume
    // information; the first is selected.
    void FindCdromDrives();

    int GetDriveCount() const { return static_cast<int>(m_drives.size()); }
    // The root of drive nIndex; empty when the index is out of range.
    QString GetDrive(int nIndex) const;
    // The chosen index (-1 before any choice).
    int GetSelection() const { return m_nSelection; }
    void SetSelection(int nIndex) { m_nSelection = nIndex; }

    QComboBox* GetCombo() const { return m_pCombo; }

    void accept() override;

private:
    void ReadControls();

    QComboBox* m_pCombo; // 33052
    int m_nSelection = -1;
    QList<MCVolumeInfo> m_drives;
};
