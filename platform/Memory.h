#pragma once

// Blocks handed between modules (value bytes, frame buffers, raw image blocks,
// DIBs, encoded texts) are single malloc allocations released with free(). These
// owners make sure each one has exactly one owner from birth.

#include <cstdlib>
#include <memory>

struct MFreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T> using MMallocPtr = std::unique_ptr<T, MFreeDeleter>;

// malloc of n bytes owned from birth; null when the memory is not there.
template <typename T = unsigned char> MMallocPtr<T> MallocBlock(std::size_t bytes)
{
    return MMallocPtr<T>(static_cast<T*>(std::malloc(bytes == 0 ? 1 : bytes)));
}
