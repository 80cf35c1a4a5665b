/*
 * Keeps a podcast episode's fields on top of an entry and works out where its enclosure lives on
 * disk. The folder comes from the parent channel, looked up by handle in the resource pool. The
 * file name is either a stored name or the result of the process-wide rule applied to the
 * enclosure link.
 */
#include "storage/PodItem.h"

#include "platform/text/Text.h"
#include "storage/PodChannel.h"
#include "storage/ResourcePool.h"
#include "storage/SafeFileName.h"

#include <atomic>

PodItem::PodItem() : PodItem(KIND_POD_ITEM) {}

PodItem::PodItem(uint32_t kind) : Item(kind) {}

void PodItem::CopyFrom(const Data& source) {
    Item::CopyFrom(source);
    // A source of another kind copies only the base fields; the podcast fields keep their own
    // values.
    const auto* other = dynamic_cast<const PodItem*>(&source);
    if (!other)
        return;
    favorite_ = other->favorite_;
    type_ = other->type_;
    downloadTime_ = other->downloadTime_;
    duration_ = other->duration_;
    playTime_ = other->playTime_;
    enclosureLink_ = other->enclosureLink_;
    enclosureType_ = other->enclosureType_;
    enclosureLength_ = other->enclosureLength_;
    downloadFileId_ = other->downloadFileId_;
    sourceId_ = other->sourceId_;
    storedFileName_ = other->storedFileName_;
    fileLength_ = other->fileLength_;
}

std::u16string PodItem::GetLocalFilePath() const {
    return FormatW(u"%s\\%s", GetFolderPath(), GetFileName());
}

namespace {

// Atomic, so a rule installed on one thread is read whole by lookups on other threads.
std::atomic<PodItem::FileNameRule> g_fileNameRule{nullptr};

std::u16string DefaultFileName(std::u16string_view link) {
    if (const size_t slash = link.rfind(u'/'); slash != std::u16string_view::npos)
        link.remove_prefix(slash + 1);
    if (const size_t query = link.find(u'?'); query != std::u16string_view::npos)
        link = link.substr(0, query);
    return MakeSafeFileName(link);
}

} // namespace

void PodItem::SetFileNameRule(FileNameRule rule) {
    g_fileNameRule = rule;
}

std::u16string PodItem::GetFileName() const {
    // A name of its own, given at download because the link's name was another episode's file.
    if (!enclosureLink_.empty() && !storedFileName_.empty() &&
        MakeSafeFileName(storedFileName_) == storedFileName_)
        return storedFileName_;
    return GetFileNameOfLink();
}

std::u16string PodItem::GetFileNameOfLink() const {
    if (enclosureLink_.empty())
        return {};
    // Read once into a local, so the rule that is tested is the rule that is called.
    const FileNameRule rule = g_fileNameRule;
    return rule ? rule(enclosureLink_) : DefaultFileName(enclosureLink_);
}

std::u16string PodItem::GetFolderPath() const {
    const auto* channel =
        dynamic_cast<const PodChannel*>(ResourcePool::GetInstance().GetDataByHandle(GetParentHandle()));
    return channel ? channel->GetFilePath() : std::u16string();
}
