/*
 * Holds the modality code table and matches a file extension against its codes. FindRow converts
 * the extension once to the ANSI code page. It then walks the rows in order, compares byte lengths
 * before letters, and returns the index of the first matching row. That index is the row's
 * position in g_modalityTable, not its m_nId.
 */
#include "dicom/CDicomModality.h"

#include <cstring>

#include "dicom/CodePage.h"

namespace {

// Lowers only the 26 ASCII capitals; every other byte, including ANSI bytes above 127, is compared
// unchanged.
char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// Constant-initialised: ready before any code runs.
constinit const CDicomModality::CDicomModalityData g_modalityTable[kModalityTableRows] = {
    {0, "", ""},
    {1, "CR", "Computed Radiography", "1.2.840.10008.5.1.4.1.1.1"},
    {2, "CT", "Computed Tomography", "1.2.840.10008.5.1.4.1.1.2"},
    {3, "MR", "Magnetic Resonance", "1.2.840.10008.5.1.4.1.1.4"},
    {4, "NM", "Nuclear Medicine", "1.2.840.10008.5.1.4.1.1.20"},
    {5, "US", "Ultrasound", "1.2.840.10008.5.1.4.1.1.6.1"},
    {6, "OT", "Other"},
    {7, "SC", "Secondary Capture", "1.2.840.10008.5.1.4.1.1.7"},
    {41, "SR", "Structured Report"},
    {36, "PR", "Presentation State"},
    {8, "BI", "Biomagnetic Imaging"},
    {9, "CD", "Color Flow Doppler"},
    {10, "DD", "Duplex Doppler"},
    {11, "DG", "Diaphanography"},
    {12, "ES", "Endoscopy"},
    {13, "LS", "Laser Surface Scan"},
    {14, "MA", "Magnetic Resonance Angiography"},
    {15, "MS", "Magnetic Resonance Spectroscopy"},
    {16, "PT", "Positron Emission Tomography"},
    {17, "RG", "Radiographic Imaging"},
    {18, "ST", "Single-Photon Emission Computed Tomography"},
    {19, "TG", "Thermography"},
    {20, "XA", "X-Ray Angiography", "1.2.840.10008.5.1.4.1.1.12.1"},
    {21, "RF", "Radio Fluoroscopy", "1.2.840.10008.5.1.4.1.1.12.2"},
    {22, "RT", "Radiotherapy Image"},
    {23, "RTIMAGE", "Radiotherapy Image", "1.2.840.10008.5.1.4.1.1.481.1"},
    {24, "RTDOSE", "Radiotherapy Dose", "1.2.840.10008.5.1.4.1.1.481.2"},
    {25, "RTSTRUCT", "Radiotherapy Structure Set", "1.2.840.10008.5.1.4.1.1.481.3"},
    {26, "RTPLAN", "Radiotherapy Plan", "1.2.840.10008.5.1.4.1.1.481.5"},
    {27, "RTRECORD", "Radiotherapy Treatment Record"},
    {28, "HC", "Hard Copy"},
    {29, "DX", "Digital Radiography"},
    {30, "MG", "Mammography", "1.2.840.10008.5.1.4.1.1.1.2.1"},
    {31, "IO", "Intra-oral Radiography"},
    {32, "PX", "Panoramic X-Ray"},
    {33, "GM", "General Microscopy"},
    {34, "SM", "Slide Microscopy"},
    {35, "XC", "External-camera Photography"},
    {37, "AU", "Audio"},
    {38, "ECG", "Electrocardiography"},
    {39, "EPS", "Cardiac Electrophysiology"},
    {40, "HD", "Hemodynamic Waveform"},
    {41, "SR", "SR Document"},
    {42, "IVUS", "Intravascular Ultrasound"},
    {43, "DS", "Digital Subtraction Angiography (retired)"},
    {44, "CF", "Cinefluorography (retired)"},
    {45, "DF", "Digital Fluoroscopy (retired)"},
    {46, "VF", "Videofluorography (retired)"},
    {47, "AS", "Angioscopy (retired)"},
    {48, "CS", "Cystoscopy (retired)"},
    {49, "EC", "Echocardiography (retired)"},
    {50, "LP", "Laparoscopy (retired)"},
    {51, "FA", "Fluorescein Angiography (retired)"},
    {52, "CP", "Culposcopy (retired)"},
    {53, "DM", "Digital Microscopy (retired)"},
    {54, "FS", "Fundoscopy (retired)"},
};

// The instance carries no fields, and FindRow is static, so callers need no object.
constinit const CDicomModality g_dicomModality;

int CDicomModality::FindRow(const QString& strExtension)
{
    // The comparison works on the bytes of the converted text, so the length tested below is a
    // byte count, not the QString's character count.
    const QByteArray extension = TextToAnsi(strExtension);
    for (std::size_t i = 0; i < kModalityTableRows; ++i) {
        const char* pszCode = g_modalityTable[i].m_szCode;
        // strlen stays inside the 24-byte field: CopyText writes at most 23 bytes into a
        // zero-filled array, so a NUL always follows.
        const std::size_t nCode = std::strlen(pszCode);
        // Lengths are compared first, so the letter loop never reads past either text, and "CT" is
        // never tried against "CTX".
        if (nCode != static_cast<std::size_t>(extension.size()))
            continue;
        bool bEqual = true;
        // Example: "rtDose" has 6 bytes; lowered, it equals only row 26 "RTDOSE", so FindRow
        // returns 26 even though that row's m_nId is 24.
        for (std::size_t k = 0; k < nCode && bEqual; ++k)
            bEqual = AsciiLower(pszCode[k]) == AsciiLower(extension.at(static_cast<qsizetype>(k)));
        // The first match wins: "SR" sits at rows 8 and 42, so "sr" always gives 8.
        if (bEqual)
            return static_cast<int>(i);
    }
    // An extension longer than 23 bytes always ends here, since no code can be that long.
    return -1;
}
