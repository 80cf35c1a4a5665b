// A library folder of documents, filled by the desktop-sync import. Its creation date lives in
// the last update time.
#pragma once

#include "storage/Channel.h"

class LibChannel : public Channel {
public:
    LibChannel();

    std::unique_ptr<Data> Clone() const override;
    // Copies exactly what a channel copy copies.
    virtual void CopyChannel(const Data& source) { Channel::CopyFrom(source); }
};
