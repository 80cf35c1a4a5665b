// OPML subscription lists: import into new channel objects, export of a service's channel list.
#pragma once

#include "acquisition/XMLParser.h"
#include "storage/Data.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class Channel;

class COpmlParser : public CXMLParser {
public:
    COpmlParser() = default;
    ~COpmlParser() override = default;

    // 1: news channels (Channel); any other value: podcast channels (PodChannel).
    int32_t GetChannelClass() const { return channelClass_; }
    void SetChannelClass(int32_t value) { channelClass_ = value; }
    // With 1, each folder outline also yields a title-only channel in the result.
    uint8_t GetFolderEntries() const { return folderEntries_; }
    void SetFolderEntries(uint8_t value) { folderEntries_ = value; }

    // A list as a person keeps it, from a file or from the text of an answer: a list that is whole
    // but not well-formed (an '&' or an entity nobody declared in a title) is read by the parser's
    // recovery, as feeds are; a list cut short stays refused. A file is read as ListAsUtf8 reads
    // it. These hide the strict loads of the base.
    bool LoadXmlFile(const std::u16string& path);
    bool LoadXmlUtf8(std::string_view text);

    // Appends a handle of a new, unsaved channel per feed outline, in document order; the caller
    // owns them. 1, or 0 when nothing is loaded or the document is no OPML list (what was
    // appended before a failure stays). The outlines are taken out of the document as they are
    // read, so a document imports once.
    int Import(HandleList& handles);
    // Writes the channels as an OPML list to the device path; a failure writes nothing.
    void Export(const std::u16string& path, const HandleList& handles);

private:
    bool ReadOutlines(const XMLDOMNode& node, HandleList* handles);
    bool ReadOutline(const XMLDOMNode& outline, HandleList& handles);
    void AddFolderEntry(const std::u16string& title, HandleList& handles);
    // A new channel of the configured class; the caller owns it.
    std::unique_ptr<Channel> NewChannel() const;

    bool recovered_ = false; // the list loaded was read by the parser's recovery
    int32_t channelClass_ = 1;
    uint8_t folderEntries_ = 0;
};

// The published namespace of the iTunes podcast tags, declared on an exported list.
inline constexpr char16_t ITUNES_NAMESPACE[] = u"http://www.itunes.com/dtds/podcast-1.0.dtd";
