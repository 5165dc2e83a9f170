/*
 * Holds an element's value bytes together with the length, which sits in either the 16-bit or the
 * 32-bit field. GetLength prefers the 32-bit field whenever it is non-zero. Every padding helper
 * ends in Resize, which allocates a new block, copies the kept prefix, fills the rest, then stores
 * the new length through SetLength in the field already in use. A failed allocation clears the
 * value, leaving no bytes and both lengths at 0.
 */
#include "dicom/CTagData.h"

#include <cstring>

void CTagData::Clear()
{
    m_pBytes.reset();
    m_nLength16 = 0;
    m_nLength32 = 0;
}

void CTagData::SetLength(uint32_t nLength, bool bLong)
{
    // A length of 70000 with bLong false still goes to the 32-bit field; a length of 0 leaves both
    // fields 0 either way.
    if (!bLong && nLength <= 0xFFFF) {
        m_nLength16 = static_cast<uint16_t>(nLength);
        m_nLength32 = 0;
    } else {
        m_nLength16 = 0;
        m_nLength32 = nLength;
    }
}

bool CTagData::CopyFrom(const CTagData& source)
{
    // Self-copy must return early, since resetting m_pBytes below would free the very bytes about
    // to be copied.
    if (&source == this)
        return true;
    m_pBytes.reset();
    m_nLength16 = source.m_nLength16;
    m_nLength32 = source.m_nLength32;
    const uint32_t nLength = source.GetLength();
    // An undefined or zero length keeps the copied length fields but holds no bytes.
    if (!source.m_pBytes || nLength == 0 || nLength == kUndefinedLength)
        return true;
    MMallocPtr<uint8_t> pCopy = MallocBlock<uint8_t>(nLength);
    if (!pCopy) {
        m_nLength16 = 0;
        m_nLength32 = 0;
        return false;
    }
    std::memcpy(pCopy.get(), source.m_pBytes.get(), nLength);
    m_pBytes = std::move(pCopy);
    return true;
}

bool CTagData::Resize(size_t nNewLength, uint8_t nFill)
{
    const size_t nOld = GetLength();
    // A new length equal to or above kUndefinedLength cannot be stored as a length, so the value
    // is cleared.
    if (nNewLength >= kUndefinedLength) {
        Clear();
        return false;
    }
    MMallocPtr<uint8_t> pNew = MallocBlock<uint8_t>(nNewLength);
    if (!pNew) {
        Clear();
        return false;
    }
    // Growing from 5 to 6 bytes copies 5 and fills 1; shrinking from 10 to 8 copies 8.
    const size_t nKeep = nOld < nNewLength ? nOld : nNewLength;
    if (m_pBytes && nKeep > 0)
        std::memcpy(pNew.get(), m_pBytes.get(), nKeep);
    if (nNewLength > nKeep)
        std::memset(pNew.get() + nKeep, nFill, nNewLength - nKeep);
    m_pBytes = std::move(pNew);
    // The field in use follows; a 16-bit length that no longer fits moves over.
    SetLength(static_cast<uint32_t>(nNewLength), m_nLength32 != 0);
    return true;
}

bool CTagData::Pad(uint8_t nPadByte)
{
    const uint32_t nLength = GetLength();
    // Empty, undefined and even-length values are left unchanged and report success.
    if (!m_pBytes || nLength == 0 || nLength == kUndefinedLength || (nLength & 1) == 0)
        return true;
    return Resize(static_cast<size_t>(nLength) + 1, nPadByte);
}

void CTagData::MoveToLongLength()
{
    // Only a 16-bit length moves; an empty value, with both fields 0, stays as it is.
    if (m_nLength16 != 0 && m_nLength32 == 0) {
        m_nLength32 = m_nLength16;
        m_nLength16 = 0;
    }
}

bool CTagData::PadLong(uint8_t nPadByte)
{
    // The move comes first so that Resize, seeing a non-zero 32-bit field, keeps the grown length
    // there.
    MoveToLongLength();
    return Pad(nPadByte);
}

bool CTagData::FixDateLength(PadMode mode)
{
    const uint32_t nLength = GetLength();
    if (!m_pBytes || nLength == 0 || nLength == kUndefinedLength)
        return true;
    if (mode == PadMode::kRead)
        return Pad(' ');
    // In edit mode, 6 becomes 8 with two blanks added, 9 becomes 10 with one blank, and 12 is cut
    // to 10.
    if (nLength == 8 || nLength == 10)
        return true;
    return Resize(nLength < 8 ? 8 : 10, ' ');
}

bool CTagData::PadUid()
{
    // Padding comes first, so the added NUL is inside the scanned range, and it passes the check.
    if (!Pad(0))
        return false;
    const uint32_t nLength = GetLength();
    if (!m_pBytes || nLength == kUndefinedLength)
        return true;
    for (uint32_t i = 0; i < nLength; ++i) {
        const uint8_t c = m_pBytes.get()[i];
        const bool bAllowed
            = (c >= '0' && c <= '9') || c == 0 || c == ' ' || c == '+' || c == '-' || c == '.' || c == '\\';
        if (!bAllowed)
            m_pBytes.get()[i] = '0';
    }
    return true;
}
