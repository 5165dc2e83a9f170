#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <memory>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/DeflatedDataSet.h"
#include "dicom/ReadMemory.h"
#include "dicom/TagListing.h"
#include "imaging/CDicomFile.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/FileSetMemory.h"
#include "study/MCSeriesVolume.h"
#include "support/DeflateBytes.h"
#include "support/MemoryLimit.h"
#include "support/TestData.h"
#include "tests/dicom/DicomBytes.h"
#include "tests/study/FileSetHelpers.h"

using namespace halvora::test;
using namespace filesets;

namespace {

QString Fileset(const QString& relative)
{
    return FixtureFile("filesets/" + relative);
}

CFileNames Names(const QStringList& names)
{
    CFileNames list;
    for (const QString& name : names)
        list.Append(name);
    return list;
}

QStringList ImageNames(const CDicomDirSeries& series)
{
    QStringList names;
    for (const auto& image : series.GetImages())
        names << image->GetFileName();
    return names;
}

} // namespace

// Patients, studies and series are told apart by their keys exactly; series go
// by Series Number (x, 1, 2, 10), images by Instance Number with equal numbers in
// arrival order, a missing number first and -1 last.
TEST(DicomDirTree, KeysAndOrderFromFiles)
{
    CDicomDir tree;
    tree.SetFolder(Fileset("keys/"));
    tree.AddFiles(
        Names({"k1", "readme.txt", "k2", "k3", "broken", "k4", "k5", "k6", "k7", "s10", "s2", "sx", "gone"}),
        QString());

    ASSERT_EQ(tree.GetPatients().size(), 2u); // names differing only in letter case
    const CDicomDirPatient& john = *tree.GetPatients()[0];
    EXPECT_EQ(john.GetPatientName(), "Doe^John");
    EXPECT_EQ(tree.GetPatients()[1]->GetPatientName(), "doe^john");
    ASSERT_EQ(john.GetStudies().size(), 2u); // Study Description differs
    EXPECT_EQ(john.GetStudies()[0]->GetStudyDescription(), "Head");
    EXPECT_EQ(john.GetStudies()[1]->GetStudyDescription(), "Neck");

    const CDicomDirStudy& head = *john.GetStudies()[0];
    QStringList seriesNumbers;
    for (const auto& series : head.GetSeriesList())
        seriesNumbers << series->GetSeriesNumber();
    EXPECT_EQ(seriesNumbers, QStringList({"x", "1", "2", "10"}));

    // k2 differs from k1 in Series Description and Frame of Reference only.
    const CDicomDirSeries& axial = *head.GetSeriesList()[1];
    EXPECT_EQ(ImageNames(axial), QStringList({"k5", "k2", "k1", "k7", "k6"}));
    EXPECT_EQ(axial.GetSeriesDescription(), "A"); // from the first file
    EXPECT_EQ(axial.GetRows(), 8);
    EXPECT_EQ(axial.GetBitsAllocated(), 16);
    EXPECT_EQ(axial.GetHighBit(), 15);
    EXPECT_EQ(axial.GetImages().back()->GetSortKey(), 0xFFFFFFFFu);
    EXPECT_EQ(axial.GetFolder(), Fileset("keys/"));
    EXPECT_EQ(axial.GetPatientName(), "Doe^John");
    EXPECT_EQ(axial.GetStudyDescription(), "Head");
    uint64_t estimates = 0;
    for (const auto& image : axial.GetImages()) {
        EXPECT_GT(image->GetMemoryEstimate(), 0u);
        EXPECT_EQ(image->GetDataSet(), nullptr);
        estimates += image->GetMemoryEstimate();
    }
    EXPECT_EQ(axial.GetMemoryEstimate(), estimates);
}

// The exchange sort after each insertion leaves equal keys in arrival order,
// except that a smaller key arriving later swaps the first of a run of equals
// to its end: 1, 5, 5', 3 ends as 1, 3, 5', 5.
TEST(DicomDirTree, ImageOrderFollowsTheExchangeSort)
{
    struct Row {
        std::vector<uint64_t> keys;
        QStringList expected;
    };
    const Row rows[] = {
        {{1, 5, 5, 3}, {"0", "3", "2", "1"}},
        {{5, 5, 5, 1}, {"3", "1", "2", "0"}},
        {{2, 2, 2}, {"0", "1", "2"}},
        {{3, 2, 1, 0}, {"3", "2", "1", "0"}},
        {{1, 2, 3, 4}, {"0", "1", "2", "3"}},
    };
    for (const Row& row : rows) {
        CDicomDirSeries series(nullptr, nullptr);
        for (size_t i = 0; i < row.keys.size(); ++i) {
            CDicomHeader file;
            file.SetFileName(QString::number(i));
            ASSERT_TRUE(series.AddFile(file, row.keys[i], nullptr));
        }
        EXPECT_EQ(ImageNames(series), row.expected);
    }
    // Arrival in falling order is the costly case of an exchange sort after
    // every insertion; here each insertion is one pass.
    CDicomDirSeries series(nullptr, nullptr);
    for (uint64_t key = 5000; key > 0; --key) {
        CDicomHeader file;
        ASSERT_TRUE(series.AddFile(file, key, nullptr));
    }
    EXPECT_TRUE(std::is_sorted(series.GetImages().begin(), series.GetImages().end(),
        [](const auto& a, const auto& b) { return a->GetSortKey() < b->GetSortKey(); }));

    EXPECT_EQ(SeriesNumberKey(" -12x"), -12);
    EXPECT_EQ(SeriesNumberKey("x"), 0);
    EXPECT_EQ(SeriesNumberKey("99999999999"), 2147483647);
    EXPECT_EQ(SeriesNumberKey("-99999999999"), -2147483647 - 1);
}

// A template element rejects a later file whose value differs; the series'
// first file is never compared, and a file lacking the element joins.
TEST(DicomDirTree, SeriesTemplate)
{
    CDicomDir tree;
    tree.SetFolder(Fileset("template/"));
    tree.AddFiles(Names({"t1", "t2", "t3", "t4"}), Fileset("template/tpl.dat"));
    ASSERT_EQ(tree.GetPatients().size(), 1u);
    const CDicomDirStudy& study = *tree.GetPatients()[0]->GetStudies()[0];
    ASSERT_EQ(study.GetSeriesList().size(), 2u);
    EXPECT_EQ(ImageNames(*study.GetSeriesList()[0]), QStringList({"t1", "t2", "t4"}));
    EXPECT_EQ(ImageNames(*study.GetSeriesList()[1]), QStringList({"t3"}));
    ASSERT_EQ(study.GetSeriesList()[0]->GetTemplateTags().size(), 1u);
    EXPECT_TRUE(study.GetSeriesList()[0]->GetTemplateTags()[0]->IsTag(0x0018, 0x0050));

    // An unreadable template is no template: one series.
    tree.AddFiles(Names({"t1", "t2", "t3", "t4"}), Fileset("template/missing.dat"));
    EXPECT_EQ(tree.GetPatients()[0]->GetStudies()[0]->GetSeriesList().size(), 1u);
}

TEST(DicomDirTree, BuildFromFolder)
{
    CDicomDir tree;
    tree.BuildFromFolder(Fileset("onelevel/case1"), false, QString(), false);
    EXPECT_EQ(tree.GetFolder(), Fileset("onelevel/case1/"));
    ASSERT_EQ(ListTree(tree).size(), 1);
    EXPECT_TRUE(ListTree(tree).front().endsWith("|IM1"));

    // One level up: rooted in the parent, names carry the folder's last component.
    tree.BuildFromFolder(Fileset("onelevel/case1/"), false, QString(), true);
    EXPECT_EQ(tree.GetFolder(), Fileset("onelevel/"));
    ASSERT_EQ(ListTree(tree).size(), 1);
    EXPECT_TRUE(ListTree(tree).front().endsWith("|case1/IM1"));

    // The file-system root has no parent: refused, and nothing is scanned.
    tree.BuildFromFolder("/", true, QString(), true);
    EXPECT_TRUE(tree.GetPatients().empty());
    tree.BuildFromFolder(QString(), true, QString(), false);
    EXPECT_TRUE(tree.GetPatients().empty());
}

// A folder scan of pydicom's dicomdirtests gives the tree of its DICOMDIR:
// the same patients, studies and series, each series with its images in the
// same order. Only the order of the studies differs: a scan adds them as their
// first files are met (98892003/MR1 holds files of three studies), while
// dcmmkdir ordered them otherwise.
TEST(DicomDirTree, FolderScanMatchesTheDicomdir)
{
    const QString root = ScratchDir("tree-scan");
    CopyFolder(DicomdirTests(), root, kPatientFolders);
    CDicomDir scanned;
    scanned.BuildFromFolder(root, true, QString(), false);

    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(DicomdirTests("DICOMDIR")));
    CDicomDir read;
    read.LoadFromDicomdir(DicomdirTests(), dicomdir);
    EXPECT_EQ(BySeries(ListTree(scanned)), BySeries(ListTree(read)));

    // File > Open: full paths, no folder.
    CFileNames paths;
    ASSERT_TRUE(paths.Scan(root, true));
    CFileNames full;
    for (const QString& name : paths)
        full.AddUnique(root + name);
    CDicomDir opened;
    opened.AddFiles(full, QString());
    EXPECT_EQ(opened.GetFolder(), QString());
    EXPECT_EQ(BySeries(ListTree(opened)).replaceInStrings(root, QString()), BySeries(ListTree(read)));
    EXPECT_EQ(ListTree(scanned).size(), 31);
}

TEST(DicomDirTree, SelectionAndCopy)
{
    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(DicomdirTests("DICOMDIR")));
    CDicomDir tree;
    tree.LoadFromDicomdir(DicomdirTests(), dicomdir);
    ASSERT_EQ(tree.GetPatients().size(), 2u);

    EXPECT_TRUE(tree.SelectSeries(1, 0, 1));
    ASSERT_NE(tree.GetSelectedSeries(), nullptr);
    EXPECT_EQ(tree.GetSelectedSeries(), tree.GetPatients()[1]->GetStudies()[0]->GetSeriesList()[1].get());
    EXPECT_FALSE(tree.SelectSeries(2, 0, 0));
    EXPECT_FALSE(tree.SelectSeries(0, 9, 0));
    EXPECT_FALSE(tree.SelectSeries(0, 0, 99));
    CDicomDir copy;
    copy.Copy(tree);
    EXPECT_EQ(ListTree(copy), ListTree(tree));
    EXPECT_EQ(copy.GetSelection().nPatient, 0u);
    EXPECT_EQ(copy.GetFolder(), tree.GetFolder());
    ASSERT_EQ(copy.GetRecords().size(), tree.GetRecords().size());
    EXPECT_NE(copy.GetRecords()[0].get(), tree.GetRecords()[0].get());
    EXPECT_EQ(copy.GetRecords()[0]->GetTagCount(), tree.GetRecords()[0]->GetTagCount());
    const CDicomDirSeries& copied = *copy.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0];
    EXPECT_EQ(copy.GetPatients()[0]->GetDataSet(), nullptr);
    EXPECT_EQ(copied.GetDataSet(), nullptr);
    ASSERT_NE(copied.GetImages()[0]->GetDataSet(), nullptr);
    EXPECT_NE(copied.GetImages()[0]->GetDataSet(),
        tree.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0]->GetImages()[0]->GetDataSet());
    EXPECT_EQ(copied.GetFolder(), tree.GetFolder());

    // Copied into itself, the tree stays as pydicom reads the file set, every
    // record with it.
    const size_t nRecords = tree.GetRecords().size();
    tree.Copy(tree);
    EXPECT_EQ(BySeries(ListTree(tree)), BySeries(PydicomTree(DicomdirTests("DICOMDIR"))));
    EXPECT_EQ(ListTree(tree).size(), 31);
    EXPECT_EQ(tree.GetPatients().size(), 2u);
    EXPECT_EQ(tree.GetRecords().size(), nRecords);
    EXPECT_EQ(nRecords, 52u);

    // A series without images cannot be selected; the selection stays.
    CDicomDirStudy& study = *tree.GetPatients()[0]->GetStudies()[0];
    study.AddSeries(std::make_unique<CDicomDirSeries>(&study, nullptr));
    size_t empty = 0;
    while (!study.GetSeriesList()[empty]->GetImages().empty())
        ++empty;
    EXPECT_FALSE(tree.SelectSeries(0, 0, empty));
    EXPECT_EQ(tree.GetSelection().nPatient, 1u);
    EXPECT_EQ(tree.GetSelection().nSeries, 1u);
}

// Taken over, a tree is what its copy would be, made of the same nodes and
// records, and the tree it came from is left empty.
TEST(DicomDirTree, TakeOverGivesTheCopysTreeWithoutCopying)
{
    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(DicomdirTests("DICOMDIR")));
    CDicomDir tree;
    tree.LoadFromDicomdir(DicomdirTests(), dicomdir);
    ASSERT_TRUE(tree.SelectSeries(1, 0, 1));
    CDicomDir copy;
    copy.Copy(tree);
    const CDicomDirPatient* pPatient = tree.GetPatients()[1].get();
    const CDicomHeader* pRecord = tree.GetRecords()[0].get();
    const size_t nRecords = tree.GetRecords().size();
    CDicomDir taken;
    taken.TakeOver(tree);
    EXPECT_EQ(ListTree(taken), ListTree(copy));
    EXPECT_EQ(taken.GetFolder(), copy.GetFolder());
    EXPECT_EQ(taken.GetFileSetRoot(), copy.GetFileSetRoot());
    EXPECT_EQ(taken.GetSelection().nPatient, 0u);
    ASSERT_EQ(taken.GetRecords().size(), nRecords);
    EXPECT_EQ(taken.GetRecords()[0].get(), pRecord);
    ASSERT_EQ(taken.GetPatients()[1].get(), pPatient);
    EXPECT_EQ(pPatient->GetParent(), &taken);
    const CDicomDirSeries& series = *pPatient->GetStudies()[0]->GetSeriesList()[1];
    EXPECT_EQ(series.GetFolder(), copy.GetPatients()[1]->GetStudies()[0]->GetSeriesList()[1]->GetFolder());
    // As in a copy, only the images keep data sets.
    EXPECT_EQ(pPatient->GetDataSet(), nullptr);
    EXPECT_EQ(pPatient->GetStudies()[0]->GetDataSet(), nullptr);
    EXPECT_EQ(series.GetDataSet(), nullptr);
    EXPECT_NE(series.GetImages()[0]->GetDataSet(), nullptr);
    EXPECT_TRUE(taken.SelectSeries(1, 0, 1));
    EXPECT_EQ(taken.GetSelectedSeries(), &series);
    EXPECT_TRUE(tree.GetPatients().empty());
    EXPECT_TRUE(tree.GetRecords().empty());
    EXPECT_EQ(tree.GetSelectedSeries(), nullptr);
}

// A node shares the record it was built from, so the record lives as long as
// the node: images copied with copies of their records, and the trees that
// copied or took over a DICOMDIR's tree, still read their records once the
// copies' list, the tree they came from and its later records have gone (a
// record freed under a node is a use after free under the sanitizers).
TEST(DicomDirTree, NodesKeepTheRecordsTheyReferTo)
{
    const auto fileIds = [](const CDicomDirSeries& series) {
        QStringList ids;
        for (const auto& pImage : series.GetImages()) {
            const CDicomTag* pFileId
                = pImage->GetDataSet() ? pImage->GetDataSet()->FindTag(0x0004, 0x1500) : nullptr;
            ids << (pFileId && pFileId->HasValueBytes()
                    ? QString::fromLatin1(reinterpret_cast<const char*>(pFileId->GetValueBytes()),
                        qsizetype(pFileId->GetLength()))
                    : QStringLiteral("none"));
        }
        return ids;
    };
    // The first series of more than one image.
    const auto firstSeries = [](const CDicomDir& tree) -> const CDicomDirSeries& {
        for (const auto& pPatient : tree.GetPatients()) {
            for (const auto& pStudy : pPatient->GetStudies()) {
                for (const auto& pSeries : pStudy->GetSeriesList()) {
                    if (pSeries->GetImages().size() > 1)
                        return *pSeries;
                }
            }
        }
        static const CDicomDirSeries none(nullptr, nullptr);
        return none;
    };
    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(DicomdirTests("DICOMDIR")));
    auto pTree = std::make_unique<CDicomDir>();
    ASSERT_TRUE(pTree->LoadFromDicomdir(DicomdirTests(), dicomdir));
    const QStringList expected = fileIds(firstSeries(*pTree));
    ASSERT_GT(expected.size(), 1);
    ASSERT_FALSE(expected.contains("none"));

    CDicomDirSeries alone(nullptr, nullptr);
    {
        MRecordCopies copies;
        for (const auto& pImage : firstSeries(*pTree).GetImages())
            copies.emplace(pImage->GetDataSet(), std::make_shared<CDicomHeader>(pImage->GetDataSet()));
        alone.Copy(firstSeries(*pTree), &copies);
    }
    CDicomDir copy;
    copy.Copy(*pTree);
    CDicomDir taken;
    taken.TakeOver(*pTree);
    ASSERT_TRUE(pTree->LoadFromDicomdir(DicomdirTests(), dicomdir));
    pTree.reset();

    EXPECT_EQ(fileIds(alone), expected);
    EXPECT_EQ(fileIds(firstSeries(copy)), expected);
    EXPECT_EQ(fileIds(firstSeries(taken)), expected);
    // The taken tree's images still refer to its records, not to copies.
    const CDicomHeader* pTakenRecord = firstSeries(taken).GetImages()[0]->GetDataSet();
    EXPECT_TRUE(std::any_of(taken.GetRecords().begin(), taken.GetRecords().end(),
        [&](const auto& pRecord) { return pRecord.get() == pTakenRecord; }));
}

// A tree read from a DICOMDIR knows no estimates: the first readable file is
// read once and the other images are taken to be as large.
TEST(DicomDirTree, MemoryEstimateReadsOneFile)
{
    const QString root = ScratchDir("tree-estimate");
    CopyFolder(Fileset("three"), root);
    CDicomDir built;
    built.BuildFromFolder(root, false, QString(), false);
    MCDicomdirWriteResult writeResult = built.WriteDicomdir();
    ASSERT_TRUE(writeResult) << writeResult.GetError().toStdString();
    CDicomHeader first;
    ASSERT_TRUE(first.OpenHeader(root + "IM1"));

    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(root + "DICOMDIR"));
    CDicomDir tree;
    tree.LoadFromDicomdir(root, dicomdir);
    CDicomDirSeries& series = *tree.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0];
    ASSERT_EQ(series.GetImages().size(), 3u);
    EXPECT_EQ(series.GetMemoryEstimate(), 0u);
    QFile::remove(root + "IM2");
    QFile::remove(root + "IM3");
    series.ComputeMemoryEstimate();
    EXPECT_EQ(series.GetMemoryEstimate(), 3 * first.GetMemoryEstimate());
    series.SetMemoryEstimate(7);
    series.ComputeMemoryEstimate();
    EXPECT_EQ(series.GetMemoryEstimate(), 7u);
}

// Korean Patient's Names holding a code the converter refuses after taking it
// (A2 E8), at the end and before a letter: the reader, the tag listing and the
// folder scan each give one U+FFFD for it, in a child whose address space
// allows 512 MB more than it has.
TEST(DicomDirTree, RefusedKoreanTextStaysBounded)
{
    const QString folder = ScratchDir("korean-refused");
    const char* script = "import sys, pydicom\n"
                         "from pydicom.valuerep import PersonName\n"
                         "ds = pydicom.dcmread(sys.argv[1])\n"
                         "ds.SpecificCharacterSet = ['', 'ISO 2022 IR 149']\n"
                         "for name, raw in (('IM1', b'\\xa2\\xe8'), ('IM2', b'\\xa2\\xe8A')):\n"
                         "    ds.PatientName = PersonName(raw, encodings=['iso8859', 'euc_kr'])\n"
                         "    ds.save_as(sys.argv[2] + name)\n";
    int exitCode = -1;
    RunTool(Python(), {"-c", script, Fileset("three/IM1"), folder}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    const QString replacement(QChar(0xFFFD));
    const QStringList expected = {replacement, replacement + "A"};

    qint64 nVmKb = 0;
    for (const QByteArray& line : ReadAll("/proc/self/status").split('\n'))
        if (line.startsWith("VmSize:"))
            nVmKb = line.mid(7).trimmed().split(' ').value(0).toLongLong();
    ASSERT_GT(nVmKb, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{rlim_t(nVmKb) * 1024 + (rlim_t(512) << 20), RLIM_INFINITY};
        int code = setrlimit(RLIMIT_AS, &limit) == 0 ? 0 : 64;
        QStringList read;
        for (const char* name : {"IM1", "IM2"}) {
            CDicomHeader header;
            if (!header.OpenHeader(folder + name)) {
                code |= 1;
                continue;
            }
            read << header.GetPatientName();
            // The listing's line ends in the value.
            const QString line
                = DumpTagText(header.FindTag(0x0010, 0x0010), -1, header.GetSpecificCharacterSet());
            code |= line.trimmed().endsWith(": " + expected.value(read.size() - 1)) ? 0 : 4;
        }
        code |= read == expected ? 0 : 2;
        CDicomDir tree;
        tree.BuildFromFolder(folder, false, QString(), false);
        QStringList scanned;
        for (const auto& pPatient : tree.GetPatients())
            scanned << pPatient->GetPatientName().trimmed();
        scanned.sort();
        code |= scanned == expected ? 0 : 8;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: unreadable, 2: reader, 4: tag listing, 8: folder scan, 64: no limit";
}

namespace {

// The elements of a grey image up to its pixel description, with its own
// series and instance UIDs; bPrivate puts a private OB value of nPrivate bytes
// (the caller writes them) after the modality, and ends the head there.
DicomBytes HostileImageHead(int nSeries, int rows, int columns, int bits, const char* frames)
{
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
    d.Text(0x0008, 0x0018, "UI", "1.2.3.4." + QByteArray::number(nSeries) + ".1");
    d.Text(0x0008, 0x0060, "CS", "OT");
    d.Text(0x0010, 0x0010, "PN", "HOSTILE").Text(0x0010, 0x0020, "LO", "H1");
    d.Text(0x0020, 0x000D, "UI", "1.2.3.4")
        .Text(0x0020, 0x000E, "UI", "1.2.3.4." + QByteArray::number(nSeries));
    d.US(0x0028, 0x0002, 1).Text(0x0028, 0x0004, "CS", "MONOCHROME2").Text(0x0028, 0x0008, "IS", frames);
    d.US(0x0028, 0x0010, uint16_t(rows)).US(0x0028, 0x0011, uint16_t(columns));
    d.US(0x0028, 0x0100, uint16_t(bits))
        .US(0x0028, 0x0101, uint16_t(bits))
        .US(0x0028, 0x0102, uint16_t(bits - 1));
    return d;
}

} // namespace

// A folder of hostile files scanned, its DICOMDIR written and its headers
// estimated by a child whose memory may grow by 1 GB: a
// private value of 4 GB and a Pixel Data of 4 GB (sparse files) are not read,
// a Number of Frames of 1e30 or 99999999999999999999 over 32 bytes of pixels
// is estimated by the two frames the file holds, and a name holding a newline
// is left out of the DICOMDIR with its reason.
TEST(DicomDirTree, HostileFilesScanUnderOneGigabyte)
{
    constexpr uint32_t kHuge = 0xFFFFFFF0;
    const QString folder = ScratchDir("hostile-scan");
    DicomBytes native = HostileImageHead(1, 32768, 32768, 16, "2");
    native.Header(0x7FE0, 0x0010, "OW", kHuge);
    DicomBytes privateHead = DicomBytes::Part10("1.2.840.10008.1.2.1");
    privateHead.Text(0x0008, 0x0018, "UI", "1.2.3.4.2.1").Text(0x0008, 0x0060, "CS", "OT");
    privateHead.Text(0x0009, 0x0010, "LO", "HOSTILE").Header(0x0009, 0x1010, "OB", kHuge);
    DicomBytes privateTail;
    privateTail.Text(0x0010, 0x0010, "PN", "HOSTILE").Text(0x0010, 0x0020, "LO", "H1");
    privateTail.Text(0x0020, 0x000D, "UI", "1.2.3.4").Text(0x0020, 0x000E, "UI", "1.2.3.4.2");
    privateTail.US(0x0028, 0x0002, 1).Text(0x0028, 0x0004, "CS", "MONOCHROME2");
    privateTail.US(0x0028, 0x0010, 64).US(0x0028, 0x0011, 64);
    privateTail.US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8).US(0x0028, 0x0102, 7);
    privateTail.Header(0x7FE0, 0x0010, "OB", 64 * 64).Raw(QByteArray(64 * 64, '\x20'));
    if (!WriteSparseFile(folder + "NATIVE4G", native.Bytes(), kHuge, QByteArray())
        || !WriteSparseFile(folder + "PRIVATE4G", privateHead.Bytes(), kHuge, privateTail.Bytes()))
        GTEST_SKIP() << "no sparse files here";
    const struct {
        const char* name;
        const char* frames;
    } small[] = {{"FRAMES1E30", "1e30"}, {"FRAMES9S", "99999999999999999999"}, {"NEW\nLINE", "1"}};
    int nSeries = 3;
    for (const auto& f : small) {
        DicomBytes d = HostileImageHead(nSeries++, 4, 4, 8, f.frames);
        d.Header(0x7FE0, 0x0010, "OB", 32).Raw(QByteArray(32, '\x10'));
        QFile file(folder + QString::fromUtf8(f.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(d.Bytes());
    }

    const MLimitedRun run = RunUnderMemoryLimit(uint64_t(1) << 30, [&] {
        int code = 0;
        CDicomDir tree;
        tree.BuildFromFolder(folder, false, QString(), false);
        code |= ListTree(tree).size() == 5 ? 0 : 1;
        for (const char* name : {"FRAMES1E30", "FRAMES9S"}) {
            CDicomHeader header;
            // Two frames of 16 bytes, estimated with their bitmaps and the file.
            code |= header.OpenHeader(folder + name) && header.GetMemoryEstimate() < 4096 ? 0 : 2;
        }
        for (const auto& pPatient : tree.GetPatients())
            for (const auto& pStudy : pPatient->GetStudies())
                for (const auto& pSeries : pStudy->GetSeriesList()) {
                    pSeries->ComputeMemoryEstimate();
                    const bool bSmall = pSeries->GetImages().front()->GetFileName().startsWith("FRAMES")
                        || pSeries->GetImages().front()->GetFileName().startsWith("NEW");
                    code |= !bSmall || pSeries->GetMemoryEstimate() < 4096 ? 0 : 4;
                }
        MCDicomdirWriteResult writeResult = tree.WriteDicomdir();
        code |= writeResult ? 0 : 8;
        code |= writeResult.GetNotice()
                == QString::asprintf(kMsgNamesNotIdsLeftOut, 1) + QStringLiteral("\nNEW\\x0ALINE")
            ? 0
            : 16;
        return code;
    });
    EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
    EXPECT_EQ(run.nExitCode, 0) << "1: scan, 2: file estimate, 4: series estimate, 8: write, 16: notice";
}

// Folders of 1,000 files, each file its own patient, study or series, or all
// one series: every file finds its node by its keys, so the keys compared stay
// about one per file and level however many nodes there are (a walk along the
// nodes would compare about half a million).
TEST(DicomDirTree, FolderScanComparesKeysPerFileNotPerNode)
{
    constexpr int kFiles = 1000;
    const struct {
        const char* name;
        bool bPatient, bStudy, bSeries; // each file has its own
        size_t nPatients, nStudies, nSeries;
    } shapes[] = {
        {"patient per file", true, false, false, kFiles, kFiles, kFiles},
        {"study per file", false, true, false, 1, kFiles, kFiles},
        {"series per file", false, false, true, 1, 1, kFiles},
        {"one series", false, false, false, 1, 1, 1},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QString folder = ScratchDir(QStringLiteral("scan-%1").arg(shape.name).replace(' ', '-'));
        for (int n = 0; n < kFiles; ++n) {
            const QByteArray number = QByteArray::number(n);
            DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
            d.Text(0x0008, 0x0018, "UI", "1.2.3.9." + number).Text(0x0008, 0x0060, "CS", "CT");
            d.Text(0x0010, 0x0010, "PN", shape.bPatient ? "P^" + number : "P")
                .Text(0x0010, 0x0020, "LO", shape.bPatient ? number : "1");
            d.Text(0x0020, 0x000D, "UI", shape.bStudy ? "1.2.3.1." + number : "1.2.3.1")
                .Text(0x0020, 0x000E, "UI", shape.bSeries ? "1.2.3.2." + number : "1.2.3.2")
                .Text(0x0020, 0x0011, "IS", "1")
                .Text(0x0020, 0x0013, "IS", QByteArray::number(kFiles - n));
            d.US(0x0028, 0x0002, 1).Text(0x0028, 0x0004, "CS", "MONOCHROME2");
            d.US(0x0028, 0x0010, 2).US(0x0028, 0x0011, 2);
            d.US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8).US(0x0028, 0x0102, 7);
            d.Header(0x7FE0, 0x0010, "OB", 4).Raw(QByteArray(4, '\x10'));
            QFile file(folder + QString::asprintf("F%04d", n));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(d.Bytes());
        }
        CDicomDir tree;
        tree.BuildFromFolder(folder, false, QString(), false);
        size_t nStudies = 0, nSeries = 0;
        for (const auto& pPatient : tree.GetPatients())
            for (const auto& pStudy : pPatient->GetStudies()) {
                ++nStudies;
                nSeries += pStudy->GetSeriesList().size();
            }
        EXPECT_EQ(tree.GetPatients().size(), shape.nPatients);
        EXPECT_EQ(nStudies, shape.nStudies);
        EXPECT_EQ(nSeries, shape.nSeries);
        ASSERT_EQ(ListTree(tree).size(), kFiles);
        EXPECT_LE(tree.GetKeyComparisons(), uint64_t(4 * kFiles));
        if (shape.nSeries == 1) { // Instance Numbers falling with the names: the last file first
            EXPECT_TRUE(ListTree(tree).front().endsWith(QString::asprintf("|F%04d", kFiles - 1)));
        }
    }
}

// Deflated files whose data set runs on for 100 MB of zeros after the frame (a
// private element: 100 KB of stream) are scanned as far as their headers: a
// scan of 20 of them inflates what their headers take with a first step of
// inflation, not the 2 GB their streams hold, and gives the tree the same
// files written plain give.
TEST(DicomDirTree, DeflatedFilesAreScannedAsFarAsTheirHeaders)
{
    constexpr int kFiles = 20;
    constexpr uint32_t kTail = 100u << 20;
    const QString deflatedFolder = ScratchDir("scan-deflated");
    const QString plainFolder = ScratchDir("scan-plain");
    // The zeros after the frame are deflated once; each file's stream is its
    // own head, flushed, followed by them.
    const QByteArray zeros = Deflate(QByteArray(), kTail);
    ASSERT_LT(zeros.size(), 128 * 1024);
    uint64_t nHeadBytes = 0;
    for (int n = 0; n < kFiles; ++n) {
        DicomBytes head(true, true);
        head.Text(0x0008, 0x0018, "UI", "1.2.3.7." + QByteArray::number(n)).Text(0x0008, 0x0060, "CS", "OT");
        head.Text(0x0010, 0x0010, "PN", "DEFLATED").Text(0x0010, 0x0020, "LO", "D1");
        head.Text(0x0020, 0x000D, "UI", "1.2.3.7").Text(0x0020, 0x000E, "UI", "1.2.3.7.1");
        head.Text(0x0020, 0x0013, "IS", QByteArray::number(kFiles - n));
        head.US(0x0028, 0x0002, 1).Text(0x0028, 0x0004, "CS", "MONOCHROME2");
        head.US(0x0028, 0x0010, 256).US(0x0028, 0x0011, 256);
        head.US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8).US(0x0028, 0x0102, 7);
        nHeadBytes = uint64_t(head.Size());
        head.Header(0x7FE0, 0x0010, "OB", 256 * 256).Raw(QByteArray(256 * 256, '\x40'));
        head.Text(0x7FE1, 0x0010, "LO", "TAIL").Header(0x7FE1, 0x1010, "OB", kTail);
        const QString name = QString::asprintf("D%02d", n);
        const QByteArray deflated = DicomBytes::Part10("1.2.840.10008.1.2.1.99")
                                        .Raw(Deflate(head.Bytes(), 0, false, false) + zeros)
                                        .Bytes();
        QFile file(deflatedFolder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(deflated), deflated.size());
        const QByteArray plain = DicomBytes::Part10("1.2.840.10008.1.2.1").Raw(head.Bytes()).Bytes();
        if (!WriteSparseFile(plainFolder + name, plain, kTail, QByteArray()))
            GTEST_SKIP() << "no sparse files here";
    }

    CDicomDir plainTree;
    plainTree.BuildFromFolder(plainFolder, false, QString(), false);
    ASSERT_EQ(ListTree(plainTree).size(), kFiles);
    const uint64_t nBefore = InflatedByteCount();
    CDicomDir tree;
    tree.BuildFromFolder(deflatedFolder, false, QString(), false);
    const uint64_t nInflated = InflatedByteCount() - nBefore;
    EXPECT_EQ(ListTree(tree), ListTree(plainTree));
    // The headers lie within the first step of inflation, 16 KB a file.
    ASSERT_LT(nHeadBytes + 12, uint64_t(16 * 1024));
    EXPECT_LE(nInflated, uint64_t(kFiles) * 16 * 1024);
    EXPECT_GE(nInflated, uint64_t(kFiles) * nHeadBytes);
    // Estimated by the frame each holds and the data set up to the frame's
    // end, as the plain files are: these count the tail element too (its two
    // headers and its zeros), and their transfer syntax UID is 2 bytes
    // shorter than the deflated one.
    const CDicomDirSeries& series = *tree.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0];
    const CDicomDirSeries& plainSeries = *plainTree.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0];
    for (size_t i = 0; i < series.GetImages().size(); ++i) {
        EXPECT_EQ(series.GetImages()[i]->GetFrameCount(), 1u);
        EXPECT_EQ(series.GetImages()[i]->GetMemoryEstimate() - 2,
            plainSeries.GetImages()[i]->GetMemoryEstimate() - (12 + 12 + kTail));
    }
}

namespace {

// A folder holding IM1, an 8 x 8 image, and a DICOMDIR of one patient, study
// and series with nImages IMAGE records all naming IM1 (no offsets: the
// records are taken in file order). 100,000 records make 15 MB; each IMAGE
// record is ten elements, the item included, or eleven with an Image Type.
void WriteManyRecordFileSet(const QString& folder, int nImages, const QByteArray& imageType = QByteArray())
{
    DicomBytes image = HostileImageHead(1, 8, 8, 16, "1");
    image.Text(0x0020, 0x0013, "IS", "1");
    image.Header(0x7FE0, 0x0010, "OW", 128).Raw(QByteArray(128, '\x01'));
    const auto record = [](const char* type, const DicomBytes& keys) {
        DicomBytes item;
        item.UL(0x0004, 0x1400, 0).US(0x0004, 0x1410, 0xFFFF).UL(0x0004, 0x1420, 0);
        item.Text(0x0004, 0x1430, "CS", type).Raw(keys.Bytes());
        DicomBytes wrapped;
        wrapped.Item(uint32_t(item.Size())).Raw(item.Bytes());
        return wrapped.Bytes();
    };
    DicomBytes patient, study, series, imageKeys;
    patient.Text(0x0010, 0x0010, "PN", "HOSTILE").Text(0x0010, 0x0020, "LO", "H1");
    study.Text(0x0008, 0x0020, "DA", "20200101").Text(0x0020, 0x000D, "UI", "1.2.3.4");
    series.Text(0x0008, 0x0060, "CS", "OT").Text(0x0020, 0x000E, "UI", "1.2.3.4.1");
    imageKeys.Text(0x0004, 0x1500, "CS", "IM1")
        .Text(0x0004, 0x1510, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .Text(0x0004, 0x1511, "UI", "1.2.3.4.1.1")
        .Text(0x0004, 0x1512, "UI", "1.2.840.10008.1.2.1")
        .Text(0x0020, 0x0013, "IS", "1");
    if (!imageType.isEmpty())
        imageKeys.Text(0x0008, 0x0008, "CS", imageType);
    const QByteArray imageRecord = record("IMAGE", imageKeys);
    QByteArray items = record("PATIENT", patient) + record("STUDY", study) + record("SERIES", series);
    items.reserve(items.size() + qsizetype(nImages) * imageRecord.size());
    for (int i = 0; i < nImages; ++i)
        items += imageRecord;
    DicomBytes dicomdir = DicomBytes::Part10("1.2.840.10008.1.2.1");
    dicomdir.Text(0x0004, 0x1130, "CS", "HOSTILE").UL(0x0004, 0x1200, 0).UL(0x0004, 0x1202, 0);
    dicomdir.US(0x0004, 0x1212, 0).Header(0x0004, 0x1220, "SQ", uint32_t(items.size())).Raw(items);
    for (const auto& [name, bytes] :
        {std::pair{"IM1", image.Bytes()}, std::pair{"DICOMDIR", dicomdir.Bytes()}}) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
}

uint64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return uint64_t(info.uordblks) + uint64_t(info.hblkhd);
}

std::optional<uint64_t> g_nReadMemory;
std::optional<uint64_t> TestReadMemory()
{
    return g_nReadMemory;
}

} // namespace

// What a DICOMDIR's tree and the load of its series take besides pixels is
// counted before they are made, and no less than the heap then hands out:
// 2,000 IMAGE records naming one file, the tree built, the series opened in
// both load modes; the heap's bytes in use (all arenas) before and after.
TEST(DicomDirTree, RecordsAndFramesAreCountedBeforeTheyAreMade)
{
#if defined(HALVORA_SANITIZER_BUILD)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    constexpr int kImages = 2000;
    const QString folder = ScratchDir("many-records-counted");
    WriteManyRecordFileSet(folder, kImages);
    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(folder + "DICOMDIR"));
    CDicomDir tree;
    const uint64_t nBefore = HeapInUse();
    ASSERT_TRUE(tree.LoadFromDicomdir(folder, dicomdir));
    const uint64_t nTree = HeapInUse() - nBefore;
    ASSERT_EQ(ListTree(tree).size(), kImages);
    const uint64_t nTreeEstimate = DicomdirTreeBytes(dicomdir);
    EXPECT_GE(nTreeEstimate, nTree);
    EXPECT_LE(nTreeEstimate, 2 * nTree);

    for (const bool bMemorySaving : {false, true}) {
        SCOPED_TRACE(bMemorySaving ? "memory-saving" : "normal");
        MCSeriesVolume volume;
        volume.SetMemoryQuery([] { return std::optional<double>(1.0e6); });
        volume.SetMemorySaving(bMemorySaving);
        volume.GetDicomDir().Copy(tree);
        CDicomDirSeries& series = *volume.GetDicomDir().GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0];
        series.ComputeMemoryEstimate();
        const MSeriesMemoryNeed need = SeriesMemoryNeed(series);
        const uint64_t nEstimate
            = bMemorySaving ? need.nMemorySaving : need.nNormal + series.GetMemoryEstimate();
        // Read on this thread: workers prepare their arenas while the load
        // runs, which the heap's figures would count or not by chance.
        volume.SetLoadWorkers(1);
        const uint64_t nLoadBefore = HeapInUse();
        ASSERT_TRUE(volume.OpenDicomDirSeries(0, 0, 0).IsLoaded());
        const uint64_t nLoad = HeapInUse() - nLoadBefore;
        EXPECT_EQ(volume.GetFrameCount(), uint32_t(kImages));
        EXPECT_GE(nEstimate, nLoad);
        EXPECT_LE(nEstimate, 3 * nLoad);
    }
}

// A DICOMDIR of 100,000 IMAGE records naming one small file (15 MB): its tree
// is refused when the memory cannot hold it, and the series when even
// memory-saving mode cannot, with the memory message and before any file is
// read. One of 500,000 records (87 MB, with their Image Types: more than a
// gigabyte of elements) is refused before its records are read. In a child whose memory may grow by 1 GB the
// whole road (the DICOMDIR read, its tree, the document's copy, the series
// opened) ends with the series or the memory message, and is not killed.
TEST(DicomDirTree, HostileDicomdirOfManyRecords)
{
    constexpr int kImages = 100000;
    const QString folder = ScratchDir("many-records");
    WriteManyRecordFileSet(folder, kImages);
    constexpr int kMoreImages = 500000;
    const QString moreFolder = ScratchDir("more-records");
    WriteManyRecordFileSet(moreFolder, kMoreImages, "ORIGINAL\\PRIMARY");
    {
        CDicomHeader dicomdir;
        g_nReadMemory = uint64_t(512) << 20;
        const MMemoryQuery previous = SetReadMemoryQuery(&TestReadMemory);
        EXPECT_FALSE(dicomdir.OpenDirectory(moreFolder + "DICOMDIR"));
        SetReadMemoryQuery(previous);
        EXPECT_TRUE(dicomdir.IsMemoryRefusal());
        EXPECT_TRUE(dicomdir.GetReadError().startsWith(
            QStringLiteral("the sequence (0004,1220) holds %1 elements that need ")
                .arg(11 * kMoreImages + 21)))
            << dicomdir.GetReadError().toStdString();
        EXPECT_EQ(dicomdir.GetTagCount(), 0u);
    }
    {
        CDicomHeader dicomdir;
        ASSERT_TRUE(dicomdir.OpenDirectory(folder + "DICOMDIR"));
        g_nReadMemory = uint64_t(64) << 20;
        const MMemoryQuery previous = SetReadMemoryQuery(&TestReadMemory);
        CDicomDir tree;
        EXPECT_FALSE(tree.LoadFromDicomdir(folder, dicomdir));
        EXPECT_TRUE(tree.GetPatients().empty());
        EXPECT_TRUE(tree.GetRecords().empty());
        g_nReadMemory = uint64_t(64) << 30;
        ASSERT_TRUE(tree.LoadFromDicomdir(folder, dicomdir));
        SetReadMemoryQuery(previous);
        ASSERT_EQ(ListTree(tree).size(), kImages);

        MCSeriesVolume volume;
        volume.SetMemoryQuery([] { return std::optional<double>(256.0); });
        volume.GetDicomDir().Copy(tree);
        const MCSeriesLoadResult result = volume.OpenDicomDirSeries(0, 0, 0);
        EXPECT_FALSE(result.IsLoaded());
        ASSERT_EQ(result.GetMessages().size(), 1u);
        EXPECT_EQ(result.GetMessages()[0].m_strText, QString::fromLatin1(kMsgMemoryAllocation));
        EXPECT_EQ(result.GetMessages()[0].m_icon, MPromptIcon::Error);
        EXPECT_EQ(volume.GetFrameCount(), 0u);
        EXPECT_FALSE(volume.IsMemorySaving());
    }
#if defined(HALVORA_SANITIZER_BUILD)
    GTEST_SKIP() << "an address-space limit does not hold the sanitizer's shadow memory";
#endif
    const struct {
        const char* name;
        QString folder;
        uint32_t nImages;
    } rows[] = {{"100,000 records", folder, kImages}, {"500,000 records", moreFolder, kMoreImages}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const MLimitedRun run = RunUnderMemoryLimit(uint64_t(1) << 30, [&] {
            CDicomHeader dicomdir;
            if (!dicomdir.OpenDirectory(row.folder + "DICOMDIR"))
                return dicomdir.IsMemoryRefusal() ? 0 : 1; // refused with the memory message
            CDicomDir tree;
            if (!tree.LoadFromDicomdir(row.folder, dicomdir))
                return 0; // refused with the memory message
            dicomdir.Clear();
            MCSeriesVolume volume;
            volume.GetDicomDir().Copy(tree);
            const MCSeriesLoadResult result = volume.OpenDicomDirSeries(0, 0, 0);
            if (result.IsLoaded())
                return volume.GetFrameCount() == row.nImages ? 0 : 2;
            const auto& messages = result.GetMessages();
            return messages.size() == 1 && messages[0].m_strText == QString::fromLatin1(kMsgMemoryAllocation)
                ? 0
                : 3;
        });
        EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
        EXPECT_EQ(run.nExitCode, 0) << "1: DICOMDIR not read, 2: frames missing, 3: another message";
    }
}

namespace {

// nCount empty (0009,1000) LO elements, eight bytes each.
QByteArray EmptyPrivateElements(qsizetype nCount)
{
    DicomBytes one(true, true);
    one.Header(0x0009, 0x1000, "LO", 0);
    return one.Bytes().repeated(nCount);
}

// A raw deflate stream of nRepeats copies of the chunk, padded to even
// length: the chunk is deflated once (string matching finds its repeats,
// which run-length coding would not) and flushed with the window forgotten,
// so that every copy is the same bytes.
QByteArray DeflateRepeated(const QByteArray& chunk, int nRepeats)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(qsizetype(deflateBound(&z, uLong(chunk.size()))) + 64, '\0');
    auto pump = [&](const QByteArray& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
        return out.left(out.size() - qsizetype(z.avail_out));
    };
    const QByteArray block = pump(chunk, Z_FULL_FLUSH);
    const QByteArray last = pump(QByteArray(), Z_FINISH);
    deflateEnd(&z);
    QByteArray stream = block.repeated(nRepeats) + last;
    if (stream.size() % 2)
        stream += '\0';
    return stream;
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// Files of millions of empty elements, whose element objects would take
// gigabytes, each read by a child whose memory may grow by 1 GB: 392 KB
// deflated that inflate to 256 MB of them and 64 MB of them uncompressed,
// scanned for a new DICOMDIR (left out as unreadable, the header read
// refused for the memory) and loaded (refused with the memory reason), and a
// DICOMDIR of 200 private sequences of 400 KB (51,200 elements each, under
// the size whose elements are counted before they are read) opened as Open
// DICOMDIR opens one (a memory refusal). None is killed.
TEST(DicomDirTree, FilesOfManyElementsEndWithAMessageUnderOneGigabyte)
{
#if defined(HALVORA_SANITIZER_BUILD)
    GTEST_SKIP() << "an address-space limit does not hold the sanitizer's shadow memory";
#endif
    const QString deflatedFolder = ScratchDir("elements-deflated");
    const QString plainFolder = ScratchDir("elements-plain");
    const QString dicomdirFolder = ScratchDir("elements-dicomdir");
    const QByteArray megabyte = EmptyPrivateElements(128 * 1024);
    const QByteArray deflated
        = DicomBytes::Part10("1.2.840.10008.1.2.1.99").Raw(DeflateRepeated(megabyte, 256)).Bytes();
    ASSERT_LT(deflated.size(), 400 * 1024);
    WriteBytes(deflatedFolder + "FILE", deflated);
    WriteBytes(
        plainFolder + "FILE", DicomBytes::Part10("1.2.840.10008.1.2.1").Raw(megabyte.repeated(64)).Bytes());
    {
        DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
        d.Text(0x0004, 0x1130, "CS", "ELEMENTS").UL(0x0004, 0x1200, 0).UL(0x0004, 0x1202, 0);
        d.US(0x0004, 0x1212, 0).Header(0x0004, 0x1220, "SQ", 0);
        d.Text(0x0009, 0x0010, "LO", "ELEMENTS");
        const QByteArray elements = EmptyPrivateElements(51200);
        for (int i = 0; i < 200; ++i) {
            d.Header(0x0009, uint16_t(0x1000 + i), "SQ", uint32_t(elements.size() + 8));
            d.Item(uint32_t(elements.size())).Raw(elements);
        }
        WriteBytes(dicomdirFolder + "DICOMDIR", d.Bytes());
    }
    const QString scanNotice = QString::asprintf(kMsgUnreadableLeftOut, 1) + QStringLiteral("\nFILE");

    enum class Road { kScan, kLoad, kOpenDicomdir };
    const struct {
        const char* name;
        QString folder;
        Road road;
    } rows[] = {
        {"deflated, scanned", deflatedFolder, Road::kScan},
        {"deflated, loaded", deflatedFolder, Road::kLoad},
        {"plain, scanned", plainFolder, Road::kScan},
        {"plain, loaded", plainFolder, Road::kLoad},
        {"DICOMDIR of small private sequences", dicomdirFolder, Road::kOpenDicomdir},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto readByRoad = [&] {
            switch (row.road) {
            case Road::kScan: {
                CDicomDir tree;
                tree.BuildFromFolder(row.folder, false, QString(), false);
                if (tree.HasPatient())
                    return 1;
                const MCDicomdirWriteResult written = tree.WriteDicomdir();
                if (!written || written.GetNotice() != scanNotice)
                    return 1;
                CDicomHeader header;
                return !header.OpenHeader(row.folder + "FILE") && header.IsMemoryRefusal() ? 0 : 2;
            }
            case Road::kLoad: {
                CDicomFile file;
                return !file.LoadFile(row.folder + "FILE", true)
                        && file.GetLoadError().startsWith(QLatin1String("the data set holds more than "))
                    ? 0
                    : 3;
            }
            case Road::kOpenDicomdir: {
                CDicomFile dicomdir;
                return !dicomdir.OpenDirectory(row.folder + "DICOMDIR") && dicomdir.IsMemoryRefusal() ? 0 : 4;
            }
            }
            return 5;
        };
        const MLimitedRun run = RunUnderMemoryLimit(uint64_t(1) << 30, [&] {
            // Under the limit the heap refuses an allocation where the
            // system would kill the program.
            try {
                return readByRoad();
            } catch (const std::bad_alloc&) {
                return 6;
            }
        });
        EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
        EXPECT_EQ(run.nExitCode, 0)
            << "1: scan notice, 2: header read, 3: load error, 4: DICOMDIR read, 6: out of memory";
    }
}
