// A podcast channel: a channel whose episodes are downloaded into a folder of their own.
#pragma once

#include "storage/Channel.h"

class PodChannel : public Channel {
public:
    PodChannel();

    std::unique_ptr<Data> Clone() const override { return CloneAs(*this); }
    void CopyFrom(const Data& source) override;

    int32_t GetSourceId() const { return sourceId_; }
    void SetSourceId(int32_t v) { sourceId_ = v; }
    // The name of the download folder inside the podcast folder.
    const std::u16string& GetFilePath() const { return filePath_; }
    // Stores the name made safe for the device (MakeSafeFileName): it never leaves the podcast
    // folder, never holds a character a file name may not hold and is never longer than a file
    // name may be.
    void SetFilePath(std::u16string_view name);
    const std::u16string& GetITunesAuthor() const { return iTunesAuthor_; }
    void SetITunesAuthor(std::u16string v) { iTunesAuthor_ = std::move(v); }
    const std::u16string& GetITunesImage() const { return iTunesImage_; }
    void SetITunesImage(std::u16string v) { iTunesImage_ = std::move(v); }
    const std::u16string& GetITunesSubtitle() const { return iTunesSubtitle_; }
    void SetITunesSubtitle(std::u16string v) { iTunesSubtitle_ = std::move(v); }
    const std::u16string& GetITunesSummary() const { return iTunesSummary_; }
    void SetITunesSummary(std::u16string v) { iTunesSummary_ = std::move(v); }

private:
    int32_t sourceId_ = 0;
    std::u16string filePath_;
    std::u16string iTunesAuthor_;
    std::u16string iTunesImage_;
    std::u16string iTunesSubtitle_;
    std::u16string iTunesSummary_;
};
