#!/usr/bin/env python3
# The news store's rows as text, to compare two first refreshes of the same feeds byte for byte:
#   FEED_URLS=urls build/tools/RefreshRun --root A --keep   (one build)
#   FEED_URLS=urls other/tools/RefreshRun --root B --keep   (another)
#   refresh-stored-rows.py A a.txt; refresh-stored-rows.py B b.txt; cmp a.txt b.txt
# Every column of every entry (by channel address, in id order) and of every channel row except
# the record ids; times within an hour of the run (undated entries take the refresh's clock) read
# "now", and the channel's refresh time is left out.
import sqlite3
import sys

root, out = sys.argv[1], sys.argv[2]
db = sqlite3.connect(root + "/Program Files/Nuvra/Nuvra2/RSS/RSS.db")
now = db.execute("SELECT MAX(channel_lastUpdateTime) FROM RSSChannel").fetchone()[0] or 0


def when(value):
    return "now" if value is not None and abs(value - now) < 3600 else value


rows = []
for r in db.execute(
        "SELECT c.channel_xmlURL, n.news_title, n.news_htmlURL, n.news_lastUpdateTime, n.news_createTime, "
        "n.news_desc, n.news_isRead, n.news_isPreload, n.news_guid, n.news_author, n.news_subject, "
        "n.news_comments_cnt, n.news_comments_link FROM RSSNews n JOIN RSSChannel c "
        "ON c.channel_id = n.news_channelid ORDER BY c.channel_xmlURL, n.news_id"):
    r = list(r)
    r[3], r[4] = when(r[3]), when(r[4])
    rows.append(repr(r))
for r in db.execute("SELECT * FROM RSSChannel ORDER BY channel_id"):
    r = list(r)
    r[7], r[8] = "refreshed", when(r[8])
    rows.append(repr(r))
with open(out, "w") as f:
    f.write("\n".join(rows))
print(f"{len(rows)} rows", file=sys.stderr)
