// Workloads shared by the refresh benchmark, the floor program and tools/RefreshRun: the floor
// of a first refresh and a generated OPML subscription list.
#pragma once

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace refreshworkload {

// The reader's default channel limit: a first refresh keeps at most this many entries a feed.
constexpr size_t kEntriesPerFeed = 50;
// Each thread claims the next unfetched address from a shared atomic counter, so the feeds spread
// over the workers in list order.
constexpr int kFloorThreads = 2; // the reader's refresh workers

// One entry as the RSSNews row wants it; date is in seconds since the epoch, and 0 means the feed
// gave no date that FeedTime could read.
struct Entry {
    std::string title, link, description, guid, author, subject, commentsLink;
    long comments = 0;
    int64_t date = 0;
};

// The libcurl write callback appends each chunk to the std::string passed as WRITEDATA. Returning
// the full byte count tells libcurl the chunk was taken; any other value would make
// curl_easy_perform fail the transfer.
inline size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// xmlNodeGetContent joins the text of the node and all its descendants, so markup inside an
// element comes back as its bare text; a null result becomes an empty string.
inline std::string NodeText(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// The element's name as written, with its namespace prefix ("content:encoded").
inline std::string QualifiedName(const xmlNode* node) {
    // The prefix is the one the feed wrote, not the namespace URI, so a feed that binds the
    // content namespace under another prefix will not match "content:encoded".
    std::string name = reinterpret_cast<const char*>(node->name);
    if (node->ns && node->ns->prefix)
        name = reinterpret_cast<const char*>(node->ns->prefix) + (":" + name);
    return name;
}

// Non-element nodes (text, comments) never match, even if they carry a name.
inline bool Named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && QualifiedName(node) == name;
}

// RFC 822 dates through libcurl, ISO 8601 ones (Atom, Dublin Core) by hand; 0 when neither.
inline int64_t FeedTime(const std::string& text) {
    // curl_getdate returns -1 when it cannot read the text, and only then is the ISO form tried.
    const time_t rfc = curl_getdate(text.c_str(), nullptr);
    if (rfc != -1)
        return rfc;
    // strptime reads the date and time up to the seconds and returns where it stopped; timegm then
    // reads the fields as UTC.
    std::tm tm{};
    const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    if (!rest)
        return 0;
    int64_t t = timegm(&tm);
    // Fractional seconds are skipped so the pointer lands on the zone; "Z" or nothing left keeps
    // the UTC value.
    while (*rest == '.' || std::isdigit(static_cast<unsigned char>(*rest)))
        ++rest;
    // An offset needs the "+HH:MM" form (six characters at least). Example "+05:30": atoi reads 5
    // up to the colon and 30 after it, (5 * 60 + 30) * 60 = 19800 seconds, subtracted because
    // local time is ahead of UTC.
    if ((*rest == '+' || *rest == '-') && std::strlen(rest) >= 6) {
        const int64_t offset = (std::atoi(rest + 1) * 60 + std::atoi(rest + 4)) * 60;
        t += *rest == '+' ? -offset : offset;
    }
    return t;
}

// One RSS item or Atom entry with the fields the reader stores: the full content
// (content:encoded before the description), author, subject, comments and the date.
inline Entry ReadEntry(xmlNode* node) {
    // Every field is overwritten by a later element of the same kind except the link, so for
    // repeated dates, titles and so on the last one counts.
    Entry e;
    std::string description, content;
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        const std::string name = QualifiedName(c);
        if (name == "title")
            e.title = NodeText(c);
        else if (name == "link") {
            // Atom gives the address in href and RSS as text; only the first link element is kept,
            // so later alternates and enclosures are ignored.
            xmlChar* href = xmlGetProp(c, BAD_CAST "href");
            if (e.link.empty())
                e.link = href ? reinterpret_cast<const char*>(href) : NodeText(c);
            xmlFree(href);
        } else if (name == "content:encoded" || name == "content")
            content = NodeText(c);
        else if (name == "description" || name == "summary")
            description = NodeText(c);
        else if (name == "guid" || name == "id")
            e.guid = NodeText(c);
        else if (name == "dc:creator" || name == "author")
            e.author = NodeText(c);
        else if (name == "subject" || name == "dc:subject")
            e.subject = NodeText(c);
        else if (name == "comments")
            e.commentsLink = NodeText(c);
        else if (name == "slash:comments")
            e.comments = std::atol(NodeText(c).c_str());
        else if (name == "pubDate" || name == "dc:date" || name == "updated" || name == "published")
            e.date = FeedTime(NodeText(c)) & 0xFFFFFFFFLL;
    }
    // The full content wins over the summary whenever it is non-empty; an empty content element
    // falls back to the description.
    e.description = content.empty() ? std::move(description) : std::move(content);
    return e;
}

// RSS items and Atom entries, wherever they are in the tree, in document order.
inline void FindEntries(xmlNode* node, std::vector<Entry>& out) {
    // Walks the siblings and descends only into nodes that are not entries, so anything nested
    // inside an item is read as that item's fields, never as an entry of its own.
    for (xmlNode* n = node; n; n = n->next) {
        if (Named(n, "item") || Named(n, "entry"))
            out.push_back(ReadEntry(n));
        else if (n->children)
            FindEntries(n->children, out);
    }
}

// The reader's news schema: the channel table and the entry table with its four indexes.
inline constexpr const char* kFloorSchema =
    "CREATE TABLE RSSChannel( channel_id integer PRIMARY KEY AUTOINCREMENT, channel_title text NOT NULL, "
    "channel_rcnt integer NOT NULL, channel_tcnt integer NOT NULL, channel_xmlURL text NOT NULL, "
    "channel_htmlURL text, channel_pubDate integer, channel_lastUpdateTime integer, "
    "channel_lastPNewsTime integer, channel_parentid integer NOT NULL, channel_setUtime integer, "
    "channel_desc text, channel_kind ingeter NOT NULL, channel_filepath text, channel_source_id "
    "integer, channel_iTunesAuthor text, channel_iTunesImage text, channel_iTunesSubtitle text, "
    "channel_iTunesSummary text);"
    "CREATE INDEX idx_rss_channel_parentid ON RSSChannel(channel_parentid);"
    "CREATE INDEX idx_rss_channel_xmlURL ON RSSChannel(channel_xmlURL);"
    "CREATE TABLE RSSNews( news_id integer PRIMARY KEY AUTOINCREMENT, news_title text, news_htmlURL text "
    "NOT NULL, news_lastUpdateTime integer, news_createTime integer NOT NULL, news_desc text, "
    "news_channelid integer NOT NULL, news_isRead integer NOT NULL, news_isPreload integer NOT NULL, "
    "news_guid text, news_author text, news_subject text, news_comments_cnt integer, "
    "news_comments_link text);"
    "CREATE INDEX idx_rss_news_channelid ON RSSNews(news_channelid);"
    "CREATE INDEX idx_rss_news_createTime ON RSSNews(news_createTime);"
    "CREATE INDEX idx_rss_news_htmlURL ON RSSNews(news_htmlURL);"
    "CREATE INDEX idx_rss_news_guid ON RSSNews(news_guid);";

// entries is the number of rows written across all feeds; failed counts the feeds that failed to
// fetch, returned a status other than 200, or could not be parsed.
struct FloorResult {
    long entries = 0;
    int failed = 0;
};

// The floor of a first refresh: each address fetched with libcurl on two threads, a libxml2 tree
// built of each body, and then exactly the rows the reader stores, in a new SQLite file in WAL
// mode with synchronous=FULL: the channels subscribed in one transaction, then per feed one
// transaction with its 50 newest entries (ties in document order) in full and its channel row
// given its counts and dates. Nothing else: no scheduler, no objects, no notifications.
inline FloorResult RunRefreshFloor(const std::vector<std::string>& urls, const std::filesystem::path& file) {
    // xmlInitParser sets up libxml2's global state once, on this thread, before the workers parse
    // at the same time.
    xmlInitParser(); // before the threads use it
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, kFloorSchema, nullptr, nullptr, nullptr);
    // All channel rows go in one transaction. In a fresh file the AUTOINCREMENT ids run 1, 2, 3 …
    // in list order, which the workers rely on when they take address i as channel i + 1.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    {
        sqlite3_stmt* channel = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
            "channel_parentid, channel_kind) VALUES (?,0,0,?,0,1)",
            -1, &channel, nullptr);
        for (const std::string& url : urls) {
            // The title is the text after the last slash. With no slash, find_last_of gives npos
            // and npos + 1 wraps to 0, so the title is the whole address; a trailing slash leaves
            // it empty.
            sqlite3_bind_text(channel, 1, url.c_str() + url.find_last_of('/') + 1, -1, SQLITE_STATIC);
            sqlite3_bind_text(channel, 2, url.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(channel);
            sqlite3_reset(channel);
        }
        sqlite3_finalize(channel);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // These four statements are prepared once and shared by both threads; they are only stepped
    // while dbLock is held.
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, "
        "news_desc, news_channelid, news_isRead, news_isPreload, news_guid, news_author, "
        "news_subject, news_comments_cnt, news_comments_link) VALUES (?,?,?,?,?,?,0,0,?,?,?,?,?)",
        -1, &insert, nullptr);
    sqlite3_stmt* total = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM RSSNews WHERE news_channelid=?", -1, &total, nullptr);
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM RSSNews WHERE news_channelid=? AND news_isRead=1", -1, &read,
                       nullptr);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db,
                       "UPDATE RSSChannel SET channel_rcnt=?, channel_tcnt=?, channel_lastUpdateTime=?, "
                       "channel_lastPNewsTime=? WHERE channel_id=?",
                       -1, &update, nullptr);
    // Binds the channel id, steps once, reads the single COUNT(*) column and resets, so the
    // statement can be reused for the next feed.
    auto count = [](sqlite3_stmt* query, sqlite3_int64 channel) {
        sqlite3_bind_int64(query, 1, channel);
        sqlite3_step(query);
        const sqlite3_int64 n = sqlite3_column_int64(query, 0);
        sqlite3_reset(query);
        return n;
    };
    // Serializes every use of the connection and the shared statements; fetching and parsing run
    // outside it, so only the network and XML work overlaps.
    std::mutex dbLock;
    std::atomic<size_t> next{0};
    std::atomic<long> entries{0};
    std::atomic<int> failed{0};
    auto work = [&] {
        // next++ hands each index to exactly one thread; a thread stops once its claimed index is
        // past the end.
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
            // A failed feed keeps its channel row with zero counts and no update times.
            if (!fetched) {
                ++failed;
                continue;
            }
            // XML_PARSE_NONET stops libxml2 from loading external entities or DTDs over the
            // network; the other two flags keep parse messages off stderr.
            xmlDoc* doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
            if (!doc) {
                ++failed;
                continue;
            }
            std::vector<Entry> found;
            FindEntries(xmlDocGetRootElement(doc), found);
            xmlFreeDoc(doc);
            // Entries without a date take the fetch time. newest becomes the channel's last-entry
            // time, and stays 0 when the feed had no entries.
            const int64_t now = std::time(nullptr);
            int64_t newest = 0;
            for (Entry& e : found) {
                e.date = e.date ? e.date : now;
                newest = std::max(newest, e.date);
            }
            // stable_sort keeps equal dates in document order. The resize then keeps the 50
            // newest, and the dropped ones were never newer than newest.
            std::stable_sort(found.begin(), found.end(),
                             [](const Entry& a, const Entry& b) { return a.date > b.date; });
            if (found.size() > kEntriesPerFeed)
                found.resize(kEntriesPerFeed);
            const auto channel = static_cast<sqlite3_int64>(i + 1);
            // The lock is held through the whole transaction, so one feed's rows and its channel
            // update always commit together.
            std::lock_guard lock(dbLock);
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (const Entry& e : found) {
                // SQLITE_STATIC is used because the strings in found stay alive and unchanged
                // until the statement has been stepped and reset.
                sqlite3_bind_text(insert, 1, e.title.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 2, e.link.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_int64(insert, 3, e.date);
                sqlite3_bind_int64(insert, 4, e.date);
                sqlite3_bind_text(insert, 5, e.description.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_int64(insert, 6, channel);
                sqlite3_bind_text(insert, 7, e.guid.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 8, e.author.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 9, e.subject.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_int64(insert, 10, e.comments);
                sqlite3_bind_text(insert, 11, e.commentsLink.c_str(), -1, SQLITE_STATIC);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            // Both counts run inside the open transaction, so they include the rows just inserted.
            sqlite3_bind_int64(update, 1, count(read, channel));
            sqlite3_bind_int64(update, 2, count(total, channel));
            sqlite3_bind_int64(update, 3, now);
            sqlite3_bind_int64(update, 4, newest);
            sqlite3_bind_int64(update, 5, channel);
            sqlite3_step(update);
            sqlite3_reset(update);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            // Added only after the commit, so the total matches what reached the database.
            entries += static_cast<long>(found.size());
        }
    };
    std::vector<std::thread> threads;
    // Both workers run the same loop and share all captured state by reference.
    for (int t = 0; t < kFloorThreads; ++t)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();
    // Every statement is finalized before sqlite3_close so the connection can close.
    for (sqlite3_stmt* statement : {insert, total, read, update})
        sqlite3_finalize(statement);
    sqlite3_close(db);
    return {entries.load(), failed.load()};
}

// An OPML subscription list of `count` feeds, as a long exported list looks.
inline std::string GeneratedOpml(long count) {
    // The body holds only digits and fixed text, so nothing in the attributes needs XML escaping.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\"><head><title>"
                       "Feeds</title></head><body>\n";
    for (long i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // Hosts cycle through 97 numbers, as in a real list with many feeds per site. Example: i =
        // 100 gets host number 3 and path segment 100.
        const std::string site = "http://feeds" + std::to_string(i % 97) + ".example.org/" + n + "/";
        text += "<outline text=\"Feed " + n + "\" title=\"Feed " + n + "\" type=\"rss\" xmlUrl=\"" + site +
                "rss.xml\" htmlUrl=\"" + site + "\"/>\n";
    }
    return text + "</body></opml>\n";
}

} // namespace refreshworkload
