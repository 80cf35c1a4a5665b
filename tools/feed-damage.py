#!/usr/bin/python3
"""Damage injected into real feeds and OPML lists: how two builds read it, beside a reference parser.

    tools/feed-damage.py BEFORE_FEEDDUMP AFTER_FEEDDUMP [--corpus DIR] [--out DIR] [--seed N]
                         [--rounds N] [--kinds K,K...] [--jobs N] [--timeout S] [--list N]

For each kind of damage (--kinds lists them with `--kinds help`) and each real feed of the corpus
(feeds/real/) and each OPML list (feeds/feedvalidator/opml/), one damage of that kind is injected
at a place drawn at random, and the file is written under OUT/KIND/ (OUT/manifest.tsv says what
was changed where). The same seed writes the same files; --rounds N writes N damaged copies of
each file per kind, each with its own place.

Each FeedDump (built from tools/FeedDump.cpp: --full for feeds, --opml for lists) reads every
damaged file as the refresh (or the import of a list) does; the reference parser reads the feeds.
Per kind it prints the files damaged, the entries each build stores and the reference's count, and
how many of the reference's entries, titles, links and descriptions each build stores (scored as
feed-reference-compare.py scores them); then the files where the second build stores fewer entries
than the first. For the lists: the feeds each build imports, how many of the undamaged list's
(title, address) pairs they keep, and the lists where the second imports fewer than the first.

The reference parser is python3-feedparser: `apt-get install python3-feedparser` (a developer
tool's need, not the build's); run this with the system's /usr/bin/python3, which sees it.
Readings of the first build and of the reference are cached (under OUT/.cache, or --cache DIR) by
file content. --write-only writes the damaged files and reads none.
"""
import argparse
import collections
import concurrent.futures
import hashlib
import importlib.util
import json
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import threading

_spec = importlib.util.spec_from_file_location(
    "feed_reference_compare", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                           "feed-reference-compare.py"))
compare = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(compare)

# Markup of a document held as latin-1 text (one character per byte, so any encoding survives a
# round trip): comments, CDATA sections, processing instructions and declarations are skipped
# whole; a tag's attributes may hold '>' when quoted.
TOKEN = re.compile(
    r"<!--.*?(?:-->|\Z)|<!\[CDATA\[.*?(?:\]\]>|\Z)|<\?.*?(?:\?>|\Z)"
    r"|<![A-Za-z](?:[^>\[]|\[.*?\])*>"
    r"|<(?P<end>/?)(?P<name>[A-Za-z_][\w.:-]*)(?P<attrs>(?:\"[^\"]*\"|'[^']*'|[^'\">])*?)(?P<empty>/?)>",
    re.S)
ATTRIBUTE = re.compile(r"([\w.:-]+)\s*=\s*(\"[^\"]*\"|'[^']*')")
ENTRY_NAMES = {"item", "entry"}
OPML_ENTRY_NAMES = {"outline"}
TEXT_FIELDS = {"title", "link", "guid", "pubdate", "dc:date", "comments", "author", "category", "id",
               "updated", "published", "name", "dc:creator", "source"}


class Tag:
    __slots__ = ("start", "end", "is_end", "name", "empty", "attrs_at", "attrs")

    def __init__(self, match):
        self.start, self.end = match.span()
        self.is_end = match.group("end") == "/"
        self.name = match.group("name")
        self.empty = match.group("empty") == "/"
        self.attrs_at = match.start("attrs")
        self.attrs = match.group("attrs")

    @property
    def local(self):
        return self.name.lower()


class Doc:
    """A document's tags, its root, its entries (item/entry; outline in a list) and header."""

    def __init__(self, text, opml):
        self.text, self.opml = text, opml
        self.tags, self.sections = [], []
        for match in TOKEN.finditer(text):
            if match.group("name"):
                self.tags.append(Tag(match))
            else:
                self.sections.append(match.span())
        starts = [t for t in self.tags if not t.is_end]
        self.root = starts[0] if starts else None
        root_end = [t for t in self.tags if t.is_end and self.root and t.name == self.root.name]
        self.root_end = root_end[-1] if root_end else None
        inner_end = self.root_end.start if self.root_end else len(text)
        self.inner = [t for t in self.tags if self.root and self.root.end <= t.start and t.end <= inner_end]
        names = OPML_ENTRY_NAMES if opml else ENTRY_NAMES
        self.entries = []  # (first tag, last tag) indexes into inner
        stack = []
        for i, tag in enumerate(self.inner):
            if tag.local not in names:
                continue
            if not tag.is_end and tag.empty:
                self.entries.append((i, i))
            elif not tag.is_end:
                stack.append(i)
            elif stack:
                self.entries.append((stack.pop(), i))
        self.entries.sort()
        first = self.entries[0][0] if self.entries else len(self.inner)
        self.header = self.inner[:first]

    def entry_tags(self, rng, pred):
        """Tags strictly inside one entry drawn at random among those holding such a tag."""
        scopes = [self.inner[a + 1:b] for a, b in self.entries] if not self.opml else [self.inner]
        scopes = [[t for t in s if pred(t)] for s in scopes]
        scopes = [s for s in scopes if s]
        return rng.choice(scopes) if scopes else []

    def in_section(self, at):
        return any(a < at < b for a, b in self.sections)

    def text_places(self, lo, hi):
        """Offsets in character data between lo and hi where an insertion splits no word, reference
        or multi-byte character: before a space or at the edge of the text."""
        places = []
        tags = [t for t in self.tags if lo <= t.start < hi]
        edges = [lo] + [x for t in tags for x in (t.start, t.end)] + [hi]
        for a, b in zip(edges[0::2], edges[1::2]):
            chunk = self.text[a:b]
            if not chunk.strip() or "<" in chunk:
                continue
            for i, c in enumerate(chunk):
                if (i == 0 or c == " ") and not self.in_section(a + i):
                    places.append(a + i)
        return places

    def attribute_values(self, tags):
        """(value start, value end) of every quoted attribute value of the tags, quotes excluded."""
        values = []
        for tag in tags:
            for m in ATTRIBUTE.finditer(tag.attrs):
                values.append((tag.attrs_at + m.start(2) + 1, tag.attrs_at + m.end(2) - 1, tag))
        return values


def replace(text, start, end, new):
    return text[:start] + new + text[end:]


def typo(name, rng):
    """A plausible misspelling of a tag name: two letters swapped, one dropped, doubled or changed."""
    prefix, _, local = name.rpartition(":")
    prefix = prefix + ":" if prefix else ""
    for _ in range(20):
        i = rng.randrange(len(local))
        how = rng.choice(["swap", "drop", "double", "change"])
        if how == "swap" and i + 1 < len(local):
            out = local[:i] + local[i + 1] + local[i] + local[i + 2:]
        elif how == "drop" and len(local) > 1:
            out = local[:i] + local[i + 1:]
        elif how == "double":
            out = local[:i] + local[i] + local[i:]
        else:
            out = local[:i] + rng.choice("aeioulnrst") + local[i + 1:]
        if out != local and re.match(r"[A-Za-z_]", out):
            return prefix + out
    return prefix + local + "x"


def other_case(name, rng):
    choices = {name.upper(), name.lower(), name[:1].upper() + name[1:], name.swapcase()} - {name}
    return rng.choice(sorted(choices))


def note(doc, at, old, new):
    line = doc.text.count("\n", 0, at) + 1
    short = lambda s: (s if len(s) <= 64 else s[:30] + "..." + s[-30:]).replace("\n", " ").replace("\t", " ")
    return f"line {line}: {short(old)!r} -> {short(new)!r}"


# Each kind: (doc, rng) -> (damaged text, what changed) or None where the file gives it no place.

def rename_end(doc, rng, pred, rename):
    tags = doc.entry_tags(rng, lambda t: t.is_end and pred(t))
    if not tags:
        return None
    tag = rng.choice(tags)
    new = rename(tag, rng)
    if new is None:
        return None
    old = doc.text[tag.start:tag.end]
    return replace(doc.text, tag.start, tag.end, new), note(doc, tag.start, old, new)


def end_tag_case(doc, rng):
    return rename_end(doc, rng, lambda t: True, lambda t, r: f"</{other_case(t.name, r)}>")


def misspelt_end_tag(doc, rng):
    return rename_end(doc, rng, lambda t: True, lambda t, r: f"</{typo(t.name, r)}>")


def spaced_end_tag(doc, rng):
    return rename_end(doc, rng, lambda t: True, lambda t, r: f"</ {t.name}>")


def wrong_end_tag(doc, rng):
    """An end tag naming another field of the entries."""
    entry_names = OPML_ENTRY_NAMES if doc.opml else ENTRY_NAMES
    names = sorted({t.name for a, b in doc.entries for t in doc.inner[a + 1:b] if t.local not in entry_names})

    def rename(tag, r):
        others = [n for n in names if n.lower() != tag.local]
        return f"</{r.choice(others)}>" if others else None

    return rename_end(doc, rng, lambda t: True, rename)


def swapped_case(doc, rng):
    tags = doc.entry_tags(rng, lambda t: not t.is_end and not t.empty)
    if not tags:
        return None
    tag = rng.choice(tags)
    at = tag.start + 1
    text = replace(doc.text, at, at + len(tag.name), other_case(tag.name, rng))
    return text, note(doc, tag.start, doc.text[tag.start:tag.end], text[tag.start:tag.end])


def typo_tag(doc, rng):
    tags = doc.inner
    if not tags:
        return None
    tag = rng.choice(tags)
    at = tag.start + (2 if tag.is_end else 1)
    text = replace(doc.text, at, at + len(tag.name), typo(tag.name, rng))
    end = tag.end + len(text) - len(doc.text)
    return text, note(doc, tag.start, doc.text[tag.start:tag.end], text[tag.start:end])


def missing_slash(doc, rng):
    tags = [t for t in doc.inner if t.is_end or t.empty]
    if not tags:
        return None
    tag = rng.choice(tags)
    old = doc.text[tag.start:tag.end]
    new = "<" + old[2:] if tag.is_end else old[:-2].rstrip() + ">"
    return replace(doc.text, tag.start, tag.end, new), note(doc, tag.start, old, new)


def missing_end_tag(doc, rng):
    tags = [t for t in doc.inner if t.is_end]
    if not tags:
        return None
    tag = rng.choice(tags)
    old = doc.text[tag.start:tag.end]
    return replace(doc.text, tag.start, tag.end, ""), note(doc, tag.start, old, "")


def unclose(doc, tag):
    """The tag's element left open: its end tag dropped, or the '/' of an empty one."""
    old = doc.text[tag.start:tag.end]
    if tag.empty:
        new = old[:-2].rstrip() + ">"
        return replace(doc.text, tag.start, tag.end, new), note(doc, tag.start, old, new)
    depth = 0
    for end in doc.tags:
        if end.start <= tag.start or end.name != tag.name:
            continue
        if not end.is_end and not end.empty:
            depth += 1
        elif end.is_end and depth:
            depth -= 1
        elif end.is_end:
            old = doc.text[end.start:end.end]
            return replace(doc.text, end.start, end.end, ""), note(doc, end.start, old, "")
    return None


def open_text_field(doc, rng):
    tags = doc.entry_tags(rng, lambda t: not t.is_end and (
        t.local in TEXT_FIELDS and not t.empty or t.local == "link" and t.empty))
    return unclose(doc, rng.choice(tags)) if tags else None


def parents(tags):
    """The local name of each start tag's parent element (None at the top), by a stack of names."""
    out, stack = {}, []
    for tag in tags:
        if tag.is_end:
            if tag.local in stack:
                del stack[len(stack) - 1 - stack[::-1].index(tag.local):]
            continue
        out[id(tag)] = stack[-1] if stack else None
        if not tag.empty:
            stack.append(tag.local)
    return out


def header_open(names, empty_only=False):
    """One of the channel's (or Atom feed's) own header elements left open."""

    def damage(doc, rng):
        if doc.opml:
            return None
        parent = parents(doc.header)
        tags = [t for t in doc.header if not t.is_end and t.local in names and (t.empty or not empty_only)
                and parent.get(id(t)) in ("channel", "feed", "rss", "rdf:rdf")]
        return unclose(doc, rng.choice(tags)) if tags else None

    return damage


def header_left_open(doc, rng):
    tags = [t for t in doc.header if not t.is_end and not t.empty and t.local != "channel"]
    return unclose(doc, rng.choice(tags)) if tags else None


def insert(doc, at, new):
    return replace(doc.text, at, at, new), note(doc, at, doc.text[at:at + 20], new + doc.text[at:at + 20])


def entry_text_place(doc, rng, fields=None):
    """A place in the character data of one entry's field (any text of the list for OPML)."""
    if doc.opml:
        places = doc.text_places(doc.root.end, doc.root_end.start if doc.root_end else len(doc.text))
        return rng.choice(places) if places else None
    spans = []
    for a, b in doc.entries:
        for i in range(a + 1, b):
            tag = doc.inner[i]
            if not tag.is_end and not tag.empty and (fields is None or tag.local in fields):
                spans.append((tag.end, doc.inner[i + 1].start))
    rng.shuffle(spans)
    for lo, hi in spans:
        places = doc.text_places(lo, hi)
        if places:
            return rng.choice(places)
        if not doc.in_section(lo):
            return lo  # a field whose text is all one CDATA section: before it
    return None


SECTIONS = ["<!-- more ", "<![CDATA[ cut ", "<?more "]
OPENERS = ["<b>bold ", "<p>one ", "<i>", "<span class=\"x\">", "<a href=\"http://e.com/\">"]


def section_in_open_element(doc, rng):
    at = entry_text_place(doc, rng, {"description", "content", "summary", "content:encoded", "title"})
    if at is None:
        return None
    opener = rng.choice(OPENERS + ["<img src=\"a.png\">"])
    return insert(doc, at, opener + rng.choice(SECTIONS))


def open_section(doc, rng):
    at = entry_text_place(doc, rng)
    return None if at is None else insert(doc, at, rng.choice(SECTIONS))


def in_attribute(doc, rng, texts, first_of_many=False):
    tags = doc.inner
    values = doc.attribute_values(tags)
    if first_of_many:
        firsts = {}
        for start, end, tag in values:
            firsts.setdefault(id(tag), []).append((start, end, tag))
        many = [v[0] for v in firsts.values() if len(v) > 1]
        values = many or values
    if not values:
        return None
    start, end, _ = rng.choice(values)
    return insert(doc, rng.randint(start, end), rng.choice(texts))


def section_in_attribute(doc, rng):
    return in_attribute(doc, rng, ["<!--", "<![CDATA["])


def lt_in_attribute(doc, rng):
    return in_attribute(doc, rng, [" < ", " <3", " <live>", "<"], first_of_many=True)


def amp_in_attribute(doc, rng):
    return in_attribute(doc, rng, [" & ", "&", "&nbsp;", " &copy "])


def stray_place(doc, rng):
    places = doc.text_places(doc.root.end, doc.root_end.start if doc.root_end else len(doc.text))
    return rng.choice(places) if places else None


def stray_lt(doc, rng):
    at = stray_place(doc, rng)
    return None if at is None else insert(doc, at, rng.choice([" < ", "<", " <3", " <= "]))


def stray_amp(doc, rng):
    at = stray_place(doc, rng)
    return None if at is None else insert(doc, at, rng.choice([" & ", "&", " AT&T", "&nbsp;", " &copy "]))


def deep_nesting(doc, rng):
    if doc.opml:
        return None
    at = entry_text_place(doc, rng, {"description", "content", "summary", "content:encoded"})
    amp = stray_place(doc, rng)
    if at is None or amp is None:
        return None
    tag = rng.choice(["<br>", "<p>", "<div>"])
    line = lambda text, offset: text.count("\n", 0, offset) + 1
    text = replace(doc.text, at, at, tag * 300)
    amp += 300 * len(tag) if amp >= at else 0
    what = f"{tag} x300 at line {line(text, at)}, ' & ' at line {line(text, amp)}"
    return replace(text, amp, amp, " & "), what


def written_twice(doc, rng):
    return doc.text + "\n" + doc.text, "the whole file written twice"


def duplicated_part(doc, rng):
    tags = doc.inner
    if len(tags) < 2:
        return None
    i = rng.randrange(len(tags) - 1)
    j = rng.randint(i + 1, min(len(tags) - 1, i + 20))
    part = doc.text[tags[i].start:tags[j].start]
    at = tags[j].start
    return replace(doc.text, at, at, part), note(doc, at, "", part)


KINDS = collections.OrderedDict([
    ("end-tag-case", end_tag_case),
    ("swapped-case", swapped_case),
    ("misspelt-end-tag", misspelt_end_tag),
    ("spaced-end-tag", spaced_end_tag),
    ("wrong-end-tag", wrong_end_tag),
    ("section-in-open-element", section_in_open_element),
    ("section-in-attribute", section_in_attribute),
    ("open-section", open_section),
    ("deep-nesting", deep_nesting),
    ("written-twice", written_twice),
    ("lt-in-attribute", lt_in_attribute),
    ("amp-in-attribute", amp_in_attribute),
    ("open-image", header_open({"image", "textinput", "cloud"})),
    ("open-channel-description", header_open({"description", "subtitle"})),
    ("unclosed-header-link", header_open({"atom:link", "link"}, empty_only=True)),
    ("header-left-open", header_left_open),
    ("open-text-field", open_text_field),
    ("typo-tag", typo_tag),
    ("missing-slash", missing_slash),
    ("missing-end-tag", missing_end_tag),
    ("stray-lt", stray_lt),
    ("stray-amp", stray_amp),
    ("duplicated-part", duplicated_part),
])


def damage(path, kind, seed, round_, opml):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    doc = Doc(text, opml)
    if doc.root is None:
        return None
    rng = random.Random(f"{seed}:{kind}:{round_}:{os.path.basename(path)}")
    done = KINDS[kind](doc, rng)
    if done is None:
        return None
    damaged, what = done
    return damaged.encode("latin-1"), what


def content_key(*parts):
    h = hashlib.sha1()
    for p in parts:
        h.update(p if isinstance(p, bytes) else str(p).encode())
        h.update(b"\0")
    return h.hexdigest()


def cached(cache, key, compute):
    path = os.path.join(cache, key[:2], key + ".json")
    if os.path.exists(path):
        with open(path) as f:
            return json.load(f)
    value = compute()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # Two readings of one content (the same damage drawn twice) may be written at once.
    tmp = f"{path}.{os.getpid()}.{threading.get_ident()}.tmp"
    with open(tmp, "w") as f:
        json.dump(value, f)
    os.replace(tmp, path)
    return value


def program_key(program):
    st = os.stat(program)
    return f"{os.path.realpath(program)}:{st.st_mtime_ns}:{st.st_size}"


def read_feed(program, path, timeout):
    """How the build stores the feed: None refused, "timeout", or {"recovered", "entries"}."""
    try:
        feeds = compare.dump(program, path, timeout=timeout)
    except subprocess.TimeoutExpired:
        return "timeout"
    except subprocess.CalledProcessError:
        return "crash"
    return feeds.get(os.path.basename(path))


def read_list(program, path, timeout):
    """The (title, address) pairs the build imports from the list; None when it refuses it."""
    try:
        out = subprocess.run([program, "--opml", path], capture_output=True, text=True,
                             errors="replace", check=True, timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return "timeout"
    except subprocess.CalledProcessError:
        return "crash"
    rows = {}
    for line in out.splitlines():
        if re.match(r"^.* opml (load|import)-failed$", line):
            return None
        m = re.match(r"^.* opml #(\d+) (title|xmlUrl)=(.*)$", line)
        if m:
            rows.setdefault(int(m.group(1)), {})[m.group(2)] = m.group(3)
    return [[r.get("title", ""), r.get("xmlUrl", "")] for _, r in sorted(rows.items())]


def read_reference(path, cache):
    with open(path, "rb") as f:
        key = content_key("reference", f.read())
    return cached(cache, key, lambda: compare.reference(os.path.dirname(path), os.path.basename(path)))


def corpus_files(corpus):
    feeds_dir = os.path.join(corpus, "feeds", "real")
    feeds = sorted(os.path.join(feeds_dir, n) for n in os.listdir(feeds_dir) if n.endswith(".xml"))
    lists = []
    for folder, _, names in os.walk(os.path.join(corpus, "feeds", "feedvalidator", "opml")):
        lists += [os.path.join(folder, n) for n in names if n.endswith(".opml")]
    return feeds, sorted(lists)


def entries_of(reading):
    return reading["entries"] if isinstance(reading, dict) else []


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus"))
    parser.add_argument("--out", default="/tmp/feed-damage")
    parser.add_argument("--cache")
    parser.add_argument("--seed", type=int, default=47)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--list", type=int, default=10)
    parser.add_argument("--write-only", action="store_true", help="write the damaged files, read none")
    args = parser.parse_args()
    if args.kinds == "help":
        print("\n".join(KINDS))
        return
    kinds = args.kinds.split(",")
    feeds, lists = corpus_files(args.corpus)
    cache = args.cache or os.path.join(args.out, ".cache")

    # Damaged files, reproducible from the seed.
    work = []  # (kind, label, path, is list, what)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "manifest.tsv"), "w") as manifest:
        for kind in kinds:
            folder = os.path.join(args.out, kind)
            shutil.rmtree(folder, ignore_errors=True)
            for source in feeds + lists:
                is_list = source in lists
                for round_ in range(args.rounds):
                    done = damage(source, kind, args.seed, round_, is_list)
                    if done is None:
                        continue
                    data, what = done
                    name = os.path.basename(source)
                    if args.rounds > 1:
                        stem, ext = os.path.splitext(name)
                        name = f"{stem}.{round_}{ext}"
                    sub = os.path.join(folder, "opml" if is_list else "feeds",
                                       hashlib.sha1(source.encode()).hexdigest()[:6] if is_list else "")
                    os.makedirs(sub, exist_ok=True)
                    path = os.path.join(sub, name)
                    with open(path, "wb") as f:
                        f.write(data)
                    label = os.path.relpath(path, args.out)
                    manifest.write(f"{kind}\t{label}\t{os.path.relpath(source, args.corpus)}\t{what}\n")
                    work.append((kind, label, path, is_list, what, source))

    if args.write_only:
        print(f"{len(work)} damaged files under {args.out} (manifest.tsv)")
        for kind in kinds:
            print(f"  {kind}: {sum(1 for w in work if w[0] == kind and not w[3])} feeds, "
                  f"{sum(1 for w in work if w[0] == kind and w[3])} lists")
        return

    before_key = program_key(args.before)

    def before_feed(path):
        with open(path, "rb") as f:
            key = content_key("feed", before_key, f.read())
        return cached(cache, key, lambda: read_feed(args.before, path, args.timeout))

    def before_list(path):
        with open(path, "rb") as f:
            key = content_key("list", before_key, f.read())
        return cached(cache, key, lambda: read_list(args.before, path, args.timeout))

    # The undamaged lists, as the second build imports them: what a damaged one should keep.
    clean_dir = os.path.join(args.out, "clean-lists")
    shutil.rmtree(clean_dir, ignore_errors=True)
    clean_paths = {}
    for source in lists:
        sub = os.path.join(clean_dir, hashlib.sha1(source.encode()).hexdigest()[:6])
        os.makedirs(sub, exist_ok=True)
        clean_paths[source] = os.path.join(sub, os.path.basename(source))
        shutil.copyfile(source, clean_paths[source])

    # The reference's processes are not forked from this one while its threads run programs.
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as threads, \
            concurrent.futures.ProcessPoolExecutor(
                args.jobs, mp_context=multiprocessing.get_context("forkserver")) as processes:
        clean = {s: threads.submit(read_list, args.after, p, args.timeout) for s, p in clean_paths.items()}
        jobs = []
        for kind, label, path, is_list, what, source in work:
            if is_list:
                jobs.append((threads.submit(before_list, path),
                             threads.submit(read_list, args.after, path, args.timeout), None))
            else:
                jobs.append((threads.submit(before_feed, path),
                             threads.submit(read_feed, args.after, path, args.timeout),
                              processes.submit(read_reference, path, cache)))
        results = [(a.result(), b.result(), r.result() if r else None) for a, b, r in jobs]
        clean = {s: f.result() for s, f in clean.items()}

    print(f"seed {args.seed}, rounds {args.rounds}; first build {args.before}, second {args.after}")
    importing = sum(1 for v in clean.values() if v)
    print(f"{len(feeds)} real feeds, {len(lists)} OPML lists ({importing} import feeds)")
    print()
    print("FEEDS: entries stored by the first build (A), the second (B) and the reference (R); of the")
    print("reference's entries/titles/links/descriptions, how many each build stores; files refused by A/B;")
    print("files where B stores fewer entries than A (B<A), or fewer of the reference's fields (worse)")
    header = (f"{'kind':26} {'files':>5} {'A':>6} {'B':>6} {'R':>6}  {'matched by A (e/t/l/d)':>24}  "
              f"{'matched by B (e/t/l/d)':>24} {'refused':>7} {'B<A':>4} {'worse':>5}")
    print(header)
    fewer_rows, fewer_kinds, worse_rows = [], [], []
    list_rows = []
    for kind in kinds:
        rows = [(w, res) for w, res in zip(work, results) if w[0] == kind]
        feed_rows = [(w, res) for w, res in rows if not w[3]]
        t = collections.Counter()
        matched_a, matched_b, fewer, worse = [0] * 4, [0] * 4, [], []
        for w, (a, b, ref) in feed_rows:
            ref = ref or []
            t["A"] += len(entries_of(a))
            t["B"] += len(entries_of(b))
            t["R"] += len(ref)
            t["refA"] += not isinstance(a, dict)
            t["refB"] += not isinstance(b, dict)
            sa = compare.score(ref, a if isinstance(a, dict) else None)
            sb = compare.score(ref, b if isinstance(b, dict) else None)
            matched_a = [x + y for x, y in zip(matched_a, sa)]
            matched_b = [x + y for x, y in zip(matched_b, sb)]
            if len(entries_of(b)) < len(entries_of(a)):
                fewer.append((w, a, b, ref))
            if any(x < y for x, y in zip(sb, sa)):
                worse.append((w, sa, sb))
        ma, mb = "/".join(map(str, matched_a)), "/".join(map(str, matched_b))
        print(f"{kind:26} {len(feed_rows):>5} {t['A']:>6} {t['B']:>6} {t['R']:>6}  {ma:>24}  {mb:>24} "
              f"{t['refA']:>3}/{t['refB']:<3} {len(fewer):>4} {len(worse):>5}")
        if t["B"] < t["A"] or fewer:
            fewer_kinds.append(f"{kind} ({t['B'] - t['A']:+d} entries, {len(fewer)} files)")
        fewer_rows += fewer
        worse_rows += worse
        list_rows.append((kind, [(w, res) for w, res in rows if w[3]]))

    print()
    print("OPML LISTS: feeds imported by A and B; of the undamaged list's (title, address) pairs, how many")
    print("each keeps")
    print(f"{'kind':26} {'lists':>5} {'A':>6} {'B':>6} {'clean':>6} {'kept by A':>9} {'kept by B':>9} "
          f"{'refused':>7} {'B<A':>4}")
    fewer_lists = []
    for kind, rows in list_rows:
        if not rows:
            continue
        t = collections.Counter()
        for w, (a, b, _) in rows:
            want = collections.Counter(map(tuple, clean.get(w[5]) or []))
            la = a if isinstance(a, list) else []
            lb = b if isinstance(b, list) else []
            t["A"] += len(la)
            t["B"] += len(lb)
            t["clean"] += sum(want.values())
            t["keptA"] += sum((want & collections.Counter(map(tuple, la))).values())
            t["keptB"] += sum((want & collections.Counter(map(tuple, lb))).values())
            t["refA"] += not isinstance(a, list)
            t["refB"] += not isinstance(b, list)
            if len(lb) < len(la):
                fewer_lists.append((w, la, lb))
        print(f"{kind:26} {len(rows):>5} {t['A']:>6} {t['B']:>6} {t['clean']:>6} {t['keptA']:>9} "
              f"{t['keptB']:>9} "
              f"{t['refA']:>3}/{t['refB']:<3} {sum(1 for f in fewer_lists if f[0][0] == kind):>4}")

    print()
    print(f"kinds where B stores fewer entries than A in all or in a file: {len(fewer_kinds)}")
    for line in fewer_kinds:
        print(f"  {line}")
    print(f"feeds B stores fewer entries than A: {len(fewer_rows)}")
    shown = collections.Counter()
    for (kind, label, path, _, what, source), a, b, ref in fewer_rows:
        shown[kind] += 1
        if shown[kind] > args.list:
            continue
        state = lambda r: r if isinstance(r, str) else ("refused" if r is None else len(r["entries"]))
        print(f"  {label}: A {state(a)}, B {state(b)}, R {len(ref or [])}; {what}")
    print(f"feeds where B stores fewer of the reference's entries/titles/links/descriptions than A: "
          f"{len(worse_rows)}")
    shown = collections.Counter()
    for (kind, label, path, _, what, source), sa, sb in worse_rows:
        shown[kind] += 1
        if shown[kind] <= args.list:
            print(f"  {label}: A {'/'.join(map(str, sa))}, B {'/'.join(map(str, sb))}; {what}")
    print(f"lists B imports fewer feeds from than A: {len(fewer_lists)}")
    for (kind, label, path, _, what, source), la, lb in fewer_lists[:args.list * 3]:
        print(f"  {label}: A {len(la)}, B {len(lb)}; {what}")


if __name__ == "__main__":
    main()
