#include "study/CDicomDir.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "study/CFileNames.h"
#include "study/FileSetPath.h"

CDicomDir::CDicomDir() = default;

CDicomDir::~CDicomDir()
{
    Clear();
}

void CDicomDir::Clear()
{
    m_patients.clear();
    m_records.clear();
    m_recordOffsets.clear();
    m_nRootOffset = 0;
    m_nSelectedPatient = m_nSelectedStudy = m_nSelectedSeries = 0;
    m_fileSetRoot.clear();
    m_scanLeftOut.clear();
}

void CDicomDir::Copy(const CDicomDir& other)
{
    Clear();
    m_strFolder = other.m_strFolder;
    m_fileSetRoot = other.m_fileSetRoot;
    for (const auto& pOther : other.m_patients) {
        if (!pOther)
            continue;
        auto pPatient = std::make_unique<CDicomDirPatient>(this, nullptr);
        pPatient->Copy(*pOther);
        m_patients.push_back(std::move(pPatient));
    }
    for (const auto& pOther : other.m_records) {
        auto pRecord = std::make_unique<CDicomHeader>();
        if (pOther) {
            for (const auto& pTag : pOther->GetTags()) {
                if (pTag)
                    pRecord->AddTag(std::make_unique<CDicomTag>(pTag.get()));
            }
        }
        m_records.push_back(std::move(pRecord));
    }
    m_recordOffsets = other.m_recordOffsets;
    m_nRootOffset = other.m_nRootOffset;
}

void CDicomDir::TakeOver(CDicomDir& other)
{
    if (&other == this)
        return;
    Clear();
    m_strFolder = other.m_strFolder;
    m_fileSetRoot = other.m_fileSetRoot;
    m_patients = std::move(other.m_patients);
    m_records = std::move(other.m_records);
    m_recordOffsets = std::move(other.m_recordOffsets);
    m_nRootOffset = other.m_nRootOffset;
    other.Clear();
    for (const auto& pPatient : m_patients) {
        if (pPatient)
            pPatient->MoveToTree(this);
    }
}

void CDicomDir::BuildFromFolder(
    const QString& strFolder, bool bRecurse, const QString& strTemplatePath, bool bOneLevelUp)
{
    Clear();
    if (strFolder.isEmpty())
        return;
    // Absolute, so that the parent of a relative folder is known as well.
    QString strRoot = QDir::cleanPath(QFileInfo(strFolder).absoluteFilePath());
    if (!strRoot.endsWith(QLatin1Char('/')))
        strRoot += QLatin1Char('/');
    m_strFolder = strRoot;

    CFileNames names;
    if (bOneLevelUp && strRoot == QLatin1String("/"))
        return; // the file-system root has no parent to hold the file set
    names.Scan(strRoot, bRecurse);
    m_fileSetRoot = FileSetRealRoot(strRoot);
    QString strPrefix;
    if (bOneLevelUp) {
        const QString strWithoutSlash = strRoot.chopped(1);
        const qsizetype nSlash = strWithoutSlash.lastIndexOf(QLatin1Char('/'));
        strPrefix = strWithoutSlash.mid(nSlash + 1) + QLatin1Char('/');
        m_strFolder = strWithoutSlash.left(nSlash + 1);
    }
    CFileNames rooted;
    for (const QString& strName : names)
        rooted.Append(strPrefix + strName);
    ReadFiles(rooted, strTemplatePath);
    for (const QString& strName : names.GetOutside())
        m_scanLeftOut.push_back({strPrefix + strName, MLeftOutReason::kOutside});
    for (const QString& strName : names.GetTooLong())
        m_scanLeftOut.push_back({strPrefix + strName, MLeftOutReason::kPathTooLong});
}

void CDicomDir::AddFiles(const CFileNames& names, const QString& strTemplatePath)
{
    Clear();
    ReadFiles(names, strTemplatePath);
}

void CDicomDir::ReadFiles(const CFileNames& names, const QString& strTemplatePath)
{
    std::unique_ptr<CDicomHeader> pTemplate;
    if (!strTemplatePath.isEmpty()) {
        pTemplate = std::make_unique<CDicomHeader>();
        if (!IsRegularFile(strTemplatePath) || !pTemplate->OpenTemplate(strTemplatePath))
            pTemplate.reset();
    }
    CDicomHeader file;
    file.SetFileSetRoot(m_fileSetRoot);
    for (const QString& strName : names) {
        if (!ReadImageHeader(file, m_strFolder + strName)) {
            m_scanLeftOut.push_back({strName, MLeftOutReason::kUnreadable});
            continue;
        }
        if (file.m_nKind != kDicomKindImage) {
            m_scanLeftOut.push_back({strName, MLeftOutReason::kNotImage});
            continue;
        }
        // The tree names files relative to its folder.
        file.m_strFileName = strName;
        bool bTaken = false;
        for (const auto& pPatient : m_patients) {
            if (pPatient && pPatient->AddFile(file, pTemplate.get())) {
                bTaken = true;
                break;
            }
        }
        if (!bTaken) {
            auto pPatient = std::make_unique<CDicomDirPatient>(this, nullptr);
            pPatient->AddFile(file, pTemplate.get());
            m_patients.push_back(std::move(pPatient));
        }
    }
}

CDicomDirSeries* CDicomDir::FindSeries(uint64_t nPatient, uint64_t nStudy, uint64_t nSeries) const
{
    if (nPatient >= m_patients.size() || !m_patients[nPatient])
        return nullptr;
    const CDicomDirPatient& patient = *m_patients[nPatient];
    if (nStudy >= patient.m_studies.size() || !patient.m_studies[nStudy])
        return nullptr;
    const CDicomDirStudy& study = *patient.m_studies[nStudy];
    if (nSeries >= study.m_seriesList.size() || !study.m_seriesList[nSeries])
        return nullptr;
    CDicomDirSeries* pSeries = study.m_seriesList[nSeries].get();
    return pSeries->m_images.empty() ? nullptr : pSeries;
}

bool CDicomDir::SelectSeries(uint64_t nPatient, uint64_t nStudy, uint64_t nSeries)
{
    if (!FindSeries(nPatient, nStudy, nSeries))
        return false;
    m_nSelectedPatient = nPatient;
    m_nSelectedStudy = nStudy;
    m_nSelectedSeries = nSeries;
    return true;
}

CDicomDirSeries* CDicomDir::GetSelectedSeries() const
{
    return FindSeries(m_nSelectedPatient, m_nSelectedStudy, m_nSelectedSeries);
}
