// A news entry and the base of every other entry kind.
#pragma once

#include "storage/Data.h"

// Holds an entry's text fields, comment count, times and its read and preloaded flags; subclasses
// pass their own kind through the protected constructor.
class Item : public Data {
public:
    Item();

    // CloneAs is instantiated for Item here, so a subclass without its own Clone override would
    // clone as a plain Item.
    std::unique_ptr<Data> Clone() const override { return CloneAs(*this); }
    void CopyFrom(const Data& source) override;

    // An entry whose article content is stored locally always reports done.
    int32_t GetState() const override;

    // Setters take their text by value and move it in, so a caller passing a temporary copies
    // nothing.
    const std::u16string& GetLink() const { return link_; }
    void SetLink(std::u16string v) { link_ = std::move(v); }
    const std::u16string& GetSubject() const { return subject_; }
    void SetSubject(std::u16string v) { subject_ = std::move(v); }
    const std::u16string& GetDescription() const { return description_; }
    void SetDescription(std::u16string v) { description_ = std::move(v); }
    const std::u16string& GetContent() const { return content_; }
    void SetContent(std::u16string v) { content_ = std::move(v); }
    const std::u16string& GetGuid() const { return guid_; }
    void SetGuid(std::u16string v) { guid_ = std::move(v); }
    const std::u16string& GetAuthor() const { return author_; }
    void SetAuthor(std::u16string v) { author_ = std::move(v); }
    int32_t GetCommentCount() const { return commentCount_; }
    void SetCommentCount(int32_t v) { commentCount_ = v; }
    const std::u16string& GetCommentsLink() const { return commentsLink_; }
    void SetCommentsLink(std::u16string v) { commentsLink_ = std::move(v); }
    int64_t GetLastUpdateTime() const { return lastUpdateTime_; }
    void SetLastUpdateTime(int64_t v) { lastUpdateTime_ = v; }
    int64_t GetCreateTime() const { return createTime_; }
    void SetCreateTime(int64_t v) { createTime_ = v; }
    bool IsRead() const { return read_; }
    void SetRead(bool v) { read_ = v; }
    bool IsPreloaded() const { return preloaded_; }
    void SetPreloaded(bool v) { preloaded_ = v; }

protected:
    // Only subclasses choose the kind; the public constructor fixes KIND_RSS_ITEM (0x201).
    explicit Item(uint32_t kind);

private:
    std::u16string link_;
    std::u16string subject_;
    std::u16string description_;
    std::u16string content_;
    std::u16string guid_;
    std::u16string author_;
    int32_t commentCount_ = 0;
    std::u16string commentsLink_;
    int64_t lastUpdateTime_ = 0;
    int64_t createTime_ = 0;
    // read_ is copied by CopyFrom, unlike the Data state and counts, which a copy never takes.
    bool read_ = false;
    // When true, GetState gives DATA_STATE_DONE whatever the state field holds.
    bool preloaded_ = false;
};
