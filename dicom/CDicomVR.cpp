/*
 * Answers questions about a VR text: whether it names a given VR, which group of VRs it belongs
 * to, and the unit size for swapping byte order. The case-blind checks use EqualsNoCase and
 * IsOneOfNoCase, which compare the QString's UTF-16 units with ASCII literals without building an
 * upper-cased copy. IsVR, IsTextVR and SwapUnit compare exact texts instead.
 */
#include "dicom/CDicomVR.h"

#include <initializer_list>

namespace {

// Upper-cases only a to z; any other code unit is returned unchanged.
char16_t UpperAscii(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
}

// VR texts are compared with short ASCII texts many times per element read, so
// this compares the characters directly (as QString::compare without regard to
// case does for the Latin-1 characters a VR read from a file can hold).
bool EqualsNoCase(const QString& a, const char* b)
{
    const char16_t* pA = reinterpret_cast<const char16_t*>(a.constData());
    qsizetype i = 0;
    // Walks b to its terminating zero and fails as soon as a runs out or a character differs: "ds"
    // against "DS" matches, while "D" against "DS" fails at i 1.
    for (; b[i]; ++i) {
        if (i >= a.size() || UpperAscii(pA[i]) != UpperAscii(char16_t(static_cast<unsigned char>(b[i]))))
            return false;
    }
    // Equal only when a has nothing past b's end: "DSX" against "DS" ends with i 2 against size 3,
    // which is false.
    return i == a.size();
}

bool IsOneOfNoCase(const QString& vr, std::initializer_list<const char*> list)
{
    // Every listed VR has two letters, so any other length is rejected before any candidate is
    // compared.
    if (vr.size() != 2)
        return false;
    for (const char* candidate : list)
        if (EqualsNoCase(vr, candidate))
            return true;
    return false;
}

} // namespace

bool CDicomVR::IsVR(const QString& strVR) const
{
    // The stored VR is already upper-case from SetVR, so upper-casing the argument alone makes the
    // test case-blind: "ob" matches a stored "OB".
    return m_strVR == strVR.toUpper();
}

bool CDicomVR::IsTextVR(const QString& strVR)
{
    static const char* const kBinary[] = {"AT", "FL", "FD", "SL", "SS", "UL", "US", "OB", "OW", "SQ"};
    for (const char* binary : kBinary)
        if (strVR == QLatin1String(binary))
            return false;
    return true;
}

bool CDicomVR::IsDS(const QString& strVR)
{
    return EqualsNoCase(strVR, "DS");
}
bool CDicomVR::IsIS(const QString& strVR)
{
    return EqualsNoCase(strVR, "IS");
}
bool CDicomVR::IsFL(const QString& strVR)
{
    return EqualsNoCase(strVR, "FL");
}
bool CDicomVR::IsFD(const QString& strVR)
{
    return EqualsNoCase(strVR, "FD");
}
bool CDicomVR::IsFloatVR(const QString& strVR)
{
    return IsOneOfNoCase(strVR, {"FL", "FD"});
}
bool CDicomVR::Is16BitIntegerVR(const QString& strVR)
{
    return IsOneOfNoCase(strVR, {"SS", "US"});
}
bool CDicomVR::Is32BitIntegerVR(const QString& strVR)
{
    return IsOneOfNoCase(strVR, {"SL", "UL"});
}
bool CDicomVR::IsIntegerVR(const QString& strVR)
{
    return IsOneOfNoCase(strVR, {"SS", "US", "SL", "UL"});
}
bool CDicomVR::IsAT(const QString& strVR)
{
    return EqualsNoCase(strVR, "AT");
}
bool CDicomVR::IsLongFormVR(const QString& strVR)
{
    return IsOneOfNoCase(
        strVR, {"OB", "OW", "SQ", "UN", "UT", "OD", "OF", "OL", "OV", "SV", "UV", "UC", "UR"});
}

size_t CDicomVR::SwapUnit(const QString& strVR)
{
    // An AT value is a pair of 16-bit numbers (group, element).
    if (strVR == QLatin1String("OW") || strVR == QLatin1String("SS") || strVR == QLatin1String("US")
        || strVR == QLatin1String("AT"))
        return 2;
    if (strVR == QLatin1String("SL") || strVR == QLatin1String("UL") || strVR == QLatin1String("FL"))
        return 4;
    if (strVR == QLatin1String("FD"))
        return 8;
    // Any other text, including a lower-case spelling or the empty text, gives 0, and such values
    // are left unswapped.
    return 0;
}
