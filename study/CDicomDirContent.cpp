/*
 * Implements the nodes below the tree root (patients, studies, series and images) and the order
 * they keep. Series within a study sort by a number parsed from the Series Number, and images
 * within a series by their sort key. Both orders come from an exchange sort, applied either to the
 * whole list (SortByExchangeOrder) or to one appended entry at a time (PlaceLastByExchangeSort),
 * so both ways of building reach the same order. A node takes its keys from the first file added,
 * and later files join only when they match. Series also estimate memory, filling unknown image
 * sizes from the largest known one.
 */
#include "study/CDicomDirContent.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "study/CDicomDir.h"
#include "study/ExchangeSortOrder.h"
#include "study/FileSetMemory.h"
#include "study/FileSetPath.h"

namespace {

// Puts the entries of a vector in the order an exchange sort of the whole
// vector gives (ExchangeSortOrder.h), which is also the order a sort after
// each entry appended would have given them.
template <typename T, typename KeyOf>
void SortByExchangeOrder(std::vector<std::unique_ptr<T>>& entries, KeyOf keyOf)
{
    using Key = decltype(keyOf(entries.front().get()));
    // entries.front() in the decltype above is never evaluated, so an empty vector is fine: its
    // key list is empty and therefore sorted. The keys are computed once so the sort compares
    // plain values.
    std::vector<Key> keys;
    keys.reserve(entries.size());
    for (const auto& pEntry : entries)
        keys.push_back(keyOf(pEntry.get()));
    if (std::is_sorted(keys.begin(), keys.end()))
        return; // the sort would swap nothing
    // Reorders the entries by the order ExchangeSortOrder computes from the keys.
    ApplyOrder(entries, ExchangeSortOrder<Key>(keys));
}

// Puts the last entry of a vector, whose other entries are in ascending key
// order, where an exchange sort of the whole vector would put it: for each
// position p and each later q, swap when key(q) < key(p). Equal keys are never
// swapped with each other, so the new entry goes behind its equals; but a
// smaller key inserted later carries the first of a run of equals to the end
// of that run (keys 1, 5, 5' followed by 3 end as 1, 3, 5', 5). That pass only
// ever swaps with the trailing entry, so it is done here as one O(n) walk.
template <typename T, typename KeyOf>
void PlaceLastByExchangeSort(std::vector<std::unique_ptr<T>>& entries, KeyOf keyOf)
{
    // With no entries or a single one there is nothing to place.
    if (entries.size() < 2)
        return;
    const auto lessByKey = [&](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
        return keyOf(a.get()) < keyOf(b.get());
    };
    // Only the entries before the new one are checked; the new entry's position is what this
    // function decides.
    if (!std::is_sorted(entries.begin(), entries.end() - 1, lessByKey)) {
        // Entries appended without sorting (AppendSeries): the order is
        // still the exchange sort's.
        SortByExchangeOrder(entries, keyOf);
        return;
    }
    // The new entry is taken out and carried through the walk below.
    std::unique_ptr<T> pCarry = std::move(entries.back());
    entries.pop_back();
    // Every entry before this point has a key no greater than the carried one, so the exchange
    // pass would swap none of them.
    auto it = std::upper_bound(entries.begin(), entries.end(), pCarry, lessByKey);
    // From here on, each entry whose key is larger than the carried one trades places with it. The
    // exchange pass does the same with the trailing entry, and the carry ends up last. In the
    // example, 3 swaps with 5, the carry becomes 5, and 5' stays.
    for (; it != entries.end(); ++it) {
        if (keyOf(pCarry.get()) < keyOf(it->get()))
            std::swap(pCarry, *it);
    }
    entries.push_back(std::move(pCarry));
}

// The frames of a file as its memory estimate counts them.
uint64_t FramesOf(const CDicomHeader& file)
{
    return file.FramesTheFileCanHold();
}

// The sort keys; an empty place in a list sorts as key 0.
uint64_t ImageKey(const CDicomDirImage* pImage)
{
    // Image keys are unsigned, so an empty place ties with the smallest possible key.
    return pImage ? pImage->GetSortKey() : 0;
}

int32_t SeriesKey(const CDicomDirSeries* pSeries)
{
    // An empty place in a series list sorts as Series Number 0.
    return pSeries ? SeriesNumberKey(pSeries->GetSeriesNumber()) : 0;
}

} // namespace

// Reads a leading integer the way strtol would: whitespace, then one optional sign, then digits up
// to the first non-digit; the result is clamped to the int32_t range. Examples: " 12a" gives 12,
// "-7" gives -7, "" or "x" gives 0, "99999999999" gives 2147483647 and "-99999999999" gives
// -2147483648.
int32_t SeriesNumberKey(const QString& strSeriesNumber)
{
    qsizetype i = 0;
    const qsizetype n = strSeriesNumber.size();
    while (i < n) {
        const char16_t u = strSeriesNumber[i].unicode();
        // '\t' through '\r' covers tab, newline, vertical tab, form feed and carriage return;
        // together with the space these are the characters skipped.
        if (u != ' ' && (u < '\t' || u > '\r'))
            break;
        ++i;
    }
    bool bNegative = false;
    if (i < n && (strSeriesNumber[i] == '+' || strSeriesNumber[i] == '-')) {
        bNegative = strSeriesNumber[i] == '-';
        ++i;
    }
    int64_t nValue = 0;
    // The limit is 2^31 rather than INT32_MAX so that "-2147483648" reaches INT32_MIN exactly.
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < n; ++i) {
        const char16_t u = strSeriesNumber[i].unicode();
        // Only ASCII digits count; any other character, including other scripts' digits, ends the
        // number.
        if (u < '0' || u > '9')
            break;
        // Clamping at every step keeps nValue at most 2^31, so nValue * 10 + 9 never overflows
        // int64_t.
        nValue = std::min<int64_t>(nValue * 10 + (u - '0'), kLimit);
    }
    if (bNegative)
        return static_cast<int32_t>(std::max<int64_t>(-nValue, std::numeric_limits<int32_t>::min()));
    return static_cast<int32_t>(std::min<int64_t>(nValue, std::numeric_limits<int32_t>::max()));
}

// ---- image -----------------------------------------------------------------

CDicomDirImage::CDicomDirImage(CDicomDirSeries* pParent, const CDicomHeader* pDataSet)
    : CDicomDirContent(pParent, nullptr)
{
    if (pDataSet) {
        // The image gets a new header object built from pDataSet and takes the given data set's
        // memory estimate.
        SetDataSet(std::make_shared<CDicomHeader>(pDataSet));
        m_nMemoryEstimate = pDataSet->GetMemoryEstimate();
    }
}

CDicomDirImage::~CDicomDirImage() = default;

void CDicomDirImage::ReferToRecord(std::shared_ptr<const CDicomHeader> pRecord)
{
    // The estimate is read before pRecord is moved into SetDataSet, after which it would be null.
    // A null record zeroes the estimate.
    m_nMemoryEstimate = pRecord ? pRecord->GetMemoryEstimate() : 0;
    SetDataSet(std::move(pRecord));
}

// ---- series ----------------------------------------------------------------

CDicomDirSeries::CDicomDirSeries(CDicomDirStudy* pParent, std::shared_ptr<const CDicomHeader> pRecord)
    : CDicomDirContent(pParent, std::move(pRecord))
{
}

CDicomDirSeries::~CDicomDirSeries() = default;

bool CDicomDirSeries::AcceptsByTemplate(const CDicomHeader& file) const
{
    // The template's own values decide, not those of the series' first file; an
    // element the file lacks does not reject it.
    for (const auto& pTemplateTag : m_templateTags) {
        const CDicomTag* pFileTag = file.FindTag(pTemplateTag->GetGroup(), pTemplateTag->GetElement());
        if (pFileTag && !TagsEqual(pFileTag, pTemplateTag.get()))
            return false;
    }
    // With no template tags, for example when there was no template, every file is accepted.
    return true;
}

bool CDicomDirSeries::Matches(const CDicomHeader& file) const
{
    // The keys are compared with the values the series took from its first file, with the bit
    // fields cast to int16_t as stored; the template is checked last.
    if (file.GetModality() != m_strModality || file.GetSeriesInstanceUid() != m_strSeriesInstanceUid
        || file.GetSeriesNumber() != m_strSeriesNumber)
        return false;
    if (file.GetRows() != m_nRows || file.GetColumns() != m_nColumns
        || static_cast<int16_t>(file.GetBitsAllocated()) != m_nBitsAllocated
        || static_cast<int16_t>(file.GetBitsStored()) != m_nBitsStored
        || static_cast<int16_t>(file.GetHighBit()) != m_nHighBit)
        return false;
    return AcceptsByTemplate(file);
}

bool CDicomDirSeries::AddFile(const CDicomHeader& file, uint64_t nSortKey, const CDicomHeader* pTemplate)
{
    // The first file fixes the series' keys, and the template tags are copied only then; every
    // later file must match both.
    if (m_images.empty()) {
        m_strSeriesInstanceUid = file.GetSeriesInstanceUid();
        m_strSeriesNumber = file.GetSeriesNumber();
        m_strFrameOfReferenceUid = file.GetFrameOfReferenceUid();
        m_strSeriesDescription = file.GetSeriesDescription();
        m_strModality = file.GetModality();
        m_nRows = file.GetRows();
        m_nColumns = file.GetColumns();
        m_nBitsAllocated = static_cast<int16_t>(file.GetBitsAllocated());
        m_nBitsStored = static_cast<int16_t>(file.GetBitsStored());
        m_nHighBit = static_cast<int16_t>(file.GetHighBit());
        if (pTemplate) {
            for (const auto& pTag : pTemplate->GetTags()) {
                if (pTag)
                    m_templateTags.push_back(std::make_unique<CDicomTag>(pTag.get()));
            }
        }
    } else if (!Matches(file)) {
        // A refused file lets the study try its next series or open a new one.
        return false;
    }
    // Placed at once, so a series filled through AddFile is always in exchange order.
    AppendImage(file, nSortKey, true);
    return true;
}

void CDicomDirSeries::AppendFile(const CDicomHeader& file, uint64_t nSortKey)
{
    // No key check and no placing: the caller has already matched the keys and sorts later with
    // SortImages.
    AppendImage(file, nSortKey, false);
}

void CDicomDirSeries::SortImages()
{
    SortByExchangeOrder(m_images, ImageKey);
}

void CDicomDirSeries::SetKeys(
    const QString& strSeriesInstanceUid, const QString& strSeriesNumber, const QString& strModality)
{
    // Only these three keys are set; rows, columns and bit fields keep their current values.
    m_strSeriesInstanceUid = strSeriesInstanceUid;
    m_strSeriesNumber = strSeriesNumber;
    m_strModality = strModality;
}

void CDicomDirSeries::AppendImage(const CDicomHeader& file, uint64_t nSortKey, bool bPlace)
{
    auto pImage = std::make_unique<CDicomDirImage>(this, nullptr);
    pImage->m_strFileName = file.GetFileName();
    pImage->m_nSortKey = nSortKey;
    pImage->m_nMemoryEstimate = file.GetMemoryEstimate();
    pImage->m_nFrames = FramesOf(file);
    pImage->m_nDataSetBytes = DataSetBytes(file);
    // The series' total grows with each file, so ComputeMemoryEstimate leaves a series built from
    // files as it is.
    m_nMemoryEstimate += pImage->m_nMemoryEstimate;
    m_images.push_back(std::move(pImage));
    if (bPlace)
        PlaceLastByExchangeSort(m_images, ImageKey);
}

void CDicomDirSeries::AddRecordImage(
    const QString& strFileName, uint64_t nSortKey, std::shared_ptr<const CDicomHeader> pRecord)
{
    // Unlike AppendImage, nothing is added to the series' total and the image is not placed; the
    // estimate comes from the record and the total from ComputeMemoryEstimate.
    auto pImage = std::make_unique<CDicomDirImage>(this, nullptr);
    pImage->ReferToRecord(std::move(pRecord));
    pImage->m_strFileName = strFileName;
    pImage->m_nSortKey = nSortKey;
    m_images.push_back(std::move(pImage));
}

QString CDicomDirSeries::GetImageFileName(size_t nIndex) const
{
    // An index past the end or an empty place gives an empty name; GetImageType and SetImageType
    // treat them the same way.
    return nIndex < m_images.size() && m_images[nIndex] ? m_images[nIndex]->GetFileName() : QString();
}

QString CDicomDirSeries::GetImageType(size_t nIndex) const
{
    return nIndex < m_images.size() && m_images[nIndex] ? m_images[nIndex]->GetImageType() : QString();
}

void CDicomDirSeries::SetImageType(size_t nIndex, const QString& strImageType)
{
    if (nIndex < m_images.size() && m_images[nIndex])
        m_images[nIndex]->m_strImageType = strImageType;
}

QString CDicomDirSeries::GetFolder() const
{
    return GetParent() ? GetParent()->GetFolder() : QString();
}

QByteArray CDicomDirSeries::GetFileSetRoot() const
{
    // Walks series, study, patient and tree; a missing link anywhere gives an empty root.
    const CDicomDirStudy* pStudy = GetParent();
    const CDicomDirPatient* pPatient = pStudy ? pStudy->GetParent() : nullptr;
    const CDicomDir* pTree = pPatient ? pPatient->GetParent() : nullptr;
    return pTree ? pTree->GetFileSetRoot() : QByteArray();
}

QString CDicomDirSeries::GetPatientName() const
{
    return GetParent() ? GetParent()->GetPatientName() : QString();
}

QString CDicomDirSeries::GetStudyDescription() const
{
    return GetParent() ? GetParent()->GetStudyDescription() : QString();
}

void CDicomDirSeries::ComputeMemoryEstimate()
{
    // A non-zero total means the estimate was already added up, so the work is done once per
    // series. A total that comes out 0 is computed again on the next call.
    if (m_nMemoryEstimate != 0)
        return;
    // Images without an estimate (those of a DICOMDIR) are taken to be as
    // large as the largest one known: those with one, and the first and the
    // last readable file among those without, whose headers are read (a small
    // first image, such as a scout, must not hide large later ones).
    uint64_t nLargest = 0;
    uint64_t nMostFrames = 0;
    uint64_t nLargestDataSet = 0;
    size_t nUnknown = 0;
    for (const auto& pImage : m_images) {
        if (!pImage)
            continue;
        if (pImage->m_nMemoryEstimate == 0)
            ++nUnknown;
        else
            nLargest = std::max(nLargest, pImage->m_nMemoryEstimate);
        // Frames and data-set sizes take their maximum over every image, known estimate or not.
        nMostFrames = std::max(nMostFrames, pImage->m_nFrames);
        nLargestDataSet = std::max(nLargestDataSet, pImage->m_nDataSetBytes);
    }
    const QString strFolder = GetFolder();
    const auto readEstimate = [&](auto first, auto last) {
        for (auto it = first; it != last; ++it) {
            const auto& pImage = *it;
            if (!pImage || pImage->m_nMemoryEstimate != 0)
                continue;
            CDicomHeader header;
            header.SetFileSetRoot(GetFileSetRoot());
            // An unreadable file is passed over and the walk goes on to the next unknown one.
            if (ReadImageHeader(header, strFolder + pImage->m_strFileName)) {
                nLargest = std::max(nLargest, header.GetMemoryEstimate());
                nMostFrames = std::max(nMostFrames, FramesOf(header));
                nLargestDataSet = std::max(nLargestDataSet, DataSetBytes(header));
                // Returns where the read succeeded, so the backward walk can stop there.
                return it;
            }
        }
        return last;
    };
    if (nUnknown > 0) {
        const auto first = readEstimate(m_images.begin(), m_images.end());
        // The backward walk covers only the images after the one read forward, so no file is read
        // twice. With a single unknown image, that image was already read.
        if (first != m_images.end() && nUnknown > 1)
            readEstimate(m_images.rbegin(), std::make_reverse_iterator(std::next(first)));
    }
    for (const auto& pImage : m_images) {
        if (!pImage)
            continue;
        // An unknown image counts as the largest known one. When nothing was known or readable,
        // that is 0.
        m_nMemoryEstimate += pImage->m_nMemoryEstimate != 0 ? pImage->m_nMemoryEstimate : nLargest;
        // Unknown frame counts and data-set sizes are filled in the same way, from the largest
        // values seen.
        if (pImage->m_nFrames == 0)
            pImage->m_nFrames = nMostFrames;
        if (pImage->m_nDataSetBytes == 0)
            pImage->m_nDataSetBytes = nLargestDataSet;
    }
}

void CDicomDirSeries::Clear()
{
    m_images.clear();
    m_templateTags.clear();
    m_strSeriesInstanceUid.clear();
    m_strSeriesNumber.clear();
    m_strFrameOfReferenceUid.clear();
    m_strSeriesDescription.clear();
    m_strModality.clear();
    m_nRows = m_nColumns = m_nBitsAllocated = m_nBitsStored = m_nHighBit = 0;
    m_nMemoryEstimate = 0;
}

void CDicomDirSeries::Copy(const CDicomDirSeries& other, const MRecordCopies* pRecords)
{
    Clear();
    m_strSeriesInstanceUid = other.m_strSeriesInstanceUid;
    m_strSeriesNumber = other.m_strSeriesNumber;
    m_strFrameOfReferenceUid = other.m_strFrameOfReferenceUid;
    m_strSeriesDescription = other.m_strSeriesDescription;
    m_strModality = other.m_strModality;
    m_nRows = other.m_nRows;
    m_nColumns = other.m_nColumns;
    m_nBitsAllocated = other.m_nBitsAllocated;
    m_nBitsStored = other.m_nBitsStored;
    m_nHighBit = other.m_nHighBit;
    m_nMemoryEstimate = other.m_nMemoryEstimate;
    m_images.reserve(other.m_images.size());
    for (const auto& pOther : other.m_images) {
        if (!pOther)
            continue;
        const CDicomHeader* pDataSet = pOther->GetDataSet();
        // The default iterator is only compared when pRecords is set, because the && in the next
        // line stops first.
        const auto itRecord = pRecords ? pRecords->find(pDataSet) : MRecordCopies::const_iterator();
        const bool bRecord = pRecords && pDataSet && itRecord != pRecords->end();
        // An image whose data set is one of the source tree's records refers to that record's
        // copy; any other gets a header built from its data set, or none when it has no data set.
        auto pImage = std::make_unique<CDicomDirImage>(this, bRecord ? nullptr : pDataSet);
        if (bRecord)
            pImage->ReferToRecord(itRecord->second);
        // The counters come along, so the copy does not need to read headers again; empty places
        // in the source are not carried over, so later indices shift down.
        pImage->m_strFileName = pOther->m_strFileName;
        pImage->m_nSortKey = pOther->m_nSortKey;
        pImage->m_nMemoryEstimate = pOther->m_nMemoryEstimate;
        pImage->m_nFrames = pOther->m_nFrames;
        pImage->m_nDataSetBytes = pOther->m_nDataSetBytes;
        m_images.push_back(std::move(pImage));
    }
    // The copy keeps the template tags, so it refuses the same files the source refuses.
    for (const auto& pTag : other.m_templateTags) {
        if (pTag)
            m_templateTags.push_back(std::make_unique<CDicomTag>(pTag.get()));
    }
}

// ---- study -----------------------------------------------------------------

CDicomDirStudy::CDicomDirStudy(CDicomDirPatient* pParent, std::shared_ptr<const CDicomHeader> pRecord)
    : CDicomDirContent(pParent, std::move(pRecord))
{
}

CDicomDirStudy::~CDicomDirStudy() = default;

bool CDicomDirStudy::AddFile(const CDicomHeader& file, const CDicomHeader* pTemplate)
{
    // The first file fixes the study's keys; a later file with different ones is refused, so the
    // patient tries its next study.
    if (m_seriesList.empty()) {
        m_strStudyDate = file.GetStudyDate();
        m_strStudyId = file.GetStudyId();
        m_strStudyInstanceUid = file.GetStudyInstanceUid();
        m_strStudyDescription = file.GetStudyDescription();
    } else if (file.GetStudyDate() != m_strStudyDate || file.GetStudyId() != m_strStudyId
        || file.GetStudyInstanceUid() != m_strStudyInstanceUid
        || file.GetStudyDescription() != m_strStudyDescription) {
        return false;
    }
    const uint64_t nSortKey = static_cast<uint32_t>(file.GetInstanceNumber());
    // The file goes to the first series, in list order, whose AddFile accepts it.
    for (const auto& pSeries : m_seriesList) {
        if (pSeries && pSeries->AddFile(file, nSortKey, pTemplate))
            return true;
    }
    auto pSeries = std::make_unique<CDicomDirSeries>(this, nullptr);
    pSeries->AddFile(file, nSortKey, pTemplate);
    // A new series is placed by its Series Number at once.
    AddSeries(std::move(pSeries));
    return true;
}

void CDicomDirStudy::AddSeries(std::unique_ptr<CDicomDirSeries> pSeries)
{
    // A null series is ignored here, whereas AppendSeries keeps it as an empty place.
    if (!pSeries)
        return;
    m_seriesList.push_back(std::move(pSeries));
    PlaceLastByExchangeSort(m_seriesList, SeriesKey);
}

CDicomDirSeries* CDicomDirStudy::AppendSeries(std::unique_ptr<CDicomDirSeries> pSeries)
{
    // No sorting: SortSeries, or the unsorted check in the next AddSeries, restores the order.
    m_seriesList.push_back(std::move(pSeries));
    return m_seriesList.back().get();
}

void CDicomDirStudy::SetKeys(const QString& strStudyDate, const QString& strStudyId,
    const QString& strStudyInstanceUid, const QString& strStudyDescription)
{
    m_strStudyDate = strStudyDate;
    m_strStudyId = strStudyId;
    m_strStudyInstanceUid = strStudyInstanceUid;
    m_strStudyDescription = strStudyDescription;
}

void CDicomDirStudy::SortSeries()
{
    SortByExchangeOrder(m_seriesList, SeriesKey);
}

QString CDicomDirStudy::GetPatientName() const
{
    return GetParent() ? GetParent()->GetPatientName() : QString();
}

QString CDicomDirStudy::GetFolder() const
{
    return GetParent() ? GetParent()->GetFolder() : QString();
}

void CDicomDirStudy::Clear()
{
    m_seriesList.clear();
    m_strStudyDate.clear();
    m_strStudyId.clear();
    m_strStudyInstanceUid.clear();
    m_strStudyDescription.clear();
}

void CDicomDirStudy::Copy(const CDicomDirStudy& other, const MRecordCopies* pRecords)
{
    Clear();
    m_strStudyDate = other.m_strStudyDate;
    m_strStudyId = other.m_strStudyId;
    m_strStudyInstanceUid = other.m_strStudyInstanceUid;
    m_strStudyDescription = other.m_strStudyDescription;
    for (const auto& pOther : other.m_seriesList) {
        if (!pOther)
            continue;
        auto pSeries = std::make_unique<CDicomDirSeries>(this, nullptr);
        pSeries->Copy(*pOther, pRecords);
        m_seriesList.push_back(std::move(pSeries));
    }
    // The copy skips empty places and is sorted afterwards, because the source may hold series
    // appended out of order.
    SortSeries();
}

// ---- patient ---------------------------------------------------------------

CDicomDirPatient::CDicomDirPatient(CDicomDir* pParent, std::shared_ptr<const CDicomHeader> pRecord)
    : CDicomDirContent(pParent, std::move(pRecord))
{
}

CDicomDirPatient::~CDicomDirPatient() = default;

bool CDicomDirPatient::AddFile(const CDicomHeader& file, const CDicomHeader* pTemplate)
{
    // For the first file only the keys are set; control then falls through to open the patient's
    // first study.
    if (m_studies.empty()) {
        m_strPatientName = file.GetPatientName();
        m_strPatientId = file.GetPatientId();
    } else {
        if (file.GetPatientName() != m_strPatientName || file.GetPatientId() != m_strPatientId)
            return false;
        for (const auto& pStudy : m_studies) {
            if (pStudy && pStudy->AddFile(file, pTemplate))
                return true;
        }
    }
    // A new study joins at the end; studies stay in the order they were opened and are never
    // sorted.
    auto pStudy = std::make_unique<CDicomDirStudy>(this, nullptr);
    pStudy->AddFile(file, pTemplate);
    m_studies.push_back(std::move(pStudy));
    return true;
}

CDicomDirStudy* CDicomDirPatient::AppendStudy(std::unique_ptr<CDicomDirStudy> pStudy)
{
    m_studies.push_back(std::move(pStudy));
    return m_studies.back().get();
}

void CDicomDirPatient::SetKeys(const QString& strPatientName, const QString& strPatientId)
{
    m_strPatientName = strPatientName;
    m_strPatientId = strPatientId;
}

QString CDicomDirPatient::GetFolder() const
{
    return GetParent() ? GetParent()->GetFolder() : QString();
}

void CDicomDirPatient::Clear()
{
    m_studies.clear();
    m_strPatientName.clear();
    m_strPatientId.clear();
}

void CDicomDirPatient::MoveToTree(CDicomDir* pTree)
{
    // Afterwards the patient, its studies and its series have no data sets, while the images keep
    // theirs; this is the same shape Copy produces.
    m_pParent = pTree;
    m_pDataSet.reset();
    for (const auto& pStudy : m_studies) {
        if (!pStudy)
            continue;
        pStudy->m_pDataSet.reset();
        for (const auto& pSeries : pStudy->GetSeriesList()) {
            if (pSeries)
                pSeries->m_pDataSet.reset();
        }
    }
}

void CDicomDirPatient::Copy(const CDicomDirPatient& other, const MRecordCopies* pRecords)
{
    Clear();
    m_strPatientName = other.m_strPatientName;
    m_strPatientId = other.m_strPatientId;
    // Studies are copied in their order, and empty places are skipped.
    for (const auto& pOther : other.m_studies) {
        if (!pOther)
            continue;
        auto pStudy = std::make_unique<CDicomDirStudy>(this, nullptr);
        pStudy->Copy(*pOther, pRecords);
        m_studies.push_back(std::move(pStudy));
    }
}
