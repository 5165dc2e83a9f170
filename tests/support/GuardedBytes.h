#pragma once

// Bytes that end right before an unreadable page: a read one byte past them
// faults in every build, with or without a sanitizer.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace halvora::test {

class GuardedBytes {
public:
    GuardedBytes(const void* pData, size_t nSize)
    {
        const size_t nPage = size_t(::sysconf(_SC_PAGESIZE));
        m_nMapped = (nSize + nPage - 1) / nPage * nPage + nPage;
        void* p = ::mmap(nullptr, m_nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        m_pBase = static_cast<uint8_t*>(p);
        ::mprotect(m_pBase + m_nMapped - nPage, nPage, PROT_NONE);
        m_pData = m_pBase + m_nMapped - nPage - nSize;
        std::memcpy(m_pData, pData, nSize);
    }
    ~GuardedBytes()
    {
        if (m_pBase)
            ::munmap(m_pBase, m_nMapped);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    const uint8_t* Data() const { return m_pData; }

private:
    uint8_t* m_pBase = nullptr;
    uint8_t* m_pData = nullptr;
    size_t m_nMapped = 0;
};

} // namespace halvora::test
