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

// The header of an explicit VR little endian element with a 4-byte length
// (OB, OW, SQ, UN, UT): tag, VR, two zero bytes, length.
inline void AppendLongHeader(
    QByteArray& b, uint16_t group, uint16_t element, const char* vr, uint32_t nLength)
{
    Append16(b, group);
    Append16(b, element);
    b.append(vr, 2);
    Append16(b, 0);
    Append32(b, nLength);
}

// The image pixel module of a square MONOCHROME2 frame of nSize x nSize
// samples, nBits allocated and all of them stored; without Pixel
// Representation.
inline void AppendMonochromeModule(QByteArray& b, uint16_t nSize, uint16_t nBits)
{
    Element(b, 0x0028, 0x0002, "US", US(1));
    Element(b, 0x0028, 0x0004, "CS", "MONOCHROME2");
    Element(b, 0x0028, 0x0010, "US", US(nSize));
    Element(b, 0x0028, 0x0011, "US", US(nSize));
    Element(b, 0x0028, 0x0100, "US", US(nBits));
    Element(b, 0x0028, 0x0101, "US", US(nBits));
    Element(b, 0x0028, 0x0102, "US", US(uint16_t(nBits - 1)));
}

// The pixels of an 8 x 8 16-bit MONOCHROME2 frame, every sample 0x0101: the
// image pixel module and the pixel data (OW) with its 128 bytes.
inline void AppendSmallImage(QByteArray& b)
{
    AppendMonochromeModule(b, 8, 16);
    Element(b, 0x0028, 0x0103, "US", US(0));
    AppendLongHeader(b, 0x7FE0, 0x0010, "OW", 128);
    b += QByteArray(128, '\x01');
}
