// The program's start as a user, a desktop, a debugger, a setuid install or
// a bundle that starts it through the dynamic loader meets it: whatever made
// the program restart itself for huge-page malloc or not, a program it
// starts gets the caller's environment byte for byte; it restarts at most
// once; and the huge-page state it records is what the C library and the
// kernel then do. Each start runs the start hook in a program of its own
// (tests/platform/restart_helper.cpp), over a fake /sys tree.

#include "FakeSysTree.h"
#include "platform/HugePages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct StartRun {
    int nStarts = 0;
    std::string strResult; // "<why> huge=.. kernel=.. secure=.."
    QByteArray env; // the child's environment, NUL after each entry
    bool bEnded = false;

    std::string Why() const { return strResult.substr(0, strResult.find(' ')); }
    // The process's name, the last field (it may hold blanks).
    std::string Name() const
    {
        const size_t i = strResult.find(" name=");
        return i == std::string::npos ? std::string()
                                      : strResult.substr(i + 6, strResult.find('\n', i) - i - 6);
    }
    std::string Field(const char* pszKey) const
    {
        const std::string key = std::string(" ") + pszKey + "=";
        const size_t i = strResult.find(key);
        return i == std::string::npos
            ? std::string()
            : strResult.substr(i + key.size(), strResult.find_first_of(" \n", i + 1) - i - key.size());
    }
};

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In an entry of the environment: the started process's own id.
constexpr char kPidMark[] = "<pid>";

// text with its kPidMark replaced by pid, into out (room made before the
// fork: nothing here allocates).
void FillPid(const std::string& text, pid_t pid, char* out)
{
    const size_t at = text.find(kPidMark);
    char digits[24];
    size_t nDigits = 0;
    for (unsigned long v = static_cast<unsigned long>(pid); nDigits == 0 || v != 0; v /= 10)
        digits[nDigits++] = char('0' + v % 10);
    std::memcpy(out, text.data(), at);
    for (size_t i = 0; i < nDigits; ++i)
        out[at + i] = digits[nDigits - 1 - i];
    const size_t nRest = text.size() - at - (sizeof kPidMark - 1);
    std::memcpy(out + at + nDigits, text.data() + at + sizeof kPidMark - 1, nRest);
    out[at + nDigits + nRest] = '\0';
}

// Runs args[0] with exactly these arguments and this environment (kPidMark
// in an entry becomes the started process's id, as a caller that execs it
// knows it), as the user uid (when not -1), the helper writing into out
// (made writable for all); gives up after a while (a restart loop never ends
// by itself). With bDeleted the file is opened, deleted and then run from
// its descriptor: a program whose file was replaced or removed while it runs.
StartRun RunStart(std::vector<std::string> args, std::vector<std::string> env, const QString& out,
    uid_t uid = uid_t(-1), bool bDeleted = false)
{
    QDir().mkpath(out);
    chmod(QFile::encodeName(out).constData(), 0777);
    const std::string program = args[0];
    std::vector<char*> argv = Pointers(args);
    const std::vector<std::string> forms = env;
    for (std::string& entry : env)
        if (entry.find(kPidMark) != std::string::npos)
            entry.resize(entry.size() + 24);
    std::vector<char*> envp = Pointers(env);
    const pid_t child = fork();
    if (child == 0) {
        for (size_t i = 0; i < forms.size(); ++i)
            if (forms[i].find(kPidMark) != std::string::npos)
                FillPid(forms[i], getpid(), envp[i]);
        if (uid != uid_t(-1) && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
            _exit(127);
        if (bDeleted) {
            const int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || unlink(program.c_str()) != 0)
                _exit(127);
            fexecve(fd, argv.data(), envp.data());
        } else {
            execve(program.c_str(), argv.data(), envp.data());
        }
        _exit(127);
    }
    StartRun run;
    int status = 0;
    for (int i = 0; i < 600 && !run.bEnded; ++i) {
        if (waitpid(child, &status, WNOHANG) == child)
            run.bEnded = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!run.bEnded) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    const auto read = [&out](const char* pszName) {
        QFile file(out + QLatin1Char('/') + QLatin1String(pszName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    run.nStarts = int(read("starts").count('\n'));
    run.strResult = read("result").toStdString();
    run.env = read("env");
    return run;
}

QByteArray Block(const std::vector<std::string>& env)
{
    QByteArray block;
    for (const std::string& entry : env)
        block += QByteArray::fromStdString(entry) + '\0';
    return block;
}

const std::string kHelper = HALVORA_RESTART_HELPER;
// A caller from outside: another process's id.
const std::string kForeignCarrier = "HALVORA_CALLER_TUNABLES=1:-";
const std::string kCallerTunables = "GLIBC_TUNABLES=glibc.malloc.arena_max=2";

// The dynamic loader a program names (its PT_INTERP); empty when none is found.
std::string LoaderOf(const std::string& program)
{
    std::ifstream file(program, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header)
        || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr ph{};
        file.seekg(std::streamoff(header.e_phoff + i * header.e_phentsize));
        if (!file.read(reinterpret_cast<char*>(&ph), sizeof ph))
            return {};
        if (ph.p_type == PT_INTERP && ph.p_filesz > 1 && ph.p_filesz < 4096) {
            std::string interp(ph.p_filesz, '\0');
            file.seekg(std::streamoff(ph.p_offset));
            if (!file.read(interp.data(), std::streamsize(interp.size())))
                return {};
            return interp.substr(0, interp.find('\0'));
        }
    }
    return {};
}

const std::string kLoader = LoaderOf(kHelper);

struct StartCase {
    const char* pszName;
    std::vector<std::string> env; // between the caller's first and last entry
    fakesys::Machine machine;
    std::vector<std::string> args;
    const char* pszWhy; // the reason the helper reports
    bool bHuge; // large blocks in huge pages
    std::optional<std::vector<std::string>> childEnv = {}; // when not the caller's
    bool bThroughLoader = false; // started as "ld.so helper ARGS"
    // Started from a copy deleted as it starts, with a program planted under
    // the name its executable's link then shows: "<path> (deleted)".
    bool bDeletedCopy = false;
};

class StartTest : public testing::TestWithParam<StartCase> { };

TEST_P(StartTest, ChildGetsTheCallersEnvironmentAndHugePagesAreAsRecorded)
{
    const StartCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sys = dir.path() + QStringLiteral("/sys");
    fakesys::Make(sys, c.machine);
    std::vector<std::string> env = {"HOME=/nonexistent", "LANG=C"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    env.push_back("LAST=x");
    const QString out = dir.path() + QStringLiteral("/out");
    // Small pages cheap unless the case says otherwise (the last value counts).
    std::vector<std::string> args = {kHelper, QFile::encodeName(out).toStdString(), "--sys",
        QFile::encodeName(sys).toStdString(), "--fault-us", "1"};
    for (const std::string& arg : c.args)
        args.push_back(arg == "<loader>" ? kLoader : arg);
    if (c.bThroughLoader)
        args.insert(args.begin(), kLoader);
    // What the planted program leaves when it runs.
    const QString planted = dir.path() + QStringLiteral("/planted-ran");
    if (c.bDeletedCopy) {
        const QString copy = dir.path() + QStringLiteral("/halvora");
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kHelper), copy));
        QFile plant(copy + QStringLiteral(" (deleted)"));
        ASSERT_TRUE(plant.open(QIODevice::WriteOnly));
        plant.write("#!/bin/sh\n/usr/bin/touch '" + QFile::encodeName(planted) + "'\n");
        plant.close();
        ASSERT_TRUE(plant.setPermissions(QFile::permissions(copy)));
        args[0] = QFile::encodeName(copy).toStdString();
    }
    if (kLoader.empty()
        && (c.bThroughLoader || std::find(c.args.begin(), c.args.end(), "<loader>") != c.args.end()))
        GTEST_SKIP() << "the helper names no dynamic loader";

    const StartRun run = RunStart(args, env, out, uid_t(-1), c.bDeletedCopy);
    ASSERT_TRUE(run.bEnded) << "it did not end: " << run.nStarts << " starts";
    EXPECT_FALSE(QFile::exists(planted)) << "the planted program ran";
    // Named as its file, restarted or not (the kernel keeps 15 bytes); a
    // start from a descriptor names the process as the kernel chooses.
    if (!c.bDeletedCopy || run.Why() == "restarted") {
        EXPECT_EQ(run.Name(), args[0].substr(args[0].rfind('/') + 1, 15));
    }
    std::vector<std::string> expected = env;
    if (c.childEnv) {
        expected = {"HOME=/nonexistent", "LANG=C"};
        expected.insert(expected.end(), c.childEnv->begin(), c.childEnv->end());
        expected.push_back("LAST=x");
    }
    EXPECT_EQ(run.env, Block(expected));
#if defined(HALVORA_SANITIZER_BUILD)
    // Its allocator is not the C library's: never a restart.
    const std::string why = c.pszWhy;
    EXPECT_EQ(run.Why(), why == "secure" || why == "carrier-from-outside" ? why : "sanitizer");
    EXPECT_EQ(run.nStarts, 1);
#else
    EXPECT_EQ(run.Why(), c.pszWhy);
    EXPECT_EQ(run.nStarts, run.Why() == "restarted" ? 2 : 1);
    EXPECT_EQ(run.Field("huge"), c.bHuge ? "1" : "0");
    // Against the kernel, where the fake mode is the real one.
    const MHugePageMode realMode = ReadHugePageMode();
    if ((realMode == MHugePageMode::Madvise && std::string(c.machine.pszMode) == "madvise")
        || (realMode == MHugePageMode::Never && std::string(c.machine.pszMode) == "never")) {
        EXPECT_EQ(std::stol(run.Field("kernel")) > 0, c.bHuge) << run.strResult;
    }
#endif
}

const fakesys::Machine kBalloonVm;

INSTANTIATE_TEST_SUITE_P(Cases, StartTest,
    testing::Values(StartCase{"unset", {}, kBalloonVm, {}, "restarted", true},
        StartCase{"empty", {"GLIBC_TUNABLES="}, kBalloonVm, {}, "restarted", true},
        StartCase{
            "other_tunables", {"GLIBC_TUNABLES=glibc.malloc.arena_max=2"}, kBalloonVm, {}, "restarted", true},
        StartCase{
            "set_to_0", {"GLIBC_TUNABLES=glibc.malloc.hugetlb=0"}, kBalloonVm, {}, "tunable-set", false},
        StartCase{"set_to_1", {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}, kBalloonVm, {}, "tunable-set", true},
        StartCase{"set_to_1_thp_never", {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}, {.pszMode = "never"}, {},
            "tunable-set", false},
        StartCase{"opted_out", {"HALVORA_NO_RESTART=1"}, kBalloonVm, {}, "opted-out", false},
        StartCase{"valgrind_preload", {"LD_PRELOAD=/nonexistent/vgpreload_core-amd64-linux.so"}, kBalloonVm,
            {}, "valgrind", false},
        StartCase{"secure", {}, kBalloonVm, {"--secure"}, "secure", false},
        StartCase{"secure_with_carrier", {kForeignCarrier, "B=1"}, kBalloonVm, {"--secure"}, "secure", false,
            std::vector<std::string>{"B=1"}},
        // A carrier not made by the restart goes: what the program starts
        // gets the caller's GLIBC_TUNABLES, never the carried one.
        StartCase{"carrier_from_outside", {kForeignCarrier}, kBalloonVm, {}, "carrier-from-outside", false,
            std::vector<std::string>{}},
        StartCase{"carrier_naming_this_process_other_value",
            {kCallerTunables, "HALVORA_CALLER_TUNABLES=<pid>:=glibc.malloc.check=3"}, kBalloonVm, {},
            "carrier-from-outside", false, std::vector<std::string>{kCallerTunables}},
        StartCase{"carrier_naming_this_process_unset", {kCallerTunables, "HALVORA_CALLER_TUNABLES=<pid>:-"},
            kBalloonVm, {}, "carrier-from-outside", false, std::vector<std::string>{kCallerTunables}},
        StartCase{"thp_always", {}, {.pszMode = "always"}, {}, "not-madvise", true},
        StartCase{"thp_never", {}, {.pszMode = "never"}, {}, "not-madvise", false},
        StartCase{"no_balloon", {}, {.bBalloon = false}, {}, "small-pages-cheap", false},
        StartCase{"balloon_not_reporting", {}, {.bReporting = false}, {}, "small-pages-cheap", false},
        StartCase{"balloon_unbound", {}, {.bBound = false}, {}, "small-pages-cheap", false},
        StartCase{
            "no_balloon_dear_small_pages", {}, {.bBalloon = false}, {"--fault-us", "30"}, "restarted", true},
        StartCase{"failed_restart", {"GLIBC_TUNABLES=glibc.malloc.arena_max=2"}, kBalloonVm,
            {"--exec", "/nonexistent/halvora"}, "restart-failed", false},
        // Started as "ld.so helper ARGS": a restart would have the loader run
        // the first argument (here the output folder) as a program.
        StartCase{"through_the_loader", {kCallerTunables}, kBalloonVm, {}, "loader", false, {}, true},
        // The executable is not the program this process runs.
        StartCase{"executable_is_another_program", {}, kBalloonVm, {"--exec", "<loader>"}, "loader", false},
        // The very file that runs is started again, never a file named
        // like it.
        StartCase{
            "deleted_executable", {kCallerTunables}, kBalloonVm, {}, "restarted", true, {}, false, true}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.pszName); });

// A program that could start nothing else: no restart loop as a real secure
// process, one the kernel marks so itself (AT_SECURE), on a machine where the
// restart would otherwise run.
class SecureStartTest : public testing::Test {
protected:
    void SetUp() override
    {
#if defined(HALVORA_SANITIZER_BUILD)
        GTEST_SKIP() << "a sanitizer build never restarts";
#endif
        ASSERT_TRUE(m_dir.isValid());
        // The user 65534 must reach the program and the tree.
        chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        m_sys = m_dir.path() + QStringLiteral("/sys");
        fakesys::Make(m_sys, kBalloonVm);
        m_copy = QFile::encodeName(m_dir.path() + QStringLiteral("/halvora-copy")).toStdString();
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kHelper), QString::fromStdString(m_copy)));
    }

    StartRun RunAsNobody()
    {
        const QString out = m_dir.path() + QStringLiteral("/out");
        return RunStart(
            {m_copy, QFile::encodeName(out).toStdString(), "--sys", QFile::encodeName(m_sys).toStdString()},
            {"HOME=/nonexistent"}, out, 65534);
    }

    QTemporaryDir m_dir;
    QString m_sys;
    std::string m_copy;
};

TEST_F(SecureStartTest, SetuidCopyStartsOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a setuid-root copy needs root";
    ASSERT_EQ(chown(m_copy.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(m_copy.c_str(), 04755), 0);
    const StartRun run = RunAsNobody();
    ASSERT_TRUE(run.bEnded) << run.nStarts << " starts";
    if (run.Field("secure") != "1")
        GTEST_SKIP() << "the file system ignores the setuid bit here";
    EXPECT_EQ(run.nStarts, 1);
    EXPECT_EQ(run.Why(), "secure");
}

TEST_F(SecureStartTest, FileCapabilityCopyStartsOnce)
{
    const QString setcap = QStandardPaths::findExecutable(QStringLiteral("setcap"),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
    if (geteuid() != 0 || setcap.isEmpty())
        GTEST_SKIP() << "giving a file capability needs root and setcap (libcap2-bin)";
    const std::string command
        = QFile::encodeName(setcap).toStdString() + " cap_net_bind_service=ep " + m_copy;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const StartRun run = RunAsNobody();
    ASSERT_TRUE(run.bEnded) << run.nStarts << " starts";
    if (run.Field("secure") != "1")
        GTEST_SKIP() << "the file system ignores file capabilities here";
    EXPECT_EQ(run.nStarts, 1);
    EXPECT_EQ(run.Why(), "secure");
}

// Under valgrind a restart would leave the tool (the exec runs the program
// natively): the program goes on under it, with the caller's environment.
TEST(ValgrindStart, StaysUnderTheTool)
{
#if defined(HALVORA_SANITIZER_BUILD)
    GTEST_SKIP() << "a sanitizer build does not run under valgrind";
#endif
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    if (valgrind.isEmpty())
        GTEST_SKIP() << "valgrind is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sys = dir.path() + QStringLiteral("/sys");
    fakesys::Make(sys, kBalloonVm);
    const std::vector<std::string> env = {"HOME=/nonexistent", "LANG=C"};
    const QString out = dir.path() + QStringLiteral("/out");
    const StartRun run
        = RunStart({QFile::encodeName(valgrind).toStdString(), "--tool=none", "-q", kHelper,
                       QFile::encodeName(out).toStdString(), "--sys", QFile::encodeName(sys).toStdString()},
            env, out);
    ASSERT_TRUE(run.bEnded);
    EXPECT_EQ(run.nStarts, 1);
    EXPECT_EQ(run.Why(), "valgrind");
}

} // namespace
