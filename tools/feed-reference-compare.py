#!/usr/bin/python3
"""How two builds of the feed reader read a folder of feeds, beside a reference parser.

    tools/feed-reference-compare.py BEFORE_FEEDDUMP AFTER_FEEDDUMP FOLDER [--list N]

Each FeedDump (built from tools/FeedDump.cpp, which knows --full) dumps how the refresh reads every
file under FOLDER, in news mode; python3-feedparser (the Debian package) reads the same files with
the same Content-Type and address (`apt-get install python3-feedparser`; run this with
/usr/bin/python3). Per file and build it counts the entries and how many of the
reference's titles, links and descriptions the build stores (descriptions and titles compared
without tags, references or spaces). It prints the totals, the files the second build reads worse
than the first, and the files read by recovery whose entries (count, titles, links) differ from
the reference's.

The reference keeps every entry; the reader drops an entry without a link, or without a title and
a description, so those are left out of the reference's side. A title the feed does not give is
made by the reader from the description and is not compared.
"""
import collections
import html
import os
import re
import subprocess
import sys

import feedparser

SKIP_EXT = {".json", ".md", ".tsv"}


def header_value(data, name):
    head = data[:4096].decode("latin-1")
    match = re.search(r"header:[ \t]*" + re.escape(name) + r":[ \t]*([^\r\n]*)", head, re.I)
    return match.group(1).strip() if match else ""


def plain(text):
    text = re.sub(r"<[^>]*>", "", text or "")
    text = html.unescape(re.sub(r"<[^>]*>", "", html.unescape(text)))
    return re.sub(r"\s+", "", text)


def dump(program, folder, timeout=None):
    """{label: None (refused) or {"recovered": bool, "entries": [{title, link, description}]}}"""
    out = subprocess.run([program, "--full", folder], capture_output=True, text=True,
                         errors="replace", check=True, timeout=timeout).stdout
    feeds = {}
    line_re = re.compile(r"^(.*?) news(?: #(\d+))? ([a-z.\-]+)=(.*)$")
    for line in out.splitlines():
        failed = re.match(r"^(.*) news (load|parse)-failed$", line)
        if failed:
            feeds[failed.group(1)] = None
            continue
        match = line_re.match(line)
        if not match:
            continue
        label, index, key, value = match.groups()
        feed = feeds.setdefault(label, {"recovered": False, "entries": []})
        if index is None:
            if key == "read" and value == "recovered":
                feed["recovered"] = True
            continue
        index = int(index)
        while len(feed["entries"]) <= index:
            feed["entries"].append({})
        feed["entries"][index][key] = value
    return feeds


def reference(folder, label):
    path = os.path.join(folder, label)
    with open(path, "rb") as f:
        data = f.read()
    address = header_value(data, "content-location") or "http://example.org/" + label
    headers = {"content-location": address}
    content_type = header_value(data, "content-type")
    if content_type:
        headers["content-type"] = content_type
    try:
        parsed = feedparser.parse(data, response_headers=headers)
    except Exception:  # the reference gives up on a few hostile files
        return None
    entries = []
    for entry in parsed.entries:
        # A field the reference found but could not read is None: as good as absent.
        description = (entry["content"][0].get("value") if entry.get("content") else entry.get("summary")) or ""
        link = entry.get("link") or ""
        if not link or not (entry.get("title") or description):
            continue
        entries.append({"title": entry.get("title") or "", "link": link, "description": description})
    return entries


def score(ref, feed):
    """(entries, titles, links, descriptions) of the reference's that the build stores."""
    if feed is None:
        return (0, 0, 0, 0)
    ours = feed["entries"]

    def matched(key, norm):
        want = collections.Counter(norm(e[key]) for e in ref if e[key].strip())
        have = collections.Counter(norm(e.get(key, "")) for e in ours)
        return sum((want & have).values())

    return (min(len(ours), len(ref)), matched("title", plain), matched("link", str.strip),
            matched("description", plain))


def same_entries(ref, feed):
    if feed is None or len(feed["entries"]) != len(ref):
        return False
    s = score(ref, feed)
    titled = sum(1 for e in ref if e["title"].strip())
    return s[1] == titled and s[2] == len(ref)


def main():
    before_program, after_program, folder = sys.argv[1:4]
    shown = int(sys.argv[sys.argv.index("--list") + 1]) if "--list" in sys.argv else 20
    before, after = dump(before_program, folder), dump(after_program, folder)
    labels = sorted(set(before) | set(after))
    totals = {"before": [0] * 4, "after": [0] * 4, "reference": [0] * 4}
    worse, refused_now, changed, recovered, recovered_unlike, unread = [], [], 0, [], [], []
    for label in labels:
        if os.path.splitext(label)[1] in SKIP_EXT:
            continue
        ref = reference(folder, label)
        if ref is None:
            unread.append(label)
            continue
        b, a = before.get(label), after.get(label)
        sb, sa = score(ref, b), score(ref, a)
        for i in range(4):
            totals["before"][i] += sb[i]
            totals["after"][i] += sa[i]
        totals["reference"][0] += len(ref)
        totals["reference"][1] += sum(1 for e in ref if e["title"].strip())
        totals["reference"][2] += len(ref)
        totals["reference"][3] += sum(1 for e in ref if plain(e["description"]))
        if b != a:
            changed += 1
        if a is None and b is not None:
            refused_now.append(label)
        elif any(x < y for x, y in zip(sa, sb)):
            worse.append((label, sb, sa))
        if a is not None and a["recovered"]:
            recovered.append(label)
            if not same_entries(ref, a):
                recovered_unlike.append((label, len(ref), len(a["entries"]), sa))
    names = ("entries", "titles", "links", "descriptions")
    print(f"the reference parser fails on (left out): {len(unread)}")
    print(f"files: {len(labels)}; read by recovery after: {len(recovered)}; "
          f"stored differently after: {changed}")
    print(f"refused before: {sum(1 for l in labels if before.get(l) is None)}, "
          f"after: {sum(1 for l in labels if after.get(l) is None)}, newly refused: {len(refused_now)}")
    for i, name in enumerate(names):
        print(f"reference {name} stored: before {totals['before'][i]}, after {totals['after'][i]}"
              f" of {totals['reference'][i]}")
    print(f"files read worse after (fewer reference entries, titles, links or descriptions): {len(worse)}")
    for label, sb, sa in worse[:shown]:
        print(f"  {label}: before {sb} after {sa}")
    print(f"newly refused: {len(refused_now)}")
    for label in refused_now[:shown]:
        print(f"  {label}")
    print(f"read by recovery and unlike the reference's entries (count, titles, links): "
          f"{len(recovered_unlike)} of {len(recovered)}")
    for label, nref, nours, sa in recovered_unlike[:shown]:
        print(f"  {label}: reference {nref} entries, ours {nours}, matched {sa}")


if __name__ == "__main__":
    main()
