#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "study/CDicomDir.h"
#include "support/TestData.h"
#include "tests/study/FileSetHelpers.h"

using namespace halvora::test;
using namespace filesets;

// The file system calls of the writers, watched while a test asks: each fsync
// and each rename onto a DICOMDIR (whether one was there at that moment) is
// recorded, and such a rename can be made to fail. Everyone else's calls pass
// straight through.
namespace watch {
bool g_bOn = false;
bool g_bFailRenameOntoDicomdir = false;
QStringList g_events;
} // namespace watch

extern "C" int fsync(int fd)
{
    struct stat st { };
    if (watch::g_bOn)
        watch::g_events << (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "fsync folder" : "fsync");
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int renameat(int nFromFolder, const char* pszFrom, int nToFolder, const char* pszTo)
{
    const QByteArray to(pszTo);
    if (watch::g_bOn && (to == "DICOMDIR" || to.endsWith("/DICOMDIR"))) {
        struct stat st { };
        watch::g_events << (::fstatat(nToFolder, pszTo, &st, AT_SYMLINK_NOFOLLOW) == 0
                ? "rename over the DICOMDIR"
                : "rename with no DICOMDIR");
        if (watch::g_bFailRenameOntoDicomdir) {
            errno = EIO;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_renameat2, nFromFolder, pszFrom, nToFolder, pszTo, 0));
}

namespace {

QString Fileset(const QString& relative)
{
    return FixtureFile("filesets/" + relative);
}

uint32_t UL(const CDicomTag* tag)
{
    uint32_t value = 0;
    if (tag && tag->HasValueBytes() && tag->GetLength() == 4)
        std::memcpy(&value, tag->GetValueBytes(), 4);
    return value;
}

QByteArray Value(const CDicomTag* tag)
{
    return tag && tag->HasValueBytes()
        ? QByteArray(reinterpret_cast<const char*>(tag->GetValueBytes()), tag->GetLength())
        : QByteArray();
}

const CDicomTag* InItem(const CDicomTag* item, uint16_t g, uint16_t e)
{
    for (size_t i = 0; i < item->GetChildCount(); ++i)
        if (item->GetChild(i)->IsTag(g, e))
            return item->GetChild(i);
    return nullptr;
}

// Every non-zero offset of the written file names the first byte of an item tag.
void ExpectOffsetsAtItems(const QString& path)
{
    const QByteArray bytes = ReadAll(path);
    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(path));
    std::vector<uint32_t> offsets
        = {UL(dicomdir.FindTag(0x0004, 0x1200)), UL(dicomdir.FindTag(0x0004, 0x1202))};
    const CDicomTag* sequence = dicomdir.FindTag(0x0004, 0x1220);
    ASSERT_NE(sequence, nullptr);
    for (size_t i = 0; i < sequence->GetChildCount(); ++i) {
        const CDicomTag* item = sequence->GetChild(i);
        EXPECT_EQ(bytes.mid(qsizetype(item->GetValueOffset()) - 8, 4), QByteArray("\xFE\xFF\x00\xE0", 4));
        offsets.push_back(UL(InItem(item, 0x0004, 0x1400)));
        offsets.push_back(UL(InItem(item, 0x0004, 0x1420)));
    }
    for (uint32_t offset : offsets) {
        if (offset != 0) {
            EXPECT_EQ(bytes.mid(offset, 4), QByteArray("\xFE\xFF\x00\xE0", 4)) << "offset " << offset;
        }
    }
}

// The error lines of dciodvfy's report.
QStringList DciodvfyErrors(const QString& path)
{
    QProcess process;
    process.start("dciodvfy", {path});
    process.waitForFinished(60000);
    const QString report
        = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    QStringList errors;
    for (const QString& line : report.split('\n')) {
        if (line.startsWith("Error"))
            errors << line;
    }
    return errors;
}

} // namespace

// A folder of pydicom's dicomdirtests, written by us, read back by pydicom,
// dicom3tools, dcmtk and ourselves.
TEST(DicomdirWriter, SampleFoldersPassTheOracles)
{
    const QString root = ScratchDir("dicomdir-write");
    CopyFolder(DicomdirTests(), root, kPatientFolders);
    CDicomDir tree;
    tree.BuildFromFolder(root, true, QString(), false);
    MCDicomdirWriteResult writeResult = tree.WriteDicomdir();
    ASSERT_TRUE(writeResult) << writeResult.GetError().toStdString();
    const QString path = root + "DICOMDIR";

    const QStringList pydicom = PydicomTree(path);
    EXPECT_FALSE(pydicom.join('\n').contains("MISSING"));
    EXPECT_EQ(pydicom, ListTree(tree)); // same order too: records follow the tree
    EXPECT_EQ(pydicom.size(), 31);

    EXPECT_EQ(DciodvfyErrors(path), QStringList());
    int exitCode = -1;
    RunTool("dcmdump", {"-q", path}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    ExpectOffsetsAtItems(path);

    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(path));
    CDicomDir read;
    read.LoadFromDicomdir(root, dicomdir);
    EXPECT_EQ(ListTree(read), ListTree(tree));
    EXPECT_FALSE(QFile::exists(root + "DICOMDIR.old"));
}

// One patient, one study, one series of three images: the records and their
// offsets, the meta group, and the Referenced File ID of an odd-length name.
TEST(DicomdirWriter, RecordsAndOffsets)
{
    const QString root = ScratchDir("dicomdir-three");
    CopyFolder(Fileset("three"), root);
    CDicomDir tree;
    tree.BuildFromFolder(root, false, QString(), false);
    ASSERT_TRUE(tree.WriteDicomdir());

    const QByteArray bytes = ReadAll(root + "DICOMDIR");
    EXPECT_EQ(bytes.left(128), QByteArray(128, '\0'));
    EXPECT_EQ(bytes.mid(128, 4), "DICM");
    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(root + "DICOMDIR"));
    EXPECT_EQ(Value(dicomdir.FindTag(0x0002, 0x0002)), QByteArray("1.2.840.10008.1.3.10", 20));
    EXPECT_EQ(Value(dicomdir.FindTag(0x0002, 0x0012)), QByteArray("1.2.276.0.7230010.3.0.3.5.4", 28));
    EXPECT_TRUE(Value(dicomdir.FindTag(0x0002, 0x0003)).startsWith("1.2.276.0.7230010.3.1.4."));
    EXPECT_EQ(Value(dicomdir.FindTag(0x0004, 0x1130)), "KELVANITE ");
    EXPECT_EQ(dicomdir.FindTag(0x0002, 0x0013), nullptr);
    EXPECT_EQ(dicomdir.FindTag(0x0004, 0x0000), nullptr);

    const CDicomTag* sequence = dicomdir.FindTag(0x0004, 0x1220);
    ASSERT_EQ(sequence->GetChildCount(), 6u);
    std::vector<uint32_t> at;
    QStringList types;
    for (size_t i = 0; i < 6; ++i) {
        at.push_back(uint32_t(sequence->GetChild(i)->GetValueOffset() - 8));
        types << QString::fromLatin1(Value(InItem(sequence->GetChild(i), 0x0004, 0x1430)));
        EXPECT_EQ(Value(InItem(sequence->GetChild(i), 0x0004, 0x1410)), QByteArray("\xFF\xFF", 2));
    }
    EXPECT_EQ(types, QStringList({"PATIENT ", "STUDY ", "SERIES", "IMAGE ", "IMAGE ", "IMAGE "}));
    EXPECT_EQ(UL(dicomdir.FindTag(0x0004, 0x1200)), at[0]);
    EXPECT_EQ(UL(dicomdir.FindTag(0x0004, 0x1202)), at[0]);
    const uint32_t next[] = {0, 0, 0, at[4], at[5], 0};
    const uint32_t lower[] = {at[1], at[2], at[3], 0, 0, 0};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(UL(InItem(sequence->GetChild(i), 0x0004, 0x1400)), next[i]) << i;
        EXPECT_EQ(UL(InItem(sequence->GetChild(i), 0x0004, 0x1420)), lower[i]) << i;
    }
    const CDicomTag* image = sequence->GetChild(3);
    EXPECT_EQ(Value(InItem(image, 0x0004, 0x1500)), QByteArray("IM1 "));
    EXPECT_EQ(Value(InItem(image, 0x0004, 0x1512)), QByteArray("1.2.840.10008.1.2.1\0", 20));
    EXPECT_EQ(Value(InItem(image, 0x0020, 0x0013)), "1 ");
    EXPECT_EQ(Value(InItem(sequence->GetChild(0), 0x0010, 0x0010)), "Doe^John");
    EXPECT_EQ(DciodvfyErrors(root + "DICOMDIR"), QStringList());
}

// A file without File Meta Information names its SOP class and instance through
// (0008,0016) and (0008,0018).
TEST(DicomdirWriter, FileWithoutMetaGroup)
{
    const QString root = ScratchDir("dicomdir-nometa");
    CopyFolder(Fileset("nometa"), root);
    CDicomDir tree;
    tree.BuildFromFolder(root, false, QString(), false);
    ASSERT_TRUE(tree.WriteDicomdir());
    CDicomHeader file;
    ASSERT_TRUE(file.OpenHeader(root + "IM1"));
    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(root + "DICOMDIR"));
    const CDicomTag* image = dicomdir.FindTag(0x0004, 0x1220)->GetChild(3);
    EXPECT_EQ(Value(InItem(image, 0x0004, 0x1510)), Value(file.FindTag(0x0008, 0x0016)));
    EXPECT_EQ(Value(InItem(image, 0x0004, 0x1511)), Value(file.FindTag(0x0008, 0x0018)));
    EXPECT_EQ(Value(InItem(image, 0x0004, 0x1512)), QByteArray("1.840.10008.1.1\0", 16));
}

// Records only for files that read at writing time: a series whose files went
// bad gets none, its study keeps its record for the other series.
TEST(DicomdirWriter, UnreadableSeriesGetsNoRecord)
{
    const QString root = ScratchDir("dicomdir-unreadable");
    CopyFolder(DicomdirTests(), root, {"77654033/"});
    CDicomDir tree;
    tree.BuildFromFolder(root, true, QString(), false);
    for (const QString& name : QDir(root + "77654033/CR2").entryList(QDir::Files)) {
        QFile file(root + "77654033/CR2/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    ASSERT_TRUE(tree.WriteDicomdir());
    const QStringList lines = PydicomTree(root + "DICOMDIR");
    EXPECT_FALSE(lines.join('\n').contains("CR2"));
    EXPECT_TRUE(lines.join('\n').contains("77654033/CR1/6154"));
    EXPECT_TRUE(lines.join('\n').contains("77654033/CR3/6278"));
    EXPECT_EQ(lines.size(), ListTree(tree).size() - 1);
}

// The previous DICOMDIR is kept byte for byte as DICOMDIR.old; a later write
// moves it on to DICOMDIR.old2 and DICOMDIR.old3, and the oldest goes. With
// backup names of earlier versions up to DICOMDIR.old99 taken, 101 writes all
// succeed and leave three backups. A write that fails leaves everything as it
// was.
TEST(DicomdirWriter, OldDicomdirIsKeptAndFailuresLoseNothing)
{
    const QString root = ScratchDir("dicomdir-replace");
    CopyFolder(DicomdirTests(), root, {"77654033/"});
    const QByteArray original = ReadAll(DicomdirTests("DICOMDIR"));
    ASSERT_TRUE(QFile::copy(DicomdirTests("DICOMDIR"), root + "DICOMDIR"));
    CDicomDir tree;
    tree.BuildFromFolder(root, true, QString(), false);
    MCDicomdirWriteResult writeResult = tree.WriteDicomdir();
    ASSERT_TRUE(writeResult);
    EXPECT_EQ(writeResult.GetBackupName(), "DICOMDIR.old");
    EXPECT_EQ(ReadAll(root + "DICOMDIR.old"), original);
    const QByteArray first = ReadAll(root + "DICOMDIR");
    EXPECT_NE(first, original);

    writeResult = tree.WriteDicomdir();
    ASSERT_TRUE(writeResult);
    EXPECT_EQ(writeResult.GetBackupName(), "DICOMDIR.old");
    EXPECT_EQ(ReadAll(root + "DICOMDIR.old"), first);
    EXPECT_EQ(ReadAll(root + "DICOMDIR.old2"), original);
    // The backups are no image files to a later scan.
    CDicomDir rescanned;
    rescanned.BuildFromFolder(root, true, QString(), false);
    EXPECT_EQ(ListTree(rescanned), ListTree(tree));

    // The oldest goes once three are kept.
    const QByteArray second = ReadAll(root + "DICOMDIR");
    ASSERT_TRUE(tree.WriteDicomdir());
    ASSERT_TRUE(tree.WriteDicomdir());
    EXPECT_EQ(ReadAll(root + "DICOMDIR.old2"), second);
    EXPECT_EQ(ReadAll(root + "DICOMDIR.old3"), first);
    EXPECT_FALSE(QFile::exists(root + "DICOMDIR.old4"));

    // Every backup name of earlier versions taken (copies of the original):
    // those past the kept ones stay as they are, and every write succeeds.
    for (int n = 4; n <= 99; ++n)
        ASSERT_TRUE(QFile::copy(DicomdirTests("DICOMDIR"), root + QStringLiteral("DICOMDIR.old%1").arg(n)));
    for (int i = 0; i < 101; ++i) {
        const QByteArray before = ReadAll(root + "DICOMDIR");
        MCDicomdirWriteResult writeResult = tree.WriteDicomdir();
        ASSERT_TRUE(writeResult) << i << ": " << writeResult.GetError().toStdString();
        ASSERT_EQ(writeResult.GetBackupName(), "DICOMDIR.old");
        ASSERT_EQ(ReadAll(root + "DICOMDIR.old"), before);
    }
    EXPECT_EQ(QDir(root).entryList({"DICOMDIR*", ".*"}, QDir::Files | QDir::Hidden).size(), 100);
    EXPECT_EQ(ReadAll(root + "DICOMDIR.old99"), original);
    const QString fresh = ScratchDir("dicomdir-rotate");
    CopyFolder(DicomdirTests(), fresh, {"77654033/"});
    CDicomDir rotating;
    rotating.BuildFromFolder(fresh, true, QString(), false);
    for (int i = 0; i < 101; ++i) {
        writeResult = rotating.WriteDicomdir();
        ASSERT_TRUE(writeResult) << i << ": " << writeResult.GetError().toStdString();
    }
    EXPECT_EQ(QDir(fresh).entryList({"DICOMDIR*"}, QDir::Files | QDir::Hidden),
        QStringList({"DICOMDIR", "DICOMDIR.old", "DICOMDIR.old2", "DICOMDIR.old3"}));

    // A Patient's Name of 70,000 bytes does not fit a PN length field: the
    // write fails instead of cutting it, and the old file stays.
    const QString bad = ScratchDir("dicomdir-failed");
    CopyFolder(Fileset("longname"), bad);
    ASSERT_TRUE(QFile::copy(DicomdirTests("DICOMDIR"), bad + "DICOMDIR"));
    CDicomDir failing;
    failing.BuildFromFolder(bad, false, QString(), false);
    ASSERT_EQ(failing.GetPatients().size(), 1u);
    writeResult = failing.WriteDicomdir();
    EXPECT_FALSE(writeResult);
    EXPECT_FALSE(writeResult.GetError().isEmpty());
    EXPECT_EQ(ReadAll(bad + "DICOMDIR"), original);
    EXPECT_EQ(QDir(bad).entryList(QDir::Files | QDir::Hidden), QStringList({"DICOMDIR", "IM1"}));

    CDicomDir noFolder;
    EXPECT_FALSE(noFolder.WriteDicomdir());
}

// A save killed between the backup's link and the rename leaves DICOMDIR.old
// as a second name of the DICOMDIR: the next save takes that name as the
// backup again instead of a new one. So does a save where the DICOMDIR is
// written into (it has a second hard link elsewhere): the backup becomes a
// copy of its own, and the other link holds the new DICOMDIR.
TEST(DicomdirWriter, ABackupThatIsTheDicomdirItselfIsUsedAgain)
{
    for (const bool bOtherLink : {false, true}) {
        SCOPED_TRACE(bOtherLink ? "with another hard link" : "the backup's link only");
        const QString root = ScratchDir(bOtherLink ? "dicomdir-same-backup-link" : "dicomdir-same-backup");
        const QString elsewhere
            = ScratchDir(bOtherLink ? "dicomdir-same-backup-link-other" : "dicomdir-same-backup-other");
        CopyFolder(DicomdirTests(), root, {"77654033/"});
        const QByteArray original = ReadAll(DicomdirTests("DICOMDIR"));
        ASSERT_TRUE(QFile::copy(DicomdirTests("DICOMDIR"), root + "DICOMDIR"));
        ASSERT_EQ(::link(QFile::encodeName(root + "DICOMDIR").constData(),
                      QFile::encodeName(root + "DICOMDIR.old").constData()),
            0);
        if (bOtherLink) {
            ASSERT_EQ(::link(QFile::encodeName(root + "DICOMDIR").constData(),
                          QFile::encodeName(elsewhere + "DICOMDIR").constData()),
                0);
        }
        CDicomDir tree;
        tree.BuildFromFolder(root, true, QString(), false);
        MCDicomdirWriteResult writeResult = tree.WriteDicomdir();
        ASSERT_TRUE(writeResult) << writeResult.GetError().toStdString();
        EXPECT_EQ(writeResult.GetBackupName(), "DICOMDIR.old");
        EXPECT_FALSE(QFile::exists(root + "DICOMDIR.old2"));
        EXPECT_EQ(ReadAll(root + "DICOMDIR.old"), original);
        const QByteArray written = ReadAll(root + "DICOMDIR");
        EXPECT_NE(written, original);
        if (bOtherLink) {
            EXPECT_EQ(ReadAll(elsewhere + "DICOMDIR"), written);
        }
    }
}

// A node gets a record only when an IMAGE record is written below it: a
// folder whose only image has a name the DICOMDIR cannot hold gives no
// PATIENT, STUDY or SERIES record, as pydicom reads the file.
TEST(DicomdirWriter, RecordsWithoutImagesAreLeftOut)
{
    const QString root = ScratchDir("dicomdir-no-image-record");
    ASSERT_TRUE(QFile::copy(Fileset("names/Ωx"), root + "Ωx"));
    CDicomDir tree;
    tree.BuildFromFolder(root, false, QString(), false);
    ASSERT_EQ(tree.GetPatients().size(), 1u);
    MCDicomdirWriteResult writeResult = tree.WriteDicomdir();
    ASSERT_TRUE(writeResult) << writeResult.GetError().toStdString();
    EXPECT_EQ(writeResult.GetNotice(),
        QString::fromUtf8("1 file(s) left out of the DICOMDIR: their names cannot be written in their "
                          "character set    \nΩx"));
    const QByteArray types = RunTool(Python(),
        {"-c",
            "import sys, pydicom\n"
            "print(len([r.DirectoryRecordType for r in "
            "pydicom.dcmread(sys.argv[1]).DirectoryRecordSequence]))\n",
            root + "DICOMDIR"});
    EXPECT_EQ(types.trimmed(), "0");
}

// A link out of the folder is not followed: its files are not in the tree
// nor in the DICOMDIR, and the notice names the link; a link inside is, and
// pydicom and our own reader find its file. The badly named file and the file
// that is no DICOM file are named too.
TEST(DicomdirWriter, LinksOutOfTheFolderAreLeftOutAndNamed)
{
    const QString root = MakeFolderWithLinksOut(ScratchDir("dicomdir-links-out"));
    ASSERT_FALSE(root.isEmpty());
    CDicomDir tree;
    tree.BuildFromFolder(root, true, QString(), false);
    ASSERT_EQ(tree.GetPatients().size(), 1u);
    EXPECT_EQ(tree.GetPatients()[0]->GetPatientName(), "Doe^John");
    MCDicomdirWriteResult writeResult = tree.WriteDicomdir();
    ASSERT_TRUE(writeResult) << writeResult.GetError().toStdString();
    EXPECT_EQ(writeResult.GetNotice(), kLinksOutNotice);

    QStringList files;
    for (const QString& line : PydicomTree(root + "DICOMDIR"))
        files << line.section('|', 3);
    files.sort();
    EXPECT_EQ(files, QStringList({"IM1", "IM2", "inside/IM3"}));

    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(root + "DICOMDIR"));
    CDicomDir read;
    read.LoadFromDicomdir(root, dicomdir);
    ASSERT_EQ(read.GetPatients().size(), 1u);
    const CDicomDirSeries& series = *read.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0];
    ASSERT_EQ(series.GetImages().size(), 3u);
    for (const auto& pImage : series.GetImages()) {
        CDicomHeader image;
        image.SetFileSetRoot(read.GetFileSetRoot());
        EXPECT_TRUE(image.OpenHeader(root + pImage->GetFileName())) << image.GetReadError().toStdString();
    }
}

// Referenced File IDs in the character set each record declares, checked by
// Python's own codecs against the names on disk; a name the character set
// cannot hold, or that is no UTF-8 on disk, is left out and named.
TEST(DicomdirWriter, NamesAreWrittenInTheirRecordsCharacterSet)
{
    const QString root = ScratchDir("dicomdir-names");
    RunTool("cp", {"-a", Fileset("names") + "/.", root});
    CDicomDir tree;
    tree.BuildFromFolder(root, false, QString(), false);
    MCDicomdirWriteResult writeResult = tree.WriteDicomdir();
    ASSERT_TRUE(writeResult) << writeResult.GetError().toStdString();
    EXPECT_EQ(writeResult.GetNotice(),
        QString::fromUtf8("2 file(s) left out of the DICOMDIR: their names cannot be written in their "
                          "character set    \nΩx\nIM\\xE9"));

    const QByteArray out = RunTool(Python(),
        {"-c",
            "import sys, os, pydicom\n"
            "path = sys.argv[1]\n"
            "codec = {'ISO_IR 100': 'latin_1', 'ISO_IR 126': 'iso8859_7', 'ISO_IR 192': 'utf_8', '': "
            "'cp1252'}\n"
            "for r in pydicom.dcmread(path).DirectoryRecordSequence:\n"
            "    if r.DirectoryRecordType != 'IMAGE': continue\n"
            "    raw = r.ReferencedFileID.encode('latin_1')  # CS values are read as Latin-1: the bytes\n"
            "    cs = r.get('SpecificCharacterSet', '')\n"
            "    name = raw.rstrip(b' ').decode(codec[cs])\n"
            "    found = os.path.isfile(os.path.join(os.path.dirname(path), name))\n"
            "    print('%s|%s|%s' % (name, cs, 'found' if found else 'missing'))\n",
            root + "DICOMDIR"});
    QStringList records = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    records.sort();
    EXPECT_EQ(records,
        QStringList({"café|ISO_IR 100|found", "naïve||found", "plain||found", "Ωmega|ISO_IR 126|found",
            "日本|ISO_IR 192|found"}));

    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(root + "DICOMDIR"));
    CDicomDir read;
    read.LoadFromDicomdir(root, dicomdir);
    QStringList names;
    for (const QString& line : ListTree(read))
        names << line.section('|', 3);
    names.sort();
    EXPECT_EQ(names, QStringList({"café", "naïve", "plain", "Ωmega", "日本"}));
}

// A DICOMDIR that is a symbolic link to a file elsewhere: the new DICOMDIR is a
// regular file of the folder, DICOMDIR.old is a link that leads where the old
// one led (what it leads to is never copied into the folder), and the file
// outside is left as it was; a link that leads nowhere is kept the same way
// and nothing is made where it pointed.
TEST(DicomdirWriter, SymbolicLinkIsReplacedNotWrittenThrough)
{
    const QByteArray original = ReadAll(DicomdirTests("DICOMDIR"));
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        const QString root = ScratchDir(dangling ? "dicomdir-dangling" : "dicomdir-link");
        const QString outside = ScratchDir(dangling ? "dicomdir-dangling-outside" : "dicomdir-link-outside");
        CopyFolder(DicomdirTests(), root, {"77654033/"});
        if (!dangling) {
            ASSERT_TRUE(QFile::copy(DicomdirTests("DICOMDIR"), outside + "target"));
        }
        ASSERT_TRUE(QFile::link(outside + "target", root + "DICOMDIR"));
        CDicomDir tree;
        tree.BuildFromFolder(root, true, QString(), false);
        MCDicomdirWriteResult writeResult = tree.WriteDicomdir();
        ASSERT_TRUE(writeResult) << writeResult.GetError().toStdString();

        const QFileInfo written(root + "DICOMDIR");
        EXPECT_FALSE(written.isSymLink());
        EXPECT_TRUE(written.isFile());
        CDicomHeader dicomdir;
        ASSERT_TRUE(dicomdir.OpenDirectory(root + "DICOMDIR"));
        CDicomDir read;
        read.LoadFromDicomdir(root, dicomdir);
        EXPECT_EQ(ListTree(read), ListTree(tree));

        const QFileInfo backup(root + "DICOMDIR.old");
        EXPECT_TRUE(backup.isSymLink());
        EXPECT_EQ(backup.symLinkTarget(), outside + "target");
        if (!dangling) {
            EXPECT_EQ(ReadAll(root + "DICOMDIR.old"), original);
        }
        EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden | QDir::System),
            dangling ? QStringList() : QStringList({"target"}));
        if (!dangling) {
            EXPECT_EQ(ReadAll(outside + "target"), original);
        }
        EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList({"DICOMDIR", "DICOMDIR.old"}));
    }
}

// A write the file system cuts short (a full disk; a file size limit here,
// which holds for root too) fails: no truncated DICOMDIR replaces the old one.
TEST(DicomdirWriter, ShortWriteIsAFailure)
{
    const QString root = ScratchDir("dicomdir-short");
    CopyFolder(DicomdirTests(), root, {"77654033/"});
    ASSERT_TRUE(QFile::copy(DicomdirTests("DICOMDIR"), root + "DICOMDIR"));
    const QByteArray original = ReadAll(root + "DICOMDIR");
    CDicomDir tree;
    tree.BuildFromFolder(root, true, QString(), false);
    ASSERT_FALSE(tree.GetPatients().empty());

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    MCDicomdirWriteResult writeResult = tree.WriteDicomdir();
    const bool bWritten = writeResult.IsWritten();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(bWritten);
    EXPECT_FALSE(writeResult.GetError().isEmpty());
    EXPECT_EQ(ReadAll(root + "DICOMDIR"), original);
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList({"DICOMDIR"}));
}

// The new DICOMDIR is flushed to the disk before it takes the old one's place,
// and the old one, a regular file or a link whose target cannot be copied,
// stays where it is until then: when that last step fails, the folder still
// has its DICOMDIR and nothing else changed.
TEST(DicomdirWriter, OldDicomdirStaysUntilTheNewOneTakesItsPlace)
{
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link that leads nowhere" : "a regular file");
        const QString root = ScratchDir(link ? "dicomdir-stays-link" : "dicomdir-stays-file");
        CopyFolder(DicomdirTests(), root, {"77654033/"});
        if (link) {
            ASSERT_TRUE(QFile::link(root + "missing-target", root + "DICOMDIR"));
        } else {
            ASSERT_TRUE(QFile::copy(DicomdirTests("DICOMDIR"), root + "DICOMDIR"));
        }
        CDicomDir tree;
        tree.BuildFromFolder(root, true, QString(), false);
        const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        const QString oldLink = QFileInfo(root + "DICOMDIR").symLinkTarget();
        const QByteArray oldBytes = ReadAll(DicomdirTests("DICOMDIR"));

        watch::g_events.clear();
        watch::g_bOn = true;
        watch::g_bFailRenameOntoDicomdir = true;
        MCDicomdirWriteResult writeResult = tree.WriteDicomdir();
        const bool bFailed = !writeResult.IsWritten();
        watch::g_bFailRenameOntoDicomdir = false;
        watch::g_bOn = false;
        EXPECT_TRUE(bFailed);
        EXPECT_FALSE(writeResult.GetError().isEmpty());
        // The new file is on the disk, then the backup's name, before the rename.
        EXPECT_EQ(watch::g_events, QStringList({"fsync", "fsync folder", "rename over the DICOMDIR"}));
        EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
        EXPECT_EQ(QFileInfo(root + "DICOMDIR").symLinkTarget(), oldLink);
        if (!link) {
            EXPECT_EQ(ReadAll(root + "DICOMDIR"), oldBytes);
        }

        watch::g_events.clear();
        watch::g_bOn = true;
        writeResult = tree.WriteDicomdir();
        const bool bWritten = writeResult.IsWritten();
        watch::g_bOn = false;
        ASSERT_TRUE(bWritten) << writeResult.GetError().toStdString();
        // And the rename itself is on the disk before the save is done.
        EXPECT_EQ(watch::g_events,
            QStringList({"fsync", "fsync folder", "rename over the DICOMDIR", "fsync folder"}));
        EXPECT_EQ(QFileInfo(root + "DICOMDIR.old").symLinkTarget(), oldLink);
        if (!link) {
            EXPECT_EQ(ReadAll(root + "DICOMDIR.old"), oldBytes);
        }
        QStringList after = before;
        after << "DICOMDIR.old";
        after.sort();
        EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), after);
    }
}
