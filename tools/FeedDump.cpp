// Every field the feed reader would store for each feed file under the given folders, one line per
// field, in news and in podcast mode: run it before and after a change to the reader and compare
// the two outputs to see exactly which stored values the change moved.
//
// FeedDump [--full] FOLDER_OR_FILE...
// FeedDump --opml FOLDER_OR_FILE...
//
// With --full, long texts are shown whole instead of as their length, a hash and their start. A
// feed that only the parser's recovery reads says so in a line "read=recovered".
//
// With --opml, each file is an OPML list imported into news as the import of a file does (the
// device root is moved to the list's folder for it): the count of channels kept (those with a feed
// address) and each one's title and address, or "load-failed" / "import-failed".
//
// A file is decoded and loaded as the refresh does with a download (a feed that is not well-formed
// is read as far as recovery goes): a "Header: Content-type: ..." line in its leading comment (the
// form of the public test suites in the corpus) stands for the server's Content-Type,
// and its "Header: Content-Location: ..." is the feed's address (else http://example.org/ and the
// file's path). Entries without a date get a fixed time, so that two runs compare line by line.
#include "acquisition/CodePage.h"
#include "acquisition/FeedParser.h"
#include "acquisition/OpmlParser.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The value of a "Header: Name: value" line of the file's comment; empty without one.
std::string HeaderValue(const std::string& bytes, std::string_view name) {
    const std::string head = bytes.substr(0, 4096);
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::string key = "header:";
    for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
        size_t p = at + key.size();
        while (p < lower.size() && (lower[p] == ' ' || lower[p] == '\t'))
            ++p;
        std::string lowerName(name);
        std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (lower.compare(p, lowerName.size(), lowerName) != 0 || lower[p + lowerName.size()] != ':')
            continue;
        p += lowerName.size() + 1;
        const size_t end = head.find_first_of("\r\n", p);
        std::string value = head.substr(p, end == std::string::npos ? std::string::npos : end - p);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        return value;
    }
    return {};
}

std::string Show(const std::u16string& text) {
    std::string out = WideToUtf8(text);
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    return out;
}

bool showWhole = false;

// Long texts as their length, a hash and their start: enough to see that and how they changed.
std::string ShowLong(const std::u16string& text) {
    if (text.size() <= 100 || showWhole)
        return Show(text);
    uint64_t hash = 1469598103934665603ULL;
    for (char16_t c : text)
        hash = (hash ^ c) * 1099511628211ULL;
    char head[64];
    std::snprintf(head, sizeof head, "[%zu chars %016llx] ", text.size(),
                  static_cast<unsigned long long>(hash));
    return head + Show(text.substr(0, 80));
}

void Field(const std::string& prefix, const char* name, const std::string& value) {
    std::printf("%s %s=%s\n", prefix.c_str(), name, value.c_str());
}

void Dump(const std::string& label, const std::string& utf8, const std::u16string& address, uint8_t mode) {
    const std::string prefix = label + (mode == FEED_MODE_NEWS ? " news" : " podcast");
    CFeedParser parser;
    if (!parser.LoadFeedUtf8(utf8)) {
        std::printf("%s load-failed\n", prefix.c_str());
        return;
    }
    if (!CFeedParser().LoadXmlUtf8(utf8))
        std::printf("%s read=recovered\n", prefix.c_str());
    parser.SetFeedUrl(address);
    parser.SetMode(mode);
    Channel* channel = parser.Parse();
    if (!channel) {
        std::printf("%s parse-failed\n", prefix.c_str());
        return;
    }
    Field(prefix, "channel.title", Show(channel->GetTitle()));
    Field(prefix, "channel.link", Show(channel->GetHtmlUrl()));
    Field(prefix, "channel.description", ShowLong(channel->GetDescription()));
    Field(prefix, "channel.pubdate", std::to_string(channel->GetPubDate()));
    if (auto* pod = dynamic_cast<PodChannel*>(channel)) {
        Field(prefix, "channel.folder", Show(pod->GetFilePath()));
        Field(prefix, "channel.itunes-author", Show(pod->GetITunesAuthor()));
        Field(prefix, "channel.itunes-image", Show(pod->GetITunesImage()));
    }
    Field(prefix, "entries", std::to_string(channel->GetChildCount()));
    for (int i = 0; i < channel->GetChildCount(); ++i) {
        const Item* item = channel->GetItemAt(i);
        const std::string at = prefix + " #" + std::to_string(i);
        Field(at, "title", Show(item->GetTitle()));
        Field(at, "link", Show(item->GetLink()));
        Field(at, "guid", Show(item->GetGuid()));
        Field(at, "subject", Show(item->GetSubject()));
        Field(at, "author", Show(item->GetAuthor()));
        Field(at, "description", ShowLong(item->GetDescription()));
        Field(at, "comments", std::to_string(item->GetCommentCount()) + " " + Show(item->GetCommentsLink()));
        Field(at, "dates",
              std::to_string(item->GetCreateTime()) + " " + std::to_string(item->GetLastUpdateTime()));
        if (auto* pod = dynamic_cast<const PodItem*>(item)) {
            Field(at, "enclosure",
                  Show(pod->GetEnclosureLink()) + " " + Show(pod->GetEnclosureType()) + " " +
                      std::to_string(pod->GetEnclosureLength()));
            Field(at, "duration", std::to_string(pod->GetDuration()));
        }
    }
    ResourcePool::GetInstance().ReleaseData(channel);
}

void DumpFile(const fs::path& path, const fs::path& root) {
    const std::string bytes = ReadBytes(path);
    const std::string label = fs::relative(path, root).generic_string();
    std::string address = HeaderValue(bytes, "content-location");
    if (address.empty())
        address = "http://example.org/" + label;
    const std::string utf8 = BodyAsUtf8(bytes, HeaderValue(bytes, "content-type"));
    for (uint8_t mode : {FEED_MODE_NEWS, FEED_MODE_PODCAST})
        Dump(label, utf8, Utf8ToWide(address), mode);
}

// Channels without a feed address are dropped by the import, as they could never be refreshed.
void DumpList(const fs::path& path, const fs::path& root) {
    const std::string label = fs::relative(path, root).generic_string();
    const std::string prefix = label + " opml";
    setenv("NUVRA_DEVICE_ROOT", fs::absolute(path).parent_path().c_str(), 1);
    COpmlParser parser;
    parser.SetChannelClass(1);
    if (!parser.LoadXmlFile(u"\\" + Utf8ToWide(path.filename().string()))) {
        std::printf("%s load-failed\n", prefix.c_str());
        return;
    }
    HandleList handles;
    const bool imported = parser.Import(handles) == 1;
    ResourcePool& pool = ResourcePool::GetInstance();
    std::vector<const Channel*> kept;
    for (uint32_t handle : handles) {
        const auto* channel = dynamic_cast<const Channel*>(pool.GetDataByHandle(handle));
        if (channel && !channel->GetXmlUrl().empty())
            kept.push_back(channel);
    }
    if (!imported) {
        std::printf("%s import-failed\n", prefix.c_str());
    } else {
        Field(prefix, "imported", std::to_string(kept.size()));
        for (size_t i = 0; i < kept.size(); ++i) {
            const std::string at = prefix + " #" + std::to_string(i);
            Field(at, "title", Show(kept[i]->GetTitle()));
            Field(at, "xmlUrl", Show(kept[i]->GetXmlUrl()));
        }
    }
    pool.ReleaseHandles(handles);
}

bool IsFeedFile(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext != ".json" && ext != ".md" && ext != ".tsv" && path.filename() != "LICENSE";
}

} // namespace

int main(int argc, char** argv) {
    ManualTestClock clock(1'700'000'000);
    SetTestClock(&clock);
    bool lists = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--full") {
            showWhole = true;
            continue;
        }
        if (std::string_view(argv[i]) == "--opml") {
            lists = true;
            continue;
        }
        const auto dump = lists ? DumpList : DumpFile;
        const fs::path arg(argv[i]);
        if (!fs::is_directory(arg)) {
            dump(arg, arg.parent_path());
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(arg))
            if (entry.is_regular_file() && IsFeedFile(entry.path()))
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
            dump(file, arg);
    }
    SetTestClock(nullptr);
    return 0;
}
