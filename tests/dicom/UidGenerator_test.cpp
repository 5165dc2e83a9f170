/*
 * Checks UID generation in five parts: the CRC behind the host number, the host number from its
 * sixteen source bytes, those sources against the machine, the 64-character cap of
 * AppendUidComponent, and the form and uniqueness of generated UIDs. Uniqueness is checked within
 * one process and across two. For the second check the test binary starts itself again with
 * kChildMarker set and a filter that runs only ChildProcessPrintsUids; the child prints its UIDs,
 * and the parent compares them with its own made at the same time.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <string>

#include "dicom/UidGenerator.h"
#include "support/TestData.h"

using namespace halvora::test;

namespace {

QByteArray NewUid()
{
    char buffer[kUidBufferSize];
    // Prefilling with 'x' makes any byte GenerateUid leaves unwritten before its terminator show
    // up as a letter, which kUidPattern rejects.
    std::memset(buffer, 'x', sizeof(buffer));
    GenerateUid(buffer);
    return QByteArray(buffer);
}

// Digits and dots, components without leading zeros, nothing empty.
const QRegularExpression kUidPattern(QStringLiteral("^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))*$"));

QByteArray LastComponent(const QByteArray& uid)
{
    // With no dot, lastIndexOf gives -1, so the whole UID is returned.
    return uid.mid(uid.lastIndexOf('.') + 1);
}

QByteArray AllButLastComponent(const QByteArray& uid)
{
    // Leaves root.host.process.time, so that two UIDs of the same second compare equal here.
    return uid.left(uid.lastIndexOf('.'));
}

// The number of UIDs each process makes; the child must print exactly this many.
constexpr int kChildUidCount = 2000;
constexpr char kChildMarker[] = "HALVORA_UID_CHILD";

} // namespace

// The register starts at 0 and is not inverted: not the usual CRC-32 (CBF43926).
TEST(Uid, CrcStartsAtZeroWithoutFinalInversion)
{
    EXPECT_EQ(ComputeUidCrc32("123456789", 9), 0x2DFD2D88u);
    // Empty input leaves the register at its start value of 0.
    EXPECT_EQ(ComputeUidCrc32("", 0), 0u);
}

// The host number is the CRC of the 16 bytes address, serial, level, revision,
// type in that order, little endian; python's zlib gives the same CRC once its
// start and end inversions are undone.
TEST(Uid, HostNumberIsTheCrcOfTheSixteenSourceBytes)
{
    const HostIdSources noNetwork{{1, 0, 0, 0}, 0x3D1219C7u, 25, 0x1101, 8664};
    const HostIdSources withAddress{{192, 0, 2, 2}, 0, 6, 0x5E03, 586};
    // zlib.crc32 inverts the value it is given before it starts, so passing 0xFFFFFFFF starts the
    // register at 0, and the outer ~ undoes zlib's final inversion. struct '<IHHI' packs serial,
    // level, revision and type after the four address bytes: 4+4+2+2+4 = 16 bytes.
    const QByteArray script = "import zlib, struct\n"
                              "for a, s, l, r, t in [((1,0,0,0), 0x3D1219C7, 25, 0x1101, 8664),\n"
                              "                      ((192,0,2,2), 0, 6, 0x5E03, 586)]:\n"
                              "    b = bytes(a) + struct.pack('<IHHI', s, l, r, t)\n"
                              "    print(~zlib.crc32(b, 0xFFFFFFFF) & 0xFFFFFFFF)\n";
    const QList<QByteArray> expected
        = RunTool(Python(), {"-c", QString::fromLatin1(script)}).trimmed().split('\n');
    ASSERT_EQ(expected.size(), 2);
    EXPECT_EQ(ComputeHostId(noNetwork), expected[0].trimmed().toUInt());
    EXPECT_EQ(ComputeHostId(withAddress), expected[1].trimmed().toUInt());
}

// The host values come from the kernel and the machine's identity, checked here
// against what other tools report about the same machine.
TEST(Uid, HostSourcesMatchTheMachine)
{
    const HostIdSources& sources = GetHostIdSources();

    // `ip` lists the addresses in the kernel's order, as getifaddrs does.
    QByteArray expectedAddress("1.0.0.0");
    const QByteArray listing = RunTool(QStringLiteral("ip"), {"-4", "-o", "addr", "show"});
    for (const QByteArray& line : listing.split('\n')) {
        // simplified collapses the runs of spaces, so fields[1] is the interface name; the
        // "/prefix" is cut from the address.
        const QList<QByteArray> fields = line.simplified().split(' ');
        const qsizetype inet = fields.indexOf("inet");
        if (inet < 0 || inet + 1 >= fields.size() || fields[1] == "lo" || fields[inet + 1].startsWith("127."))
            continue;
        expectedAddress = fields[inet + 1].left(fields[inet + 1].indexOf('/'));
        break;
    }
    const QByteArray address = QByteArray::number(sources.address[0]) + '.'
        + QByteArray::number(sources.address[1]) + '.' + QByteArray::number(sources.address[2]) + '.'
        + QByteArray::number(sources.address[3]);
    EXPECT_EQ(address, expectedAddress);

    QFile machineId(QStringLiteral("/etc/machine-id"));
    const uint32_t expectedSerial
        = machineId.open(QIODevice::ReadOnly) ? machineId.read(8).toUInt(nullptr, 16) : 0;
    EXPECT_EQ(sources.nVolumeSerial, expectedSerial);

#if defined(__x86_64__)
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    ASSERT_TRUE(cpuinfo.open(QIODevice::ReadOnly));
    int family = -1, model = -1, stepping = -1;
    // Reads only the first processor's block: each key keeps its first value, and the loop stops
    // at the first blank line once the family is known.
    for (const QByteArray& line : cpuinfo.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (key == "cpu family" && family < 0)
            family = value.toInt();
        else if (key == "model" && model < 0)
            model = value.toInt();
        else if (key == "stepping" && stepping < 0)
            stepping = value.toInt();
        if (line.isEmpty() && family >= 0)
            break;
    }
    EXPECT_EQ(sources.nProcessorType, 8664u);
    EXPECT_EQ(sources.nProcessorLevel, family);
    if (stepping >= 0) {
        // The revision packs the model above the stepping: model 17 and stepping 1 give 0x1101.
        EXPECT_EQ(sources.nProcessorRevision, (model << 8) | stepping);
    }
#endif
    EXPECT_EQ(GetHostId(), ComputeHostId(sources));
}

TEST(Uid, AppendKeepsAtMost64CharactersAndNoTrailingDot)
{
    struct Case {
        const char* name;
        std::string start;
        const char* piece;
        std::string expected;
    };
    const std::string sixtyThree(63, '1');
    const std::string sixtyFour(64, '2');
    const std::string sixty(60, '3');
    const Case cases[] = {
        {"appends whole piece", "1.2", ".345", "1.2.345"},
        {"only the dot fits and is removed", sixtyThree, ".1234", sixtyThree},
        {"piece cut in the middle", sixty, ".123456", sixty + ".123"},
        {"full buffer drops the piece", sixtyFour, ".9", sixtyFour},
        {"trailing dots of the piece removed", "1", ".2..", "1.2"},
        {"empty buffer", "", "1.2.276", "1.2.276"},
    };
    for (const Case& c : cases) {
        char buffer[kUidBufferSize];
        std::snprintf(buffer, sizeof(buffer), "%s", c.start.c_str());
        AppendUidComponent(buffer, c.piece);
        EXPECT_EQ(std::string(buffer), c.expected) << c.name;
    }
}

// 100,000 UIDs of one process: well formed, root.host.process.time.counter,
// all different; consecutive ones of the same second differ only in the counter.
TEST(Uid, HundredThousandUidsAreValidAndUnique)
{
    // Each UID must start with root, host number and this process's id; only time and counter may
    // follow.
    const QByteArray prefix = QByteArray(kUidRoot) + '.' + QByteArray::number(GetHostId()) + '.'
        + QByteArray::number(QCoreApplication::applicationPid()) + '.';
    QSet<QByteArray> seen;
    seen.reserve(100000);
    QByteArray previous;
    for (int i = 0; i < 100000; ++i) {
        const QByteArray uid = NewUid();
        if (uid.size() > kUidMaxLength || uid.endsWith('.')
            || !kUidPattern.match(QString::fromLatin1(uid)).hasMatch() || !uid.startsWith(prefix)) {
            FAIL() << "malformed UID " << uid.toStdString();
        }
        ASSERT_FALSE(seen.contains(uid)) << uid.toStdString();
        seen.insert(uid);
        // When everything but the last component matches (the same second), the counter must have
        // gone up by exactly one.
        if (!previous.isEmpty() && AllButLastComponent(previous) == AllButLastComponent(uid)) {
            ASSERT_EQ(LastComponent(uid).toULongLong(), LastComponent(previous).toULongLong() + 1);
        }
        previous = uid;
    }
    EXPECT_EQ(seen.size(), 100000);
}

// Run as a child process by the test below: prints its UIDs.
TEST(Uid, ChildProcessPrintsUids)
{
    // Skips in a normal run, so the UIDs are printed only when the parent test has set the marker.
    if (qEnvironmentVariableIsEmpty(kChildMarker))
        GTEST_SKIP() << "runs only as the child of UidsOfTwoProcessesDiffer";
    for (int i = 0; i < kChildUidCount; ++i)
        std::printf("UID %s\n", NewUid().constData());
    std::fflush(stdout);
}

// Two processes generating at the same time never give the same UID, and a
// process's first UID ends in ".1".
TEST(Uid, UidsOfTwoProcessesDiffer)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildMarker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // The child inherits the marker through its environment, and the filter makes it run this one
    // child test only.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Uid.ChildProcessPrintsUids"});
    ASSERT_TRUE(child.waitForStarted());

    QSet<QByteArray> ours;
    // These are generated while the child runs, so both processes make UIDs at the same time.
    for (int i = 0; i < kChildUidCount; ++i)
        ours.insert(NewUid());
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0);

    QList<QByteArray> theirs;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        // Only the "UID " lines count; the rest of the output is the test framework's own.
        if (line.startsWith("UID "))
            theirs.append(line.mid(4));
    }
    ASSERT_EQ(theirs.size(), kChildUidCount);
    // The counter starts at 1 in each process.
    EXPECT_TRUE(theirs.first().endsWith(".1")) << theirs.first().toStdString();
    EXPECT_TRUE(
        theirs.first().startsWith(QByteArray(kUidRoot) + '.' + QByteArray::number(GetHostId()) + '.'));
    for (const QByteArray& uid : theirs) {
        EXPECT_TRUE(kUidPattern.match(QString::fromLatin1(uid)).hasMatch()) << uid.toStdString();
        EXPECT_FALSE(ours.contains(uid)) << uid.toStdString();
    }
}
