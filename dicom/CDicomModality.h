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
        virtual ~CDicomModalityData() = default;

        int32_t m_nId;
        char m_szCode[24]; // as in (0008,0060), NUL-terminated
        char m_szDescription[129]; // NUL-terminated
        char m_szSopClassUid[131]; // a storage SOP class, empty for most rows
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
