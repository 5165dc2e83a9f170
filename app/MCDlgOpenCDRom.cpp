/*
 * Finds mounted discs and lets the user pick one. MountedVolumes reads the system's mounted
 * volumes through QStorageInfo, unless a function installed by SetVolumeSourceForTesting supplies
 * the list. FindCdromDrives filters the volumes with IsCdromVolume into m_drives and fills the
 * combo box in the same order, so a combo index is also an index into m_drives for GetDrive. The
 * selection is copied from the combo when an entry is activated and again on OK.
 */
#include "app/MCDlgOpenCDRom.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace {

// A function-local static holds the installed source; while it is empty, the real volumes are
// read.
std::function<QList<MCVolumeInfo>()>& VolumeSource()
{
    static std::function<QList<MCVolumeInfo>()> source;
    return source;
}

} // namespace

MCDlgOpenCDRom::MCDlgOpenCDRom(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("OpenCdromDialog"));
    setWindowTitle(QStringLiteral("Select CD-Rom Drive"));

    auto* group = new QGroupBox(QStringLiteral(" CD-Rom "), this);
    m_pCombo = new QComboBox(group);
    m_pCombo->setObjectName(QStringLiteral("33052"));
    m_pCombo->setMinimumWidth(260);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_pCombo);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgOpenCDRom::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pCombo, &QComboBox::activated, this, [this] {
        ReadControls();
        m_pCombo->setFocus();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

bool MCDlgOpenCDRom::IsCdromVolume(const MCVolumeInfo& volume)
{
    // Volumes that are not ready or are empty are rejected before the device or the type is looked
    // at.
    if (!volume.m_bReady || volume.m_nTotalBytes <= 0)
        return false;
    // A device prefix decides first, so "/dev/sr0" matches "/dev/sr". Otherwise the file system
    // type decides, compared in lower case so that "ISO9660" matches too.
    for (const char* pszDevice : {"/dev/sr", "/dev/scd", "/dev/cdrom"}) {
        if (volume.m_strDevice.startsWith(QLatin1String(pszDevice)))
            return true;
    }
    const QString strType = volume.m_strFileSystem.toLower();
    return strType == QLatin1String("iso9660") || strType == QLatin1String("udf");
}

QList<MCVolumeInfo> MCDlgOpenCDRom::MountedVolumes()
{
    if (VolumeSource())
        return VolumeSource()();
    QList<MCVolumeInfo> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        MCVolumeInfo volume;
        volume.m_strRoot = storage.rootPath();
        volume.m_strDevice = QString::fromLocal8Bit(storage.device());
        volume.m_strFileSystem = QString::fromLatin1(storage.fileSystemType());
        volume.m_bReady = storage.isValid() && storage.isReady();
        // The size is read only from a ready volume; otherwise it is 0, which IsCdromVolume
        // rejects.
        volume.m_nTotalBytes = volume.m_bReady ? storage.bytesTotal() : 0;
        volume.m_strLabel = storage.name();
        volume.m_bHasLabel = storage.isValid();
        volumes.append(volume);
    }
    return volumes;
}

void MCDlgOpenCDRom::SetVolumeSourceForTesting(std::function<QList<MCVolumeInfo>()> source)
{
    VolumeSource() = std::move(source);
}

void MCDlgOpenCDRom::FindCdromDrives()
{
    m_drives.clear();
    m_pCombo->clear();
    for (const MCVolumeInfo& volume : MountedVolumes()) {
        // The cap is checked before each volume, so at most kMaxDrives discs are kept.
        if (m_drives.size() >= kMaxDrives)
            break;
        if (IsCdromVolume(volume))
            m_drives.append(volume);
    }
    for (const MCVolumeInfo& drive : m_drives) {
        m_pCombo->addItem(drive.m_bHasLabel ? QStringLiteral("%1 [%2]").arg(drive.m_strRoot, drive.m_strLabel)
                                            : drive.m_strRoot);
    }
    if (m_pCombo->count() > 0)
        m_pCombo->setCurrentIndex(0);
}

QString MCDlgOpenCDRom::GetDrive(int nIndex) const
{
    if (nIndex < 0 || nIndex >= m_drives.size())
        return {};
    return m_drives[nIndex].m_strRoot;
}

void MCDlgOpenCDRom::ReadControls()
{
    m_nSelection = m_pCombo->currentIndex();
}

void MCDlgOpenCDRom::accept()
{
    ReadControls();
    QDialog::accept();
}
