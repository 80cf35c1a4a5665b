// Creation of content objects by kind code, for the readers that build objects of any kind.
#pragma once

#include "storage/Data.h"

#include <memory>

// A new object of the class the kind names (0x101 Channel ... 0x210 LibItem), registered in the
// pool; null for any other kind (credentials included).
std::unique_ptr<Data> CreateDataOfKind(uint32_t kind);
