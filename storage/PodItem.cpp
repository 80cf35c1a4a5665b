#include "storage/PodItem.h"

#include "platform/Text.h"
#include "storage/PodChannel.h"
#include "storage/ResourcePool.h"
#include "storage/SafeFileName.h"

PodItem::PodItem() : PodItem(KIND_POD_ITEM) {}

PodItem::PodItem(uint32_t kind) : Item(kind) {}

void PodItem::CopyFrom(const Data& source) {
    Item::CopyFrom(source);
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

std::u16string PodItem::GetFileName() const {
    if (enclosureLink_.empty())
        return {};
    std::u16string_view name = enclosureLink_;
    if (const size_t slash = name.rfind(u'/'); slash != std::u16string_view::npos)
        name.remove_prefix(slash + 1);
    if (const size_t query = name.find(u'?'); query != std::u16string_view::npos)
        name = name.substr(0, query);
    return MakeSafeFileName(name);
}

std::u16string PodItem::GetFolderPath() const {
    const auto* channel =
        dynamic_cast<const PodChannel*>(ResourcePool::GetInstance().GetDataByHandle(GetParentHandle()));
    return channel ? channel->GetFilePath() : std::u16string();
}
