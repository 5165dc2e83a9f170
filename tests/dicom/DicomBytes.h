#pragma once

// Builds small DICOM byte streams inside a test: Part 10 files or bare data
// sets, explicit or implicit VR, either byte order, with sequences, items and
// delimiters written by hand so a test can show exactly the bytes it means.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>

class DicomBytes {
public:
    explicit DicomBytes(bool bExplicit = true, bool bLittle = true)
        : m_bExplicit(bExplicit)
        , m_bLittle(bLittle)
    {
    }

    // 128-byte preamble, "DICM", and a meta group with the given transfer syntax.
    static DicomBytes Part10(const QByteArray& transferSyntax)
    {
        DicomBytes meta(true, true);
        QByteArray ts = transferSyntax;
        if (ts.size() % 2)
            ts.append('\0');
        meta.Element(0x0002, 0x0010, "UI", ts);
        DicomBytes file(true, true);
        file.m_bytes = QByteArray(128, '\0') + "DICM";
        file.m_bytes += meta.m_bytes;
        const bool bBig = transferSyntax == "1.2.840.10008.1.2.2";
        const bool bImplicit = transferSyntax == "1.2.840.10008.1.2";
        file.m_bExplicit = !bImplicit;
        file.m_bLittle = !bBig;
        return file;
    }

    // A Part 10 file whose meta group names the UID as given (no padding
    // added) while its data set is encoded as told: a 2x2 16-bit image of
    // "Doe^John" with native pixel data 0x0102 0x0304 0x0506 0x0708.
    static DicomBytes ImageWithTransferSyntax(const QByteArray& uid, bool bExplicit, bool bLittle)
    {
        DicomBytes d(bExplicit, bLittle);
        DicomBytes meta(true, true);
        meta.Element(0x0002, 0x0010, "UI", uid);
        d.m_bytes = QByteArray(128, '\0') + "DICM" + meta.m_bytes;
        d.Text(0x0008, 0x0016, "UI", "1.2.3").Text(0x0010, 0x0010, "PN", "Doe^John");
        d.US(0x0028, 0x0010, 2).US(0x0028, 0x0011, 2).US(0x0028, 0x0100, 16).US(0x0028, 0x0002, 1);
        d.Header(0x7FE0, 0x0010, "OW", 8).U16(0x0102).U16(0x0304).U16(0x0506).U16(0x0708);
        return d;
    }

    DicomBytes& U16(std::uint16_t v)
    {
        if (m_bLittle)
            m_bytes.append(char(v & 0xFF)).append(char(v >> 8));
        else
            m_bytes.append(char(v >> 8)).append(char(v & 0xFF));
        return *this;
    }
    DicomBytes& U32(std::uint32_t v)
    {
        if (m_bLittle) {
            U16(std::uint16_t(v & 0xFFFF));
            U16(std::uint16_t(v >> 16));
        } else {
            U16(std::uint16_t(v >> 16));
            U16(std::uint16_t(v & 0xFFFF));
        }
        return *this;
    }
    DicomBytes& U32Le(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    DicomBytes& Raw(const QByteArray& bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    DicomBytes& Tag(std::uint16_t group, std::uint16_t element) { return U16(group).U16(element); }

    static bool IsLongVr(const char* vr)
    {
        for (const char* v : {"OB", "OW", "OV", "SQ", "UN", "UT"})
            if (qstrcmp(vr, v) == 0)
                return true;
        return false;
    }

    // Element header with the given length (0xFFFFFFFF for undefined).
    DicomBytes& Header(std::uint16_t group, std::uint16_t element, const char* vr, std::uint32_t length)
    {
        Tag(group, element);
        if (m_bExplicit) {
            m_bytes.append(vr, 2);
            if (IsLongVr(vr))
                U16(0).U32(length);
            else
                U16(std::uint16_t(length));
        } else {
            U32Le(length); // implicit VR lengths are read little-endian in every byte order
        }
        return *this;
    }
    DicomBytes& Element(std::uint16_t group, std::uint16_t element, const char* vr, const QByteArray& value)
    {
        Header(group, element, vr, std::uint32_t(value.size()));
        m_bytes += value;
        return *this;
    }
    DicomBytes& Text(std::uint16_t group, std::uint16_t element, const char* vr, QByteArray value)
    {
        if (value.size() % 2)
            value.append(qstrcmp(vr, "UI") == 0 ? '\0' : ' ');
        return Element(group, element, vr, value);
    }
    DicomBytes& US(std::uint16_t group, std::uint16_t element, std::uint16_t value)
    {
        Header(group, element, "US", 2);
        return U16(value);
    }
    DicomBytes& UL(std::uint16_t group, std::uint16_t element, std::uint32_t value)
    {
        Header(group, element, "UL", 4);
        return U32(value);
    }
    // Item and delimiter headers: no VR, 4-byte length, in the data set's byte order.
    DicomBytes& Item(std::uint32_t length = 0xFFFFFFFF) { return Tag(0xFFFE, 0xE000).U32(length); }
    DicomBytes& ItemEnd() { return Tag(0xFFFE, 0xE00D).U32(0); }
    DicomBytes& SequenceEnd() { return Tag(0xFFFE, 0xE0DD).U32(0); }

    const QByteArray& Bytes() const { return m_bytes; }
    int Size() const { return int(m_bytes.size()); }
    bool IsExplicit() const { return m_bExplicit; }

private:
    bool m_bExplicit;
    bool m_bLittle;
    QByteArray m_bytes;
};
