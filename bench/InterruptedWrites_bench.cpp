// Cut saves left for later: 3000 records of one 1 MB file, whose save into it
// was cut short once its copy and record were made, held by a reader's lock.
// What a start costs with them (RecoverInterruptedWrites as the program calls
// it, telling the user of the held file) and what an unrelated save costs
// (ReplaceFileContents of another file). The records are copies of one made
// by a real save (killed in a child process), the copies of the old bytes
// sparse (the old content is zeros), so that a copy read costs what reading
// 1 MB costs and the disk holds little. Made under a temporary folder.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileSaving.h"
#include "platform/InterruptedWrites.h"
#include "platform/PathWalk.h"

namespace {

constexpr int kRecords = 3000;
constexpr qint64 kFileSize = qint64(1) << 20;

QByteArray g_stateFolder;

// The state folder, the held file (and its reader) and another file.
struct MPendingScene {
    QTemporaryDir base;
    QString strHeld;
    QString strOther;
    int nReader = -1;
    bool bReady = false;

    MPendingScene()
    {
        const QString state = base.path() + QStringLiteral("/state");
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        strHeld = base.path() + QStringLiteral("/held.bin");
        strOther = base.path() + QStringLiteral("/other.bin");
        QFile held(strHeld);
        QFile other(strOther);
        if (!held.open(QIODevice::WriteOnly) || !held.resize(kFileSize) || !other.open(QIODevice::WriteOnly)
            || other.write("other") != 5)
            return;
        held.close();
        other.close();
        QByteArray folder;
        const int fd = OpenPrivateStateFolder(true, &folder);
        if (fd < 0)
            return;
        ::close(fd);
        g_stateFolder = folder;
        // The real save, killed once its record is made.
        const pid_t child = ::fork();
        if (child == 0) {
            SetSaveStepHook([] {
                if (!QDir(QFile::decodeName(g_stateFolder)).entryList({QStringLiteral("*.write")}).isEmpty())
                    ::raise(SIGKILL);
            });
            MWalkedFile walked;
            if (WalkToFile(QFile::encodeName(strHeld), MLastLink::kKeep, walked))
                WriteIntoFile(walked, QByteArray(kFileSize, 'n'));
            ::_exit(0);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSIGNALED(status))
            return;
        const QString stateFolder = QFile::decodeName(folder);
        const QStringList records = QDir(stateFolder).entryList({QStringLiteral("*.write")});
        if (records.size() != 1)
            return;
        const QString id = records[0].chopped(6);
        for (int n = 1; n < kRecords; ++n) {
            const QString clone = stateFolder + QStringLiteral("clone%1").arg(n, 11, 10, QLatin1Char('0'));
            if (!QFile::copy(stateFolder + id + QStringLiteral(".write"), clone + QStringLiteral(".write")))
                return;
            const int nCopy = ::open(QFile::encodeName(clone + QStringLiteral(".old")).constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            const bool bSized = nCopy >= 0 && ::ftruncate(nCopy, off_t(kFileSize)) == 0;
            if (nCopy >= 0)
                ::close(nCopy);
            if (!bSized)
                return;
        }
        nReader = ::open(QFile::encodeName(strHeld).constData(), O_RDONLY | O_CLOEXEC);
        bReady = nReader >= 0 && LockWholeFile(nReader, false);
    }
    ~MPendingScene()
    {
        if (nReader >= 0)
            ::close(nReader);
    }
};

MPendingScene& Scene()
{
    static MPendingScene s_scene;
    return s_scene;
}

void BM_StartWith3000HeldRecords(benchmark::State& state)
{
    if (!Scene().bReady) {
        state.SkipWithError("the held records could not be made");
        return;
    }
    for (auto _ : state) {
        const QList<MKeptCopy> told = RecoverInterruptedWrites(true);
        if (told.size() != 1 || !told[0].bHeld) {
            state.SkipWithError("the start did not tell of the held file once");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_StartWith3000HeldRecords)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveWith3000HeldRecords(benchmark::State& state)
{
    if (!Scene().bReady) {
        state.SkipWithError("the held records could not be made");
        return;
    }
    for (auto _ : state) {
        if (!ReplaceFileContents(Scene().strOther, QByteArrayLiteral("saved"))) {
            state.SkipWithError("the save failed");
            return;
        }
    }
}
BENCHMARK(BM_SaveWith3000HeldRecords)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
