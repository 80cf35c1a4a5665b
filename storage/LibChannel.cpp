/*
 * Builds library folder channels and clones one by copying its channel fields into a new instance.
 */
#include "storage/LibChannel.h"

LibChannel::LibChannel() : Channel(KIND_LIB_CHANNEL) {}

std::unique_ptr<Data> LibChannel::Clone() const {
    auto copy = std::make_unique<LibChannel>();
    copy->CopyChannel(*this);
    return copy;
}
