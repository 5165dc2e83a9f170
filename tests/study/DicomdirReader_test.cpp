#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "study/CDicomDir.h"
#include "study/FileSetPath.h"
#include "support/TestData.h"
#include "tests/study/FileSetHelpers.h"

using namespace halvora::test;
using namespace filesets;

namespace {

struct Counts {
    size_t patients = 0, studies = 0, series = 0, images = 0;
    bool operator==(const Counts&) const = default;
};

Counts Count(const CDicomDir& tree)
{
    Counts counts;
    counts.patients = tree.GetPatients().size();
    for (const auto& patient : tree.GetPatients()) {
        counts.studies += patient->GetStudies().size();
        for (const auto& study : patient->GetStudies()) {
            counts.series += study->GetSeriesList().size();
            for (const auto& series : study->GetSeriesList())
                counts.images += series->GetImages().size();
        }
    }
    return counts;
}

void Load(CDicomDir& tree, const QString& path)
{
    CDicomHeader dicomdir;
    ASSERT_TRUE(dicomdir.OpenDirectory(path)) << path.toStdString();
    ASSERT_EQ(dicomdir.GetKind(), kDicomKindDirectory);
    tree.LoadFromDicomdir(QFileInfo(path).path(), dicomdir);
}

std::unique_ptr<CDicomTag> Text(uint16_t g, uint16_t e, const char* text)
{
    auto tag = std::make_unique<CDicomTag>();
    tag->SetValue(g, e, std::strlen(text), text);
    return tag;
}

// A directory data set built in memory: records in the given order, no offsets.
struct RecordRow {
    const char* type;
    const char* key; // Patient ID, Study Instance UID, Series Instance UID or Referenced File ID
};

std::unique_ptr<CDicomHeader> MakeDicomdir(std::initializer_list<RecordRow> records)
{
    auto dicomdir = std::make_unique<CDicomHeader>();
    auto sequence = std::make_unique<CDicomTag>(0x0004, 0x1220);
    for (const RecordRow& row : records) {
        auto item = std::make_unique<CDicomTag>(kItemGroup, kItemElement);
        item->AddChild(Text(0x0004, 0x1430, row.type));
        const QByteArray type = QByteArray(row.type).trimmed().toUpper();
        if (type == "PATIENT")
            item->AddChild(Text(0x0010, 0x0020, row.key));
        else if (type == "STUDY")
            item->AddChild(Text(0x0020, 0x000D, row.key));
        else if (type == "SERIES")
            item->AddChild(Text(0x0020, 0x000E, row.key));
        else if (row.key)
            item->AddChild(Text(0x0004, 0x1500, row.key));
        sequence->AddChild(std::move(item));
    }
    dicomdir->AddTag(std::move(sequence));
    return dicomdir;
}

} // namespace

// pydicom's FileSet follows the records' offsets; so do we when they are
// consistent (the reordered file lists IMAGE, SERIES, STUDY, PATIENT first).
TEST(DicomdirReader, MatchesPydicomFileSet)
{
    const char* names[]
        = {"DICOMDIR", "DICOMDIR-bigEnd", "DICOMDIR-implicit", "DICOMDIR-nooffset", "DICOMDIR-reordered"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        CDicomDir tree;
        Load(tree, DicomdirTests(name));
        EXPECT_EQ(Count(tree), (Counts{2, 6, 13, 31}));
        EXPECT_EQ(BySeries(ListTree(tree)), BySeries(PydicomTree(DicomdirTests(name))));
        EXPECT_EQ(tree.GetFolder(), DicomdirTests());
    }
}

TEST(DicomdirReader, TinyAlphaInInstanceOrder)
{
    CDicomDir tree;
    Load(tree, DicomdirTests("TINY_ALPHA/DICOMDIR"));
    EXPECT_EQ(Count(tree), (Counts{1, 1, 1, 50}));
    EXPECT_EQ(ListTree(tree), PydicomTree(DicomdirTests("TINY_ALPHA/DICOMDIR")));
    const CDicomDirSeries& series = *tree.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0];
    for (size_t i = 0; i < series.GetImages().size(); ++i) {
        ASSERT_NE(series.GetImages()[i]->GetDataSet(), nullptr);
        EXPECT_EQ(series.GetImages()[i]->GetDataSet()->FindTag(0x0020, 0x0013)->GetIntFromText(), int(i));
        EXPECT_EQ(series.GetImages()[i]->GetSortKey(), 0u);
    }
    EXPECT_EQ(series.GetDataSet(), tree.GetRecords()[2].get());
}

// Without PATIENT records nothing has a parent: an empty tree. An empty record
// sequence gives no records.
TEST(DicomdirReader, NoPatientAndEmpty)
{
    CDicomDir tree;
    Load(tree, DicomdirTests("DICOMDIR-nopatient"));
    EXPECT_EQ(Count(tree), Counts{});
    EXPECT_EQ(tree.GetRecords().size(), 52u);

    CDicomHeader empty;
    ASSERT_TRUE(empty.OpenDirectory(DicomdirTests("DICOMDIR-empty.dcm")));
    tree.LoadFromDicomdir(DicomdirTests(), empty);
    EXPECT_EQ(Count(tree), Counts{});
    EXPECT_TRUE(tree.GetRecords().empty());
}

// Offsets that do not hold together are dropped for the file order. The
// reordered file lists the CR study's records IMAGE, SERIES, STUDY, PATIENT,
// so in file order that study (three series of one image) is lost.
TEST(DicomdirReader, InconsistentOffsetsFallBackToFileOrder)
{
    QByteArray bytes = ReadAll(DicomdirTests("DICOMDIR-reordered"));
    const qsizetype at = bytes.indexOf(QByteArray("\x04\x00\x00\x12UL\x04\x00", 8)); // (0004,1200)
    ASSERT_GT(at, 0);
    bytes[at + 8] = char(0x01); // the root offset now names no record
    const QString path = ScratchDir("dicomdir-bad-offsets") + "DICOMDIR";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    CDicomDir tree;
    Load(tree, path);
    EXPECT_EQ(Count(tree), (Counts{2, 5, 10, 28}));
}

// In file order: types in any letter case; unknown types left out; a record
// without a parent of the right level dropped; a SERIES after a PATIENT joins
// the previous study.
TEST(DicomdirReader, FileOrderRules)
{
    auto dicomdir = MakeDicomdir({
        {"image", "ORPHAN"},
        {"patient", "P1"},
        {"Study ", "1.1"},
        {"SERIES", "1.2.1"},
        {"IMAGE ", "A\\B\\IM1 "},
        {"PRIVATE", "X"},
        {"IMAGE", nullptr},
        {"IMAGE", "..\\..\\etc\\passwd"},
        {"PATIENT", "P2"},
        {"SERIES", "1.2.2"},
        {"IMAGE", "IM2"},
    });
    CDicomDir tree;
    tree.LoadFromDicomdir("/data/set", *dicomdir);
    EXPECT_EQ(tree.GetFolder(), "/data/set/");
    EXPECT_EQ(ListTree(tree), QStringList({"P1|1.1|1.2.1|A/B/IM1", "P1|1.1|1.2.2|IM2"}));
    ASSERT_EQ(tree.GetPatients().size(), 2u);
    EXPECT_TRUE(tree.GetPatients()[1]->GetStudies().empty());
    ASSERT_EQ(tree.GetRecords().size(), 11u);
    // Records keep group lengths of their own.
    EXPECT_NE(tree.GetRecords()[1]->FindTag(0x0010, 0x0000), nullptr);
}

TEST(DicomdirReader, ReferencedFileIds)
{
    struct Row {
        QByteArray value;
        QStringList components;
    };
    const Row rows[] = {
        {"IMG\\SUB\\IM001 ", {"IMG", "SUB", "IM001"}},
        {QByteArray("IM1\0\0", 5), {"IM1"}},
        {"IM1  ", {"IM1 "}}, // one padding blank only
        {"..\\IM1", {}},
        {"A\\.\\IM1", {}},
        {"\\IM1", {}},
        {"A\\\\IM1", {}},
        {"A\\IM1\\", {}},
        {"C:\\IM1", {}},
        {"A/..\\IM1", {}},
        {QByteArray("A\0B", 3), {}},
        {"", {}},
        {" ", {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SplitReferencedFileId(row.value), row.components) << row.value.toStdString();

    QByteArray value;
    EXPECT_TRUE(MakeReferencedFileId("IM1", QString(), value));
    EXPECT_EQ(value, QByteArray("IM1 ")); // CS pads with a blank
    EXPECT_TRUE(MakeReferencedFileId("a/b/IM10", QString(), value));
    EXPECT_EQ(value, QByteArray("a\\b\\IM10"));
    for (const char* bad : {"", "IM1 ", "a//b", "a\\b/c", "../x", "/abs"})
        EXPECT_FALSE(MakeReferencedFileId(QString::fromLatin1(bad), QString(), value)) << bad;
}

// CDs mounted without name translation show lower-case names with a version
// suffix; an ID missing on disk is looked up again ignoring case and with ";1".
TEST(DicomdirReader, ResolverFindsNamesOnCdMounts)
{
    const QString root = ScratchDir("dicomdir-resolve");
    QDir().mkpath(root + "img/sub");
    for (const char* name : {"img/sub/im001;1", "img/sub/IM002", "EXACT"}) {
        QFile file(root + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    CFileSetResolver resolver(root);
    EXPECT_EQ(resolver.Resolve("IMG\\SUB\\IM001 "), "img/sub/im001;1");
    EXPECT_EQ(resolver.Resolve("IMG\\SUB\\IM002 "), "img/sub/IM002");
    EXPECT_EQ(resolver.Resolve("EXACT "), "EXACT");
    EXPECT_EQ(resolver.Resolve("IMG\\NONE"), "IMG/NONE"); // not found: as written
    EXPECT_EQ(resolver.Resolve("..\\EXACT"), QString());
}

// A Referenced File ID may not leave the file set through a symbolic link, to a
// file or through a folder, with its exact name or one found ignoring case;
// links that stay inside, and a root reached through a link, are fine.
TEST(DicomdirReader, ReferencedFilesStayInsideTheFileSet)
{
    const QString root = ScratchDir("dicomdir-escape");
    const QString outside = ScratchDir("dicomdir-escape-outside");
    QDir().mkpath(root + "IMG");
    for (const QString& path : {root + "IMG/IM1", outside + "IM2", outside + "IM3"}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(outside, root + "OUTDIR"));
    ASSERT_TRUE(QFile::link(outside + "IM3", root + "OUTFILE"));
    ASSERT_TRUE(QFile::link("IMG/IM1", root + "INSIDE"));
    ASSERT_TRUE(QFile::link("IMG", root + "IMGLINK"));
    const QString rootLink = ScratchDir("dicomdir-escape-root").chopped(1) + "/link/";
    ASSERT_TRUE(QFile::link(root, rootLink.chopped(1)));

    const struct {
        QByteArray value;
        QString resolved; // empty: refused
    } rows[] = {
        {"IMG\\IM1", "IMG/IM1"},
        {"INSIDE", "INSIDE"},
        {"IMGLINK\\IM1", "IMGLINK/IM1"},
        {"IMG\\NONE", "IMG/NONE"},
        {"OUTDIR\\IM2", ""},
        {"outdir\\im2", ""},
        {"OUTDIR\\NONE", ""},
        {"OUTFILE", ""},
        {"outfile", ""},
    };
    for (const QString& base : {root, rootLink}) {
        CFileSetResolver resolver(base);
        for (const auto& row : rows)
            EXPECT_EQ(resolver.Resolve(row.value), row.resolved)
                << base.toStdString() << " " << row.value.toStdString();
    }

    std::unique_ptr<CDicomHeader> dicomdir
        = MakeDicomdir({{"PATIENT", "P"}, {"STUDY", "1.2"}, {"SERIES", "1.2.3"}, {"IMAGE", "IMG\\IM1"},
            {"IMAGE", "OUTDIR\\IM2"}, {"IMAGE", "OUTFILE"}, {"IMAGE", "INSIDE"}});
    CDicomDir tree;
    tree.LoadFromDicomdir(root, *dicomdir);
    ASSERT_EQ(Count(tree), (Counts{1, 1, 1, 2}));
    const CDicomDirSeries& series = *tree.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0];
    EXPECT_EQ(series.GetImageFileName(0), "IMG/IM1");
    EXPECT_EQ(series.GetImageFileName(1), "INSIDE");
}

// A name looked up through a folder link that leads out of the file set
// (another letter case, the ";1" suffix, a missing name) is refused before
// that folder is listed: inotify sees the outside folder never opened, while
// the same lookups through a link that stays inside open their folder.
TEST(DicomdirReader, FoldersOutsideTheFileSetAreNotListed)
{
    const QString root = ScratchDir("dicomdir-nolist");
    const QString outside = ScratchDir("dicomdir-nolist-outside");
    QDir().mkpath(root + "REAL");
    for (const QString& path : {outside + "IM1", outside + "IM2;1", root + "REAL/IM1", root + "REAL/IM2;1"}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(outside.chopped(1), root + "OUT"));
    ASSERT_TRUE(QFile::link("REAL", root + "IN"));

    // Counts the openings of a folder while it lives.
    struct FolderOpenings {
        int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        explicit FolderOpenings(const QString& folder)
        {
            EXPECT_GE(inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_OPEN), 0);
        }
        ~FolderOpenings() { ::close(fd); }
        int Count() const
        {
            int n = 0;
            alignas(inotify_event) char buffer[4096];
            for (ssize_t nRead; (nRead = ::read(fd, buffer, sizeof buffer)) > 0;) {
                for (ssize_t at = 0; at < nRead;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    n += (event->mask & IN_ISDIR) != 0;
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
            return n;
        }
    };
    const struct {
        const char* name;
        QByteArray value;
        QString inside; // what the same name gives through the inside link
    } rows[] = {
        {"another case", "\\im1", "IN/IM1"},
        {"version suffix", "\\IM2", "IN/IM2;1"},
        {"missing name", "\\NONE", "IN/NONE"},
        {"missing folder", "\\SUB\\IM1", "IN/SUB/IM1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FolderOpenings outsideOpenings(outside);
        FolderOpenings insideOpenings(root + "REAL");
        EXPECT_EQ(CFileSetResolver(root).Resolve("OUT" + row.value), QString());
        EXPECT_EQ(CFileSetResolver(root).Resolve("IN" + row.value), row.inside);
        EXPECT_EQ(outsideOpenings.Count(), 0);
        EXPECT_GE(insideOpenings.Count(), 1);
    }
}
