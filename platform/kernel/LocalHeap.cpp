/*
 * Backs local-heap blocks with malloc and free; a zero-size request still gets a one-byte block.
 */
#include "platform/kernel/LocalHeap.h"

#include <cstdlib>
#include <cstring>

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    void* block = std::malloc(bytes ? bytes : 1);
    if (block && (flags & LMEM_ZEROINIT))
        std::memset(block, 0, bytes ? bytes : 1);
    return block;
}

HLOCAL LocalFree(HLOCAL block) {
    std::free(block);
    return nullptr;
}
