// Feed reader: turns one loaded feed document (RSS 1.0/RDF, RSS 0.9x/2.0 or Atom) into a new
// channel with its entries, news or podcast objects as the mode says.
#pragma once

#include "acquisition/XMLParser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

class Channel;
class Item;
class PodItem;

enum FeedMode : uint8_t {
    FEED_MODE_PODCAST = 0,
    FEED_MODE_NEWS = 1,
};

// Reads an enclosure element's "url", "type" and "length" into the episode; a missing attribute, and
// a length that is negative or beyond 32 bits, leave their field as it was.
void ReadEnclosureAttributes(const XMLDOMNode& node, PodItem& item);

class CFeedParser : public CXMLParser {
public:
    // Addresses are kept as written up to this length, far past any real one: an xml:base past it
    // is ignored, and a link or enclosure that is or would become longer is left out (its entry
    // is kept by the usual rules, its id standing in for an address nothing else replaces).
    static constexpr size_t kMaxAddress = 32 * 1024;
    // Characters of bases that the relative addresses of one feed may draw on in all: each
    // address made absolute costs its base's length, so that a long base under many entries
    // cannot make a feed's work and its stored addresses grow with their product.
    static constexpr size_t kBaseBudget = 32 * 1024 * 1024;

    CFeedParser() = default;
    ~CFeedParser() override = default;

    // Loads downloaded feed text (UTF-8) as the refresh reads it: a whole document that is not
    // well-formed but whose root is a feed's (rss, rdf:RDF, feed) keeps what the parser's recovery
    // reads of it; anything else must be well-formed. A document that ends before its root element
    // closes was cut short and is refused.
    bool LoadFeedUtf8(std::string_view text);

    // The new channel, its entries already its children; null on any failure (nothing is left
    // behind then). The caller owns the channel and gives it up with ResourcePool::ReleaseHandle.
    Channel* Parse();
    // 1 with the feed's title and news or podcast mode found; 0 on failure.
    int GetChannelInfo();

    // The address the feed was read from: relative addresses in it are read against it.
    void SetFeedUrl(std::u16string url) { feedUrl_ = std::move(url); }

    uint8_t GetMode() const { return mode_; }
    void SetMode(uint8_t mode) { mode_ = mode; }
    const std::u16string& GetChannelTitle() const { return channelTitle_; }

    // A short one-line title made from an entry's description: its first readable paragraph, cut
    // at a word to at most 50 characters plus "...". Empty when there is no readable paragraph.
    static std::u16string BuildSummary(std::u16string_view description);

private:
    enum class Dialect { Rss10, Rss20, Atom };
    Dialect DetectDialect();

    int ParseRss20Channel();
    int ParseRss10Channel();
    // The root's own "item" children (RSS 1.0's entries, RSS 2.0's after an early channel end).
    void ParseRootItems(Dialect dialect);
    int ParseAtomChannel();
    // The entries of RSS 0.9x/2.0 and RSS 1.0, which differ only in a few names.
    int ParseRssItem(const XMLDOMNode& node, Dialect dialect);
    int ParseAtomEntry(const XMLDOMNode& node);
    void ReadPodcastChannelTag(const XMLDOMNode& node, const std::u16string& name);
    // `lost` is set when the enclosure's address was left out for its length.
    void ReadPodcastItemTag(const XMLDOMNode& node, PodItem& item, const std::u16string& lowerName, bool& lost);

    // `address` (of `node` or an attribute of it) made absolute: against the xml:base that holds
    // there, else against `fallback`. Absolute and empty addresses stay as they are; one longer
    // than kMaxAddress, as it stands or resolved, or whose base the feed's budget no longer
    // covers, gives nothing and sets `lost`.
    std::u16string AbsoluteAddress(const XMLDOMNode& node, std::u16string_view address,
                                   const std::u16string& fallback, bool* lost = nullptr) const;
    // `address` read against `base`, drawn from the base budget; empty when it cannot be.
    std::u16string ResolveWithinBudget(std::u16string_view address, std::u16string_view base) const;
    // The base that the xml:base attributes make at `node`; null where none holds. Worked out once
    // per element and parse, so that a feed's work stays linear however long its bases are.
    std::shared_ptr<const std::u16string> XmlBaseAt(const XMLDOMNode& node) const;
    // RSS entries are pages of the channel's site: without an xml:base, their relative addresses
    // are read against the channel link when it is a web address, else against the feed's address.
    std::u16string RssEntryBase(const XMLDOMNode& channelNode) const;

    // A new entry of the mode's class, already a child of the channel.
    Item* AddNewItem();
    // The drop rule, the title fallback and the current-time default shared by every dialect. An
    // entry that lost an address for its length (`addressLost`) and has nothing else to be known
    // by takes its id as its link: the stores know an entry by its link.
    void FinishItem(Item& item, bool enclosureKeeps, bool addressLost = false);

    uint8_t mode_ = FEED_MODE_NEWS;
    Channel* channel_ = nullptr;
    XMLDOMNode root_;
    std::u16string channelTitle_;
    std::u16string feedUrl_;
    std::u16string entryBase_; // what relative entry addresses are read against, without xml:base
    mutable std::unordered_map<_xmlNode*, std::shared_ptr<const std::u16string>> bases_; // XmlBaseAt's
    mutable size_t baseBudget_ = kBaseBudget; // what is left of it in this parse
};
