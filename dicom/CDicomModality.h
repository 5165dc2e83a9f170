#pragma once

// The fixed table of DICOM modality codes. Its one user is the folder scan,
// which accepts a file whose extension equals one of the codes.

#include <cstddef>
#include <cstdint>

#include <QString>

class CDicomModality {
public:
    // One row of the table.
    class CDicomModalityData {
    public:
        constexpr CDicomModalityData(
            int32_t nId, const char* pszCode, const char* pszDescription, const char* pszSopClassUid = "")
            : m_nId(nId)
        {
            CopyText(m_szCode, sizeof(m_szCode), pszCode);
            CopyText(m_szDescription, sizeof(m_szDescription), pszDescription);
            CopyText(m_szSopClassUid, sizeof(m_szSopClassUid), pszSopClassUid);
        }
        virtual ~CDicomModalityData() = default;

        int32_t m_nId;
        char m_szCode[24] = {}; // as in (0008,0060), NUL-terminated
        char m_szDescription[129] = {}; // NUL-terminated
        char m_szSopClassUid[131] = {}; // a storage SOP class, empty for most rows

    private:
        static constexpr void CopyText(char* pDest, std::size_t nSize, const char* pszSource)
        {
            for (std::size_t i = 0; i + 1 < nSize && pszSource[i] != '\0'; ++i)
                pDest[i] = pszSource[i];
        }
    };

    virtual ~CDicomModality() = default;

    // The first row, in row order (row 0 included), whose code equals the
    // extension converted to the ANSI code page, ignoring ASCII letter case;
    // -1 when none does. The empty extension matches row 0.
    static int FindRow(const QString& strExtension);
};

constexpr std::size_t kModalityTableRows = 56;
extern const CDicomModality::CDicomModalityData g_modalityTable[kModalityTableRows];
extern const CDicomModality g_dicomModality;
