// A playlist entry: a media file already on the device, in a folder of its own.
#pragma once

#include "storage/PodItem.h"

class PlayItem : public PodItem {
public:
    // Always preloaded: its media file is on the device.
    PlayItem();

    std::unique_ptr<Data> Clone() const override { return CloneAs(*this); }
    void CopyFrom(const Data& source) override;

    // Its own folder path, not the parent channel's download folder.
    std::u16string GetFolderPath() const override { return folderPath_; }
    // Named by its link alone: the desktop fills playlists, and a stored name is an episode's own.
    std::u16string GetFileName() const override { return GetFileNameOfLink(); }
    void SetFolderPath(std::u16string v) { folderPath_ = std::move(v); }
    int32_t GetSortOrder() const { return sortOrder_; }
    void SetSortOrder(int32_t v) { sortOrder_ = v; }

private:
    int32_t sortOrder_ = 0;
    std::u16string folderPath_;
};
