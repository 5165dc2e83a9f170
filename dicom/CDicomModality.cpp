#include "dicom/CDicomModality.h"

#include <cstring>

#include "dicom/CodePage.h"

namespace {

using Row = CDicomModality::CDicomModalityData;

Row MakeRow(int32_t nId, const char* pszCode, const char* pszDescription, const char* pszUid = "")
{
    Row row;
    row.m_nId = nId;
    std::memset(row.m_szCode, 0, sizeof(row.m_szCode));
    std::memset(row.m_szDescription, 0, sizeof(row.m_szDescription));
    std::memset(row.m_szSopClassUid, 0, sizeof(row.m_szSopClassUid));
    std::strncpy(row.m_szCode, pszCode, sizeof(row.m_szCode) - 1);
    std::strncpy(row.m_szDescription, pszDescription, sizeof(row.m_szDescription) - 1);
    std::strncpy(row.m_szSopClassUid, pszUid, sizeof(row.m_szSopClassUid) - 1);
    return row;
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

const CDicomModality::CDicomModalityData g_modalityTable[kModalityTableRows] = {
    MakeRow(0, "", ""),
    MakeRow(1, "CR", "Computed Radiography", "1.2.840.10008.5.1.4.1.1.1"),
    MakeRow(2, "CT", "Computed Tomography", "1.2.840.10008.5.1.4.1.1.2"),
    MakeRow(3, "MR", "Magnetic Resonance", "1.2.840.10008.5.1.4.1.1.4"),
    MakeRow(4, "NM", "Nuclear Medicine", "1.2.840.10008.5.1.4.1.1.20"),
    MakeRow(5, "US", "Ultrasound", "1.2.840.10008.5.1.4.1.1.6.1"),
    MakeRow(6, "OT", "Other"),
    MakeRow(7, "SC", "Secondary Capture", "1.2.840.10008.5.1.4.1.1.7"),
    MakeRow(41, "SR", "Structured Report"),
    MakeRow(36, "PR", "Presentation State"),
    MakeRow(8, "BI", "Biomagnetic Imaging"),
    MakeRow(9, "CD", "Color Flow Doppler"),
    MakeRow(10, "DD", "Duplex Doppler"),
    MakeRow(11, "DG", "Diaphanography"),
    MakeRow(12, "ES", "Endoscopy"),
    MakeRow(13, "LS", "Laser Surface Scan"),
    MakeRow(14, "MA", "Magnetic Resonance Angiography"),
    MakeRow(15, "MS", "Magnetic Resonance Spectroscopy"),
    MakeRow(16, "PT", "Positron Emission Tomography"),
    MakeRow(17, "RG", "Radiographic Imaging"),
    MakeRow(18, "ST", "Single-Photon Emission Computed Tomography"),
    MakeRow(19, "TG", "Thermography"),
    MakeRow(20, "XA", "X-Ray Angiography", "1.2.840.10008.5.1.4.1.1.12.1"),
    MakeRow(21, "RF", "Radio Fluoroscopy", "1.2.840.10008.5.1.4.1.1.12.2"),
    MakeRow(22, "RT", "Radiotherapy Image"),
    MakeRow(23, "RTIMAGE", "Radiotherapy Image", "1.2.840.10008.5.1.4.1.1.481.1"),
    MakeRow(24, "RTDOSE", "Radiotherapy Dose", "1.2.840.10008.5.1.4.1.1.481.2"),
    MakeRow(25, "RTSTRUCT", "Radiotherapy Structure Set", "1.2.840.10008.5.1.4.1.1.481.3"),
    MakeRow(26, "RTPLAN", "Radiotherapy Plan", "1.2.840.10008.5.1.4.1.1.481.5"),
    MakeRow(27, "RTRECORD", "Radiotherapy Treatment Record"),
    MakeRow(28, "HC", "Hard Copy"),
    MakeRow(29, "DX", "Digital Radiography"),
    MakeRow(30, "MG", "Mammography", "1.2.840.10008.5.1.4.1.1.1.2.1"),
    MakeRow(31, "IO", "Intra-oral Radiography"),
    MakeRow(32, "PX", "Panoramic X-Ray"),
    MakeRow(33, "GM", "General Microscopy"),
    MakeRow(34, "SM", "Slide Microscopy"),
    MakeRow(35, "XC", "External-camera Photography"),
    MakeRow(37, "AU", "Audio"),
    MakeRow(38, "ECG", "Electrocardiography"),
    MakeRow(39, "EPS", "Cardiac Electrophysiology"),
    MakeRow(40, "HD", "Hemodynamic Waveform"),
    MakeRow(41, "SR", "SR Document"),
    MakeRow(42, "IVUS", "Intravascular Ultrasound"),
    MakeRow(43, "DS", "Digital Subtraction Angiography (retired)"),
    MakeRow(44, "CF", "Cinefluorography (retired)"),
    MakeRow(45, "DF", "Digital Fluoroscopy (retired)"),
    MakeRow(46, "VF", "Videofluorography (retired)"),
    MakeRow(47, "AS", "Angioscopy (retired)"),
    MakeRow(48, "CS", "Cystoscopy (retired)"),
    MakeRow(49, "EC", "Echocardiography (retired)"),
    MakeRow(50, "LP", "Laparoscopy (retired)"),
    MakeRow(51, "FA", "Fluorescein Angiography (retired)"),
    MakeRow(52, "CP", "Culposcopy (retired)"),
    MakeRow(53, "DM", "Digital Microscopy (retired)"),
    MakeRow(54, "FS", "Fundoscopy (retired)"),
};

const CDicomModality g_dicomModality;

int CDicomModality::FindRow(const QString& strExtension)
{
    const QByteArray extension = TextToAnsi(strExtension);
    for (std::size_t i = 0; i < kModalityTableRows; ++i) {
        const char* pszCode = g_modalityTable[i].m_szCode;
        const std::size_t nCode = std::strlen(pszCode);
        if (nCode != static_cast<std::size_t>(extension.size()))
            continue;
        bool bEqual = true;
        for (std::size_t k = 0; k < nCode && bEqual; ++k)
            bEqual = AsciiLower(pszCode[k]) == AsciiLower(extension.at(static_cast<qsizetype>(k)));
        if (bEqual)
            return static_cast<int>(i);
    }
    return -1;
}
