// The memory a decode is held against: the figures read from fake /proc and
// /sys trees (cgroup v2 and v1, limits on an ancestor, at the limit with and
// without reclaimable file cache, unreadable limits, nothing readable, an
// address-space limit) and the requests they let through or refuse; the real
// RLIMIT_AS in a child process; and reservations made on several threads:
// waiters whose memory query throws, a figure that rises and falls while
// reservations are held, a thread that may not wait, loads that hold frames
// and wait for their decoders (runs under ThreadSanitizer with the "tsan"
// preset).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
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

// A figure the tests set, in MiB, and a query that throws once on a chosen
// thread, at its second call there (when that thread waits already).
std::atomic<uint64_t> g_nFigureMiB{100};
std::atomic<std::thread::id> g_throwingThread;
std::atomic<int> g_nThrowingThreadCalls{0};

std::optional<uint64_t> FigureThrowingOnce()
{
    if (std::this_thread::get_id() == g_throwingThread.load() && ++g_nThrowingThreadCalls == 2)
        throw std::bad_alloc();
    return g_nFigureMiB.load() * kMiB;
}

// Waits until pred holds (polled): the steps of the threads below.
template <class Pred> void Await(Pred pred)
{
    while (!pred())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// 100 MB; A holds a decoder of 60 MB; B asks for 60 MB and waits, and its
// query throws (memory too short to read /proc): B alone is refused, nothing
// of it stays in the line, and once A has ended a request of 20 MB is
// granted at once.
TEST(DecodeBudgetThreads, AWaiterWhoseQueryThrowsLeavesNothingBehind)
{
    const MDecodeMemoryQuery previous = SetDecodeMemoryQuery(&FigureThrowingOnce);
    g_nFigureMiB = 100;
    g_nThrowingThreadCalls = 0;
    std::atomic<bool> bHeld{false}, bRelease{false}, bThrew{false}, bRefused{false};
    QString strReason;
    std::thread holder([&] {
        MDecodeReservation decoder;
        ASSERT_TRUE(FitsDecoderBudget(60 * kMiB, "the decoder", nullptr, &decoder));
        bHeld = true;
        Await([&] { return bRelease.load(); });
    });
    Await([&] { return bHeld.load(); });
    std::thread waiter([&] {
        g_throwingThread = std::this_thread::get_id();
        MDecodeReservation decoder;
        try {
            bRefused = !FitsDecoderBudget(60 * kMiB, "the decoder", &strReason, &decoder);
        } catch (const std::bad_alloc&) {
            bThrew = true;
        }
        EXPECT_EQ(decoder.GetBytes(), 0u);
    });
    waiter.join();
    g_throwingThread = std::thread::id();
    EXPECT_FALSE(bThrew.load());
    EXPECT_TRUE(bRefused.load());
    EXPECT_EQ(strReason, "the decoder needs 60 MB for the frame, 0 MB are available");
    EXPECT_EQ(g_nThrowingThreadCalls.load(), 2);
    bRelease = true;
    holder.join();
    EXPECT_EQ(GetReservedDecodeBytes(), 0u);
    const auto start = std::chrono::steady_clock::now();
    std::thread([] {
        MDecodeReservation decoder;
        EXPECT_TRUE(FitsDecoderBudget(20 * kMiB, "the decoder", nullptr, &decoder));
    }).join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    SetDecodeMemoryQuery(previous);
}

std::optional<uint64_t> TheFigure()
{
    return g_nFigureMiB.load() * kMiB;
}

// The figure moves while a reservation is held (memory freed or taken
// elsewhere): a request is answered by the figure the machine has now, while
// the holder still holds. Risen, a decoder that fits now is granted; fallen,
// one that cannot fit even once the holder is done is refused at once.
TEST(DecodeBudgetThreads, TheFigureFollowsTheMachineWhileReservationsAreHeld)
{
    const struct {
        const char* name;
        uint64_t nFirstMiB; // when the holder begins
        uint64_t nHeldMiB;
        uint64_t nLaterMiB; // when the request comes
        uint64_t nRequestMiB;
        bool bGranted;
        const char* reason;
    } rows[] = {
        {"risen", 200, 20, 4096, 500, true, ""},
        {"fallen", 1000, 100, 300, 500, false,
            "the decoder needs 500 MB for the frame, 300 MB are available"},
        {"fallen, fitting", 1000, 100, 300, 250, true, ""},
    };
    const MDecodeMemoryQuery previous = SetDecodeMemoryQuery(&TheFigure);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_nFigureMiB = row.nFirstMiB;
        std::atomic<bool> bHeld{false}, bEnded{false};
        std::thread holder([&] {
            MDecodeReservation decoder;
            ASSERT_TRUE(FitsDecoderBudget(row.nHeldMiB * kMiB, "the decoder", nullptr, &decoder));
            bHeld = true;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            bEnded = true;
        });
        Await([&] { return bHeld.load(); });
        g_nFigureMiB = row.nLaterMiB;
        QString strReason;
        bool bAnsweredWhileHeld = false;
        std::thread([&] {
            MDecodeReservation decoder;
            EXPECT_EQ(
                FitsDecoderBudget(row.nRequestMiB * kMiB, "the decoder", &strReason, &decoder), row.bGranted);
            bAnsweredWhileHeld = !bEnded;
        }).join();
        EXPECT_TRUE(bAnsweredWhileHeld);
        EXPECT_EQ(strReason, QLatin1String(row.reason));
        holder.join();
        EXPECT_EQ(GetReservedDecodeBytes(), 0u);
    }
    SetDecodeMemoryQuery(previous);
}

// 1000 MB; A holds 600 MB for 1.5 s and B waits for 500 MB. A thread that may
// not wait (the one that paints) is answered at once, while A still holds:
// 500 MB refused, 100 MB (which fit now) granted. The listeners are told once
// a reservation has ended after the refusal (that of the 100 MB), once only;
// B gets its turn when A has ended.
TEST(DecodeBudgetThreads, AThreadThatMayNotWaitIsAnsweredAtOnce)
{
    const MDecodeMemoryQuery previous = SetDecodeMemoryQuery(&TheFigure);
    g_nFigureMiB = 1000;
    std::atomic<int> nTold{0}, nRemovedTold{0};
    const uint64_t nListener = AddDecodeMemoryListener([&] { ++nTold; });
    RemoveDecodeMemoryListener(AddDecodeMemoryListener([&] { ++nRemovedTold; }));
    std::atomic<bool> bHeld{false}, bEnded{false}, bWaiterGranted{false}, bWaiterAfterEnd{false};
    std::thread holder([&] {
        MDecodeReservation decoder;
        ASSERT_TRUE(FitsDecoderBudget(600 * kMiB, "the decoder", nullptr, &decoder));
        bHeld = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        bEnded = true;
    });
    Await([&] { return bHeld.load(); });
    std::thread waiter([&] {
        MDecodeReservation decoder;
        bWaiterGranted = FitsDecoderBudget(500 * kMiB, "the decoder", nullptr, &decoder);
        bWaiterAfterEnd = bEnded.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // B is in line
    {
        const MDecodeWithoutWaiting withoutWaiting;
        QString strReason;
        MDecodeReservation large, small;
        EXPECT_FALSE(FitsDecoderBudget(500 * kMiB, "the decoder", &strReason, &large));
        EXPECT_EQ(strReason, "the decoder needs 500 MB for the frame, 400 MB are available");
        EXPECT_TRUE(FitsDecoderBudget(100 * kMiB, "the decoder", nullptr, &small));
        EXPECT_FALSE(bEnded.load());
        EXPECT_EQ(nTold.load(), 0);
    }
    EXPECT_EQ(nTold.load(), 1);
    holder.join();
    waiter.join();
    EXPECT_TRUE(bWaiterGranted.load());
    EXPECT_TRUE(bWaiterAfterEnd.load());
    EXPECT_EQ(nTold.load(), 1);
    EXPECT_EQ(nRemovedTold.load(), 0);
    RemoveDecodeMemoryListener(nListener);
    EXPECT_EQ(GetReservedDecodeBytes(), 0u);
    SetDecodeMemoryQuery(previous);
}

// Loads on eight threads each hold their frames and ask three times for a
// decoder that fits beside the frames of some of the others only: every
// decoder is granted (each waits for others to end), as on one thread, and
// what all hold together never passes the figure. Frames that name their
// decoder are held only while the decoders of all such loads can still go.
TEST(DecodeBudgetThreads, LoadsHoldingFramesAllGetTheirDecoders)
{
    const struct {
        const char* name;
        uint64_t nFramesMiB;
        uint64_t nDecoderMiB;
        bool bNamed; // the frames name their decoder
    } rows[] = {
        {"frames of 24 MB, decoders of 176 MB", 24, 176, false},
        {"frames of 12 MB (not checked), decoders of 176 MB", 12, 176, true},
        {"frames of 200 MB naming decoders of 150 MB", 200, 150, true},
    };
    const MDecodeMemoryQuery previous = SetDecodeMemoryQuery(&TheFigure);
    g_nFigureMiB = 1000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<uint64_t> nHolding{0}, nMostHolding{0};
        std::atomic<int> nDecoders{0};
        std::vector<QString> reasons(8);
        const auto hold = [&](uint64_t nBytes) {
            const uint64_t nNow = nHolding += nBytes;
            for (uint64_t nMost = nMostHolding;
                 nNow > nMost && !nMostHolding.compare_exchange_weak(nMost, nNow);) { }
        };
        std::vector<std::thread> loads;
        for (size_t i = 0; i < reasons.size(); ++i) {
            loads.emplace_back([&, i] {
                MFramesNeed need;
                need.nFrames = 3;
                need.nFrameBytes = row.nFramesMiB * kMiB / 3;
                need.nPeakBytes = row.nFramesMiB * kMiB;
                need.nDecoderBytes = row.bNamed ? row.nDecoderMiB * kMiB : 0;
                MDecodeReservation frames;
                if (!FitsFramesBudget(need, &reasons[i], &frames))
                    return;
                hold(need.nPeakBytes);
                // The others take their frames meanwhile, as far as they may.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                for (int k = 0; k < 3; ++k) {
                    MDecodeReservation decoder;
                    if (!FitsDecoderBudget(row.nDecoderMiB * kMiB, "the decoder", &reasons[i], &decoder))
                        break;
                    hold(decoder.GetBytes());
                    ++nDecoders;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    nHolding -= decoder.GetBytes();
                }
                nHolding -= need.nPeakBytes;
            });
        }
        for (std::thread& load : loads)
            load.join();
        EXPECT_EQ(nDecoders.load(), 24);
        for (const QString& reason : reasons)
            EXPECT_EQ(reason, QString());
        EXPECT_LE(nMostHolding.load(), 1000 * kMiB);
        EXPECT_EQ(GetReservedDecodeBytes(), 0u);
    }
    SetDecodeMemoryQuery(previous);
}

} // namespace
