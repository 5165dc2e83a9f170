#pragma once

// The element list of a data set: owning pointers to the top-level elements
// (file order after reading; elements stored later go to their sorted place),
// the encoding flags, and the fixed questions the rest of the system asks of a
// data set: text getters for patient, study, series and modality elements,
// transfer-syntax tests and Photometric Interpretation tests.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dicom/CDicomTag.h"
#include "dicom/CPixelModule.h"

class CTagArray : public CPixelModule {
public:
    CTagArray();
    ~CTagArray() override;

    // The first top-level element with that tag; null when there is none.
    CDicomTag* FindTag(uint16_t nGroup, uint16_t nElement) const;
    // Appends without sorting; the list takes ownership. True for null (nothing
    // added) and when the list grew.
    bool AddTag(std::unique_ptr<CDicomTag> pTag);
    size_t GetTagCount() const { return m_tags.size(); }
    CDicomTag* GetTagAt(size_t nIndex) const
    {
        return nIndex < m_tags.size() ? m_tags[nIndex].get() : nullptr;
    }
    const DicomTagList& GetTags() const { return m_tags; }

    // Text getters: the element's display text decoded with the data set's
    // Specific Character Set, trimmed; empty when the element is missing.
    // (0008,0005) as stored, decoded with no character set and not trimmed.
    QString GetSpecificCharacterSet() const;
    QString GetPatientName() const;
    QString GetPatientId() const;
    // "O" for a stored text longer than 2 characters.
    QString GetPatientSex() const;
    QString GetPatientBirthDate() const;
    QString GetModality() const;
    QString GetStudyDate() const;
    QString GetStudyId() const;
    QString GetStudyInstanceUid() const;
    QString GetStudyDescription() const;
    QString GetSeriesInstanceUid() const;
    QString GetSeriesDescription() const;
    QString GetSeriesNumber() const;
    QString GetFrameOfReferenceUid() const;
    QString GetImageType() const;

    // Transfer-syntax tests on (0002,0010), trimmed, without regard to case,
    // answered by the transfer-syntax table (TransferSyntax.h).
    bool IsRle() const;
    bool IsJpeg() const;
    bool IsJpegLossless() const;
    bool IsJpegLsNearLossless() const;
    bool IsJpegLsLossless() const;
    bool IsJpeg2000() const;
    bool IsJpeg2000Lossless() const;
    // No (0002,0010), a big-endian data set, or none of the seven tests above.
    bool IsNativePixelData() const;
    // Deflated Explicit VR Little Endian: the file holds the data set
    // compressed, so its values lie at no offset of the file.
    bool IsDeflated() const;

    // Photometric Interpretation tests: (0028,0004) trimmed, compared exactly;
    // only a missing element falls back on the pixel description.
    bool IsRgb() const;
    bool IsHsv() const;
    bool IsCmyk() const;
    bool IsArgb() const;
    bool IsRgba() const;
    bool IsYbrFull() const;
    bool IsYbrFull422() const;
    bool IsYbrPartial422() const;
    bool IsYbrIct() const;
    bool IsYbrRct() const;
    bool IsPaletteColor() const;
    bool IsMonochrome1() const;
    bool IsMonochrome2() const;
    bool IsMonochrome() const { return IsMonochrome1() || IsMonochrome2(); }
    // Modality "US" without regard to case.
    bool IsUltrasound() const;

    // ---- encoding ----------------------------------------------------------
    // How the data set is encoded: found by the reader, chosen by whoever
    // builds a data set to write. The writer and the encoded sizes follow it.
    // "DICM" after a 128-byte preamble.
    bool HasMetaHeader() const { return m_bHasMetaHeader; }
    void SetHasMetaHeader(bool bHasMetaHeader) { m_bHasMetaHeader = bHasMetaHeader; }
    // The elements carry their VR.
    bool IsExplicitVR() const { return m_bExplicitVR; }
    void SetExplicitVR(bool bExplicitVR) { m_bExplicitVR = bExplicitVR; }
    // The byte order of the data set.
    bool IsLittleEndian() const { return m_bLittleEndian; }
    void SetLittleEndian(bool bLittleEndian) { m_bLittleEndian = bLittleEndian; }
    // Group length elements were read, so the editing keeps them current; a
    // data set without them gets none but (0002,0000) when it has one.
    bool HasGroupLengths() const { return m_bGroupLengthsPresent; }
    void SetHasGroupLengths(bool bPresent) { m_bGroupLengthsPresent = bPresent; }

protected:
    // The element list as the data sets built on this one edit it (reading,
    // storing and removing elements); the list itself stays private, so every
    // change goes through these.
    void ClearTags();
    // Drops every element from nCount on (the list is never made longer).
    void KeepFirstTags(size_t nCount);
    // Inserts at nPosition (at most the count); null adds nothing.
    void InsertTagAt(size_t nPosition, std::unique_ptr<CDicomTag> pTag);
    // Removes the element at nIndex; false when there is none.
    bool EraseTagAt(size_t nIndex);
    // Replaces the list by deep copies (CDicomTag(const CDicomTag*)) of the
    // source's elements; null entries are skipped.
    void CopyTagsFrom(const CTagArray& source);

    void ResetEncodingFlags();
    // The four flags of another data set (the copy constructors).
    void CopyEncodingFrom(const CTagArray& source);
    // Explicit VR and byte order by the first (0002,0010) among the leading
    // elements of groups up to 0002, cut at a NUL and trimmed (some writers
    // pad with a blank), as EncodingOfTransferSyntax gives them: a known
    // syntax as its row says; any other is little endian, explicit VR when it
    // is a standard syntax. Without the element nothing changes.
    void TakeEncodingFromTransferSyntax();
    QString GetText(uint16_t nGroup, uint16_t nElement) const;
    // The trimmed (0002,0010) text; empty when missing.
    QString GetTransferSyntax() const;
    // The compression kind of the trimmed (0002,0010) text, as the
    // transfer-syntax table gives it (kUnknown when missing or empty).
    CompressionKind GetTransferSyntaxCompression() const;
    // 1 when (0028,0004) equals the term, 0 when it differs, -1 when it is missing.
    int MatchPhotometric(const char* pszTerm) const;

private:
    DicomTagList m_tags;
    bool m_bHasMetaHeader = false;
    bool m_bExplicitVR = true;
    bool m_bLittleEndian = true;
    bool m_bGroupLengthsPresent = true;
};
