// Workloads shared by the refresh benchmark, the floor program and tools/RefreshRun: the floor
// of a first refresh and a generated OPML subscription list.
#pragma once

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace refreshworkload {

// The reader's default channel limit: a first refresh keeps at most this many entries a feed.
constexpr size_t kEntriesPerFeed = 50;
constexpr int kFloorThreads = 2; // the reader's refresh workers

struct Entry {
    std::string title, link, description, guid, date;
};

inline size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

inline std::string NodeText(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

inline bool Named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// RSS items and Atom entries, wherever they are in the tree.
inline void FindEntries(xmlNode* node, std::vector<Entry>& out) {
    for (xmlNode* n = node; n && out.size() < kEntriesPerFeed; n = n->next) {
        if (Named(n, "item") || Named(n, "entry")) {
            Entry e;
            for (xmlNode* c = n->children; c; c = c->next) {
                if (Named(c, "title"))
                    e.title = NodeText(c);
                else if (Named(c, "link"))
                    e.link = e.link.empty() ? NodeText(c) : e.link;
                else if (Named(c, "description") || Named(c, "summary") || Named(c, "content"))
                    e.description = NodeText(c);
                else if (Named(c, "guid") || Named(c, "id"))
                    e.guid = NodeText(c);
                else if (Named(c, "pubDate") || Named(c, "updated") || Named(c, "date"))
                    e.date = NodeText(c);
            }
            out.push_back(std::move(e));
        } else if (n->children) {
            FindEntries(n->children, out);
        }
    }
}

struct FloorResult {
    long entries = 0;
    int failed = 0;
};

// The floor of a first refresh: each address fetched with libcurl on two threads, a libxml2 tree
// built of each body, and each feed's entries inserted in one transaction per feed into a new
// SQLite file in WAL mode with synchronous=FULL. Nothing else: no scheduler, no objects, no
// notifications.
inline FloorResult RunRefreshFloor(const std::vector<std::string>& urls, const std::filesystem::path& file) {
    xmlInitParser(); // before the threads use it
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE news(id integer PRIMARY KEY AUTOINCREMENT, title text, link text NOT NULL, "
                 "date text, description text, channel integer NOT NULL, guid text);"
                 "CREATE INDEX idx_news_channel ON news(channel); CREATE INDEX idx_news_link ON news(link);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO news(title, link, date, description, channel, guid) VALUES (?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    std::mutex dbLock;
    std::atomic<size_t> next{0};
    std::atomic<long> entries{0};
    std::atomic<int> failed{0};
    auto work = [&] {
        for (size_t i = next++; i < urls.size(); i = next++) {
            // A connection per feed, as the reader makes its requests.
            CURL* curl = curl_easy_init();
            std::string body;
            curl_easy_setopt(curl, CURLOPT_URL, urls[i].c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            long status = 0;
            const bool fetched = curl_easy_perform(curl) == CURLE_OK &&
                                 curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                                 status == 200;
            curl_easy_cleanup(curl);
            if (!fetched) {
                ++failed;
                continue;
            }
            xmlDoc* doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
            if (!doc) {
                ++failed;
                continue;
            }
            std::vector<Entry> found;
            FindEntries(xmlDocGetRootElement(doc), found);
            xmlFreeDoc(doc);
            std::lock_guard lock(dbLock);
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (const Entry& e : found) {
                sqlite3_bind_text(insert, 1, e.title.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 2, e.link.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 3, e.date.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 4, e.description.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_int64(insert, 5, static_cast<sqlite3_int64>(i + 1));
                sqlite3_bind_text(insert, 6, e.guid.c_str(), -1, SQLITE_STATIC);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            entries += static_cast<long>(found.size());
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kFloorThreads; ++t)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return {entries.load(), failed.load()};
}

// An OPML subscription list of `count` feeds, as a long exported list looks.
inline std::string GeneratedOpml(long count) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\"><head><title>"
                       "Feeds</title></head><body>\n";
    for (long i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string site = "http://feeds" + std::to_string(i % 97) + ".example.org/" + n + "/";
        text += "<outline text=\"Feed " + n + "\" title=\"Feed " + n + "\" type=\"rss\" xmlUrl=\"" + site +
                "rss.xml\" htmlUrl=\"" + site + "\"/>\n";
    }
    return text + "</body></opml>\n";
}

} // namespace refreshworkload
