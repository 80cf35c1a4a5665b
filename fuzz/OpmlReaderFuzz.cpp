/*
 * Fuzz target for OPML import that traps when the reading leaves a pool object behind.
 */
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t before = ResourcePool::GetInstance().GetCount();
    nzfuzz::OpmlReader(data, size);
    if (ResourcePool::GetInstance().GetCount() != before)
        __builtin_trap(); // an object outlived the reading
    return 0;
}
