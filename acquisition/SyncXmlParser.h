// The desktop-sync data file: an OPML-shaped list of channels of the five content kinds, with
// their details and entries, read into new content objects.
#pragma once

#include "acquisition/XMLParser.h"
#include "storage/Data.h"

#include <cstdint>
#include <string>

class Channel;
class Item;

class SyncXmlParser : public CXMLParser {
public:
    SyncXmlParser() = default;
    ~SyncXmlParser() override = default;

    // Appends a handle of a new channel (with its entries) per channel outline, in document order;
    // the caller owns them. 1, or 0 when nothing is loaded or the file is no sync list (what was
    // appended before a failure stays).
    int Parse(HandleList& handles);
    // The content kind of the last channel outline read (KIND_RSS before any): the service the
    // whole file is applied to.
    uint32_t GetKind() const { return kind_; }

private:
    bool ReadOutlines(const XMLDOMNode& node, HandleList& handles);
    bool ReadOutline(const XMLDOMNode& outline, HandleList& handles);
    void SetKindFromType(const std::u16string& type);
    void ReadChannelElements(const XMLDOMNode& outline, Channel& channel);
    void ReadItems(const XMLDOMNode& outline, Channel& channel);
    void ReadItemElement(const XMLDOMNode& node, Item& item);
    // Adds a complete entry to the channel and releases any other.
    void AddParsedItem(std::unique_ptr<Item> item, Channel& channel);

    uint32_t kind_ = KIND_RSS;
};
