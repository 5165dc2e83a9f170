// Image geometry of a data set: pixel spacing, slice thickness, orientation and
// the letters of the four image edges. Read-only; the OrthoMPR workers call the
// spacing and thickness getters from two threads at once.

#include "dicom/CDicomHeader.h"

#include <QByteArray>

#include <cmath>
#include <string>

#include "dicom/CDicomTag.h"

namespace {

// The leading decimal number of a text, as the C library's atof reads it but
// independent of the locale.
double ParseNumber(const QByteArray& text)
{
    std::string copy(text.constData(), size_t(text.size())); // the parse may cut its text
    return ParseDecimalString(copy.data());
}

QByteArray ValueText(const CDicomTag* pTag)
{
    MMallocPtr<char> pText = pTag->GetValueString();
    // A tag without a value string gives an empty array, so the parse never receives a null
    // pointer.
    return pText ? QByteArray(pText.get()) : QByteArray();
}

double SpacingInRange(double dValue)
{
    // Values below 0.00001 or above 10000 become 0, which makes GetPixelSpacing return false; a
    // spacing of 20000, for example, gives 0.
    return (dValue < 0.00001 || dValue > 10000.0) ? 0.0 : dValue;
}

QChar OppositeLetter(char c)
{
    switch (c) {
    case 'A':
        return QLatin1Char('P');
    case 'P':
        return QLatin1Char('A');
    case 'H':
        return QLatin1Char('F');
    case 'F':
        return QLatin1Char('H');
    case 'L':
        return QLatin1Char('R');
    default:
        return QLatin1Char('L'); // 'R'
    }
}

} // namespace

bool CDicomHeader::GetPixelSpacing(double& dRowSpacing, double& dColumnSpacing) const
{
    const QString strModality = GetModality();
    // CR, DX and MG images take their spacing from (0018,1164), all other modalities from
    // (0028,0030); the modality comparison ignores case.
    const bool bImager = strModality.compare(QLatin1String("CR"), Qt::CaseInsensitive) == 0
        || strModality.compare(QLatin1String("DX"), Qt::CaseInsensitive) == 0
        || strModality.compare(QLatin1String("MG"), Qt::CaseInsensitive) == 0;
    const CDicomTag* pTag = bImager ? FindTag(0x0018, 0x1164) : FindTag(0x0028, 0x0030);
    if (!pTag)
        return false;
    const QByteArray text = ValueText(pTag);
    // Only the first backslash splits the value, and a value without one is used for both
    // directions: "0.5" gives 0.5 and 0.5, while "0.3\0.4" gives 0.3 for rows and 0.4 for columns.
    const qsizetype nSeparator = text.indexOf('\\');
    const QByteArray first = nSeparator >= 0 ? text.left(nSeparator) : text;
    const QByteArray second = nSeparator >= 0 ? text.mid(nSeparator + 1) : text;
    dRowSpacing = SpacingInRange(ParseNumber(first));
    dColumnSpacing = SpacingInRange(ParseNumber(second));
    // Both values must pass the range check; a failed call may still have written 0 into either
    // output.
    return dRowSpacing > 0.0 && dColumnSpacing > 0.0;
}

bool CDicomHeader::GetSliceThickness(double& dThickness) const
{
    const CDicomTag* pTag = FindTag(0x0018, 0x0050);
    if (!pTag)
        return false;
    // No range check here: any present tag returns true, whatever the parse yields.
    dThickness = ParseNumber(ValueText(pTag));
    return true;
}

bool CDicomHeader::GetImageOrientation(
    double& dRowX, double& dRowY, double& dRowZ, double& dColumnX, double& dColumnY, double& dColumnZ) const
{
    const CDicomTag* pTag = FindTag(0x0020, 0x0037);
    if (!pTag)
        return false;
    double* outputs[6] = {&dRowX, &dRowY, &dRowZ, &dColumnX, &dColumnY, &dColumnZ};
    int nCount = 0;
    // Every value is counted but only the first six are stored, so seven or more values push
    // nCount past 6 and the call fails.
    auto store = [&](const QString& strValue) {
        if (nCount < 6)
            *outputs[nCount] = ParseNumber(strValue.toLatin1());
        ++nCount;
    };
    QString strText = pTag->ValueToText(QString()).trimmed();
    for (;;) {
        const qsizetype nSeparator = strText.indexOf(QLatin1Char('\\'));
        // Each value before a backslash is stored here, and the text after the last one is stored
        // below. "1\0\0\0\1\0" yields five in the loop and one after; a trailing backslash leaves
        // only five, and the call fails.
        if (nSeparator < 0 || strText.isEmpty())
            break;
        store(strText.left(nSeparator));
        strText.remove(0, nSeparator + 1);
    }
    if (!strText.isEmpty())
        store(strText);
    // On failure some outputs may already hold parsed values.
    return nCount == 6;
}

bool CDicomHeader::GetOrientationLabels(CDicomOrientationLabels& labels) const
{
    double cosines[6] = {};
    if (GetImageOrientation(cosines[0], cosines[1], cosines[2], cosines[3], cosines[4], cosines[5])) {
        static const char* const kNegative[3]
            = {"LR", "PA", "HF"}; // a component below 0: this edge, that edge
        // The labels are cleared first because letters are appended to them below.
        labels = CDicomOrientationLabels();
        for (int i = 0; i < 6; ++i) {
            // Truncating to three decimals and then testing against 0.001 drops small components:
            // 0.0019 becomes 0.001 and adds no letter.
            const double dValue = std::trunc(cosines[i] * 1000.0) / 1000.0;
            const int nAxis = i % 3;
            // The row cosines (the first three) name the left and right edges, the column cosines
            // the top and bottom, with one letter per axis in x, y, z order. A row of (0.7, 0,
            // -0.7) gives left "RH" and right "LF".
            QString& strFirst = i < 3 ? labels.m_strLeft : labels.m_strTop;
            QString& strSecond = i < 3 ? labels.m_strRight : labels.m_strBottom;
            if (dValue < -0.001) {
                strFirst += QLatin1Char(kNegative[nAxis][0]);
                strSecond += QLatin1Char(kNegative[nAxis][1]);
            } else if (dValue > 0.001) {
                strFirst += QLatin1Char(kNegative[nAxis][1]);
                strSecond += QLatin1Char(kNegative[nAxis][0]);
            }
        }
        return true;
    }

    // Without a usable Image Orientation: Patient Orientation names the
    // direction of the rows (right edge) and of the columns (bottom edge).
    const CDicomTag* pTag = FindTag(0x0020, 0x0020);
    if (!pTag)
        return false;
    CDicomOrientationLabels result;
    const uint8_t* pBytes = pTag->GetValueBytes();
    const uint32_t nLength = pBytes ? pTag->GetLength() : 0;
    bool bAfterSeparator = false;
    // A missing value gives length 0, and an undefined length stops the loop, so neither case
    // reads any bytes.
    for (uint32_t i = 0; i < nLength && nLength != kUndefinedLength; ++i) {
        const char c = static_cast<char>(pBytes[i]);
        // Only the first backslash or slash switches to the column part; later ones fail the
        // letter filter and are skipped. "L\P" gives right L, left R, bottom P, top A.
        if (!bAfterSeparator && (c == '\\' || c == '/')) {
            bAfterSeparator = true;
            continue;
        }
        if (c != 'A' && c != 'P' && c != 'H' && c != 'F' && c != 'L' && c != 'R')
            continue;
        if (bAfterSeparator) {
            result.m_strBottom += QLatin1Char(c);
            result.m_strTop += OppositeLetter(c);
        } else {
            result.m_strRight += QLatin1Char(c);
            result.m_strLeft += OppositeLetter(c);
        }
    }
    // Returns true even when no letter was found, which leaves all four labels empty.
    labels = result;
    return true;
}
