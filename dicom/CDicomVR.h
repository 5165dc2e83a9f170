#pragma once

// The value representation of a data element: two upper-case letters, or empty
// when the dictionary does not know the tag and no VR was read from a file.

#include <QString>

#include <cstddef>

class CDicomVR {
public:
    CDicomVR() = default;
    explicit CDicomVR(const QString& strVR) { SetVR(strVR); }
    virtual ~CDicomVR() = default;
    CDicomVR(const CDicomVR&) = default;
    CDicomVR& operator=(const CDicomVR&) = default;

    const QString& GetVR() const { return m_strVR; }
    // Stores the text upper-cased.
    void SetVR(const QString& strVR) { m_strVR = strVR.toUpper(); }
    void Clear() { m_strVR.clear(); }
    bool IsEmpty() const { return m_strVR.isEmpty(); }

    // True when the stored VR equals the given text upper-cased.
    bool IsVR(const QString& strVR) const;

    // Predicates on a VR text. All but IsTextVR ignore letter case.
    // IsTextVR: everything except exactly AT FL FD SL SS UL US OB OW SQ (so the
    // empty text and unknown texts count as text).
    static bool IsTextVR(const QString& strVR);
    static bool IsDS(const QString& strVR);
    static bool IsIS(const QString& strVR);
    static bool IsFL(const QString& strVR);
    static bool IsFD(const QString& strVR);
    static bool IsFloatVR(const QString& strVR);
    static bool Is16BitIntegerVR(const QString& strVR);
    static bool Is32BitIntegerVR(const QString& strVR);
    static bool IsIntegerVR(const QString& strVR);
    static bool IsAT(const QString& strVR);
    // VRs whose explicit-VR header is the long form (two reserved bytes and a
    // 4-byte length): OB OW SQ UN UT and the later OD OF OL OV SV UV UC UR.
    static bool IsLongFormVR(const QString& strVR);
    // Size of the units a big-endian data set holds in the other byte order
    // (OW SS US AT: 2, SL UL FL: 4, FD: 8); 0 for values kept as they are. The VR
    // is compared as stored, upper case.
    static size_t SwapUnit(const QString& strVR);

    // The predicates the elements ask of their stored VR.
    bool IsDS() const { return IsDS(m_strVR); }
    bool IsIS() const { return IsIS(m_strVR); }
    bool IsFloatVR() const { return IsFloatVR(m_strVR); }
    bool IsIntegerVR() const { return IsIntegerVR(m_strVR); }
    bool IsLongFormVR() const { return IsLongFormVR(m_strVR); }

private:
    QString m_strVR;
};
