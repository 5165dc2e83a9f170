#include "imaging/BmpFile.h"

#include <QFile>

#include <cstring>

QByteArray DibToBmpBytes(const uint8_t* dib)
{
    MDibInfo info;
    const size_t size = GetDibSize(dib);
    if (!GetDibInfo(dib, &info) || size == 0 || size > 0x7FFFFFFF - sizeof(MBitmapFileHeader))
        return {};
    MBitmapFileHeader header{};
    header.nType = 0x4D42;
    header.nSize = uint32_t(sizeof header + size);
    header.nOffBits = uint32_t(sizeof header + info.nBitsOffset);
    QByteArray bytes(qsizetype(sizeof header + size), Qt::Uninitialized);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, dib, size);
    return bytes;
}

bool WriteBmpFile(const QString& path, const uint8_t* dib)
{
    const QByteArray bytes = DibToBmpBytes(dib);
    if (bytes.isEmpty())
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
