// The element writer: the exact bytes of each encoding form, the faults it
// refuses to write, and round trips of files other DICOM software wrote.

#include <gtest/gtest.h>

#include <QBuffer>

#include <cstring>
#include <memory>

#include "TagHelpers.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag7FE0.h"

namespace {

// Bytes from hex text; blanks are ignored.
QByteArray Hex(const char* text)
{
    // Blanks are removed before decoding, so "1000 1000" gives the four bytes 10 00 10 00; an odd
    // count of hex digits left over would not make whole bytes.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Each test sets all three encoding flags itself rather than relying on the header's defaults.
void SetEncoding(CDicomHeader& header, bool bExplicit, bool bLittle)
{
    header.SetExplicitVR(bExplicit);
    header.SetLittleEndian(bLittle);
    header.SetHasGroupLengths(false);
}

// What WriteElement writes for the element; *pOk gets its result.
QByteArray Written(const CDicomHeader& header, const CDicomTag* tag, bool* pOk = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const bool ok = header.WriteElement(buffer, tag);
    // With pOk given, the caller checks the result itself, as the refusal tests do; otherwise a
    // failed write is a test failure. The bytes written before a failure are still returned.
    if (pOk)
        *pOk = ok;
    else
        EXPECT_TRUE(ok);
    return buffer.data();
}

// A device that takes nLimit bytes and then comes up short; it counts the
// writes tried after the first short one.
class ShortDevice : public QIODevice {
public:
    explicit ShortDevice(qint64 nLimit)
        : m_nLimit(nLimit)
    {
        // Opened unbuffered so that each write the element writer makes reaches writeData as its
        // own call, which the count of late writes depends on.
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    // Bytes accepted so far; never more than m_nLimit.
    qint64 m_nWritten = 0;
    // Stays 0 when the writer stops at its first short write.
    int m_nWritesAfterShort = 0;

protected:
    // The device is write-only; any read fails.
    qint64 readData(char*, qint64) override { return -1; }
    // It accepts only what is left of the limit. With a limit of 10, a write of 8 takes 8, a write
    // of 4 then takes 2 and marks the device short, and every later write is counted, even one
    // that takes 0 bytes.
    qint64 writeData(const char*, qint64 len) override
    {
        if (m_bShort)
            ++m_nWritesAfterShort;
        const qint64 n = std::min(len, m_nLimit - m_nWritten);
        m_nWritten += n;
        if (n < len)
            m_bShort = true;
        return n;
    }

private:
    qint64 m_nLimit;
    bool m_bShort = false;
};

// Eight bytes, an even length, so no padding byte follows it and its value length is 0x0008.
const QByteArray kName = "Doe^John";

// An element with an empty VR: explicit VR writes it as UN with a 4-byte length, and implicit VR
// writes only the tag and length.
std::unique_ptr<CDicomTag> Unknown(uint16_t g, uint16_t e, const QByteArray& bytes)
{
    auto tag = MakeTag(g, e, bytes);
    tag->SetVR(QString());
    return tag;
}

// A sequence (0008,1115) holding one item with one 8-byte PN element; the
// lengths are measured (defined) or undefined.
std::unique_ptr<CDicomTag> OneItemSequence(CDicomHeader& header, bool bDefined, const char* vr = "SQ")
{
    auto sequence = std::make_unique<CDicomTag>(0x0008, 0x1115);
    sequence->SetVR(QString::fromLatin1(vr));
    // A defined item is given length 0 rather than its size; the expected bytes of the measured
    // cases show 0x10 there, so the writer measures the item.
    auto item = MakeItem({MakeTag(0x0010, 0x0010, kName).release()}, bDefined ? 0 : kUndefinedLength);
    sequence->AddChild(std::move(item));
    // Measured size: item header 8 + PN element 16 (4 tag, 2 VR, 2 length, 8 value) = 24 = 0x18.
    // Implicit VR gives the same total, 8 + (4 + 4 + 8).
    sequence->SetLength(
        bDefined ? static_cast<uint32_t>(header.MeasureItems(sequence.get())) : kUndefinedLength, true);
    return sequence;
}

} // namespace

// One element in each encoding form; every element takes exactly the bytes
// that its measured size counts.
TEST(DicomWriter, ElementBytesOfEachForm)
{
    struct Case {
        const char* name;
        bool bExplicit;
        bool bLittle;
        std::unique_ptr<CDicomTag> tag;
        QByteArray expected;
    };
    // Explicit OB, OW, UN, UT and UC take two zero bytes and a 4-byte length; the others take a
    // 2-byte length. Group 0002 stays explicit little endian in any data set: the 17-character UID
    // is padded with a zero to 18 = 0x12. Big endian swaps numbers by their size (US 258 = 0x0102
    // gives 01 02) but not text.
    Case cases[] = {
        {"explicit PN", true, true, MakeTag(0x0010, 0x0010, kName),
            Hex("1000 1000") + "PN" + Hex("0800") + kName},
        {"explicit OB of 2 bytes", true, true, MakeTag(0x0042, 0x0011, Hex("ABCD"), "OB"),
            Hex("4200 1100") + "OB" + Hex("0000 02000000 ABCD")},
        {"explicit UT long form", true, true, MakeTag(0x0018, 0x0015, "HEAD", "UT"),
            Hex("1800 1500") + "UT" + Hex("0000 04000000") + "HEAD"},
        {"explicit UC long form", true, true, MakeTag(0x0018, 0x0015, "HEAD", "UC"),
            Hex("1800 1500") + "UC" + Hex("0000 04000000") + "HEAD"},
        {"explicit empty value", true, true, MakeTag(0x0010, 0x0020, {}),
            Hex("1000 2000") + "LO" + Hex("0000")},
        {"explicit no VR as UN", true, true, Unknown(0x0009, 0x1010, "ABCD"),
            Hex("0900 1010") + "UN" + Hex("0000 04000000") + "ABCD"},
        {"implicit PN", false, true, MakeTag(0x0010, 0x0010, kName), Hex("1000 1000 08000000") + kName},
        {"implicit no VR", false, true, Unknown(0x0009, 0x1010, "ABCD"), Hex("0900 1010 04000000") + "ABCD"},
        {"implicit data set, group 0002 explicit", false, true, MakeTag(0x0002, 0x0010, "1.2.840.10008.1.2"),
            Hex("0200 1000") + "UI" + Hex("1200") + QByteArray("1.2.840.10008.1.2\0", 18)},
        {"big endian US 258", true, false, MakeUS(0x0028, 0x0010, 258),
            Hex("0028 0010") + "US" + Hex("0002 0102")},
        {"big endian UL", true, false, MakeTag(0x0028, 0x0000, Hex("04030201"), "UL"),
            Hex("0028 0000") + "UL" + Hex("0004 01020304")},
        {"big endian FD", true, false, MakeTag(0x0018, 0x9087, Hex("0807060504030201"), "FD"),
            Hex("0018 9087") + "FD" + Hex("0008 0102030405060708")},
        {"big endian text as is", true, false, MakeTag(0x0010, 0x0010, kName),
            Hex("0010 0010") + "PN" + Hex("0008") + kName},
        {"big endian data set, group 0002 little endian", true, false,
            MakeTag(0x0002, 0x0001, Hex("0001"), "OB"), Hex("0200 0100") + "OB" + Hex("0000 02000000 0001")},
        {"big endian data set, group length 0002 little endian", true, false,
            MakeTag(0x0002, 0x0000, Hex("0A000000"), "UL"), Hex("0200 0000") + "UL" + Hex("0400 0A000000")},
    };
    for (Case& c : cases) {
        CDicomHeader header;
        SetEncoding(header, c.bExplicit, c.bLittle);
        const QByteArray bytes = Written(header, c.tag.get());
        EXPECT_EQ(bytes.toHex(' ').toStdString(), c.expected.toHex(' ').toStdString()) << c.name;
        // Ties the measurer to the writer: a size that differs would make a parent's length wrong.
        EXPECT_EQ(uint64_t(bytes.size()), header.GetEncodedLength(c.tag.get())) << c.name;
    }
}

TEST(DicomWriter, SequencesWithDefinedAndUndefinedLengths)
{
    const QByteArray explicitName = Hex("1000 1000") + "PN" + Hex("0800") + kName;
    // The sequence's own header, up to the two zero bytes; its 4-byte length comes next in each
    // case.
    const QByteArray explicitHeader = Hex("0800 1511") + "SQ" + Hex("0000");
    struct Case {
        const char* name;
        bool bExplicit;
        bool bLittle;
        bool bDefined;
        const char* vr;
        QByteArray expected;
    };
    // Undefined lengths are FFFFFFFF and are closed by the item delimiter (FFFE,E00D) and then the
    // sequence delimiter (FFFE,E0DD), each with length 0. A sequence with VR UN keeps an explicit
    // header, but its items are written in implicit VR. Big endian also swaps the item and
    // delimiter tags.
    const Case cases[] = {
        {"explicit, measured lengths", true, true, true, "SQ",
            explicitHeader + Hex("18000000 FEFF 00E0 10000000") + explicitName},
        {"explicit, undefined lengths", true, true, false, "SQ",
            explicitHeader + Hex("FFFFFFFF FEFF 00E0 FFFFFFFF") + explicitName
                + Hex("FEFF 0DE0 00000000 FEFF DDE0 00000000")},
        {"implicit, measured lengths", false, true, true, "SQ",
            Hex("0800 1511 18000000 FEFF 00E0 10000000 1000 1000 08000000") + kName},
        {"big endian, undefined lengths", true, false, false, "SQ",
            Hex("0008 1115") + "SQ" + Hex("0000 FFFFFFFF FFFE E000 FFFFFFFF 0010 0010") + "PN" + Hex("0008")
                + kName + Hex("FFFE E00D 00000000 FFFE E0DD 00000000")},
        {"UN sequence: items in implicit VR", true, true, false, "UN",
            Hex("0800 1511") + "UN" + Hex("0000 FFFFFFFF FEFF 00E0 FFFFFFFF 1000 1000 08000000") + kName
                + Hex("FEFF 0DE0 00000000 FEFF DDE0 00000000")},
    };
    for (const Case& c : cases) {
        CDicomHeader header;
        SetEncoding(header, c.bExplicit, c.bLittle);
        auto sequence = OneItemSequence(header, c.bDefined, c.vr);
        const QByteArray bytes = Written(header, sequence.get());
        EXPECT_EQ(bytes.toHex(' ').toStdString(), c.expected.toHex(' ').toStdString()) << c.name;
        EXPECT_EQ(uint64_t(bytes.size()), header.GetEncodedLength(sequence.get())) << c.name;
    }
    // The measured form is the undefined one less its two delimiters.
    CDicomHeader header;
    SetEncoding(header, true, true);
    EXPECT_EQ(Written(header, OneItemSequence(header, false).get()).size(),
        Written(header, OneItemSequence(header, true).get()).size() + 16);
}

TEST(DicomWriter, NativePixelDataIsWrittenFromItsFrames)
{
    for (const bool bLittle : {true, false}) {
        CDicomHeader header;
        SetEncoding(header, true, bLittle);
        auto pixels = std::make_unique<CDicomTag7FE0>(0x7FE0, 0x0010);
        pixels->SetVR(QStringLiteral("OW"));
        // Two frames of four bytes, each copied into its own allocated block.
        for (const char* frame : {"01020304", "05060708"}) {
            const QByteArray bytes = Hex(frame);
            MMallocPtr<uint8_t> buffer = MallocBlock<uint8_t>(4);
            std::memcpy(buffer.get(), bytes.constData(), 4);
            pixels->AddFrame(std::move(buffer), 4);
        }
        CDicomTag7FE0* stored = pixels.get();
        header.AddTag(std::move(pixels));
        // OW swaps each 16-bit word in big endian: 01 02 03 04 becomes 02 01 04 03, and the length
        // 8 is the sum of both frames.
        const QByteArray expected = bLittle
            ? Hex("E07F 1000") + "OW" + Hex("0000 08000000 01020304 05060708")
            : Hex("7FE0 0010") + "OW" + Hex("0000 00000008 02010403 06050807");
        EXPECT_EQ(Written(header, stored).toHex(' ').toStdString(), expected.toHex(' ').toStdString());
        EXPECT_EQ(uint64_t(expected.size()), header.MeasureElement(stored));
        // Writing leaves the frames in place.
        EXPECT_EQ(stored->GetFrameCount(), 2u);
    }
}

// Pixel data stored from a plain element (no frames) keeps its value bytes,
// both when measured and when written.
TEST(DicomWriter, PixelDataWithoutFramesKeepsItsValue)
{
    CDicomHeader header;
    SetEncoding(header, true, true);
    auto plain = MakeTag(0x7FE0, 0x0010, Hex("01020304"), "OW");
    ASSERT_TRUE(header.SetTag(plain.get()));
    // The element is looked up again because the stored one need not be the object passed to
    // SetTag.
    CDicomTag* stored = header.FindTag(0x7FE0, 0x0010);
    ASSERT_NE(stored, nullptr);
    const QByteArray expected = Hex("E07F 1000") + "OW" + Hex("0000 04000000 01020304");
    EXPECT_EQ(header.MeasureElement(stored), uint64_t(expected.size()));
    EXPECT_EQ(Written(header, stored).toHex(' ').toStdString(), expected.toHex(' ').toStdString());
}

TEST(DicomWriter, EncapsulatedPixelDataAsFragments)
{
    CDicomHeader header;
    SetEncoding(header, true, true);
    // With this transfer syntax in group 0002 and no VR set, the expected bytes show the pixel
    // data written as OB.
    header.AddTag(MakeTag(0x0002, 0x0010, "1.2.840.10008.1.2.4.50"));
    auto pixels = std::make_unique<CDicomTag7FE0>(0x7FE0, 0x0010);
    pixels->SetLength(kUndefinedLength, true);
    // The first item is empty, as an empty basic offset table is; the second holds the 4-byte
    // fragment.
    pixels->AddChild(MakeTag(kItemGroup, kItemElement, {}));
    pixels->AddChild(MakeTag(kItemGroup, kItemElement, Hex("FFD8FFD9")));
    const QByteArray fragments = Hex("FEFF 00E0 00000000 FEFF 00E0 04000000 FFD8FFD9");
    EXPECT_EQ(Written(header, pixels.get()).toHex(' ').toStdString(),
        (Hex("E07F 1000") + "OB" + Hex("0000 FFFFFFFF") + fragments + Hex("FEFF DDE0 00000000"))
            .toHex(' ')
            .toStdString());
    EXPECT_EQ(uint64_t(Written(header, pixels.get()).size()), header.GetEncodedLength(pixels.get()));

    // Fragments read with a defined length go back that way, without a delimiter.
    pixels->SetLength(uint32_t(fragments.size()), true);
    EXPECT_EQ(Written(header, pixels.get()).toHex(' ').toStdString(),
        (Hex("E07F 1000") + "OB" + Hex("0000 14000000") + fragments).toHex(' ').toStdString());
    EXPECT_EQ(uint64_t(Written(header, pixels.get()).size()), header.GetEncodedLength(pixels.get()));
    // ... but only when they fill it.
    pixels->SetLength(100, true);
    bool ok = true;
    Written(header, pixels.get(), &ok);
    EXPECT_FALSE(ok);
}

// Elements that cannot be encoded fail the write instead of writing a wrong
// length; the data set keeps them unchanged.
TEST(DicomWriter, RefusesWhatItCannotEncode)
{
    // 70000 is more than the 65535 that a 2-byte explicit length can hold.
    const QByteArray longText(70000, 'A');
    CDicomHeader header;
    SetEncoding(header, true, true);
    header.AddTag(MakeTag(0x0010, 0x4000, longText, "LT"));
    auto noBytes = MakeTag(0x0010, 0x0020, {});
    // A length of 4 with no value bytes to write.
    noBytes->SetLength(4, false);
    header.AddTag(std::move(noBytes));

    bool ok = true;
    Written(header, header.FindTag(0x0010, 0x4000), &ok);
    EXPECT_FALSE(ok) << "a value of 70000 bytes in a 2-byte length field";
    EXPECT_EQ(ValueOf(header.FindTag(0x0010, 0x4000)), longText);
    Written(header, header.FindTag(0x0010, 0x0020), &ok);
    EXPECT_FALSE(ok) << "a length without value bytes";
    // Neither failing element was removed from the data set.
    EXPECT_EQ(header.GetTagCount(), 2u);

    // Implicit VR has room for it.
    header.SetExplicitVR(false);
    const QByteArray bytes = Written(header, header.FindTag(0x0010, 0x4000));
    EXPECT_EQ(bytes.left(8).toHex(' ').toStdString(), Hex("1000 0040 70110100").toHex(' ').toStdString());
    EXPECT_EQ(bytes.size(), 8 + 70000);
}

// A big-endian value is swapped through a buffer of its own, a chunk at a
// time: the data set's value stays in memory order and nothing is lost.
TEST(DicomWriter, BigEndianValuesLeaveTheDataSetAsItWas)
{
    // 20001 words, each holding its own index in little endian, so a pair swapped twice or skipped
    // would show in the comparison.
    QByteArray words;
    for (int i = 0; i < 20001; ++i)
        words.append(char(i & 0xFF)).append(char((i >> 8) & 0xFF));
    CDicomHeader header;
    SetEncoding(header, true, false);
    header.AddTag(MakeTag(0x0028, 0x1201, words, "OW"));
    const QByteArray bytes = Written(header, header.FindTag(0x0028, 0x1201));
    // 12 = tag 4 + VR 2 + reserved 2 + length 4.
    ASSERT_EQ(bytes.size(), 12 + words.size());
    QByteArray swapped = words;
    for (qsizetype i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    EXPECT_TRUE(bytes.mid(12) == swapped);
    // The value held by the data set is still in memory order after the write.
    EXPECT_EQ(ValueOf(header.FindTag(0x0028, 0x1201)), words);
    EXPECT_EQ(header.GetTagCount(), 1u);
}

// Whatever byte the file stops taking, the write reports it and writes nothing more.
TEST(DicomWriter, StopsAtTheFirstShortWrite)
{
    CDicomHeader header;
    SetEncoding(header, true, true);
    auto sequence = OneItemSequence(header, false);
    // The full size is taken from an unlimited write so that every byte count short of it can be
    // tried.
    const qint64 nTotal = Written(header, sequence.get()).size();
    // Every limit from 0 to nTotal - 1 cuts the element inside a header, a length, a value or a
    // delimiter; each must fail with no write after the short one.
    for (qint64 nLimit = 0; nLimit < nTotal; ++nLimit) {
        ShortDevice device(nLimit);
        EXPECT_FALSE(header.WriteElement(device, sequence.get())) << nLimit;
        EXPECT_EQ(device.m_nWritesAfterShort, 0) << nLimit;
    }
    // A limit of exactly the element's size is enough for the write to succeed.
    ShortDevice device(nTotal);
    EXPECT_TRUE(header.WriteElement(device, sequence.get()));
}
