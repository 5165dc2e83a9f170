// The volume of the loaded series for the 3D views (MCFrameVolume), built on
// the calling thread with the progress window, or on a thread of its own.

#include "study/CHalvoraDoc.h"

#include "platform/MCWorkerPool.h"
#include "platform/StepMarks.h"
#include "study/MCDocMainFrame.h"
#include "study/MCProgress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <new>
#include <thread>
#include <utility>

namespace {

constexpr char kProgressProcessingFrame[] = "Processing frame %d from %d...";
// Worker threads that read the frames, at most.
constexpr size_t kVolumeMaxWorkers = 16;

size_t VolumeWorkerCount()
{
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kVolumeMaxWorkers);
}

// Sets a flag for the lifetime of the scope and clears it on every way out.
class MFlagScope {
public:
    explicit MFlagScope(bool& bFlag)
        : m_bFlag(bFlag)
    {
        m_bFlag = true;
    }
    ~MFlagScope() { m_bFlag = false; }
    MFlagScope(const MFlagScope&) = delete;
    MFlagScope& operator=(const MFlagScope&) = delete;

private:
    bool& m_bFlag;
};

} // namespace

// A build on its own thread: the thread reads the frames on its own workers
// and leaves the volume (or the reason) here; the document's poll timer finds
// it done and hands it over on the document's thread.
struct CHalvoraDoc::VolumeBuild {
    std::thread thread;
    std::atomic<bool> bCancel{false};
    std::atomic<bool> bDone{false};
    std::atomic<uint32_t> nRead{0};
    uint32_t nFrames = 0;
    std::unique_ptr<MCFrameVolume> pResult;
    QString strError;

    ~VolumeBuild()
    {
        bCancel = true;
        if (thread.joinable())
            thread.join();
    }
};

void CHalvoraDoc::ReleaseVolume()
{
    CancelVolumeBuild();
    if (m_pVolume)
        m_pVolume->Detach();
    m_pVolume.reset();
}

bool CHalvoraDoc::FailVolume(const QString& strReason)
{
    m_strVolumeError = strReason;
    return false;
}

bool CHalvoraDoc::PrepareVolumeScan(MCFrameVolume::ScanRequest& request)
{
    const uint32_t nFrames = m_series.GetFrameCount();
    const uint32_t nWidth = GetImageWidth();
    const uint32_t nHeight = GetImageHeight();
    if (nFrames == 0 || nWidth == 0 || nHeight == 0)
        return FailVolume(QStringLiteral("no image to build a volume from"));
    // Sizes in size_t, checked: a volume whose texture (16 bits a sample) does
    // not fit, or whose 3D views do not fit into the available memory, is
    // refused.
    size_t nSlice = 0;
    size_t nCount = 0;
    size_t nBytes = 0;
    if (__builtin_mul_overflow(size_t(nWidth), size_t(nHeight), &nSlice)
        || __builtin_mul_overflow(nSlice, size_t(nFrames), &nCount)
        || __builtin_mul_overflow(nCount, sizeof(uint16_t), &nBytes) || nWidth > INT32_MAX
        || nHeight > INT32_MAX || nFrames > INT32_MAX)
        return FailVolume(QStringLiteral("the volume is too large"));
    // Nothing known about the memory: the allocation decides.
    const std::optional<double> availableMB = m_series.QueryAvailableMemoryMB();
    const double dNeed
        = m_volumeMemoryNeed ? double(m_volumeMemoryNeed(nWidth, nHeight, nFrames)) : double(nBytes);
    if (availableMB && dNeed * (1.0 / 1048576.0) > *availableMB) {
        // Whole megabytes, the need rounded up and what is there down: the
        // first figure always the larger.
        return FailVolume(QStringLiteral("not enough memory: needs %1 MB, %2 MB available")
                              .arg(std::ceil(dNeed / 1048576.0), 0, 'f', 0)
                              .arg(std::floor(std::max(*availableMB, 0.0)), 0, 'f', 0));
    }
    request.frames.resize(nFrames);
    for (uint32_t k = 0; k < nFrames; ++k)
        request.frames[k] = m_series.GetFrame(k);
    request.nWidth = nWidth;
    request.nHeight = nHeight;
    request.nWorkers = VolumeWorkerCount();
    if (m_volumeFaultHook) {
        m_volumeFaultHook(-1);
        request.onFrame = [hook = m_volumeFaultHook](uint32_t k) { hook(int64_t(k)); };
    }
    return true;
}

bool CHalvoraDoc::BuildVolume()
{
    if (IsBusy())
        return FailVolume(QStringLiteral("a series is being loaded"));
    if (m_pVolumeBuild) {
        // The build on its thread is nearly done or worth waiting for: its
        // result, not a second pass over the frames.
        FinishVolumeBuild();
        return m_pVolume != nullptr;
    }
    ReleaseVolume();
    ReleaseFramesOutsidePage();
    m_strVolumeError.clear();
    // Busy until every way out, an exception included.
    const MFlagScope busy(m_bBusy);
    try {
        MCFrameVolume::ScanRequest request;
        if (!PrepareVolumeScan(request))
            return false;
        const MCDocBusyScope busyNotice(m_pMainFrame);
        MCWorkerPool pool{int(request.nWorkers)};
        request.pPool = &pool;
        // The progress window steps through a group of frames (on this
        // thread), then the workers read them, the window kept up meanwhile.
        MCProgressScope progress(m_pProgress, int(request.frames.size()));
        const int nFrames = int(request.frames.size());
        request.onGroup = [&](uint32_t k0, uint32_t k1) {
            for (uint32_t k = k0; k < k1; ++k)
                progress.Step(QString::asprintf(kProgressProcessingFrame, int(k), nFrames), int(k + 1));
        };
        request.onWait = [&] { progress.Wait(); };
        QString strError;
        std::unique_ptr<MCFrameVolume> pVolume = MCFrameVolume::Scan(request, strError);
        if (!pVolume)
            return FailVolume(strError);
        m_pVolume = std::move(pVolume);
        return true;
    } catch (const std::bad_alloc&) {
        return FailVolume(QStringLiteral("out of memory while building the volume"));
    }
}

bool CHalvoraDoc::StartVolumeBuild()
{
    if (IsBusy() || m_pVolume || m_pVolumeBuild)
        return false;
    m_strVolumeError.clear();
    try {
        auto pBuild = std::make_shared<VolumeBuild>();
        MCFrameVolume::ScanRequest request;
        if (!PrepareVolumeScan(request))
            return false;
        pBuild->nFrames = uint32_t(request.frames.size());
        VolumeBuild* b = pBuild.get();
        pBuild->thread = std::thread([b, request = std::move(request)]() mutable {
            try {
                MCWorkerPool pool{int(request.nWorkers)};
                request.pPool = &pool;
                request.pCancel = &b->bCancel;
                request.onGroup = [b](uint32_t k0, uint32_t) { b->nRead = k0; };
                b->pResult = MCFrameVolume::Scan(request, b->strError);
            } catch (const std::bad_alloc&) {
                b->pResult.reset();
                b->strError = QStringLiteral("out of memory while building the volume");
            }
            b->bDone = true;
        });
        m_pVolumeBuild = std::move(pBuild);
        m_volumeBuildPoll.start();
        return true;
    } catch (const std::bad_alloc&) {
        return FailVolume(QStringLiteral("out of memory while building the volume"));
    } catch (const std::exception&) {
        // No thread (or no memory for it): the view builds it when asked.
        return FailVolume(QStringLiteral("the volume build could not be started"));
    }
}

int CHalvoraDoc::GetVolumeBuildPercent() const
{
    if (!m_pVolumeBuild || m_pVolumeBuild->nFrames == 0)
        return 0;
    return int(uint64_t(m_pVolumeBuild->nRead.load()) * 100 / m_pVolumeBuild->nFrames);
}

void CHalvoraDoc::CancelVolumeBuild()
{
    // The destructor stops and joins the thread.
    m_volumeBuildPoll.stop();
    m_pVolumeBuild.reset();
}

void CHalvoraDoc::PollVolumeBuild()
{
    if (m_pVolumeBuild && m_pVolumeBuild->bDone)
        FinishVolumeBuild();
}

void CHalvoraDoc::FinishVolumeBuild()
{
    m_volumeBuildPoll.stop();
    if (!m_pVolumeBuild)
        return;
    std::shared_ptr<VolumeBuild> pBuild = std::move(m_pVolumeBuild);
    if (pBuild->thread.joinable())
        pBuild->thread.join();
    MarkStep("volume built");
    if (pBuild->pResult)
        m_pVolume = std::move(pBuild->pResult);
    else
        m_strVolumeError = pBuild->strError;
    emit volumeBuilt(m_pVolume != nullptr);
}
