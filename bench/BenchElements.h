#pragma once

// Little endian data elements for the data sets the benchmarks write.

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>

inline void Append16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

inline void Append32(QByteArray& b, uint32_t v)
{
    Append16(b, uint16_t(v & 0xFFFF));
    Append16(b, uint16_t(v >> 16));
}

// An explicit VR little endian element with a 2-byte length; text padded to even.
inline void Element(QByteArray& b, uint16_t group, uint16_t element, const char* vr, QByteArray value)
{
    if (value.size() % 2)
        value.append(qstrcmp(vr, "UI") == 0 ? '\0' : ' ');
    Append16(b, group);
    Append16(b, element);
    b.append(vr, 2);
    Append16(b, uint16_t(value.size()));
    b += value;
}

inline QByteArray US(uint16_t v)
{
    QByteArray b;
    Append16(b, v);
    return b;
}

inline QByteArray UL(uint32_t v)
{
    QByteArray b;
    Append32(b, v);
    return b;
}
