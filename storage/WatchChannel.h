// A watch channel: entries taken from other feeds, filled by the desktop-sync import.
#pragma once

#include "storage/Channel.h"

class WatchChannel : public Channel {
public:
    WatchChannel();

    std::unique_ptr<Data> Clone() const override { return CloneAs(*this); }
};
