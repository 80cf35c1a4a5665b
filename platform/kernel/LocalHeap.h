// The local heap: blocks that one module allocates and another frees (the desktop-sync host hands
// its input to a bridge export that must free it).
#pragma once

#include "platform/kernel/Types.h"

using HLOCAL = void*;
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Null when the block cannot be had. A size of 0 still gives a block that LocalFree takes.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success (the platform's convention); a null block is accepted.
HLOCAL LocalFree(HLOCAL block);
