/*
 * Builds, copies and clears a data set, keeps its three path texts in step, and finds an element
 * inside a sequence item. The copy constructor starts from a default object and copies the path
 * texts, modes, encoding, values, estimate and elements. It then derives the pixel description
 * again from the copied elements, so ReadFromTags must come after CopyTagsFrom.
 */
#include "dicom/CDicomHeader.h"

#include "dicom/CDicomTag.h"
#include "dicom/PathHelpers.h"

CDicomHeader::CDicomHeader()
{
    SetRescaleSlope(1.0);
}

CDicomHeader::CDicomHeader(const CDicomHeader* pSource)
    : CDicomHeader()
{
    if (!pSource)
        return;
    m_strFileName = pSource->m_strFileName;
    m_strFolder = pSource->m_strFolder;
    m_strFilePath = pSource->m_strFilePath;
    m_fileSetRoot = pSource->m_fileSetRoot;
    m_bStopAtPixelData = pSource->m_bStopAtPixelData;
    m_bFirstFrameOnly = pSource->m_bFirstFrameOnly;
    CopyEncodingFrom(*pSource);
    CopyValuesFrom(*pSource);
    m_nMemoryEstimate = pSource->m_nMemoryEstimate;
    CopyTagsFrom(*pSource);
    ReadFromTags(GetTags());
    if (IsPaletteColor())
        ReadPalette(GetTags());
}

CDicomHeader::~CDicomHeader()
{
    Clear();
}

void CDicomHeader::Clear()
{
    m_nFileSize = 0;
    m_nReadOffset = 0;
    m_nKind = kDicomKindNone;
    ClearTags();
    m_strFileName.clear();
    m_strFolder.clear();
    m_strFilePath.clear();
    m_bStopAtPixelData = false;
    m_bFirstFrameOnly = false;
    ResetEncodingFlags();
    ClearPixelDescription();
    m_nMemoryEstimate = 0;
}

void CDicomHeader::ClearPixelDescription()
{
    CPixelModule::Clear();
    // The slope is set again after the base clear, so a cleared description starts with a slope of
    // 1, as a new one does.
    SetRescaleSlope(1.0);
}

void CDicomHeader::SetReadModes(bool bStopAtPixelData, bool bFirstFrameOnly)
{
    m_bStopAtPixelData = bStopAtPixelData;
    m_bFirstFrameOnly = bFirstFrameOnly;
}

void CDicomHeader::SetFilePath(const QString& strPath)
{
    if (strPath.isEmpty()) {
        m_strFileName.clear();
        m_strFolder.clear();
        m_strFilePath.clear();
        return;
    }
    m_strFolder = GetFolderOfPath(strPath);
    // With no folder part the path is a bare name: the current folder ends in its separator, so
    // "a.dcm" gives that folder plus "a.dcm" as the path, and the name stays "a.dcm".
    if (m_strFolder.isEmpty()) {
        m_strFolder = GetCurrentFolder();
        m_strFileName = strPath;
        m_strFilePath = m_strFolder + strPath;
    } else {
        m_strFileName = GetFileNameOfPath(strPath);
        m_strFilePath = strPath;
    }
}

CDicomTag* FindTagInItem(const CDicomTag* pSequence, size_t nItem, uint16_t nGroup, uint16_t nElement)
{
    if (!pSequence)
        return nullptr;
    CDicomTag* pItem = pSequence->GetChild(nItem);
    if (!pItem)
        return nullptr;
    // An item with no elements is checked as if it were the element itself.
    if (pItem->GetChildCount() == 0)
        return pItem->IsTag(nGroup, nElement) ? pItem : nullptr;
    for (size_t i = 0; i < pItem->GetChildCount(); ++i) {
        CDicomTag* pTag = pItem->GetChild(i);
        if (pTag && pTag->IsTag(nGroup, nElement))
            return pTag;
    }
    return nullptr;
}
