#include "acquisition/FeedParser.h"

#include "acquisition/FeedDate.h"
#include "acquisition/ReadableText.h"
#include "platform/html/HtmlImages.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlRepair.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace {

constexpr size_t SUMMARY_MAX = 50;

// Stored feed dates keep only their low 32 bits.
int64_t FeedDate32(const XMLDOMNode& node) {
    return ParseFeedDate(node.text()) & 0xFFFFFFFFLL;
}

bool IsElement(const XMLDOMNode& node) {
    return node.nodeType() == NODE_ELEMENT;
}

void SetDates(Item& item, int64_t date) {
    item.SetLastUpdateTime(date);
    item.SetCreateTime(date);
}

// "h:m:s" in seconds; any other shape gives nothing.
bool ParseDuration(std::u16string_view text, int64_t& seconds) {
    std::u16string_view parts[3];
    size_t count = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t colon = text.find(u':', start);
        if (colon == std::u16string_view::npos)
            colon = text.size();
        if (colon > start) {
            if (count == 3)
                return false;
            parts[count++] = text.substr(start, colon - start);
        }
        start = colon + 1;
    }
    if (count != 3)
        return false;
    seconds = static_cast<int64_t>(WideToLong(parts[0])) * 3600 +
              static_cast<int64_t>(WideToLong(parts[1])) * 60 + WideToLong(parts[2]);
    return true;
}

// The address itself when it is an http or https address a tap can open; empty otherwise.
std::u16string WebAddressOf(std::u16string_view text) {
    text = TrimBlanks(text);
    if (text.size() > CFeedParser::kMaxAddress)
        return {};
    std::u16string address(text);
    const std::u16string lower = MakeLower(address);
    for (std::u16string_view scheme : {u"http://", u"https://"})
        if (lower.starts_with(scheme) && lower.size() > scheme.size())
            return address;
    return {};
}

// An RSS 2.0 guid is the entry's permanent address unless it says isPermaLink="false"; it can
// stand for a missing link only when it is a web address.
std::u16string PermalinkOf(const XMLDOMNode& guid) {
    std::u16string permaLink;
    if (guid.getAttribute(u"isPermaLink", permaLink) && MakeLower(TrimBlanks(permaLink)) != u"true")
        return {};
    return WebAddressOf(guid.text());
}

// True when the address names its scheme ("http:", "mailto:"): it needs no base.
bool HasScheme(std::u16string_view address) {
    const auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    const size_t colon = address.find(u':');
    if (colon == std::u16string_view::npos || colon == 0 || !letter(address[0]))
        return false;
    return std::all_of(address.begin(), address.begin() + colon, [&](char16_t c) {
        return letter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    });
}

// `address` made absolute against `base`. Only a web address serves as a base: against anything
// else (an unknown or relative one, "javascript:") the address stays as it stands.
std::u16string Resolve(std::u16string_view address, std::u16string_view base) {
    if (HasScheme(address) || WebAddressOf(base).empty())
        return std::u16string(address);
    return Utf8ToWide(html::ResolveUrl(WideToUtf8(address), WideToUtf8(base)));
}

// Media types compare without their parameters ("text/html; charset=utf-8") and in any case.
bool IsHtmlType(std::u16string_view type) {
    const std::u16string lower = MakeLower(TrimBlanks(type.substr(0, type.find(u';'))));
    return lower == u"text/html" || lower == u"application/xhtml+xml";
}

// What an Atom link says of itself. Its address is empty when "href" is missing or blank: such a
// link points nowhere and is skipped.
struct AtomLink {
    std::u16string href;
    bool alternate = true; // a link without "rel" is an alternate
    bool typed = false;
    bool html = false;
};

AtomLink ReadAtomLink(const XMLDOMNode& node) {
    AtomLink link;
    std::u16string value;
    if (node.getAttribute(u"href", value))
        link.href = TrimBlanks(value);
    if (node.getAttribute(u"rel", value))
        link.alternate = MakeLower(value) == u"alternate";
    link.typed = node.getAttribute(u"type", value);
    link.html = link.typed && IsHtmlType(value);
    return link;
}

// Control characters that XML cannot carry (a NUL left by a bad byte pair) as U+FFFD: one bad
// character costs that character only.
std::string ReplaceControlCharacters(std::string text) {
    const auto bad = [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
    };
    if (std::none_of(text.begin(), text.end(), bad))
        return text;
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text)
        if (bad(c))
            out += "\xEF\xBF\xBD";
        else
            out += c;
    return out;
}

// What a recovered feed gives: the entries where the reader finds them (the root's, the channel's),
// then their fields that hold anything.
std::pair<size_t, size_t> FeedYield(const XMLDOMNode& root) {
    std::pair<size_t, size_t> yield;
    const auto count = [&](const XMLDOMNode& parent) {
        for (XMLDOMNode node = parent.firstChild(); node; node = node.nextSibling()) {
            const std::u16string name = IsElement(node) ? node.nodeName() : std::u16string();
            if (name != u"item" && name != u"entry")
                continue;
            ++yield.first;
            for (XMLDOMNode field = node.firstChild(); field; field = field.nextSibling())
                if (IsElement(field) && (field.firstChild() || !field.attributes().empty()))
                    ++yield.second;
        }
    };
    count(root);
    for (const XMLDOMNode& channel : root.selectNodes(u"channel"))
        count(channel);
    return yield;
}

} // namespace

bool CFeedParser::LoadFeedUtf8(std::string_view text) {
    // A CDATA section left open in one entry runs on, well-formed, over the entries up to where a
    // later one closes: such a feed is read as a damaged one, if that reads it.
    const bool wellFormed = LoadXmlUtf8(text);
    if (wellFormed && !HoldsSectionLeftOpen(text))
        return true;
    // Whole feeds with a stray '&' or '<', an entity nobody declared, a bad character or markup
    // left open are read by the parser's recovery; entries never nest, so an entry left open ends
    // where the next one starts. A feed cut short, and any other document, stay refused.
    static constexpr std::string_view kEntries[] = {"item", "entry"};
    static constexpr std::u16string_view kFeedRoots[] = {u"rss", u"rdf:RDF", u"feed"};
    if (LoadRecoveringUtf8(ReplaceControlCharacters(std::string(text)), kFeedRoots, kEntries, FeedYield))
        return true;
    return wellFormed && LoadXmlUtf8(text);
}

void ReadEnclosureAttributes(const XMLDOMNode& node, PodItem& item) {
    std::u16string value;
    if (node.getAttribute(u"url", value))
        item.SetEnclosureLink(
            std::u16string(TrimBlanks(value))); // blanks around an address would break its download
    if (node.getAttribute(u"length", value)) {
        // A length the 32-bit field cannot hold is as unknown as a negative one: it must not
        // wrap into a wrong size.
        const long long length = WideToInt64(value);
        if (length >= 0 && length <= INT32_MAX)
            item.SetEnclosureLength(static_cast<int32_t>(length));
    }
    if (node.getAttribute(u"type", value))
        item.SetEnclosureType(value);
}

CFeedParser::Dialect CFeedParser::DetectDialect() {
    if (!document_)
        ThrowReadError(u"get root element failed~");
    root_ = document_->documentElement();
    if (!root_)
        ThrowReadError(u"get root element failed~");
    const std::u16string name = root_.nodeName();
    if (name.empty())
        ThrowReadError(u"get root name failed~");
    if (name == u"rdf:RDF")
        return Dialect::Rss10;
    if (name == u"rss")
        return Dialect::Rss20;
    if (name == u"feed")
        return Dialect::Atom;
    ThrowReadError(u"unknow rss type~");
}

Channel* CFeedParser::Parse() {
    bases_.clear();
    baseBudget_ = kBaseBudget;
    std::unique_ptr<Channel> channel;
    if (mode_ == FEED_MODE_PODCAST)
        channel = std::make_unique<PodChannel>();
    else
        channel = std::make_unique<Channel>();
    channel_ = channel.get();
    try {
        switch (DetectDialect()) {
        case Dialect::Rss10:
            if (!ParseRss10Channel())
                ThrowReadError(u"parser rss 1.0 failed!");
            break;
        case Dialect::Rss20:
            if (!ParseRss20Channel())
                ThrowReadError(u"parser rss 2.0 failed!");
            break;
        case Dialect::Atom:
            if (!ParseAtomChannel())
                ThrowReadError(u"parser atom failed!");
            break;
        }
    } catch (...) {
        channel_ = nullptr;
        bases_.clear();
        ResourcePool::GetInstance().ReleaseData(channel.release()); // its entries go with it
        return nullptr;
    }
    channel_ = nullptr;
    bases_.clear();
    return channel.release();
}

int CFeedParser::GetChannelInfo() {
    try {
        const Dialect dialect = DetectDialect();
        if (dialect == Dialect::Atom) {
            for (XMLDOMNode node = root_.firstChild(); node; node = node.nextSibling())
                if (IsElement(node) && node.nodeName() == u"title")
                    channelTitle_ = node.text();
            mode_ = FEED_MODE_NEWS;
            return 1;
        }
        XMLDOMNode channel = root_.selectSingleNode(u"channel");
        if (!channel)
            ThrowReadError(u"get channel node failed!");
        for (XMLDOMNode node = channel.firstChild(); node; node = node.nextSibling()) {
            if (!IsElement(node))
                continue;
            const std::u16string name = node.nodeName();
            if (name == u"title")
                channelTitle_ = node.text();
            else if (name == u"item")
                mode_ = node.selectSingleNode(u"enclosure") ? FEED_MODE_PODCAST : FEED_MODE_NEWS;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

int CFeedParser::ParseRss20Channel() {
    XMLDOMNode channelNode = root_.selectSingleNode(u"channel");
    if (!channelNode)
        ThrowReadError(u"get channel node failed!");
    entryBase_ = RssEntryBase(channelNode);
    auto* podChannel = dynamic_cast<PodChannel*>(channel_);
    for (XMLDOMNode node = channelNode.firstChild(); node; node = node.nextSibling()) {
        if (!IsElement(node))
            continue;
        const std::u16string name = node.nodeName();
        if (name == u"title") {
            std::u16string title = node.text();
            if (podChannel)
                podChannel->SetFilePath(title);
            channel_->SetTitle(std::move(title));
        } else if (name == u"link") {
            channel_->SetHtmlUrl(AbsoluteAddress(node, node.text(), feedUrl_));
        } else if (name == u"description") {
            channel_->SetDescription(node.text());
        } else if (name == u"pubDate" || name == u"lastBuildDate") {
            channel_->SetPubDate(FeedDate32(node));
        } else if (name == u"item") {
            if (!ParseRssItem(node, Dialect::Rss20))
                ThrowReadError(u"parser item info failed!");
        } else if (podChannel) {
            ReadPodcastChannelTag(node, name);
        }
    }
    // Entries after a channel closed early stand directly under the root; they are its entries.
    ParseRootItems(Dialect::Rss20);
    return 1;
}

void CFeedParser::ParseRootItems(Dialect dialect) {
    for (XMLDOMNode node = root_.firstChild(); node; node = node.nextSibling())
        if (IsElement(node) && node.nodeName() == u"item" && !ParseRssItem(node, dialect))
            ThrowReadError(u"parser item info failed!");
}

void CFeedParser::ReadPodcastChannelTag(const XMLDOMNode& node, const std::u16string& name) {
    auto& podChannel = static_cast<PodChannel&>(*channel_);
    if (name == u"itunes:author") {
        podChannel.SetITunesAuthor(node.text());
    } else if (name == u"itunes:image") {
        std::u16string href;
        if (node.getAttribute(u"href", href))
            podChannel.SetITunesImage(std::move(href));
    }
}

int CFeedParser::ParseRss10Channel() {
    XMLDOMNode channelNode = root_.selectSingleNode(u"channel");
    if (!channelNode)
        ThrowReadError(u"get channel node failed!");
    entryBase_ = RssEntryBase(channelNode);
    for (XMLDOMNode node = channelNode.firstChild(); node; node = node.nextSibling()) {
        if (!IsElement(node))
            continue;
        const std::u16string name = node.nodeName();
        if (name == u"title")
            channel_->SetTitle(node.text());
        else if (name == u"link")
            channel_->SetHtmlUrl(AbsoluteAddress(node, node.text(), feedUrl_));
        else if (name == u"description")
            channel_->SetDescription(node.text());
        else if (name == u"dc:date" || name == u"pubDate")
            channel_->SetPubDate(FeedDate32(node));
    }
    // RSS 1.0 entries stand beside "channel", directly under the root.
    ParseRootItems(Dialect::Rss10);
    return 1;
}

int CFeedParser::ParseAtomChannel() {
    entryBase_ = feedUrl_;
    for (XMLDOMNode node = root_.firstChild(); node; node = node.nextSibling()) {
        if (!IsElement(node))
            continue;
        const std::u16string name = node.nodeName();
        if (name == u"title") {
            channel_->SetTitle(node.text());
        } else if (name == u"link") {
            // The type is optional in Atom: an untyped alternate is the site's page as well.
            const AtomLink link = ReadAtomLink(node);
            if (!link.href.empty() && (link.html || (!link.typed && link.alternate)))
                channel_->SetHtmlUrl(AbsoluteAddress(node, link.href, feedUrl_));
        } else if (name == u"tagline" || name == u"subtitle") {
            channel_->SetDescription(node.text());
        } else if (name == u"updated" || name == u"modified") {
            channel_->SetPubDate(FeedDate32(node));
        } else if (name == u"entry") {
            if (!ParseAtomEntry(node))
                ThrowReadError(u"parser atom entry info failed!");
        }
    }
    return 1;
}

Item* CFeedParser::AddNewItem() {
    std::unique_ptr<Item> item;
    if (mode_ == FEED_MODE_PODCAST)
        item = std::make_unique<PodItem>();
    else
        item = std::make_unique<Item>();
    channel_->AddChild(item.get());
    return item.release(); // the channel owns it now
}

int CFeedParser::ParseRssItem(const XMLDOMNode& itemNode, Dialect dialect) {
    const bool rss20 = dialect == Dialect::Rss20;
    Item* item = AddNewItem();
    PodItem* podItem = rss20 ? dynamic_cast<PodItem*>(item) : nullptr; // RSS 1.0 has no enclosures
    try {
        std::u16string description, content, permalink;
        bool lost = false; // an address too long to keep
        for (XMLDOMNode node = itemNode.firstChild(); node; node = node.nextSibling()) {
            if (!IsElement(node))
                continue;
            // RSS 0.9x/2.0 entry names match in any case, RSS 1.0 names exactly.
            const std::u16string name = rss20 ? MakeLower(node.nodeName()) : node.nodeName();
            if (name == u"title")
                item->SetTitle(node.text());
            else if (name == u"link")
                item->SetLink(AbsoluteAddress(node, node.text(), entryBase_, &lost));
            else if (rss20 && name == u"guid") {
                item->SetGuid(node.text());
                permalink = PermalinkOf(node);
            } else if (name == u"subject" || (!rss20 && name == u"dc:subject"))
                item->SetSubject(node.text());
            else if (name == u"description")
                description = node.text();
            else if (name == u"content:encoded")
                content = node.text();
            else if (name == u"slash:comments")
                item->SetCommentCount(static_cast<int32_t>(WideToLong(node.text())));
            else if (name == u"comments")
                item->SetCommentsLink(node.text());
            else if (name == u"dc:creator")
                item->SetAuthor(node.text());
            else if (name == u"dc:date" ||
                     (rss20 ? name == u"date" || name == u"pubdate" : name == u"pubDate"))
                SetDates(*item, FeedDate32(node));
            else if (podItem)
                ReadPodcastItemTag(node, *podItem, name, lost);
        }
        item->SetDescription(content.empty() ? std::move(description) : std::move(content));
        // Feeds that give only a permalink guid keep their entries: RSS 2.0 makes it the address.
        if (item->GetLink().empty() && !permalink.empty())
            item->SetLink(std::move(permalink));
        FinishItem(*item, podItem != nullptr, lost);
        return 1;
    } catch (...) {
        channel_->RemoveChild(item->GetHandle());
        return 0;
    }
}

void CFeedParser::ReadPodcastItemTag(const XMLDOMNode& node, PodItem& item, const std::u16string& lowerName,
                                     bool& lost) {
    if (lowerName == u"enclosure") {
        ReadEnclosureAttributes(node, item);
        if (!item.GetEnclosureLink().empty())
            item.SetEnclosureLink(AbsoluteAddress(node, item.GetEnclosureLink(), entryBase_, &lost));
    } else if (lowerName == u"itunes:duration") {
        int64_t seconds = 0;
        if (ParseDuration(node.text(), seconds))
            item.SetDuration(seconds);
    }
}

int CFeedParser::ParseAtomEntry(const XMLDOMNode& entryNode) {
    Item* item = AddNewItem();
    try {
        // Pages come first: the last alternate that is HTML or untyped, else the last of any type
        // (a download), else an id that is a web address. Full content wins over a summary.
        std::u16string pageLink, otherLink, idLink, content, summary;
        bool lost = false; // an address too long to keep
        for (XMLDOMNode node = entryNode.firstChild(); node; node = node.nextSibling()) {
            if (!IsElement(node))
                continue;
            const std::u16string name = node.nodeName();
            if (name == u"title") {
                item->SetTitle(node.text());
            } else if (name == u"author") {
                XMLDOMNode nameNode = node.selectSingleNode(u"name");
                item->SetAuthor(nameNode ? nameNode.text() : node.text());
            } else if (name == u"link") {
                const AtomLink link = ReadAtomLink(node);
                if (link.alternate && !link.href.empty())
                    (link.typed && !link.html ? otherLink : pageLink) =
                        AbsoluteAddress(node, link.href, entryBase_, &lost);
            } else if (name == u"id") {
                std::u16string id = node.text();
                idLink = WebAddressOf(id);
                item->SetGuid(std::move(id));
            } else if (name == u"subject") {
                item->SetSubject(node.text());
            } else if (name == u"content") {
                content = node.text();
            } else if (name == u"summary") {
                summary = node.text();
            } else if (name == u"published" || name == u"issued" || name == u"updated" ||
                       name == u"modified") {
                SetDates(*item, FeedDate32(node));
            }
        }
        item->SetDescription(content.empty() ? std::move(summary) : std::move(content));
        item->SetLink(!pageLink.empty()    ? std::move(pageLink)
                      : !otherLink.empty() ? std::move(otherLink)
                                           : std::move(idLink));
        FinishItem(*item, false, lost);
        return 1;
    } catch (...) {
        channel_->RemoveChild(item->GetHandle());
        return 0;
    }
}

std::u16string CFeedParser::AbsoluteAddress(const XMLDOMNode& node, std::u16string_view address,
                                            const std::u16string& fallback, bool* lost) const {
    // Text delimits an address with angle brackets ("<http://e.com/1>"): neither is part of it.
    if (address.starts_with(u'<')) {
        address.remove_prefix(1);
        if (address.ends_with(u'>'))
            address.remove_suffix(1);
        address = TrimBlanks(address);
    }
    std::u16string absolute;
    if (address.size() <= kMaxAddress) {
        if (address.empty() || HasScheme(address))
            return std::u16string(address);
        const std::shared_ptr<const std::u16string> base = XmlBaseAt(node);
        absolute = ResolveWithinBudget(address, base ? *base : fallback);
    }
    if (absolute.empty() && lost)
        *lost = true;
    return absolute;
}

std::u16string CFeedParser::ResolveWithinBudget(std::u16string_view address, std::u16string_view base) const {
    if (base.size() > baseBudget_)
        return {};
    baseBudget_ -= base.size();
    std::u16string absolute = Resolve(address, base);
    if (absolute.size() > kMaxAddress)
        return {};
    return absolute;
}

std::shared_ptr<const std::u16string> CFeedParser::XmlBaseAt(const XMLDOMNode& node) const {
    // The elements from `node` up to the nearest one whose base is known (or the document).
    std::vector<XMLDOMNode> open;
    std::shared_ptr<const std::u16string> base;
    for (XMLDOMNode at = node; at && IsElement(at); at = at.parentNode()) {
        if (const auto known = bases_.find(at.raw()); known != bases_.end()) {
            base = known->second;
            break;
        }
        open.push_back(at);
    }
    // An xml:base holds for its element and everything in it; inner ones build on outer ones, the
    // outermost on the document's own address. One that is too long, or that does not make a web
    // address ("javascript:"), is ignored, as one is that the base budget no longer covers.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        std::u16string value;
        if (it->getAttribute(u"xml:base", value)) {
            const std::u16string_view trimmed = TrimBlanks(value);
            if (trimmed.size() <= kMaxAddress) {
                std::u16string resolved = ResolveWithinBudget(trimmed, base ? *base : feedUrl_);
                if (!WebAddressOf(resolved).empty())
                    base = std::make_shared<const std::u16string>(std::move(resolved));
            }
        }
        bases_.emplace(it->raw(), base);
    }
    return base;
}

std::u16string CFeedParser::RssEntryBase(const XMLDOMNode& channelNode) const {
    XMLDOMNode link; // the last one, as the channel keeps it
    for (XMLDOMNode node = channelNode.firstChild(); node; node = node.nextSibling())
        if (IsElement(node) && node.nodeName() == u"link")
            link = node;
    std::u16string page = link ? WebAddressOf(AbsoluteAddress(link, link.text(), feedUrl_)) : u"";
    return page.empty() ? feedUrl_ : page;
}

void CFeedParser::FinishItem(Item& item, bool enclosureKeeps, bool addressLost) {
    bool noLink = item.GetLink().empty();
    if (enclosureKeeps)
        noLink = noLink && static_cast<PodItem&>(item).GetEnclosureLink().empty();
    if (noLink && addressLost) {
        const std::u16string_view id = TrimBlanks(item.GetGuid());
        if (!id.empty() && id.size() <= kMaxAddress) {
            item.SetLink(std::u16string(id));
            noLink = false;
        }
    }
    if ((item.GetTitle().empty() && item.GetDescription().empty()) || noLink) {
        channel_->RemoveChild(item.GetHandle());
        return;
    }
    if (item.GetTitle().empty())
        item.SetTitle(BuildSummary(item.GetDescription()));
    if (item.GetCreateTime() == 0)
        SetDates(item, GetWallTime());
}

std::u16string CFeedParser::BuildSummary(std::u16string_view description) {
    std::u16string text;
    {
        ReadableTextPtr readable(ExtractReadableText(description, u""));
        if (readable)
            text = readable.get();
    }
    const size_t end = text.find(u"</p>");
    if (end == std::u16string::npos)
        return {};
    text.resize(end);
    // A line of a chosen block ends in a carriage return; any other last character is text.
    if (!text.empty() && text.back() == u'\r')
        text.pop_back();
    for (size_t p = text.find(u"<p>"); p != std::u16string::npos; p = text.find(u"<p>", p))
        text.erase(p, 3);
    bool cut = false;
    while (text.size() > SUMMARY_MAX) {
        cut = true;
        const size_t space = text.rfind(u' ');
        if (space == std::u16string::npos) {
            text.resize(SUMMARY_MAX);
            break;
        }
        text.resize(space);
    }
    if (cut)
        text += u"...";
    return text;
}
