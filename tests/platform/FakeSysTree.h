#pragma once

// Fake /sys trees for the start and warm-up decisions: the transparent
// huge-page mode, and virtio devices as the kernel lists them (a memory
// balloon with or without free page reporting, bound to its driver or not,
// beside a disk).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

namespace fakesys {

struct Machine {
    const char* pszMode = "madvise"; // null: no huge-page file
    bool bBalloon = true;
    bool bReporting = true; // the balloon's free page reporting
    bool bBound = true; // the balloon bound to its driver
};

inline void Put(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

// A virtio device's features as the kernel writes them: a character per bit,
// bit 0 first.
inline QByteArray Features(std::initializer_list<int> bits)
{
    QByteArray text(64, '0');
    for (int nBit : bits)
        text[nBit] = '1';
    return text + "\n";
}

inline void PutDevice(const QString& root, const char* pszName, const char* pszId, const QByteArray& features,
    const char* pszDriver)
{
    const QString device = root + QStringLiteral("/bus/virtio/devices/") + QLatin1String(pszName);
    Put(device + QStringLiteral("/device"), QByteArray(pszId) + "\n");
    Put(device + QStringLiteral("/features"), features);
    if (pszDriver != nullptr) {
        QDir().mkpath(root + QStringLiteral("/bus/virtio/drivers/") + QLatin1String(pszDriver));
        const QByteArray target = QByteArray("../../drivers/") + pszDriver;
        symlink(target.constData(), QFile::encodeName(device + QStringLiteral("/driver")).constData());
    }
}

// The tree of machine under root (a folder that exists).
inline void Make(const QString& root, const Machine& machine)
{
    if (machine.pszMode != nullptr) {
        QByteArray modes = "always madvise never";
        modes.replace(machine.pszMode, QByteArray("[") + machine.pszMode + "]");
        Put(root + QStringLiteral("/kernel/mm/transparent_hugepage/enabled"), modes + "\n");
    }
    // A disk whose features have bit 5 set too: only a balloon counts.
    PutDevice(root, "virtio1", "0x0002", Features({5, 9}), "virtio_blk");
    if (machine.bBalloon)
        PutDevice(root, "virtio0", "0x0005",
            machine.bReporting ? Features({1, 2, 5, 32}) : Features({1, 2, 32}),
            machine.bBound ? "virtio_balloon" : nullptr);
}

} // namespace fakesys
