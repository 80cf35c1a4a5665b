// A podcast episode: an entry with an enclosure that is downloaded to a local file.
#pragma once

#include "storage/Item.h"

class PodItem : public Item {
public:
    PodItem();

    std::unique_ptr<Data> Clone() const override { return CloneAs(*this); }
    void CopyFrom(const Data& source) override;

    // Folder name and file name joined as "%s\%s", relative to the podcast folder.
    virtual std::u16string GetLocalFilePath() const;
    // The name of the enclosure's local file: the stored file name when it has one (a plain name),
    // else by the installed file-name rule (by default the link's last path segment cut before "?",
    // made safe by MakeSafeFileName); empty only when there is no enclosure link.
    virtual std::u16string GetFileName() const;
    // The rule that names a downloaded enclosure after its link. The runtime installs the rule its
    // download task saves files under, so that a download and its later lookup agree; null
    // restores the default.
    using FileNameRule = std::u16string (*)(std::u16string_view link);
    static void SetFileNameRule(FileNameRule rule);
    // The download folder name of the parent podcast channel; empty without one.
    virtual std::u16string GetFolderPath() const;

    int32_t GetFavorite() const { return favorite_; }
    void SetFavorite(int32_t v) { favorite_ = v; }
    int32_t GetType() const { return type_; }
    void SetType(int32_t v) { type_ = v; }
    int64_t GetDownloadTime() const { return downloadTime_; }
    void SetDownloadTime(int64_t v) { downloadTime_ = v; }
    int64_t GetDuration() const { return duration_; }
    void SetDuration(int64_t v) { duration_ = v; }
    int64_t GetPlayTime() const { return playTime_; }
    void SetPlayTime(int64_t v) { playTime_ = v; }
    const std::u16string& GetEnclosureLink() const { return enclosureLink_; }
    void SetEnclosureLink(std::u16string v) { enclosureLink_ = std::move(v); }
    const std::u16string& GetEnclosureType() const { return enclosureType_; }
    void SetEnclosureType(std::u16string v) { enclosureType_ = std::move(v); }
    int32_t GetEnclosureLength() const { return enclosureLength_; }
    void SetEnclosureLength(int32_t v) { enclosureLength_ = v; }
    int32_t GetDownloadFileId() const { return downloadFileId_; }
    void SetDownloadFileId(int32_t v) { downloadFileId_ = v; }
    int32_t GetSourceId() const { return sourceId_; }
    void SetSourceId(int32_t v) { sourceId_ = v; }
    // The stored file name (filled when a download had to give the episode a name of its own) and
    // length (no operation fills it) columns.
    const std::u16string& GetStoredFileName() const { return storedFileName_; }
    void SetStoredFileName(std::u16string v) { storedFileName_ = std::move(v); }
    int32_t GetFileLength() const { return fileLength_; }
    void SetFileLength(int32_t v) { fileLength_ = v; }

protected:
    explicit PodItem(uint32_t kind);
    // The name by the file-name rule alone; empty without an enclosure link.
    std::u16string GetFileNameOfLink() const;

private:
    int32_t favorite_ = 0;
    int32_t type_ = 0;
    int64_t downloadTime_ = 0;
    int64_t duration_ = 0;
    int64_t playTime_ = 0;
    std::u16string enclosureLink_;
    std::u16string enclosureType_;
    int32_t enclosureLength_ = 0;
    int32_t downloadFileId_ = 0;
    int32_t sourceId_ = 0;
    std::u16string storedFileName_;
    int32_t fileLength_ = 0;
};
