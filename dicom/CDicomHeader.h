#pragma once

// One data set read from or written to a file: the element list with its
// encoding flags and pixel description (CTagArray), the path it came from, the
// read modes and state, the data-set kind and a memory estimate of the decoded
// file. Deep-copyable through the pointer constructor; base of CDicomFile.
//
// The implementation is spread by concern: CDicomHeader.cpp (the data set),
// DicomReader.cpp (reading Part 10 files and bare data sets), DicomEditing.cpp
// (storing and removing elements, group lengths, encoded sizes, re-encoding),
// DicomGeometry.cpp (pixel spacing, slice thickness, orientation),
// DicomWriter.cpp (writing elements).

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dicom/CTagArray.h"

class CDicomByteSource;
class CDicomTag;
class CDicomTag7FE0;
class QIODevice;

enum DicomFileKind : int32_t {
    kDicomKindNone = 0, // not read, or read by a mode that does not detect the kind
    kDicomKindImage = 1,
    kDicomKindWaveform = 2,
    kDicomKindDirectory = 3,
    kDicomKindTemplate = 5,
};

// Letters for the four edges of an image as displayed (column index growing to
// the right, row index growing downward): runs of L, R, A, P, H, F.
struct CDicomOrientationLabels {
    QString m_strLeft;
    QString m_strRight;
    QString m_strTop;
    QString m_strBottom;
};

// Sequences and items nest at most this deep in a file we read.
inline constexpr int kMaxSequenceNesting = 64;

class CDicomHeader : public CTagArray {
public:
    CDicomHeader();
    // Deep copy of the elements (pixel data without frames), texts, modes, flags
    // and estimate; the pixel description is derived again. Null gives an empty
    // data set.
    explicit CDicomHeader(const CDicomHeader* pSource);
    ~CDicomHeader() override;
    CDicomHeader(const CDicomHeader&) = delete;
    CDicomHeader& operator=(const CDicomHeader&) = delete;

    void Clear();

    // ---- path -------------------------------------------------------------
    // An empty path empties the three texts; a bare name is taken relative to
    // the current folder.
    void SetFilePath(const QString& strPath);
    const QString& GetFileName() const { return m_strFileName; }
    // Ends in its separator.
    const QString& GetFolder() const { return m_strFolder; }
    const QString& GetFilePath() const { return m_strFilePath; }
    // Only the name, as a file-set tree names the file it read (relative to
    // the tree's folder); folder and path stay.
    void SetFileName(const QString& strName) { m_strFileName = strName; }
    // The real path of the root folder of the file set the file belongs to
    // (ending in '/'): the file is opened, now and for later reads of its
    // frames, only when it lies below it (CDicomByteSource). Empty for a file
    // that may lie anywhere. It describes where the file comes from, so Clear
    // keeps it.
    void SetFileSetRoot(const QByteArray& root) { m_fileSetRoot = root; }
    const QByteArray& GetFileSetRoot() const { return m_fileSetRoot; }

    // ---- reading ----------------------------------------------------------
    // Open*: open the file, run the matching Read*, and keep the path (also when
    // the read failed). Read*: parse from a byte source. Each read starts with
    // Clear; false means nothing usable was read and the data set is empty.
    //   Header     stops before the pixel data; kind detected; estimate set.
    //   Directory  stops before the pixel data; the whole file is loaded first;
    //              kind kDicomKindDirectory when (0004,1200) exists.
    //   AllFrames  native frames as frame buffers, or encapsulated fragments.
    //   FirstFrame as AllFrames, keeping only the first native frame.
    //   Template   a bare implicit VR little endian data set from offset 0, with
    //              no minimum element count; kind kDicomKindTemplate.
    bool OpenHeader(const QString& strPath);
    bool OpenDirectory(const QString& strPath);
    bool OpenAllFrames(const QString& strPath);
    bool OpenFirstFrame(const QString& strPath);
    bool OpenTemplate(const QString& strPath);
    // strPath, when given, is the file's path: it is kept like SetFilePath does
    // (the kind detection looks at the file name).
    bool ReadHeader(CDicomByteSource& source, const QString& strPath = QString());
    bool ReadDirectory(CDicomByteSource& source, const QString& strPath = QString());
    bool ReadAllFrames(CDicomByteSource& source, const QString& strPath = QString());
    bool ReadFirstFrame(CDicomByteSource& source, const QString& strPath = QString());
    bool ReadTemplate(CDicomByteSource& source, const QString& strPath = QString());
    // Why the last read failed (a short English phrase); empty after a success.
    const QString& GetReadError() const { return m_strReadError; }
    // The last read was refused because the memory cannot hold what it would
    // make (a value, the frames, the elements of a large sequence, the
    // elements read so far).
    bool IsMemoryRefusal() const { return m_bMemoryRefusal; }
    // The modes of the last read: Header, Directory and Template stop at the
    // pixel data; FirstFrame keeps the first native frame only.
    bool StopsAtPixelData() const { return m_bStopAtPixelData; }
    bool ReadsFirstFrameOnly() const { return m_bFirstFrameOnly; }
    // The size of the file last read; 0 before a read, after a failed one and
    // after Clear.
    uint64_t GetFileSize() const { return m_nFileSize; }

    DicomFileKind GetKind() const { return m_nKind; }
    void DetectKind();
    // The memory the decoded file takes, by estimate (set by the Header,
    // AllFrames and FirstFrame reads, and kept by copies).
    uint64_t GetMemoryEstimate() const { return m_nMemoryEstimate; }
    void ComputeMemoryEstimate();
    // The frames of the pixel data that the file can hold at most, of the
    // Number of Frames it declares, from the bytes after the element's start.
    uint64_t FramesTheFileCanHold() const;

    // ---- geometry ----------------------------------------------------------
    // Row and column spacing in mm from (0028,0030), or (0018,1164) for CR, DX
    // and MG; true when both are above 0.
    bool GetPixelSpacing(double& dRowSpacing, double& dColumnSpacing) const;
    // (0018,0050); true when it exists (an empty value gives 0).
    bool GetSliceThickness(double& dThickness) const;
    // (0020,0037): row cosines X, Y, Z, then column cosines; true for exactly six values.
    bool GetImageOrientation(double& dRowX, double& dRowY, double& dRowZ, double& dColumnX, double& dColumnY,
        double& dColumnZ) const;
    bool GetOrientationLabels(CDicomOrientationLabels& labels) const;

    // ---- editing, group lengths, encoded sizes ------------------------------
    // Stores a copy of the element at its sorted place, or copies it over the
    // element with the same tag; keeps the group length of its group current and
    // re-encodes the text values when (0008,0005) changes. False only for null.
    bool SetTag(const CDicomTag* pTag);
    // The same with a plain deep copy for every tag (pixel data without frames).
    bool SetTagPlain(const CDicomTag* pTag);
    bool RemoveTagAt(size_t nIndex);
    bool RemoveTag(uint16_t nGroup, uint16_t nElement);
    // Bytes the element (an item) takes when encoded in this data set; changes nothing.
    uint64_t GetEncodedLength(const CDicomTag* pTag) const;
    uint64_t GetItemEncodedLength(const CDicomTag* pItem) const;
    // Bytes the element writer writes for the element (an item, the items of a
    // sequence); sets defined item lengths to their content size and the length
    // of native pixel data held as frames.
    uint64_t MeasureElement(CDicomTag* pTag);
    uint64_t MeasureItem(CDicomTag* pItem);
    uint64_t MeasureItems(CDicomTag* pSequence);
    // Adds, updates or removes (group,0000) and updates that group's group
    // length elements inside items.
    void UpdateGroupLength(uint16_t nGroup);
    void UpdateItemGroupLengths(CDicomTag* pSequence, uint16_t nGroup);
    // Copies the element over the one with the same tag or inserts a copy at its
    // sorted place; no group length work. False for null.
    bool InsertOrReplaceTag(const CDicomTag* pTag);
    bool RemoveGroupLength(uint16_t nGroup);
    // Decodes every SH, LO, ST, LT, PN and UT value with the old character set
    // and encodes it with the new one (items that name their own character set
    // decode with that), then updates the group lengths.
    void ReencodeStrings(const QString& strOldCharset, const QString& strNewCharset);
    void ReencodeSequence(CDicomTag* pSequence, const QString& strOldCharset, const QString& strNewCharset);
    // Defined lengths of the element and its enclosing items and sequences
    // follow their content; the top element's group length is updated.
    void UpdateEnclosingLengths(CDicomTag* pTag);

    // ---- writing --------------------------------------------------------------
    // Writes the element (with its items and fragments) to a file open for
    // writing, in this data set's encoding, with exactly the bytes MeasureElement
    // counts; group 0002 is always explicit VR little endian. Item lengths go out
    // as stored (MeasureItems sets them). False at the first short write, and for
    // an element that cannot be encoded: a value longer than its 2-byte length
    // field, a length without value bytes. The data set is never changed.
    bool WriteElement(QIODevice& file, const CDicomTag* pTag) const;

protected:
    // Where native frame nIndex of the pixel data (nBytes as stored) is read
    // to: memory of nBytes the derived data set keeps for it as long as the
    // pixel data element holds the frame, or null for a buffer of the
    // element's own. Called while the pixel data is read, once per frame; the
    // pixel description is read by then.
    virtual uint8_t* PlaceNativeFrame(uint32_t nIndex, uint32_t nBytes);
    // Sets the two read modes (Read does, by its mode).
    void SetReadModes(bool bStopAtPixelData, bool bFirstFrameOnly);

private:
    enum class ReadMode { kHeader, kDirectory, kAllFrames, kFirstFrame, kTemplate };
    // Opens the file and reads it with the Read* of its Open*.
    using ReadFunction = bool (CDicomHeader::*)(CDicomByteSource&, const QString&);
    bool OpenWith(const QString& strPath, ReadFunction read);
    bool Read(CDicomByteSource& source, const QString& strPath, ReadMode mode);
    bool Fail(const char* pszReason);
    bool Fail(const QString& strReason);
    // A refusal without an offset (the data set cannot be had as a whole).
    bool Refuse(const QString& strReason);
    // A refusal because the memory cannot hold what the read would make.
    bool RefuseMemory(const QString& strReason);
    // The reason of a read of the source that came up short.
    bool FailShortRead();
    // A value the scan does not read (Header, Directory and Template reads):
    // a large private value or one of a bulk-data VR, which no record needs;
    // the reads of whole files read it.
    bool SkipsValue(const CDicomTag* pTag) const;

    // Parsing steps; each returns false when the bytes run out or do not parse.
    bool DetectAndParse();
    bool ReadElements();
    bool ReadMetaGroup();
    bool ReadInflatedElements();
    // Where the pixel data element at m_nPixelDataOffset ends by its length
    // (explicit VR little endian); the end of the data for an undefined length
    // or a header that is not there.
    uint64_t DeclaredPixelDataEnd() const;
    bool ReadTag(uint16_t& nGroup, uint16_t& nElement);
    bool ReadItemTag(uint16_t& nGroup, uint16_t& nElement) { return ReadTag(nGroup, nElement); }
    bool ReadVrAndLength(CDicomTag* pTag);
    bool ReadValue(CDicomTag* pTag);
    bool ReadNativeFrames(CDicomTag7FE0* pPixelData, uint32_t nLength);
    bool ReadSequence(CDicomTag* pSequence);
    // Before a large top-level sequence is read: what its elements will take
    // is counted by a pass over it that keeps nothing (m_bCountOnly), and the
    // sequence is refused when that does not fit the memory.
    bool SequenceFitsMemory(CDicomTag* pSequence);
    // A child read: added to its parent (and held, HoldElement), or in a
    // counting pass counted and dropped. False when the read is refused.
    bool KeepChild(CDicomTag* pParent, std::unique_ptr<CDicomTag> pChild);
    // Adds what an element kept by the read takes to m_nHeldBytes; each
    // time that passes a step, the read is refused when the memory could not
    // hold as much again. bValue: its value counts too (the
    // values of fragments and the frames are held as frames).
    bool HoldElement(const CDicomTag& tag, bool bValue);
    // The elements held by the read start again at these figures (a read
    // begun again from an earlier point).
    void ResetHeld(uint64_t nBytes, uint64_t nElements);
    bool ReadItem(CDicomTag* pItem);
    bool ReadItemElement(CDicomTag* pItem, bool& bEndOfFile);
    bool EndsInsideContainer() const;
    bool ReadEncapsulatedPixelData(CDicomTag* pPixelData);
    bool ReadOffsetTable(CDicomTag* pPixelData);
    // nTableBytes: what the offset table took, item header included.
    bool ReadFragments(CDicomTag* pPixelData, uint64_t nTableBytes);
    bool PeekItemTag(uint16_t nElement);
    bool SkipDelimiter();
    bool ReadUInt32(uint32_t& nValue);
    // The 4-byte length after an item's tag; the item's value starts after it.
    bool ReadItemLength(CDicomTag* pItem);
    bool IsPapyrus();
    bool SniffLittleEndian();
    bool SniffBigEndian();
    bool EnsureAvailable(uint64_t n) const;
    // The bytes of one native frame by the pixel description (YBR_FULL_422
    // holds two thirds of them).
    uint64_t NativeFrameBytes() const;
    uint16_t Get16(const unsigned char* p) const;
    uint32_t Get32(const unsigned char* p) const;

    // Encoded sizes: bExplicit is the encoding in force (items of a UN
    // sequence are implicit VR whatever the data set says); bMeasure sets item
    // and pixel data lengths on the way.
    uint64_t EncodedLength(CDicomTag* pTag, bool bExplicit, bool bMeasure) const;
    uint64_t ItemLength(CDicomTag* pItem, bool bExplicit, bool bMeasure) const;
    size_t SortedPosition(uint16_t nGroup, uint16_t nElement) const;
    bool StoreTag(const CDicomTag* pTag, bool bWithFrames);
    void ReencodeValue(CDicomTag* pTag, const QString& strOldCharset, const QString& strNewCharset);

    // The parts of WriteElement. The encoding in force differs from the data
    // set's flags for group 0002 and inside the items of a UN sequence.
    struct CWriteEncoding {
        bool bExplicit;
        bool bLittleEndian;
    };
    bool WriteElement(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const;
    bool WriteValue(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const;
    // Tag, then (explicit VR) the VR and two reserved bytes, then the element's
    // 4-byte length: the header of a sequence or of encapsulated pixel data.
    bool WriteLongFormHeader(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const;
    bool WriteSequence(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const;
    bool WriteEncapsulatedPixelData(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const;
    bool WriteVRAndLength(
        QIODevice& file, const CDicomTag* pTag, uint32_t nLength, CWriteEncoding encoding) const;
    bool WriteVR(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const;
    bool WriteTag(QIODevice& file, const CDicomTag* pTag, CWriteEncoding encoding) const;
    bool WriteSequenceDelimiter(QIODevice& file, CWriteEncoding encoding) const;
    bool WriteItemDelimiter(QIODevice& file, CWriteEncoding encoding) const;
    bool WriteUInt16(QIODevice& file, uint16_t nValue, CWriteEncoding encoding) const;
    bool WriteUInt32(QIODevice& file, uint32_t nValue, CWriteEncoding encoding) const;

    // Clears the pixel description; the rescale slope starts at 1.
    void ClearPixelDescription();

    QString m_strFileName;
    QString m_strFolder; // ends in its separator
    QString m_strFilePath;
    QByteArray m_fileSetRoot;
    uint64_t m_nFileSize = 0;
    uint64_t m_nReadOffset = 0;
    DicomFileKind m_nKind = kDicomKindNone;
    bool m_bStopAtPixelData = false;
    bool m_bFirstFrameOnly = false;
    uint64_t m_nMemoryEstimate = 0;
    // Where the pixel data element starts in the file; 0 when the read met none.
    uint64_t m_nPixelDataOffset = 0;
    CDicomByteSource* m_pSource = nullptr; // during a read only
    int m_nNesting = 0;
    QString m_strReadError;
    bool m_bMemoryRefusal = false;
    // The counting pass of SequenceFitsMemory: values are not read and
    // children not kept; what they would take is summed.
    bool m_bCountOnly = false;
    uint64_t m_nCountedBytes = 0;
    uint64_t m_nCountedElements = 0;
    // What the elements the read has kept take (objects, their places in
    // their lists, their values), and how many they are.
    uint64_t m_nHeldBytes = 0;
    uint64_t m_nHeldElements = 0;
};

// The first element with that tag in item nItem of the sequence; the item
// itself when it has no elements and is the tag asked for; null otherwise.
CDicomTag* FindTagInItem(const CDicomTag* pSequence, size_t nItem, uint16_t nGroup, uint16_t nElement);

// Two characters that name a VR of the reader's list (without regard to case).
bool IsKnownVRCode(const char* pCode);
