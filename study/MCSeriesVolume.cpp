#include "study/MCSeriesVolume.h"

#include "dicom/CDicomTag.h"
#include "dicom/ReadMemory.h"
#include "imaging/CDicomFile.h"
#include "imaging/FrameArena.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "platform/MCWorkerPool.h"
#include "platform/StepMarks.h"
#include "platform/ThreadHeap.h"
#include "study/CSysInfo.h"
#include "study/ExchangeSortOrder.h"
#include "study/FileSetMemory.h"
#include "study/FileSetPath.h"
#include "study/MCProgress.h"
#include "study/OrthoCutLines.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <thread>
#include <utility>

namespace {

constexpr uint16_t kSliceLocationGroup = 0x0020;
constexpr uint16_t kSliceLocationElement = 0x1041;
constexpr uint16_t kImagePositionElement = 0x0032;
constexpr uint16_t kInstanceNumberElement = 0x0013;
// What a load worker's arena is extended by before its first file: about the
// data sets and frames of its share of a large series.
constexpr size_t kLoadWorkerHeap = size_t(4) << 20;
// Of it, what is made present before the first load: about what a worker's
// data sets and frame headers of a large series take, so that they take no
// page faults while the frames are read.
constexpr size_t kLoadWorkerHeapPresent = size_t(2) << 20;
// More workers than this stop paying: they share the same disk and memory
// bus, and each keeps its thread and arena for the program's life.
constexpr unsigned kMaxLoadWorkers = 16;
// What the workers' arenas are extended by in all, shared out among them
// (at least kMinLoadWorkerHeap each), so that many workers do not take more.
constexpr size_t kLoadWorkerHeapBudget = 8 * kLoadWorkerHeap;
constexpr size_t kMinLoadWorkerHeap = size_t(512) << 10;

// A file of the series as the file set names it: its path below the series'
// folder.
QString SeriesFileName(const CDicomDirSeries& series, const QString& strPath)
{
    const QString strFolder = series.GetFolder();
    return !strFolder.isEmpty() && strPath.startsWith(strFolder) ? strPath.mid(strFolder.size()) : strPath;
}

// Frames a file contributes to the series.
uint32_t FileFrameCount(const CDicomFile& file)
{
    return file.GetNumberOfFrames() > 0 ? uint32_t(file.GetNumberOfFrames()) : 0;
}

// A top-level element with value bytes, read as a decimal number from the start
// of its text.
bool ReadDecimalElement(const CDicomHeader& header, uint16_t nGroup, uint16_t nElement, double& dValue)
{
    const CDicomTag* pTag = header.FindTag(nGroup, nElement);
    if (pTag == nullptr || !pTag->HasValueBytes() || pTag->GetLength() == 0)
        return false;
    MMallocPtr<char> pText = pTag->GetValueString();
    if (!pText)
        return false;
    dValue = ParseDecimalString(pText.get());
    return true;
}

// Up to three single-precision numbers separated by backslashes, read the way
// scanf reads "%f\%f\%f": reading stops at the first text that is not a
// number, and the numbers not read stay 0.
void ParseThreeFloats(const QByteArray& text, float values[3])
{
    const char* p = text.constData();
    const char* const pEnd = p + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == pEnd || *p != '\\')
                return;
            ++p;
        }
        while (p != pEnd && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        if (p != pEnd && *p == '+')
            ++p;
        float value = 0.0f;
        const auto result = std::from_chars(p, pEnd, value);
        if (result.ec != std::errc())
            return;
        values[i] = value;
        p = result.ptr;
    }
}

bool ReadImagePosition(const CDicomHeader& header, float position[3])
{
    const CDicomTag* pTag = header.FindTag(kSliceLocationGroup, kImagePositionElement);
    if (pTag == nullptr)
        return false;
    const QString strText = pTag->ValueToText(QString());
    if (strText.isEmpty())
        return false;
    position[0] = position[1] = position[2] = 0.0f;
    ParseThreeFloats(strText.toLatin1(), position);
    return true;
}

// The number at the start of an Instance Number text: an optional sign and the
// leading digits; 0 when the text does not start with a number.
int64_t LeadingInteger(const QString& strKey)
{
    int nPos = 0;
    bool bNegative = false;
    if (nPos < strKey.size() && (strKey[nPos] == u'+' || strKey[nPos] == u'-')) {
        bNegative = strKey[nPos] == u'-';
        ++nPos;
    }
    int64_t nValue = 0;
    for (; nPos < strKey.size() && strKey[nPos] >= u'0' && strKey[nPos] <= u'9'; ++nPos) {
        if (nValue < std::numeric_limits<int64_t>::max() / 10 - 10)
            nValue = nValue * 10 + (strKey[nPos].unicode() - u'0');
    }
    return bNegative ? -nValue : nValue;
}

// The number a file is ordered by: the number at the start of its Instance
// Number text; none when it has no such text.
std::optional<int64_t> InstanceNumberOf(const CDicomFile& file)
{
    const CDicomTag* pTag = file.FindTag(kSliceLocationGroup, kInstanceNumberElement);
    if (pTag == nullptr)
        return std::nullopt;
    const QString strKey = pTag->ValueToText(QString()).trimmed();
    if (strKey.isEmpty())
        return std::nullopt;
    return LeadingInteger(strKey);
}

// The order an exchange sort by number gives n items (numberAt(i)): each later
// item with a smaller number swapped in (ExchangeSortOrder). None when an item
// has no number (nothing moves then) or when every item is already in order.
template <class NumberAt> std::optional<std::vector<size_t>> ExchangeSortByNumber(size_t n, NumberAt numberAt)
{
    std::vector<int64_t> numbers;
    numbers.reserve(n);
    bool bInOrder = true;
    for (size_t i = 0; i < n; ++i) {
        const std::optional<int64_t> number = numberAt(i);
        if (!number)
            return std::nullopt;
        if (i > 0 && *number < numbers.back())
            bInOrder = false;
        numbers.push_back(*number);
    }
    if (bInOrder)
        return std::nullopt; // the sort would swap nothing
    return ExchangeSortOrder<int64_t>(numbers);
}

// The frames of a file, made on the thread that read it. Normal mode: frame k
// takes image k over (the file no longer owns its frames). Memory-saving mode:
// every frame reads its size and window from image 0, which is dropped
// afterwards, and decodes its own pixels when first asked. Throws bad_alloc.
std::vector<std::unique_ptr<MCFrame>> MakeFileFrames(CDicomFile* pFile, bool bMemorySaving)
{
    pFile->DisownFrames();
    const uint32_t nFileFrames = FileFrameCount(*pFile);
    std::vector<std::unique_ptr<MCFrame>> frames;
    frames.reserve(nFileFrames);
    MCImage* pFirstImage = nullptr;
    if (bMemorySaving && nFileFrames > 0)
        pFirstImage = pFile->GetFrameImage(0);
    for (uint32_t k = 0; k < nFileFrames; ++k) {
        MCImage* pImage = bMemorySaving ? pFirstImage : pFile->GetFrameImage(k);
        frames.push_back(std::make_unique<MCFrame>(pFile, pImage, k, bMemorySaving));
    }
    if (bMemorySaving && pFile->IsDeferred() && pFile->PeekFrameImage(0) != nullptr) {
        std::unique_ptr<MCImage> pDropped(pFile->TakeFrameImage(0));
    }
    return frames;
}

// The item at an index of an owning list; null out of range.
template <class T> T* ItemAt(const std::vector<std::unique_ptr<T>>& items, size_t nIndex)
{
    return nIndex < items.size() ? items[nIndex].get() : nullptr;
}

// A tag as one number that orders as (group, element) do.
uint32_t TagKey(const CDicomTag& tag)
{
    return uint32_t(tag.GetGroup()) << 16 | tag.GetElement();
}

// No null entry and every tag above the one before it: each tag is there at
// most once, and a walk along two such lists side by side meets it where
// FindTag finds it.
bool TagsStrictlyAscending(const DicomTagList& tags)
{
    for (size_t i = 0; i < tags.size(); ++i) {
        if (!tags[i] || (i > 0 && TagKey(*tags[i]) <= TagKey(*tags[i - 1])))
            return false;
    }
    return true;
}

// Marks in notShared each element of firstTags that one of files[nBegin, nEnd)
// lacks or holds otherwise in its first element of that tag.
void MarkTagsNotShared(const DicomTagList& firstTags, bool bFirstAscending,
    const std::vector<std::unique_ptr<CDicomFile>>& files, size_t nBegin, size_t nEnd,
    std::vector<char>& notShared)
{
    const size_t nTags = firstTags.size();
    size_t nNotShared = size_t(std::count(notShared.begin(), notShared.end(), 1));
    for (size_t f = nBegin; f < nEnd && nNotShared < nTags; ++f) {
        const DicomTagList& otherTags = files[f]->GetTags();
        if (bFirstAscending && TagsStrictlyAscending(otherTags)) {
            // Both lists rising, as files normally are: one walk along both.
            size_t j = 0;
            for (size_t i = 0; i < nTags; ++i) {
                if (notShared[i])
                    continue;
                const uint32_t nKey = TagKey(*firstTags[i]);
                while (j < otherTags.size() && TagKey(*otherTags[j]) < nKey)
                    ++j;
                if (j == otherTags.size() || TagKey(*otherTags[j]) != nKey
                    || !TagsEqual(firstTags[i].get(), otherTags[j].get())) {
                    notShared[i] = 1;
                    ++nNotShared;
                }
            }
        } else {
            // Elements out of order or repeated: each looked up on its own.
            for (size_t i = 0; i < nTags; ++i) {
                const CDicomTag* pTag = firstTags[i].get();
                if (notShared[i] || pTag == nullptr)
                    continue;
                const CDicomTag* pOther = files[f]->FindTag(pTag->GetGroup(), pTag->GetElement());
                if (pOther == nullptr || !TagsEqual(pTag, pOther)) {
                    notShared[i] = 1;
                    ++nNotShared;
                }
            }
        }
    }
}

} // namespace

bool SeriesNeedsMemorySaving(uint64_t nEstimate, std::optional<double> availableMB, QString* pNotice)
{
    const double dSeriesMB = double(nEstimate) * (1.0 / 1048576.0);
    if (availableMB && dSeriesMB <= *availableMB)
        return false;
    if (pNotice != nullptr)
        *pNotice = availableMB ? QString::fromLatin1(kMsgMemorySaving)
                                     .arg(std::ceil(dSeriesMB), 0, 'f', 0)
                                     .arg(std::floor(*availableMB), 0, 'f', 0)
                               : QString::fromLatin1(kMsgMemorySavingUnknown);
    return true;
}

bool MemorySavingFits(uint64_t nNeed, std::optional<double> availableMB)
{
    return nNeed <= kAlwaysFitsBytes || !availableMB || double(nNeed) <= *availableMB * 1048576.0;
}

void RemoveTagsNotShared(
    CDicomHeader& merged, const std::vector<std::unique_ptr<CDicomFile>>& files, MCWorkerPool* pWorkers)
{
    if (files.size() < 2)
        return;
    const DicomTagList& firstTags = files[0]->GetTags();
    const size_t nTags = firstTags.size();
    const bool bFirstAscending = TagsStrictlyAscending(firstTags);
    // Element i of the first file is missing from, or differs in, a file
    // compared so far; it is not compared again. The other files are compared
    // in runs, one on each worker, each run with its own marks.
    const size_t nOthers = files.size() - 1;
    const size_t nRuns = pWorkers ? std::clamp(size_t(pWorkers->GetThreadCount()), size_t(1), nOthers) : 1;
    std::vector<std::vector<char>> runMarks(nRuns, std::vector<char>(nTags, 0));
    const auto compareRun = [&](size_t r) {
        MarkTagsNotShared(firstTags, bFirstAscending, files, 1 + nOthers * r / nRuns,
            1 + nOthers * (r + 1) / nRuns, runMarks[r]);
        return true;
    };
    if (nRuns > 1)
        pWorkers->Run(nRuns, compareRun);
    else
        compareRun(0);
    for (size_t i = 0; i < nTags; ++i) {
        const bool bNotShared = std::any_of(
            runMarks.begin(), runMarks.end(), [i](const std::vector<char>& marks) { return marks[i]; });
        if (bNotShared)
            merged.RemoveTag(firstTags[i]->GetGroup(), firstTags[i]->GetElement());
    }
}

QString GetSeriesImagePath(const CDicomDirSeries& series, size_t nImage)
{
    return series.GetFolder() + series.GetImageFileName(nImage);
}

MCSeriesVolume::MCSeriesVolume()
    : m_memoryQuery(&GetAvailablePhysicalMemoryMB)
{
}

MCSeriesVolume::~MCSeriesVolume()
{
    Clear();
    m_dicomDir.Clear();
    m_orthoCutLines.Clear();
    m_panoramicLines.Clear();
}

void MCSeriesVolume::Clear()
{
    // Frames point into their files: they go first.
    for (auto& pFrame : m_mprFrames)
        pFrame.reset();
    m_frames.clear();
    m_frameOrder.clear();
    m_pMergedHeader.reset();
    m_files.clear();
    m_nFiles = 0;
    m_nCurrentFile = 0;
    m_nFrames = 0;
    m_nCurrentFrame = 0;
    m_bLoaded = false;
    m_panoramicLines.Clear();
    m_orthoCutLines.Clear();
    m_orthoMpr = MCOrthoMprState{};
}

int MCSeriesVolume::GetLoadWorkers() const
{
    if (m_nLoadWorkers > 0)
        return m_nLoadWorkers;
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxLoadWorkers));
}

MCWorkerPool& MCSeriesVolume::LoadWorkers()
{
    const int nWorkers = GetLoadWorkers();
    const int nThreads = nWorkers > 1 ? nWorkers : 0;
    // A pool that could not start them all tries again.
    if (!m_pLoadWorkers || m_pLoadWorkers->GetThreadCount() != nThreads) {
        m_pLoadWorkers.reset();
        // Each worker prepares its arena on its own thread, its share of the budget.
        const size_t nHeap = std::clamp(
            kLoadWorkerHeapBudget / size_t(std::max(nThreads, 1)), kMinLoadWorkerHeap, kLoadWorkerHeap);
        m_pLoadWorkers = std::make_unique<MCWorkerPool>(nThreads,
            PreparingThreadStarter("load worker", nHeap, nHeap * kLoadWorkerHeapPresent / kLoadWorkerHeap));
    }
    return *m_pLoadWorkers;
}

void MCSeriesVolume::PrepareLoadWorkers()
{
    try {
        LoadWorkers();
    } catch (const std::bad_alloc&) {
        // The first load starts them.
    }
}

bool MCSeriesVolume::Fail(MCSeriesLoadResult& result, const char* pszMessage)
{
    return Fail(result, QString::fromLatin1(pszMessage));
}

bool MCSeriesVolume::Fail(MCSeriesLoadResult& result, const QString& strMessage)
{
    Clear();
    result.AddError(strMessage);
    return false;
}

MCSeriesLoadResult MCSeriesVolume::OpenDicomDirSeries(uint32_t nPatient, uint32_t nStudy, uint32_t nSeries)
{
    MCSeriesLoadResult result;
    result.SetLoaded(OpenSelectedSeries(nPatient, nStudy, nSeries, result));
    return result;
}

bool MCSeriesVolume::OpenSelectedSeries(
    uint32_t nPatient, uint32_t nStudy, uint32_t nSeries, MCSeriesLoadResult& result)
{
    if (m_bLoading)
        return false;
    m_loadReport.Clear();
    if (!m_dicomDir.SelectSeries(nPatient, nStudy, nSeries))
        return false;
    CDicomDirSeries* pSeries = m_dicomDir.GetSelectedSeries();
    if (pSeries == nullptr || pSeries->GetImages().empty())
        return false;

    // Memory-saving mode when the series (its pixels, files and the objects of
    // its files and frames) does not fit into the available memory, or nothing
    // is known about it; once chosen it stays for every later series. The
    // user is told once, after the next load that succeeds.
    if (pSeries->GetMemoryEstimate() == 0)
        pSeries->ComputeMemoryEstimate();
    // The objects count once they are more than a few megabytes: below that the
    // pixels decide alone.
    const MSeriesMemoryNeed need = SeriesMemoryNeed(*pSeries);
    const uint64_t nObjects = need.nNormal > kAlwaysFitsBytes ? need.nNormal : 0;
    const std::optional<double> availableMB = QueryAvailableMemoryMB();
    QString strNotice;
    const bool bMemorySaving = m_bMemorySaving
        || SeriesNeedsMemorySaving(pSeries->GetMemoryEstimate() + nObjects, availableMB, &strNotice);
    // Memory-saving mode still keeps every file's header and every frame: a
    // series of more of them than the memory holds is not begun.
    if (bMemorySaving && !MemorySavingFits(need.nMemorySaving, availableMB)) {
        result.AddError(QString::fromLatin1(kMsgMemoryAllocation));
        return false;
    }
    m_bMemorySaving = bMemorySaving;
    if (!strNotice.isEmpty())
        m_strMemorySavingNotice = strNotice;
    MarkStep("memory estimated");

    const size_t nImages = pSeries->GetImages().size();
    bool bAnyExists = false;
    for (size_t i = 0; i < nImages && !bAnyExists; ++i)
        bAnyExists = IsRegularFile(GetSeriesImagePath(*pSeries, i));
    if (!bAnyExists) {
        result.AddError(QString::fromLatin1(kMsgNoSeriesFile));
        return false;
    }

    Clear();
    MarkStep("files found");
    m_bLoaded = true;
    m_bLoading = true;
    // One set of workers reads the files and then makes their frames.
    MCWorkerPool* pWorkers = nullptr;
    try {
        pWorkers = &LoadWorkers();
    } catch (const std::bad_alloc&) {
        m_bLoading = false;
        return Fail(result, kMsgMemoryAllocation);
    }
    std::vector<FileLoad> fileLoads;
    const bool bRead = ReadSeriesFiles(*pSeries, *pWorkers, fileLoads, result);
    m_bLoading = false;
    if (!bRead)
        return false;

    SortByInstanceNumber(fileLoads);
    MarkStep("files sorted");
    const bool bFrames = TakeFrames(fileLoads);
    fileLoads.clear(); // frames not taken go before their files
    if (!bFrames)
        return Fail(result, kMsgMemoryAllocation);
    // Files that are there but gave nothing are named with their reasons, not
    // counted as not found; a series none of whose frames decodes fails.
    const bool bAnyImage = ReportUndecodableFiles(*pSeries);
    if (m_nFiles == 0)
        return m_loadReport.HasFailedFiles() ? Fail(result, m_loadReport.GetText())
                                             : Fail(result, kMsgNoFileRead);
    if (m_nFrames == 0) {
        // Files without pixel data: nothing to show.
        return m_loadReport.HasFailedFiles() ? Fail(result, m_loadReport.GetText())
                                             : Fail(result, kMsgNoImages);
    }
    if (!bAnyImage)
        return Fail(result, m_loadReport.GetText());
    MarkStep("frames built");
    if (!BuildMergedHeader())
        return Fail(result, kMsgMemoryAllocation);
    MarkStep("merged header built");
    m_nCurrentFile = 0;
    m_nCurrentFrame = 0;
    if (!m_loadReport.IsEmpty())
        result.AddError(m_loadReport.GetText());
    if (!m_strMemorySavingNotice.isEmpty())
        result.AddNotice(std::exchange(m_strMemorySavingNotice, QString()));
    return true;
}

bool MCSeriesVolume::ReadSeriesFiles(CDicomDirSeries& series, MCWorkerPool& workers,
    std::vector<FileLoad>& fileLoads, MCSeriesLoadResult& result)
{
    // The files are read and decoded on the workers, each into the slot of its
    // image; the progress follows the count of files finished. Then the slots
    // are taken in image order, so that the file array, the tree's filled-in
    // fields and any failure come out as when the files are read one after the
    // other. Each file's frames are made right after it is read, on the same
    // thread: their data sets are copies of the file's, whose shared texts
    // stay with one thread that way.
    const size_t nImages = series.GetImages().size();
    std::vector<QString> paths;
    std::vector<FileRead> reads;
    try {
        paths.reserve(nImages);
        for (size_t g = 0; g < nImages; ++g)
            paths.push_back(GetSeriesImagePath(series, g));
        reads.resize(nImages);
        m_files.reserve(nImages);
        fileLoads.reserve(nImages);
    } catch (const std::bad_alloc&) {
        return Fail(result, kMsgMemoryAllocation);
    }
    const bool bDeferred = m_bMemorySaving;
    const QByteArray fileSetRoot = series.GetFileSetRoot();
    // The frames decoded now share one mapping of the series' estimated size;
    // those that do not fit it are allocated one by one.
    MFrameArenaPtr pArena = bDeferred ? nullptr : MCFrameArena::Create(series.GetMemoryEstimate());
    // A file whose frames are decoded after the files are read keeps its
    // pixel data in memory until then. At most as many files as there are
    // workers wait so; the worker that reads any further one decodes its
    // frames itself, as each worker did with every file.
    std::atomic<int> apartFiles{std::max(workers.GetThreadCount(), 1)};
    const auto readFile
        = [this, &paths, &reads, bDeferred, &fileSetRoot, pArena = pArena.get(), &apartFiles](size_t g) {
              if (m_fileReadHook)
                  m_fileReadHook(g);
              return ReadOneFile(paths[g], fileSetRoot, bDeferred, pArena, apartFiles, reads[g]);
          };
    // The window opens at the first report, which comes once the workers are
    // at their first files: they read while it is shown. A file that takes
    // long gives no new step meanwhile: the window is told that the loop
    // waits, so that it shows in time all the same. The frames of multi-frame
    // files are decoded after the files are read, and counted then
    // (DecodeFramesApart).
    std::optional<MCProgressScope> progress;
    size_t nShown = 0;
    const auto showProgress = [&](size_t nFinished) {
        if (!progress) {
            progress.emplace(m_pProgress, int(nImages));
            MarkStep("progress window opened");
        }
        for (; nShown <= nFinished && nShown < nImages; ++nShown)
            progress->Step(
                QString::asprintf(kProgressOpeningFile, int(nShown), int(nImages)), int(nShown + 1));
    };
    try {
        workers.Run(nImages, readFile, showProgress, [&] {
            if (progress)
                progress->Wait();
        });
    } catch (const std::bad_alloc&) {
        // A progress text that could not be made; the files read are dropped.
        if (progress)
            progress->Close();
        return Fail(result, kMsgMemoryAllocation);
    }
    MarkStep("files read");

    // Before any file is taken: a failure clears the volume while the frames
    // of the files taken would still point into them.
    const auto noMemory = [&reads] {
        return std::any_of(reads.begin(), reads.end(), [](const FileRead& read) { return read.bNoMemory; });
    };
    if (noMemory() || !DecodeFramesApart(reads, workers, progress) || noMemory()) {
        if (progress)
            progress->Close();
        return Fail(result, kMsgMemoryAllocation);
    }
    if (pArena)
        pArena->Seal();
    TakeFileReads(series, reads, fileLoads);
    return true;
}

bool MCSeriesVolume::DecodeFramesApart(
    std::vector<FileRead>& reads, MCWorkerPool& workers, std::optional<MCProgressScope>& progress)
{
    // A frame is a job: the frames of one file are decoded on every worker as
    // the frames of as many files would be. Job j is frame j - firstJob[f] of
    // image apart[f].
    std::vector<size_t> apart;
    std::vector<size_t> firstJob;
    size_t nFrames = 0;
    try {
        for (size_t g = 0; g < reads.size(); ++g) {
            if (reads[g].pFile && reads[g].pFile->GetFramesApart() > 0) {
                apart.push_back(g);
                firstJob.push_back(nFrames);
                nFrames += reads[g].pFile->GetFramesApart();
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (apart.empty())
        return true;
    std::atomic<bool> bNoMemory{false};
    const auto decodeFrame = [&](size_t j) {
        const size_t f = size_t(std::upper_bound(firstJob.begin(), firstJob.end(), j) - firstJob.begin()) - 1;
        const uint32_t nFrame = uint32_t(j - firstJob[f]);
        PrepareThreadHeap(kLoadWorkerHeap);
        try {
            if (m_frameDecodeHook)
                m_frameDecodeHook(apart[f], nFrame);
            reads[apart[f]].pFile->BuildFrameApart(nFrame);
        } catch (const std::bad_alloc&) {
            bNoMemory = true;
            return false; // no further frames
        }
        return true;
    };
    // The window (open since the files were read) counts the frames now, in
    // the same words as the files: the frame being decoded and the count.
    size_t nShown = 0;
    const auto showProgress = [&](size_t nFinished) {
        if (nShown == 0) {
            if (progress)
                progress->SetRange(int(nFrames));
            else
                progress.emplace(m_pProgress, int(nFrames));
        }
        for (; nShown <= nFinished && nShown < nFrames; ++nShown)
            progress->Step(
                QString::asprintf(kProgressOpeningFrame, int(nShown), int(nFrames)), int(nShown + 1));
    };
    const auto wait = [&] {
        if (progress)
            progress->Wait();
    };
    // Then each file as LoadFile leaves it, and its frames, on the workers.
    const auto endFile = [&](size_t f) {
        FileRead& read = reads[apart[f]];
        PrepareThreadHeap(kLoadWorkerHeap);
        try {
            read.pFile->EndFramesApart();
            read.made.frames = MakeFileFrames(read.pFile.get(), false);
        } catch (const std::bad_alloc&) {
            read.bNoMemory = true;
            return false;
        }
        return true;
    };
    try {
        workers.Run(nFrames, decodeFrame, showProgress, wait);
        if (bNoMemory)
            return false;
        workers.Run(apart.size(), endFile, nullptr, wait);
    } catch (const std::bad_alloc&) {
        return false; // a progress text that could not be made
    }
    MarkStep("frames decoded");
    return true;
}

bool MCSeriesVolume::ReadOneFile(const QString& strPath, const QByteArray& fileSetRoot, bool bDeferred,
    MCFrameArena* pArena, std::atomic<int>& apartFiles, FileRead& read)
{
    // The data sets of the files go to this worker's own arena.
    PrepareThreadHeap(kLoadWorkerHeap);
    try {
        auto pFile = std::make_unique<CDicomFile>();
        pFile->SetFileSetRoot(fileSetRoot);
        // Whether a file that gave nothing is there is asked only then.
        if (bDeferred ? pFile->LoadFileDeferred(strPath) : pFile->LoadFileFramesApart(strPath, pArena)) {
            read.made.instanceNumber = InstanceNumberOf(*pFile);
            read.made.strImageType = pFile->GetImageType();
            read.made.strFrameOfReferenceUid = pFile->GetFrameOfReferenceUid();
            // Frames left to be decoded apart are made once they are
            // (DecodeFramesApart); beyond as many such files as there are
            // workers, this worker decodes them now.
            if (pFile->GetFramesApart() > 0 && apartFiles.fetch_sub(1) <= 0) {
                for (uint32_t k = 0; k < pFile->GetFramesApart(); ++k)
                    pFile->BuildFrameApart(k);
                pFile->EndFramesApart();
            }
            if (pFile->GetFramesApart() == 0)
                read.made.frames = MakeFileFrames(pFile.get(), bDeferred);
            read.pFile = std::move(pFile);
        } else if (!IsRegularFile(strPath))
            read.bMissing = true;
        else
            read.strLoadError = pFile->GetLoadError();
    } catch (const std::bad_alloc&) {
        read.bNoMemory = true;
        return false; // no further files
    }
    return true;
}

void MCSeriesVolume::TakeFileReads(
    CDicomDirSeries& series, std::vector<FileRead>& reads, std::vector<FileLoad>& fileLoads)
{
    for (size_t g = 0; g < reads.size(); ++g) {
        if (reads[g].bMissing) {
            m_loadReport.AddMissing();
            continue;
        }
        std::unique_ptr<CDicomFile> pFile = std::move(reads[g].pFile);
        if (!pFile) {
            m_loadReport.AddUnreadable(series.GetImageFileName(g), reads[g].strLoadError);
            continue;
        }
        if (series.GetFrameOfReferenceUid().isEmpty())
            series.SetFrameOfReferenceUid(reads[g].made.strFrameOfReferenceUid);
        if (series.GetImageType(g).isEmpty())
            series.SetImageType(g, reads[g].made.strImageType);
        // Both arrays have room for every file.
        m_files.push_back(std::move(pFile));
        fileLoads.push_back(std::move(reads[g].made));
        m_nFiles = uint32_t(m_files.size());
    }
}

bool MCSeriesVolume::TakeFrames(std::vector<FileLoad>& fileLoads)
{
    try {
        for (size_t f = 0; f < m_files.size(); ++f) {
            for (std::unique_ptr<MCFrame>& pFrame : fileLoads[f].frames)
                AppendFrame(std::move(pFrame));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool MCSeriesVolume::ReportUndecodableFiles(const CDicomDirSeries& series)
{
    for (const std::unique_ptr<CDicomFile>& pFile : m_files) {
        const QString strReason = pFile->GetFrameError();
        if (!strReason.isEmpty())
            m_loadReport.AddUndecodable(SeriesFileName(series, pFile->GetFilePath()), strReason);
    }
    // A frame shows something when it has a layer and a size (memory-saving
    // frames take theirs from their file's first frame).
    for (const std::unique_ptr<MCFrame>& pFrame : m_frames) {
        if (pFrame->GetLayer() && pFrame->GetWidth() > 0 && pFrame->GetHeight() > 0)
            return true;
    }
    return false;
}

QString MCSeriesVolume::GetFrameDecodeError(uint32_t nPosition)
{
    MCFrame* pFrame = GetFrame(nPosition);
    if (pFrame == nullptr || (pFrame->GetLayer() && pFrame->GetLayer()->GetPixels() != nullptr))
        return QString();
    const QString strReason = pFrame->GetFile() ? pFrame->GetFile()->GetFrameError() : QString();
    return strReason.isEmpty() ? QStringLiteral("the frame could not be decoded") : strReason;
}

bool MCSeriesVolume::BuildMergedHeader()
{
    m_pMergedHeader.reset();
    std::unique_ptr<CDicomFile> pMerged(new (std::nothrow) CDicomFile(m_files[0].get()));
    if (!pMerged)
        return false;
    if (m_nFiles >= 2) {
        try {
            RemoveTagsNotShared(*pMerged, m_files, m_pLoadWorkers.get());
        } catch (const std::bad_alloc&) {
            return false;
        }
        const QByteArray frameCount = QByteArray::number(m_nFrames);
        CDicomTag numberOfFrames;
        if (!numberOfFrames.SetValue(0x0028, 0x0008, size_t(frameCount.size()), frameCount.constData()))
            return false;
        pMerged->SetTag(&numberOfFrames);
    }
    m_pMergedHeader = std::move(pMerged);
    return true;
}

void MCSeriesVolume::SortByInstanceNumber()
{
    const auto order
        = ExchangeSortByNumber(m_files.size(), [&](size_t i) { return InstanceNumberOf(*m_files[i]); });
    if (order)
        ApplyOrder(m_files, *order);
}

void MCSeriesVolume::SortByInstanceNumber(std::vector<FileLoad>& fileLoads)
{
    const auto order
        = ExchangeSortByNumber(m_files.size(), [&](size_t i) { return fileLoads[i].instanceNumber; });
    if (order) {
        ApplyOrder(fileLoads, *order);
        ApplyOrder(m_files, *order);
    }
}

const MCFrame* MCSeriesVolume::GetFrame(uint32_t nPosition) const
{
    if (nPosition >= m_frameOrder.size())
        return nullptr;
    const int32_t nIndex = m_frameOrder[nPosition].m_nFrameIndex;
    return nIndex < 0 ? nullptr : GetFrameByIndex(size_t(nIndex));
}

MCFrame* MCSeriesVolume::GetFrame(uint32_t nPosition)
{
    return const_cast<MCFrame*>(std::as_const(*this).GetFrame(nPosition));
}

const MCFrame* MCSeriesVolume::GetFrameByIndex(size_t nIndex) const
{
    return ItemAt(m_frames, nIndex);
}

MCFrame* MCSeriesVolume::GetFrameByIndex(size_t nIndex)
{
    return ItemAt(m_frames, nIndex);
}

void MCSeriesVolume::AppendFrame(std::unique_ptr<MCFrame> pFrame)
{
    m_frames.push_back(std::move(pFrame));
    m_frameOrder.push_back(FrameOrderEntry{int32_t(m_frames.size() - 1), 1});
    m_nFrames = uint32_t(m_frames.size());
}

void MCSeriesVolume::SetPositionShown(uint32_t nPosition, bool bShown)
{
    if (nPosition < m_frameOrder.size())
        m_frameOrder[nPosition].m_bShown = bShown ? 1 : 0;
}

void MCSeriesVolume::ReverseFrameOrder()
{
    const size_t nFrames = m_frameOrder.size();
    for (size_t i = 0; i < nFrames / 2; ++i)
        std::swap(m_frameOrder[i].m_nFrameIndex, m_frameOrder[nFrames - 1 - i].m_nFrameIndex);
    // The current position now shows another frame, maybe of another file.
    UpdateCurrentFile();
}

const CDicomFile* MCSeriesVolume::GetFile(uint32_t nFile) const
{
    return ItemAt(m_files, nFile);
}

CDicomFile* MCSeriesVolume::GetFile(uint32_t nFile)
{
    return ItemAt(m_files, nFile);
}

void MCSeriesVolume::AppendFile(std::unique_ptr<CDicomFile> pFile)
{
    m_files.push_back(std::move(pFile));
    m_nFiles = uint32_t(m_files.size());
}

void MCSeriesVolume::SetMergedHeader(std::unique_ptr<CDicomFile> pMerged)
{
    m_pMergedHeader = std::move(pMerged);
    m_bLoaded = true;
}

const MCFrame* MCSeriesVolume::GetMprFrame(int32_t nPlane) const
{
    return nPlane >= 0 && nPlane < kOrthoPlaneCount ? m_mprFrames[nPlane].get() : nullptr;
}

MCFrame* MCSeriesVolume::GetMprFrame(int32_t nPlane)
{
    return const_cast<MCFrame*>(std::as_const(*this).GetMprFrame(nPlane));
}

QImage* MCSeriesVolume::GetFrameBitmap(uint32_t nPosition, bool bWithOverlays)
{
    MCFrame* pFrame = GetFrame(nPosition);
    if (pFrame == nullptr || !pFrame->GetLayer())
        return nullptr;
    return pFrame->GetBitmap(bWithOverlays);
}

MCImage* MCSeriesVolume::GetFrameImage(uint32_t nPosition)
{
    MCFrame* pFrame = GetFrame(nPosition);
    if (pFrame == nullptr || !pFrame->GetLayer())
        return nullptr;
    return pFrame->GetLayer()->GetPixels();
}

uint32_t MCSeriesVolume::GetFileIndexOfPosition(uint32_t nPosition) const
{
    if (nPosition >= m_frameOrder.size())
        return m_nFiles;
    // The frames lie file by file in load order: walk the files' frame counts up
    // to the frame shown at this position.
    const int64_t nFrameIndex = m_frameOrder[nPosition].m_nFrameIndex;
    int64_t nSum = 0;
    for (uint32_t i = 0; i < m_files.size(); ++i) {
        nSum += FileFrameCount(*m_files[i]);
        if (nSum >= nFrameIndex + 1)
            return i;
    }
    return m_nFiles;
}

uint32_t MCSeriesVolume::GetCurrentFrame() const
{
    if (m_nCurrentFrame >= m_frameOrder.size() || m_frameOrder[m_nCurrentFrame].m_bShown)
        return m_nCurrentFrame;
    for (uint32_t p = 0; p < m_frameOrder.size(); ++p) {
        if (m_frameOrder[p].m_bShown)
            return p;
    }
    return m_nCurrentFrame;
}

void MCSeriesVolume::SetCurrentPosition(uint32_t nPosition)
{
    if (nPosition >= m_nFrames)
        return;
    m_nCurrentFrame = nPosition;
    UpdateCurrentFile();
}

void MCSeriesVolume::UpdateCurrentFile()
{
    if (m_files.size() < 2)
        return;
    m_nCurrentFile = int32_t(GetFileIndexOfPosition(m_nCurrentFrame));
}

bool MCSeriesVolume::GetSliceSpacing(double& dSpacing) const
{
    if (m_files.size() < 2)
        return false;
    const CDicomFile& first = *m_files.front();
    const CDicomFile& last = *m_files.back();
    const double dIntervals = double(m_files.size() - 1);
    double dFirst = 0.0;
    double dLast = 0.0;
    if (ReadDecimalElement(first, kSliceLocationGroup, kSliceLocationElement, dFirst)
        && ReadDecimalElement(last, kSliceLocationGroup, kSliceLocationElement, dLast)) {
        const double dValue = std::fabs(dFirst - dLast) / dIntervals;
        dSpacing = dValue;
        return dValue != 0.0;
    }
    float firstPosition[3] = {};
    float lastPosition[3] = {};
    if (ReadImagePosition(first, firstPosition) && ReadImagePosition(last, lastPosition)) {
        const float dx = firstPosition[0] - lastPosition[0];
        const float dy = firstPosition[1] - lastPosition[1];
        const float dz = firstPosition[2] - lastPosition[2];
        const float fDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double dValue = double(fDistance) / dIntervals;
        dSpacing = dValue;
        return dValue != 0.0;
    }
    return false;
}

const CDicomHeader* MCSeriesVolume::GetGeometryHeader() const
{
    if (!m_bLoaded)
        return nullptr;
    if (m_pMergedHeader)
        return m_pMergedHeader.get();
    if (m_nCurrentFile >= 0 && size_t(m_nCurrentFile) < m_files.size())
        return m_files[size_t(m_nCurrentFile)].get();
    return nullptr;
}

bool MCSeriesVolume::GetSliceStep(double& dStep) const
{
    double dSpacing = 0.0;
    if (m_files.size() >= 2 && GetSliceSpacing(dSpacing)) {
        dStep = dSpacing;
        return true;
    }
    const CDicomHeader* pHeader = GetGeometryHeader();
    double dThickness = 0.0;
    if (pHeader != nullptr && pHeader->GetSliceThickness(dThickness) && dThickness > 0.0) {
        dStep = dThickness;
        return true;
    }
    return false;
}

double MCSeriesVolume::GetSliceScale() const
{
    const CDicomHeader* pHeader = GetGeometryHeader();
    if (pHeader == nullptr)
        return 1.0;
    // Only a usable row spacing gives a scale: without the element the
    // outputs stay untouched (NaN), and a row value that is 0, negative or out
    // of range comes out 0. The OrthoMPR drag maps rows to frames by this same
    // rule.
    double dRow = std::numeric_limits<double>::quiet_NaN();
    double dColumn = dRow;
    pHeader->GetPixelSpacing(dRow, dColumn);
    double dStep = 0.0;
    if (!(dRow > 0.0) || !GetSliceStep(dStep))
        return 1.0;
    // In the unit of the images' rows: the row spacing over its scale.
    const double dScale = dStep / (dRow / GetPixelScale().dRow);
    return dScale > 0.0 && std::isfinite(dScale) ? dScale : 1.0;
}

double MCSeriesVolume::GetColumnScale() const
{
    const CDicomHeader* pHeader = GetGeometryHeader();
    double dRow = 0.0;
    double dColumn = 0.0;
    if (pHeader == nullptr || !pHeader->GetPixelSpacing(dRow, dColumn) || !(dRow > 0.0) || !(dColumn > 0.0))
        return 1.0;
    // A Pixel Aspect Ratio has given the decoded frames their shape already.
    if (pHeader->GetPixelAspectRatio() != 0.0 && pHeader->GetPixelAspectRatio() != 1.0)
        return 1.0;
    const double dScale = dColumn / dRow;
    return dScale > 0.0 && std::isfinite(dScale) ? dScale : 1.0;
}

MCPixelScale MCSeriesVolume::GetPixelScale() const
{
    // The narrower side of the pixel is the unit.
    const double dColumnScale = GetColumnScale();
    if (dColumnScale >= 1.0)
        return {dColumnScale, 1.0};
    return {1.0, 1.0 / dColumnScale};
}

MCBuildStatus MCSeriesVolume::ResetOrthoMpr()
{
    const MCImage* pImage = GetFrameImage(0);
    const int32_t nWidth = pImage ? pImage->GetWidth() : 0;
    const int32_t nHeight = pImage ? pImage->GetHeight() : 0;
    return ComputeOrthoMpr(nWidth / 2, nHeight / 2, 0.0, 0.0, 0.0, false);
}

void MCSeriesVolume::UpdateOrthoPositions()
{
    if (m_orthoCutLines.GetCount() < 2)
        return;
    const uint32_t nCurrent = GetCurrentFrame();
    const MCImage* pImage = GetFrameImage(nCurrent);
    if (pImage == nullptr || pImage->GetWidth() <= 0 || pImage->GetHeight() <= 0)
        return;
    const int32_t nLevel = int32_t(std::trunc(double(nCurrent) * GetSliceScale() + 0.5));
    // The columns that show the centre in each plane.
    const MCPixelScale scale = GetPixelScale();
    const MCLineSegment& coronalLine = *m_orthoCutLines.Items()[kCutCoronalPlane];
    const MCLineSegment& sagittalLine = *m_orthoCutLines.Items()[kCutSagittalPlane];
    m_orthoMpr.m_ptCoronal
        = MPoint{std::max(OrthoCrosshairColumn(coronalLine, m_orthoMpr.m_ptCenter, true, scale), 0), nLevel};
    m_orthoMpr.m_ptSagittal = MPoint{
        std::max(OrthoCrosshairColumn(sagittalLine, m_orthoMpr.m_ptCenter, false, scale), 0), nLevel};
}
