// The memory a decode is held against: the figures read from fake /proc and
// /sys trees (cgroup v2 and v1, limits on an ancestor, at the limit with and
// without reclaimable file cache, unreadable limits, nothing readable, an
// address-space limit) and the requests they let through or refuse; the real
// RLIMIT_AS in a child process; and reservations made on several threads
// (runs under ThreadSanitizer with the "tsan" preset).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/DecodeBudget.h"
#include "platform/AvailableMemory.h"
#include "support/FakeMemoryTree.h"
#include "support/TestData.h"

namespace {

using namespace fakememory;

// The requests of the table, in this order.
const uint64_t kRequests[] = {10 * kMiB, 300 * kMiB, 600 * kMiB, 2 * kGiB, kGiB << 10};

struct FigureCase {
    const char* name;
    void (*make)(const QString& root);
    std::optional<uint64_t> addressSpaceLimit;
    std::optional<uint64_t> available; // empty: unknown
    const char* fits; // per request of kRequests: 'F' fits, 'R' refused
    std::optional<uint64_t> dataLimit = {};
    friend void PrintTo(const FigureCase& c, std::ostream* os) { *os << c.name; }
};

const FigureCase kFigureCases[] = {
    {"HostOnly", [](const QString& root) { PutHost(root); }, {}, 12 * kGiB, "FFFFR"},
    {"CgroupV2OneGigabyte", [](const QString& root) { PutV2(root, kGiB, 100 * kMiB); }, {}, 924 * kMiB,
        "FFFRR"},
    {"CgroupV1OneGigabyte", [](const QString& root) { PutV1(root, kGiB, 100 * kMiB); }, {}, 924 * kMiB,
        "FFFRR"},
    // A container without its own cgroup namespace: /proc/self/cgroup names
    // the host's path, the mount shows that cgroup as its root.
    {"CgroupV1ContainerMount",
        [](const QString& root) {
            PutHost(root);
            Put(root, "proc/self/cgroup", "4:memory:/docker/c1\n");
            Put(root, "proc/self/mountinfo",
                "35 31 0:32 /docker/c1 /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n");
            Put(root, "sys/fs/cgroup/memory/memory.limit_in_bytes", Number(kGiB));
            Put(root, "sys/fs/cgroup/memory/memory.usage_in_bytes", Number(100 * kMiB));
        },
        {}, 924 * kMiB, "FFFRR"},
    // The limit of a parent counts for its children.
    {"CgroupV2LimitOnTheParent",
        [](const QString& root) {
            PutV2(root, uint64_t(1) << 40, 100 * kMiB);
            Put(root, "sys/fs/cgroup/docker/c1/memory.max", "max\n");
            Put(root, "sys/fs/cgroup/docker/memory.max", Number(2 * kGiB));
            Put(root, "sys/fs/cgroup/docker/memory.current", Number(1536 * kMiB));
        },
        {}, 512 * kMiB, "FFRRR"},
    {"CgroupV2AtTheLimit", [](const QString& root) { PutV2(root, kGiB, kGiB); }, {}, 0, "FRRRR"},
    {"CgroupV1OverTheLimit", [](const QString& root) { PutV1(root, kGiB, kGiB + 4096); }, {}, 0, "FRRRR"},
    // Page cache of files read before is reclaimed before memory is refused.
    {"CgroupV2AtTheLimitWithFileCache", [](const QString& root) { PutV2(root, kGiB, kGiB, 700 * kMiB); }, {},
        700 * kMiB, "FFFRR"},
    {"CgroupV1AtTheLimitWithFileCache", [](const QString& root) { PutV1(root, kGiB, kGiB, 400 * kMiB); }, {},
        400 * kMiB, "FFRRR"},
    // A limit that cannot be read leaves the host's figure.
    {"SysUnreadable",
        [](const QString& root) {
            PutHost(root);
            Put(root, "proc/self/cgroup", "4:memory:/docker/c1\n0::/docker/c1\n");
            Put(root, "proc/self/mountinfo", kMountsV1);
        },
        {}, 12 * kGiB, "FFFFR"},
    {"LimitNotANumber",
        [](const QString& root) {
            PutV2(root, kGiB, 100 * kMiB);
            Put(root, "sys/fs/cgroup/docker/c1/memory.max", "lots\n");
        },
        {}, 12 * kGiB, "FFFFR"},
    {"NothingReadable", [](const QString&) {}, {}, std::nullopt, "FFFFF"},
    // RLIMIT_AS less what is mapped already.
    {"AddressSpaceLimit",
        [](const QString& root) {
            PutHost(root);
            Put(root, "proc/self/status", "Name:\ttest\nVmPeak:\t 2000000 kB\nVmSize:\t 1572864 kB\n");
        },
        2 * kGiB, 512 * kMiB, "FFRRR"},
    {"AddressSpaceFullyMapped",
        [](const QString& root) {
            PutHost(root);
            Put(root, "proc/self/status", "VmSize:\t 3145728 kB\n");
        },
        2 * kGiB, 0, "FRRRR"},
    // The kernel throttles and reclaims a group above its memory.high.
    {"CgroupV2MemoryHigh",
        [](const QString& root) {
            PutV2(root, 4 * kGiB, 100 * kMiB);
            Put(root, "sys/fs/cgroup/docker/c1/memory.high", Number(kGiB));
        },
        {}, 924 * kMiB, "FFFRR"},
    // A process whose cgroup lies above its namespace's root: the mounted
    // group, the nearest one it sees, still limits it.
    {"CgroupV2PathAboveTheNamespaceRoot",
        [](const QString& root) {
            PutHost(root);
            Put(root, "proc/self/cgroup", "0::/../../init.scope\n");
            Put(root, "proc/self/mountinfo", kMountsV2);
            Put(root, "sys/fs/cgroup/memory.max", Number(kGiB));
            Put(root, "sys/fs/cgroup/memory.current", Number(100 * kMiB));
        },
        {}, 924 * kMiB, "FFFRR"},
    // A limit on a parent above the container's mount, which memory.stat
    // names as the hierarchical one.
    {"CgroupV1HierarchicalLimit",
        [](const QString& root) {
            PutV1(root, 9223372036854771712u, 100 * kMiB);
            Put(root, "sys/fs/cgroup/memory/docker/c1/memory.stat",
                Stat(0, true) + "hierarchical_memory_limit " + Number(kGiB));
        },
        {}, 924 * kMiB, "FFFRR"},
    // RLIMIT_DATA less the private writable memory mapped already.
    {"DataLimit",
        [](const QString& root) {
            PutHost(root);
            Put(root, "proc/self/status", "VmSize:\t 9000000 kB\nVmData:\t 1572864 kB\n");
        },
        {}, 512 * kMiB, "FFRRR", 2 * kGiB},
};

// The fake tree the decode budget's query reads.
QString g_strRoot;
std::optional<uint64_t> g_addressSpaceLimit;
std::optional<uint64_t> g_dataLimit;

std::optional<uint64_t> FakeTreeMemory()
{
    return ReadMemoryFigures(g_strRoot, g_addressSpaceLimit, g_dataLimit).available;
}

class MemoryFigures : public testing::TestWithParam<FigureCase> { };

TEST_P(MemoryFigures, AvailableMemoryAndTheRequestsItAllows)
{
    const FigureCase& c = GetParam();
    g_strRoot = halvora::test::ScratchDir(QStringLiteral("memory-") + c.name);
    c.make(g_strRoot);
    g_addressSpaceLimit = c.addressSpaceLimit;
    g_dataLimit = c.dataLimit;
    g_strRoot.chop(1);
    const MMemoryFigures figures = ReadMemoryFigures(g_strRoot, c.addressSpaceLimit, c.dataLimit);
    EXPECT_EQ(figures.available, c.available);
    if (c.available) {
        EXPECT_EQ(figures.nTotal, 16 * kGiB);
    }

    const MDecodeMemoryQuery previous = SetDecodeMemoryQuery(&FakeTreeMemory);
    std::string fits;
    for (uint64_t nRequest : kRequests) {
        QString strReason;
        const bool bFits = FitsDecodeBudget(nRequest / (2 * kMiB), 2 * kMiB, &strReason);
        fits += bFits ? 'F' : 'R';
        // A refusal names what is left.
        if (!bFits) {
            EXPECT_TRUE(strReason.endsWith(QStringLiteral(", %1 MB are available").arg(*c.available >> 20)))
                << strReason.toStdString();
        }
    }
    SetDecodeMemoryQuery(previous);
    EXPECT_EQ(fits, c.fits);
}

INSTANTIATE_TEST_SUITE_P(Machines, MemoryFigures, testing::ValuesIn(kFigureCases),
    [](const testing::TestParamInfo<FigureCase>& info) { return std::string(info.param.name); });

// The process's own RLIMIT_AS, set in a child: the figure is what is left of
// it, and a request beyond is refused.
TEST(AddressSpace, TheProcesssOwnLimitIsWhatIsLeftOfIt)
{
    const auto vmSize = ParseMeminfoField(halvora::test::ReadAll("/proc/self/status"), "VmSize");
    ASSERT_TRUE(vmSize);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{rlim_t(*vmSize + 256 * kMiB), RLIM_INFINITY};
        int code = setrlimit(RLIMIT_AS, &limit) == 0 ? 0 : 10;
        const std::optional<uint64_t> available = ReadMemoryFigures().available;
        if (!available || *available > 256 * kMiB || *available < 128 * kMiB)
            code |= 1;
        if (FitsDecodeBudget(1, 512 * kMiB))
            code |= 2;
        if (!FitsDecodeBudget(1, 64 * kMiB))
            code |= 4;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: figure, 2: too large a request fits, 4: a request is refused";
}

// 100 MB available, requests of 40 MB held on eight threads at once: no more
// than two are held together; the others wait for them and then get theirs.
// A request that would not fit alone is refused at once.
std::optional<uint64_t> HundredMegabytes()
{
    return 100 * kMiB;
}

TEST(DecodeBudgetThreads, ReservationsOfOtherThreadsCountAndTheRestWait)
{
    const MDecodeMemoryQuery previous = SetDecodeMemoryQuery(&HundredMegabytes);
    std::atomic<int> nHolding{0}, nMostHolding{0}, nFitted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            MDecodeReservation reservation;
            if (!FitsDecodeBudget(20, 2 * kMiB, nullptr, &reservation))
                return;
            ++nFitted;
            const int nNow = ++nHolding;
            for (int nMost = nMostHolding;
                 nNow > nMost && !nMostHolding.compare_exchange_weak(nMost, nNow);) { }
            // While it is held, a second check of the same frames on this
            // thread does not count it twice.
            EXPECT_TRUE(FitsDecodeBudget(20, 2 * kMiB));
            EXPECT_EQ(reservation.GetBytes(), 40 * kMiB);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --nHolding;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(nFitted.load(), 8);
    EXPECT_GE(nMostHolding.load(), 1);
    EXPECT_LE(nMostHolding.load(), 2);
    EXPECT_EQ(GetReservedDecodeBytes(), 0u);

    // Beside a held reservation: without one of its own a request is checked
    // against what is left; one that could never fit does not wait.
    {
        MDecodeReservation held;
        ASSERT_TRUE(FitsDecodeBudget(30, 2 * kMiB, nullptr, &held));
        std::thread([] {
            QString strReason;
            EXPECT_FALSE(FitsDecodeBudget(25, 2 * kMiB, &strReason));
            EXPECT_EQ(strReason, "25 frame(s) of 2 MB need 50 MB, 40 MB are available");
            MDecodeReservation tooLarge;
            EXPECT_FALSE(FitsDecodeBudget(60, 2 * kMiB, &strReason, &tooLarge));
            EXPECT_EQ(tooLarge.GetBytes(), 0u);
        }).join();
    }
    SetDecodeMemoryQuery(previous);
}

// Two loads that each hold 40 of 100 MB for their frames and then want 65 MB
// more for a decoder, which would fit but for the other's frames: neither
// waits for the other (they would wait forever), both are refused with the
// figures (what is left counts their own frames too: 20 MB); a thread that
// holds nothing waits for the decoder bytes of others and then gets its own.
TEST(DecodeBudgetThreads, DecoderBytesBesideHeldFramesNeverWaitForEachOther)
{
    const MDecodeMemoryQuery previous = SetDecodeMemoryQuery(&HundredMegabytes);
    std::atomic<int> nFramesHeld{0}, nAsked{0}, nDecoders{0};
    std::vector<QString> reasons(2);
    std::vector<std::thread> loads;
    for (size_t i = 0; i < 2; ++i) {
        loads.emplace_back([&, i] {
            MDecodeReservation frames;
            ASSERT_TRUE(FitsDecodeBudget(20, 2 * kMiB, nullptr, &frames));
            ++nFramesHeld;
            while (nFramesHeld < 2) { }
            MDecodeReservation decoder;
            if (FitsDecoderBudget(65 * kMiB, "the decoder", &reasons[i], &decoder))
                ++nDecoders;
            // The frames stay held until both have asked.
            ++nAsked;
            while (nAsked < 2) { }
        });
    }
    for (std::thread& load : loads)
        load.join();
    EXPECT_EQ(nDecoders.load(), 0);
    for (const QString& reason : reasons)
        EXPECT_EQ(reason, "the decoder needs 65 MB for the frame, 20 MB are available");
    EXPECT_EQ(GetReservedDecodeBytes(), 0u);

    std::atomic<bool> bHeld{false}, bWaiterFitted{false};
    std::thread holder([&] {
        MDecodeReservation decoder;
        ASSERT_TRUE(FitsDecoderBudget(80 * kMiB, "the decoder", nullptr, &decoder));
        bHeld = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(bWaiterFitted.load());
    });
    while (!bHeld) { }
    std::thread waiter([&] {
        MDecodeReservation decoder;
        bWaiterFitted = FitsDecoderBudget(50 * kMiB, "the decoder", nullptr, &decoder);
    });
    holder.join();
    waiter.join();
    EXPECT_TRUE(bWaiterFitted.load());
    SetDecodeMemoryQuery(previous);
}

// A machine of 1000 MB whose available figure falls as decoders allocate
// what they hold (as /proc and the cgroup figures do).
std::atomic<uint64_t> g_nAllocated{0};

std::optional<uint64_t> ThousandMegabytesLessAllocated()
{
    return 1000 * kMiB - g_nAllocated.load();
}

// Decoders on three threads, 400, 400 and 300 MB of 1000: the second fits
// beside the first, whose allocated bytes the figure shows already and are not
// counted a second time; the third waits until the first has ended and freed
// its bytes. Granted while another as large would still fit, a decoder keeps
// its memory; granted when memory is short, it gives it back.
TEST(DecodeBudgetThreads, BytesAllocatedAreNotCountedTwiceAndTheRestWait)
{
    const MDecodeMemoryQuery previous = SetDecodeMemoryQuery(&ThousandMegabytesLessAllocated);
    std::atomic<int> nStep{0};
    std::atomic<bool> bFirstEnded{false}, bThirdFitted{false}, bThirdAfterFirst{false};
    std::thread first([&] {
        MDecodeReservation decoder;
        ASSERT_TRUE(FitsDecoderBudget(400 * kMiB, "the decoder", nullptr, &decoder));
        EXPECT_FALSE(decoder.GivesMemoryBack());
        g_nAllocated += 400 * kMiB;
        nStep = 1;
        while (nStep < 3) { }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        g_nAllocated -= 400 * kMiB;
        bFirstEnded = true;
    });
    while (nStep < 1) { }
    QString strReason;
    MDecodeReservation second;
    ASSERT_TRUE(FitsDecoderBudget(400 * kMiB, "the decoder", &strReason, &second)) << strReason.toStdString();
    EXPECT_TRUE(second.GivesMemoryBack());
    g_nAllocated += 400 * kMiB;
    std::thread third([&] {
        MDecodeReservation decoder;
        nStep = 2;
        bThirdFitted = FitsDecoderBudget(300 * kMiB, "the decoder", nullptr, &decoder);
        bThirdAfterFirst = bFirstEnded.load();
        EXPECT_TRUE(decoder.GivesMemoryBack());
    });
    while (nStep < 2) { }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    nStep = 3;
    first.join();
    third.join();
    EXPECT_TRUE(bThirdFitted.load());
    EXPECT_TRUE(bThirdAfterFirst.load());
    g_nAllocated = 0;
    SetDecodeMemoryQuery(previous);
}

// Three loads that hold frames of a few megabytes each ask for 75 of 100 MB
// for a decoder: they do not wait for each other forever (when all that is
// held is held by threads that wait, the one that cannot fit is refused), and
// at least one decodes.
TEST(DecodeBudgetThreads, ThreadsThatWaitDoNotWaitForEachOtherForever)
{
    const MDecodeMemoryQuery previous = SetDecodeMemoryQuery(&HundredMegabytes);
    std::atomic<int> nDecoders{0};
    std::vector<std::thread> loads;
    for (int i = 0; i < 3; ++i) {
        loads.emplace_back([&] {
            MDecodeReservation frames;
            ASSERT_TRUE(FitsDecodeBudget(5, 2 * kMiB, nullptr, &frames));
            MDecodeReservation decoder;
            if (FitsDecoderBudget(75 * kMiB, "the decoder", nullptr, &decoder))
                ++nDecoders;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    for (std::thread& load : loads)
        load.join();
    EXPECT_GE(nDecoders.load(), 1);
    EXPECT_EQ(GetReservedDecodeBytes(), 0u);
    SetDecodeMemoryQuery(previous);
}

} // namespace
