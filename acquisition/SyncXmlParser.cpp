/*
 * Reads a desktop-sync list into new channel objects. Parse checks for an opml root with a body,
 * then ReadOutlines walks the outline elements. An outline with a title but no type is a folder
 * and is read recursively. Any other outline sets kind_ from its type, which decides the class of
 * the channel and of every entry made for it, so SetKindFromType must run before ReadItems.
 * Entries and channels that lack the required fields are deleted rather than handed on.
 */
#include "acquisition/SyncXmlParser.h"

#include "acquisition/FeedParser.h"
#include "platform/text/Text.h"
#include "storage/DataFactory.h"
#include "storage/LibItem.h"
#include "storage/PlayItem.h"
#include "storage/PodChannel.h"

#include <memory>

namespace {

// A number of the file: none when the text is empty or the number does not fit the field (the
// field then stays as it is, never taking a wrapped value); text without digits reads as 0.
std::optional<long long> ReadNumber(std::u16string_view text, long long min, long long max) {
    if (text.empty())
        return std::nullopt;
    return WideToInt64InRange(text, min, max);
}

} // namespace

int SyncXmlParser::Parse(HandleList& handles) {
    if (!document_)
        return 0;
    try {
        // GetRootNamed throws when there is no root or it is not opml; the catch below turns that
        // into 0.
        XMLDOMNode root = GetRootNamed(u"opml", u"illegal sync format!!");
        XMLDOMNode body = root.selectSingleNode(u"body");
        if (!body)
            ThrowReadError(u"failed to get root dom!!");
        // False only when the factory could not make a channel of some outline's kind; the error
        // is thrown to reach the common catch.
        if (!ReadOutlines(body, handles))
            ThrowReadError(u"parse Outline Children fail");
        // Also 1 for a body with no outlines, which appends nothing.
        return 1;
    } catch (...) {
        return 0;
    }
}

bool SyncXmlParser::ReadOutlines(const XMLDOMNode& node, HandleList& handles) {
    // Folders nest at most as deep as the XML loader's depth limit lets a document be.
    for (const XMLDOMNode& outline : node.selectNodes(u"outline"))
        if (!ReadOutline(outline, handles))
            return false;
    return true;
}

void SyncXmlParser::SetKindFromType(const std::u16string& type) {
    // An empty or unknown type reads as RSS; for example, an outline with neither type nor title
    // becomes an RSS channel, not a folder.
    if (type == u"podcast")
        kind_ = KIND_PODCAST;
    else if (type == u"playlist")
        kind_ = KIND_PLAYLIST;
    else if (type == u"watch")
        kind_ = KIND_WATCH;
    else if (type == u"library")
        kind_ = KIND_LIBRARY;
    else
        kind_ = KIND_RSS;
}

bool SyncXmlParser::ReadOutline(const XMLDOMNode& outline, HandleList& handles) {
    const std::u16string title = GetAttribute(outline, u"title");
    const std::u16string type = GetAttribute(outline, u"type");
    // Folder outline: its children are appended to the same list, so nested folders come out flat.
    if (type.empty() && !title.empty())
        return ReadOutlines(outline, handles);
    SetKindFromType(type);
    // The factory's object is checked with dynamic_cast before the cast below, because the
    // combined kind may not give a Channel; that failure aborts the whole parse.
    std::unique_ptr<Data> created = CreateDataOfKind(kind_ | KIND_CHANNEL);
    if (!dynamic_cast<Channel*>(created.get()))
        return false;
    std::unique_ptr<Channel> channel(static_cast<Channel*>(created.release()));
    channel->SetTitle(GetAttribute(outline, u"text"));
    channel->SetHtmlUrl(GetAttribute(outline, u"htmlUrl"));
    channel->SetXmlUrl(GetAttribute(outline, u"xmlUrl"));
    ReadChannelElements(outline, *channel);
    ReadItems(outline, *channel);
    // The title comes from the text attribute; an untitled channel is deleted with its entries
    // when `channel` goes out of scope.
    if (!channel->GetTitle().empty())
        handles.push_back(channel.release()->GetHandle()); // the caller owns it from here on
    return true;
}

void SyncXmlParser::ReadChannelElements(const XMLDOMNode& outline, Channel& channel) {
    // Null for channels that are not podcast channels; those take only desc.
    auto* pod = dynamic_cast<PodChannel*>(&channel);
    for (XMLDOMNode node = outline.firstChild(); node; node = node.nextSibling()) {
        if (node.nodeType() != NODE_ELEMENT)
            continue;
        const std::u16string name = node.nodeName();
        // No else here: desc applies to every channel, and the podcast-only names are checked
        // after it.
        if (name == u"desc")
            channel.SetDescription(GetFirstChildValue(node));
        if (!pod)
            continue;
        if (name == u"channel_filepath")
            pod->SetFilePath(GetFirstChildValue(node));
        else if (name == u"itunes:author")
            pod->SetITunesAuthor(GetFirstChildValue(node));
        else if (name == u"itunes:subtitle")
            pod->SetITunesSubtitle(GetFirstChildValue(node));
        else if (name == u"itunes:summary")
            pod->SetITunesSummary(GetFirstChildValue(node));
        else if (name == u"itunes:image")
            pod->SetITunesImage(GetFirstChildValue(node));
    }
}

void SyncXmlParser::ReadItems(const XMLDOMNode& outline, Channel& channel) {
    for (const XMLDOMNode& itemNode : outline.selectNodes(u"item")) {
        // kind_ still holds this channel's kind, so entries match their channel; an object that is
        // not an Item is skipped, unlike a failed channel.
        std::unique_ptr<Data> created = CreateDataOfKind(kind_ | KIND_ITEM);
        if (!dynamic_cast<Item*>(created.get()))
            continue;
        std::unique_ptr<Item> item(static_cast<Item*>(created.release()));
        for (XMLDOMNode node = itemNode.firstChild(); node; node = node.nextSibling())
            if (node.nodeType() == NODE_ELEMENT)
                ReadItemElement(node, *item);
        AddParsedItem(std::move(item), channel);
    }
}

void SyncXmlParser::ReadItemElement(const XMLDOMNode& node, Item& item) {
    const std::u16string name = node.nodeName();
    // The first text is read for every element, though enclosure reads attributes instead.
    const std::u16string value = GetFirstChildValue(node);
    if (name == u"title") {
        item.SetTitle(value);
    } else if (name == u"link") {
        item.SetLink(value);
    } else if (name == u"subject") {
        item.SetSubject(value);
    } else if (name == u"description") {
        item.SetDescription(value);
    } else if (name == u"content") {
        item.SetContent(value);
        // Non-empty content marks the entry preloaded whatever order the elements come in.
        if (!value.empty())
            item.SetPreloaded(true);
    } else if (name == u"pubDate") {
        // Empty or out-of-range numbers leave the field as it was.
        if (const auto time = ReadNumber(value, INT64_MIN, INT64_MAX))
            item.SetCreateTime(*time);
    } else if (name == u"lastUpdateTime") {
        if (const auto time = ReadNumber(value, INT64_MIN, INT64_MAX))
            item.SetLastUpdateTime(*time);
    } else if (name == u"preload") {
        // "0" clears the flag only when no content was read before it; for example, content "x"
        // followed by preload "0" stays preloaded.
        item.SetPreloaded(value != u"0" || !item.GetContent().empty());
    } else if (auto* pod = dynamic_cast<PodItem*>(&item)) {
        if (name == u"enclosure") {
            ReadEnclosureAttributes(node, *pod);
        } else if (name == u"rate") {
            // The range keeps the cast below lossless.
            if (const auto rate = ReadNumber(value, INT32_MIN, INT32_MAX))
                pod->SetFavorite(static_cast<int32_t>(*rate));
        } else if (auto* play = dynamic_cast<PlayItem*>(pod)) {
            if (name == u"channel_filepath")
                play->SetFolderPath(value);
            else if (name == u"sortOrder")
                if (const auto order = ReadNumber(value, INT32_MIN, INT32_MAX))
                    play->SetSortOrder(static_cast<int32_t>(*order));
        }
    } else if (auto* doc = dynamic_cast<LibItem*>(&item)) {
        if (name == u"filetype")
            doc->SetFileType(value);
        else if (name == u"filepath")
            doc->SetFilePath(value);
        else if (name == u"filename")
            doc->SetFileName(value);
        else if (name == u"source")
            doc->SetSource(value);
    }
}

void SyncXmlParser::AddParsedItem(std::unique_ptr<Item> item, Channel& channel) {
    // An entry counts as linked by its link or, for podcast items, its enclosure link; an entry
    // without a title or without a link is deleted when `item` goes out of scope.
    bool linked = !item->GetLink().empty();
    if (auto* pod = dynamic_cast<PodItem*>(item.get()))
        linked = linked || !pod->GetEnclosureLink().empty();
    if (!item->GetTitle().empty() && linked)
        channel.AddItem(item.release()); // the channel owns it from here on
}
