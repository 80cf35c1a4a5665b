/*
 * Fuzz target for the sync reader, run through RunChecked's leak trap.
 */
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return nzfuzz::RunChecked(nzfuzz::SyncReader, data, size);
}
