// Editing and writing a data set shaped like a DICOMDIR of 5,000 directory
// records: storing the record sequence, storing one element of group 0004
// (which measures every record for the group length), changing the Specific
// Character Set (which re-encodes every text of every record), and measuring
// plus writing the whole data set.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QString>

#include <memory>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

namespace {

// MakeRecordSequence stops its inner and outer loops once this many records are made; at 50
// records a patient that is 100 patients, the last one full.
constexpr int kRecords = 5000;

std::unique_ptr<CDicomTag> Text(uint16_t g, uint16_t e, const QString& text)
{
    // Every text is made under ISO_IR 100, the same set FillDirectory stores in (0008,0005).
    return std::make_unique<CDicomTag>(g, e, text, QStringLiteral("ISO_IR 100"));
}

std::unique_ptr<CDicomTag> Number(uint16_t g, uint16_t e, uint32_t value, size_t size)
{
    // The value is handed over as the bytes of a uint32_t, and size says how many of them count: 4
    // for the offsets, 2 for the flag fields.
    auto tag = std::make_unique<CDicomTag>(g, e);
    tag->SetValueBytes(&value, size);
    return tag;
}

// 100 patients, each with one study, two series and 46 images: 5,000 records.
std::unique_ptr<CDicomTag> MakeRecordSequence()
{
    auto sequence = std::make_unique<CDicomTag>(0x0004, 0x1220);
    // The sequence and each item get an undefined length, so their sizes are left for the header
    // to measure.
    sequence->SetLength(kUndefinedLength, true);
    int nRecord = 0;
    // Record nInPatient 0 is the patient, 1 the study, 2 and 3 the series, 4 to 49 the images;
    // record 50 starts patient 1.
    for (int nPatient = 0; nRecord < kRecords; ++nPatient) {
        for (int nInPatient = 0; nInPatient < 50 && nRecord < kRecords; ++nInPatient, ++nRecord) {
            auto item = std::make_unique<CDicomTag>(kItemGroup, kItemElement);
            item->SetLength(kUndefinedLength, true);
            // Each record carries these three numeric elements; the offsets stay zero, nothing
            // here computes them.
            item->AddChild(Number(0x0004, 0x1400, 0, 4));
            item->AddChild(Number(0x0004, 0x1410, 0xFFFF, 2));
            item->AddChild(Number(0x0004, 0x1420, 0, 4));
            // The record number makes every text differ from every other.
            const QString suffix = QString::number(nRecord);
            if (nInPatient == 0) {
                item->AddChild(Text(0x0004, 0x1430, "PATIENT"));
                // Non-ASCII letters make re-encoding change byte lengths: "ü" is one byte in
                // ISO_IR 100 and two in ISO_IR 192.
                item->AddChild(Text(0x0010, 0x0010, QString::fromUtf8("Müller^Jürgen^") + suffix));
                item->AddChild(Text(0x0010, 0x0020, "PID" + QString::number(nPatient)));
            } else if (nInPatient == 1) {
                item->AddChild(Text(0x0004, 0x1430, "STUDY"));
                item->AddChild(Text(0x0008, 0x0020, "20240131"));
                item->AddChild(Text(0x0008, 0x0030, "101500"));
                item->AddChild(Text(0x0008, 0x1030, QString::fromUtf8("Tête et cou ") + suffix));
                item->AddChild(Text(0x0020, 0x000D, "1.2.826.0.1.3680043.2." + suffix));
                item->AddChild(Text(0x0020, 0x0010, "S" + suffix));
            } else if (nInPatient < 4) {
                item->AddChild(Text(0x0004, 0x1430, "SERIES"));
                item->AddChild(Text(0x0008, 0x0060, "CT"));
                item->AddChild(Text(0x0020, 0x000E, "1.2.826.0.1.3680043.3." + suffix));
                // The series number is 2 or 3, the values nInPatient takes in this branch.
                item->AddChild(Text(0x0020, 0x0011, QString::number(nInPatient)));
            } else {
                item->AddChild(Text(0x0004, 0x1430, "IMAGE"));
                item->AddChild(
                    Text(0x0004, 0x1500, "IMAGES\\P" + QString::number(nPatient) + "\\IM" + suffix));
                item->AddChild(Text(0x0004, 0x1510, "1.2.840.10008.5.1.4.1.1.2"));
                item->AddChild(Text(0x0004, 0x1511, "1.2.826.0.1.3680043.4." + suffix));
                item->AddChild(Text(0x0004, 0x1512, "1.2.840.10008.1.2.1"));
                // Images are numbered 1 to 46, from nInPatient 4 to 49.
                item->AddChild(Text(0x0020, 0x0013, QString::number(nInPatient - 3)));
            }
            sequence->AddChild(std::move(item));
        }
    }
    return sequence;
}

void FillDirectory(CDicomHeader& header, const CDicomTag* pRecords)
{
    header.SetHasMetaHeader(true);
    header.SetTag(Text(0x0002, 0x0002, "1.2.840.10008.1.3.10").get());
    header.SetTag(Text(0x0002, 0x0010, "1.2.840.10008.1.2.1").get());
    header.SetTag(Text(0x0004, 0x1130, "KELVANITE").get());
    header.SetTag(Number(0x0004, 0x1200, 0, 4).get());
    header.SetTag(Number(0x0004, 0x1202, 0, 4).get());
    header.SetTag(Number(0x0004, 0x1212, 0, 2).get());
    header.SetTag(Text(0x0008, 0x0005, "ISO_IR 100").get());
    // The record sequence goes in last, after the character set it is read under.
    header.SetTag(pRecords);
}

void BM_SetTagRecordSequence(benchmark::State& state)
{
    // The sequence and the header are built before the loop, so only the store is timed.
    const std::unique_ptr<CDicomTag> records = MakeRecordSequence();
    CDicomHeader header;
    FillDirectory(header, records.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(header.SetTag(records.get()));
}
BENCHMARK(BM_SetTagRecordSequence)->Unit(benchmark::kMillisecond);

void BM_SetTagOneElementOfGroup0004(benchmark::State& state)
{
    const std::unique_ptr<CDicomTag> records = MakeRecordSequence();
    CDicomHeader header;
    FillDirectory(header, records.get());
    uint32_t nOffset = 0;
    for (auto _ : state) {
        // A new offset each iteration (1, 2, 3 …), so every store changes the element's value.
        const auto offset = Number(0x0004, 0x1200, ++nOffset, 4);
        benchmark::DoNotOptimize(header.SetTag(offset.get()));
    }
}
BENCHMARK(BM_SetTagOneElementOfGroup0004)->Unit(benchmark::kMillisecond);

// Each iteration switches between ISO_IR 100 and ISO_IR 192, so every text of
// every record is decoded and encoded again.
void BM_ReencodeRecords(benchmark::State& state)
{
    const std::unique_ptr<CDicomTag> records = MakeRecordSequence();
    CDicomHeader header;
    FillDirectory(header, records.get());
    bool bUtf8 = false;
    for (auto _ : state) {
        // The flag flips before use, so the first iteration moves from the ISO_IR 100 set by
        // FillDirectory to ISO_IR 192, the second back.
        bUtf8 = !bUtf8;
        const auto charset = Text(0x0008, 0x0005, bUtf8 ? "ISO_IR 192" : "ISO_IR 100");
        benchmark::DoNotOptimize(header.SetTag(charset.get()));
    }
}
BENCHMARK(BM_ReencodeRecords)->Unit(benchmark::kMillisecond);

void BM_MeasureAndWriteDirectory(benchmark::State& state)
{
    const std::unique_ptr<CDicomTag> records = MakeRecordSequence();
    CDicomHeader header;
    FillDirectory(header, records.get());
    // The header's own record sequence, the one its write loop will emit.
    CDicomTag* pRecords = header.FindTag(0x0004, 0x1220);
    QByteArray bytes;
    for (auto _ : state) {
        // Measuring runs inside the loop, so each iteration pays for the lengths as well as the
        // write.
        header.MeasureItems(pRecords);
        QBuffer buffer(&bytes);
        // Truncate empties bytes each iteration, so after the loop it holds one write's output.
        buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (const auto& pTag : header.GetTags())
            header.WriteElement(buffer, pTag.get());
    }
    // One write's byte count times the iterations, from the last iteration's output.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_MeasureAndWriteDirectory)->Unit(benchmark::kMillisecond);

} // namespace
