#pragma once

// The value of a data element: the two length fields of the DICOM encodings and
// the value bytes, one malloc'ed block owned by this object.

#include <cstddef>
#include <cstdint>

#include "platform/Memory.h"

// The undefined length of sequences, items and encapsulated pixel data.
constexpr uint32_t kUndefinedLength = 0xFFFFFFFFu;

// How the padding helpers treat a value: set in memory (edits, the text
// constructor) or read from a file.
enum class PadMode {
    kEdit,
    kRead,
};

class CTagData {
public:
    CTagData() = default;
    virtual ~CTagData() = default;
    CTagData(const CTagData&) = delete;
    CTagData& operator=(const CTagData&) = delete;

    // Effective length: the 32-bit length when it is not 0, else the 16-bit one.
    uint32_t GetLength() const { return m_nLength32 != 0 ? m_nLength32 : m_nLength16; }
    // The two fields as they are: which one holds the length is part of the
    // encoding (a 2-byte or a 4-byte length field).
    uint16_t GetLength16() const { return m_nLength16; }
    uint32_t GetLength32() const { return m_nLength32; }
    bool IsUndefinedLength() const { return GetLength() == kUndefinedLength; }
    bool HasBytes() const { return m_pBytes != nullptr; }
    const uint8_t* GetBytes() const { return m_pBytes.get(); }
    uint8_t* GetBytes() { return m_pBytes.get(); }

    // Releases the bytes and sets both lengths to 0.
    void Clear();
    // Takes ownership of a malloc'ed block; the lengths are set by the caller.
    void SetBytes(MMallocPtr<uint8_t> pBytes) { m_pBytes = std::move(pBytes); }
    // Stores the effective length in the 16-bit field (when bLong is false and it
    // fits) or in the 32-bit field, and zeroes the other field.
    void SetLength(uint32_t nLength, bool bLong);

    // Copies both lengths; the bytes only when the source has bytes and a length
    // other than 0 and undefined. When that copy cannot be allocated both lengths
    // become 0 and the result is false.
    bool CopyFrom(const CTagData& source);

    // Padding helpers (see CDicomTag::PadValue). Each returns false when a resize
    // could not be allocated; the value is then empty.
    // Pad: a non-empty value of odd length gets one pad byte; the length field in
    // use grows by 1 (a 16-bit length that would pass 65535 moves to the 32-bit field).
    bool Pad(uint8_t nPadByte);
    // PadLong: the 16-bit length moves into the 32-bit field, then Pad.
    bool PadLong(uint8_t nPadByte);
    // Moves a 16-bit length into the 32-bit field.
    void MoveToLongLength();
    // DA values. Edit: a length other than 8 or 10 becomes 8 (shorter values,
    // filled with blanks) or 10 (longer ones, cut). Read: only an odd length gets
    // one blank, so multi-valued dates and ranges read from a file stay whole.
    bool FixDateLength(PadMode mode);
    // UI values: Pad with NUL, then every byte that is not a digit, NUL, blank,
    // '+', '-', '.' or the value separator '\' becomes '0'.
    bool PadUid();

private:
    // Resizes the block to nNewLength bytes, filling new bytes with nFill; the
    // length field in use follows. False (and an empty value) when out of memory.
    bool Resize(size_t nNewLength, uint8_t nFill);

    uint16_t m_nLength16 = 0;
    uint32_t m_nLength32 = 0;
    MMallocPtr<uint8_t> m_pBytes;
};
