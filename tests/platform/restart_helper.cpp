// The program's start hook in a program of its own, for the start tests: run
// as the program would be, it restarts or not as the program would, then
// tells what it found.
//
// usage: halvora-restart-helper OUT_DIR [--sys ROOT] [--secure] [--exec PATH]
//                               [--fault-us MICROSECONDS]
//   appends a line to OUT_DIR/starts each time main() begins (a restart
//   makes two);
//   writes OUT_DIR/result: "<why it went on> huge=<0|1> kernel=<kB> secure=<0|1>
//   name=<name>", huge the recorded answer of LargeBlocksInHugePages, kernel
//   the AnonHugePages the kernel gave a 40 MB block of the C library once
//   written, secure the kernel's AT_SECURE, name the process's name;
//   runs env -0 with OUT_DIR/env as its output: the environment a program
//   started from here gets.
#include "platform/HugePageRestart.h"
#include "platform/HugePages.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void Append(const std::string& path, const std::string& text)
{
    if (std::FILE* pFile = std::fopen(path.c_str(), "a")) {
        std::fputs(text.c_str(), pFile);
        std::fclose(pFile);
    }
}

// AnonHugePages (kB) of the mapping that holds address.
long AnonHugePagesAt(uintptr_t address)
{
    std::FILE* pFile = std::fopen("/proc/self/smaps", "r");
    if (pFile == nullptr)
        return -1;
    char line[512];
    bool bInside = false;
    long nKb = -1;
    while (std::fgets(line, sizeof line, pFile) != nullptr) {
        uintptr_t start = 0;
        uintptr_t end = 0;
        char dash = 0;
        if (std::sscanf(line, "%" SCNxPTR "%c%" SCNxPTR, &start, &dash, &end) == 3 && dash == '-') {
            if (bInside)
                break;
            bInside = start <= address && address < end;
        } else if (bInside && std::sscanf(line, "AnonHugePages: %ld kB", &nKb) == 1) {
            break;
        }
    }
    std::fclose(pFile);
    return nKb;
}

std::string ProcessName()
{
    char name[17] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string out = argv[1];
    Append(out + "/starts", "start\n");
    MStartSetting setting;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sys") == 0 && i + 1 < argc)
            setting.strSysRoot = argv[++i];
        else if (std::strcmp(argv[i], "--secure") == 0)
            setting.bSecure = true;
        else if (std::strcmp(argv[i], "--exec") == 0 && i + 1 < argc)
            setting.strExecutable = argv[++i];
        else if (std::strcmp(argv[i], "--fault-us") == 0 && i + 1 < argc)
            setting.dFaultMicroseconds = std::atof(argv[++i]);
    }
    const MStart start = RestartWithHugePageMalloc(argv, setting);

    const size_t nBlock = size_t(40) << 20;
    auto* pBlock = static_cast<char*>(std::malloc(nBlock));
    long nKernelKb = -1;
    if (pBlock != nullptr) {
        std::memset(pBlock, 1, nBlock);
        // Written for the kernel to see, although nothing here reads it.
        asm volatile("" : : "r"(pBlock) : "memory");
        nKernelKb = AnonHugePagesAt(reinterpret_cast<uintptr_t>(pBlock));
        std::free(pBlock);
    }
    Append(out + "/result",
        std::string(StartName(start)) + " huge=" + (LargeBlocksInHugePages() ? "1" : "0")
            + " kernel=" + std::to_string(nKernelKb) + " secure=" + std::to_string(getauxval(AT_SECURE))
            + " name=" + ProcessName() + "\n");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (out + "/env").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char env[] = "/usr/bin/env";
    char nul[] = "-0";
    char* childArgv[] = {env, nul, nullptr};
    pid_t child = 0;
    int status = 1;
    if (posix_spawn(&child, env, &actions, nullptr, childArgv, environ) == 0)
        waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0 ? 0 : 1;
}
