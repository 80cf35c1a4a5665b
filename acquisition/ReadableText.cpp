#include "acquisition/ReadableText.h"

#include "acquisition/ArticleChoice.h"

#include <algorithm>
#include <cstdint>

namespace {

bool IsTagBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Quoted attribute values: a quote right after "=" (blanks between) runs to the next quote of its
// kind, and a "<" or ">" inside it belongs to the value, not to the markup. A quote whose partner
// does not come before the search limit is an ordinary character. Stretches found without a
// partner are remembered, so that pages full of unmatched quotes stay linear; the memory holds
// only while the text searched does not change there (Forget).
class QuotedValues {
public:
    // The quote at `i` opens a value that does not close before the limit.
    static constexpr size_t kUnclosed = kNoPos - 1;

    // The partner of the quote at `i` when it opens a value closing before `limit`; kUnclosed when
    // it opens one that does not; kNoPos when it opens none.
    size_t Partner(std::u16string_view text, size_t i, size_t limit) {
        const char16_t quote = text[i];
        size_t before = i;
        while (before > 0 && IsTagBlank(text[before - 1]))
            --before;
        if ((quote != u'"' && quote != u'\'') || before == 0 || text[before - 1] != u'=')
            return kNoPos;
        Stretch& none = without_[quote == u'"' ? 0 : 1];
        size_t from = i + 1;
        if (from >= none.from && from <= none.to) {
            if (limit <= none.to)
                return kUnclosed;
            from = none.to;
        }
        const size_t partner = FindChar(text.substr(0, limit), quote, from);
        if (partner != kNoPos)
            return partner;
        if (i + 1 >= none.from && i + 1 <= none.to)
            none.to = std::max(none.to, limit);
        else
            none = {i + 1, limit};
        return kUnclosed;
    }
    // The text from `at` on changed.
    void Forget(size_t at) {
        for (Stretch& none : without_)
            none.to = std::min(none.to, at);
    }

private:
    struct Stretch {
        size_t from = 0, to = 0; // no quote of the kind in [from, to)
    };
    Stretch without_[2];
};

// A scan for the '>' that closes a tag, and where it stopped when it found none before its limit,
// so that a scan to a farther limit goes on from there.
struct TagScan {
    size_t at = 0;    // the next position to look at
    size_t depth = 1; // the '<' still open there: the tag's own, then stray tags inside it
    // Per kind of quote (double, single), the first one whose value did not close before the
    // limit, and the depth there: with a farther limit the value may close, and the scan goes back.
    size_t pending[2] = {kNoPos, kNoPos};
    size_t pendingDepth[2] = {0, 0};
};

// The '>' that closes the scanned tag before `limit`: every further '<' opens a stray tag that the
// next '>' closes first, and quoted values are passed over. kNoPos when there is none yet.
size_t CloseOfTag(std::u16string_view lower, size_t limit, TagScan& scan, QuotedValues& quotes) {
    size_t back = kNoPos;
    for (int k = 0; k < 2; ++k) {
        const size_t quote = scan.pending[k];
        if (quote != kNoPos && quote < back && quotes.Partner(lower, quote, limit) < QuotedValues::kUnclosed)
            back = quote;
    }
    if (back != kNoPos) {
        scan.at = back;
        scan.depth = scan.pendingDepth[back == scan.pending[0] ? 0 : 1];
        for (size_t& quote : scan.pending)
            if (quote != kNoPos && quote >= back)
                quote = kNoPos;
    }
    for (size_t i = scan.at; i < limit; ++i) {
        const char16_t c = lower[i];
        if (c == u'<') {
            ++scan.depth;
        } else if (c == u'>') {
            if (--scan.depth == 0) {
                scan.at = i + 1;
                return i;
            }
        } else if (c == u'"' || c == u'\'') {
            const size_t partner = quotes.Partner(lower, i, limit);
            const int kind = c == u'"' ? 0 : 1;
            if (partner == QuotedValues::kUnclosed && scan.pending[kind] == kNoPos) {
                scan.pending[kind] = i;
                scan.pendingDepth[kind] = scan.depth;
            } else if (partner < QuotedValues::kUnclosed) {
                i = partner;
            }
        }
    }
    scan.at = std::max(scan.at, limit);
    return kNoPos;
}

// The '>' that ends the tag opened at `open` (the first one outside quoted values), or kNoPos.
size_t EndOfTag(std::u16string_view text, size_t open, QuotedValues& quotes) {
    for (size_t at = open + 1;;) {
        const size_t close = FindChar(text, u'>', at);
        if (close == kNoPos)
            return kNoPos;
        const auto head = text.substr(0, close);
        const size_t quote = std::min(FindChar(head, u'"', at), FindChar(head, u'\'', at));
        if (quote == kNoPos)
            return close;
        const size_t partner = quotes.Partner(text, quote, text.size());
        at = partner < QuotedValues::kUnclosed ? partner + 1 : quote + 1;
    }
}

// The end tags and start tags of `names` are removed and their content kept.
void UnwrapTags(PageText& page, const std::vector<std::u16string>& names) {
    std::vector<std::u16string> endTags, startTags;
    std::u16string initials; // first letters of the names, to pass over other end tags quickly
    for (const auto& name : names) {
        endTags.push_back(u"</" + name + u">");
        startTags.push_back(u"<" + name);
        initials += name.empty() ? u'>' : name[0];
    }
    PageEditor ed(page);
    StartTagIndex starts(names, true);
    QuotedValues writtenQuotes;
    // A start tag that did not close is met again by every later end tag without a nearer start
    // tag; where its scan stopped is remembered so the scan goes on from there.
    size_t openTag = kNoPos;
    TagScan openScan;
    size_t from = ed.Read();
    for (;;) {
        const auto lower = ed.Lower();
        size_t end = kNoPos, which = 0;
        if (names.size() == 1) {
            end = FindText(lower, endTags[0], from);
        } else {
            for (size_t x = FindPrefixThenAny(lower, u"</", initials, from); x != kNoPos && end == kNoPos;
                 x = FindPrefixThenAny(lower, u"</", initials, x + 1)) {
                for (size_t i = 0; i < names.size(); ++i) {
                    if (lower.compare(x, endTags[i].size(), endTags[i]) == 0) {
                        end = x;
                        which = i;
                        break;
                    }
                }
            }
        }
        if (end == kNoPos)
            break;
        const size_t endLength = endTags[which].size();
        // Most elements lie wholly in the unread text: the last start tag before the end tag is
        // then found there, and the content stays unread without being moved back and forth.
        size_t near = kNoPos;
        const auto beforeEnd = lower.substr(0, end);
        const std::u16string_view startTag = startTags[which];
        for (size_t x = FindText(beforeEnd, startTag, ed.Read()); x != kNoPos;
             x = FindText(beforeEnd, startTag, x + 1)) {
            if (x + startTag.size() < end &&
                (lower[x + startTag.size()] == u'>' || lower[x + startTag.size()] == u' '))
                near = x;
        }
        if (near != kNoPos) {
            TagScan scan{near + 1};
            QuotedValues quotes; // the unread text moves as the editor works: nothing to remember
            const size_t close = CloseOfTag(lower, end, scan, quotes);
            if (close == kNoPos) {
                ed.Keep(end + endLength);
            } else {
                ed.Keep(near);
                ed.Drop(close + 1);
                ed.Excise(end, end + endLength);
            }
            from = ed.Read();
            continue;
        }
        ed.Keep(end);
        const auto written = ed.WrittenLower();
        const size_t open = starts.Last(which, written);
        size_t close = kNoPos;
        if (open != kNoPos) {
            TagScan scan = open == openTag ? openScan : TagScan{open + 1};
            close = CloseOfTag(written, written.size(), scan, writtenQuotes);
            if (close == kNoPos) {
                openTag = open;
                openScan = scan;
            }
        }
        if (close == kNoPos) {
            // No start tag, or one that does not close before the end tag: both stay.
            ed.Keep(end + endLength);
            from = ed.Read();
            continue;
        }
        ed.Drop(end + endLength);
        ed.Unread(close + 1);
        ed.Truncate(open);
        starts.Truncate(open);
        writtenQuotes.Forget(open);
        if (open < openScan.at)
            openTag = kNoPos; // the remembered scan covered text that changed
        from = ed.Read();
    }
    ed.Finish();
}

// A set of slots 0..n-1, initially all free, that counts the free slots before a slot and finds
// the n-th free slot in logarithmic time (a binary indexed tree).
class FreeSlots {
public:
    explicit FreeSlots(size_t n) : tree_(n + 1, 0) {
        for (size_t i = 1; i <= n; ++i) {
            tree_[i] += 1;
            const size_t parent = i + (i & (~i + 1));
            if (parent <= n)
                tree_[parent] += tree_[i];
        }
        while (top_ * 2 <= n)
            top_ *= 2;
    }
    // Free slots among [0, k).
    size_t Before(size_t k) const {
        size_t count = 0;
        for (; k > 0; k &= k - 1)
            count += tree_[k];
        return count;
    }
    // The r-th free slot (from 1), or n when there are fewer.
    size_t Select(size_t r) const {
        size_t pos = 0;
        for (size_t step = tree_.size() > 1 ? top_ : 0; step > 0; step >>= 1) {
            if (pos + step < tree_.size() && tree_[pos + step] < r) {
                pos += step;
                r -= tree_[pos];
            }
        }
        return pos;
    }
    void Take(size_t k) {
        for (size_t i = k + 1; i < tree_.size(); i += i & (~i + 1))
            --tree_[i];
    }

private:
    std::vector<size_t> tree_;
    size_t top_ = 1;
};

// Replaces every division opened by `start` (a `<div class="..."` text) and its matching
// "</div" by the tags `newStart` and `newEnd`. The end tag is the one the start tag pairs with
// when the "<div" tags between them are counted back from the first "</div".
void ReplaceDivisions(PageText& page, std::u16string_view start, size_t endSearchOffset,
                      std::u16string_view newStart, std::u16string_view newEnd) {
    const std::u16string_view lower = page.lower;
    if (FindText(lower, start) == kNoPos)
        return;
    std::vector<size_t> opens, closes;
    for (size_t x = FindText(lower, u"<div"); x != kNoPos; x = FindText(lower, u"<div", x + 1))
        opens.push_back(x);
    for (size_t x = FindText(lower, u"</div"); x != kNoPos; x = FindText(lower, u"</div", x + 1))
        closes.push_back(x);
    // The end tags that no division has taken yet, counted so that the n-th of them after a
    // given one is found without stepping over the others.
    FreeSlots unused(closes.size());
    auto firstUnused = [&](size_t k) {
        return k >= closes.size() ? closes.size() : unused.Select(unused.Before(k) + 1);
    };
    // First unused "</div" at or after `at`.
    auto nextClose = [&](size_t at) {
        return firstUnused(
            static_cast<size_t>(std::lower_bound(closes.begin(), closes.end(), at) - closes.begin()));
    };
    // The search for the next end tag starts 6 characters on, so an end tag that directly
    // follows the one before ("</div</div") is passed over: the places where that can happen.
    std::vector<size_t> adjacent;
    for (size_t k = 1; k < closes.size(); ++k) {
        if (closes[k] < closes[k - 1] + 6)
            adjacent.push_back(k);
    }
    // The end tag `steps` searches on from end tag `ci`.
    auto moveOn = [&](size_t ci, size_t steps) {
        while (steps > 0 && ci < closes.size()) {
            // Up to the next place where an end tag may be passed over, each search simply finds
            // the next unused end tag.
            const auto a = std::upper_bound(adjacent.begin(), adjacent.end(), ci);
            const size_t plainEnd = a == adjacent.end() ? closes.size() : *a;
            const size_t before = unused.Before(ci + 1);
            const size_t plain = unused.Before(plainEnd) - before;
            if (steps <= plain)
                return unused.Select(before + steps);
            if (plain > 0)
                ci = unused.Select(before + plain);
            steps -= plain;
            size_t next = ci + 1;
            if (next < closes.size() && closes[next] < closes[ci] + 6)
                ++next;
            ci = firstUnused(next);
            --steps;
        }
        return ci;
    };
    struct Replacement {
        size_t pos;
        size_t length;
        std::u16string_view with;
    };
    std::vector<Replacement> edits;
    for (size_t oi = 0; oi < opens.size(); ++oi) {
        const size_t m = opens[oi];
        if (lower.compare(m, start.size(), start) != 0)
            continue;
        size_t ci = nextClose(m + endSearchOffset);
        if (ci < closes.size()) {
            // The nearest "<div" before the end tag must be this one; each nested one moves the
            // end tag on by one.
            const size_t ki = static_cast<size_t>(std::lower_bound(opens.begin(), opens.end(), closes[ci]) -
                                                  opens.begin()) -
                              1;
            ci = moveOn(ci, ki - oi); // opens[oi] lies before closes[ci], so ki >= oi
            if (ci < closes.size()) {
                unused.Take(ci);
                edits.push_back({closes[ci], 5, newEnd});
            }
        }
        edits.push_back({m, start.size(), newStart});
    }
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.pos < b.pos; });
    PageEditor ed(page);
    for (const auto& e : edits) {
        ed.Keep(e.pos);
        ed.Drop(e.pos + e.length);
        ed.Put(e.with, e.with);
    }
    ed.Finish();
}

void ReplaceSelfClosedBreaks(PageText& page) {
    PageEditor ed(page);
    const auto lower = ed.Lower();
    for (size_t x = FindText(lower, u"<br"); x != kNoPos; x = FindText(lower, u"<br", ed.Read())) {
        size_t length = 0;
        if (lower.compare(x, 6, u"<br />") == 0)
            length = 6;
        else if (lower.compare(x, 5, u"<br/>") == 0)
            length = 5;
        if (length == 0) {
            ed.Keep(x + 3);
            continue;
        }
        ed.Keep(x);
        ed.Drop(x + length);
        ed.Put(u"</br>", u"</br>");
    }
    ed.Finish();
}

// Only spaces, ideographic spaces, tabs, carriage returns and line feeds.
bool IsBlankText(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) {
        return c == u' ' || c == 0x3000 || c == u'\t' || c == u'\r' || c == u'\n';
    });
}

} // namespace

void RemoveComments(PageText& page) {
    PageEditor ed(page);
    const auto lower = ed.Lower();
    for (;;) {
        const size_t open = FindText(lower, u"<!--", ed.Read());
        if (open == kNoPos)
            break;
        const size_t close = FindText(lower, u"-->", open + 4);
        if (close == kNoPos)
            break; // no later comment can close either
        ed.Keep(open);
        ed.Drop(close + 3);
    }
    ed.Finish();
}

void RemoveScripts(PageText& page) {
    PageEditor ed(page);
    const auto lower = ed.Lower();
    for (;;) {
        const size_t open = FindText(lower, u"<script", ed.Read());
        if (open == kNoPos)
            break;
        const size_t close = FindText(lower, u"</script>", open + 8);
        if (close == kNoPos)
            break;
        ed.Keep(open);
        ed.Drop(close + 9);
    }
    ed.Finish();
}

void CutToBody(PageText& page) {
    const size_t body = FindText(page.lower, u"<body");
    if (body == kNoPos)
        return;
    const size_t end = std::u16string_view(page.lower).substr(body).rfind(u"</body>");
    PageEditor ed(page);
    ed.Drop(body);
    if (end != kNoPos) {
        ed.Keep(body + end + 7);
        ed.Drop(ed.End());
    }
    ed.Finish();
}

void RemoveElement(PageText& page, std::u16string_view name) {
    const std::u16string endTag = u"</" + std::u16string(name) + u">";
    const size_t skip = name.size() + 2;
    PageEditor ed(page);
    StartTagIndex starts({std::u16string(name)}, false);
    const auto lower = ed.Lower();
    size_t from = ed.Read() + skip;
    for (;;) {
        const size_t end = FindText(lower, endTag, from);
        if (end == kNoPos)
            break;
        ed.Keep(end);
        const size_t open = starts.Last(0, ed.WrittenLower());
        if (open == kNoPos) {
            ed.Keep(end + endTag.size());
            from = ed.Read();
            continue;
        }
        ed.Truncate(open);
        starts.Truncate(open);
        ed.Drop(end + endTag.size());
        // The search resumes past where the start tag stood, as the in-place edit did.
        from = ed.Read() + skip;
    }
    ed.Finish();
}

void RemoveBlankLines(PageText& page) {
    PageEditor ed(page);
    const auto text = ed.Text();
    size_t start = 0;
    while (start < text.size()) {
        size_t feed = FindChar(text, u'\n', start);
        const size_t stop = feed == kNoPos ? text.size() : feed + 1;
        const bool blank = std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start),
                                       text.begin() + static_cast<std::ptrdiff_t>(stop),
                                       [](char16_t c) { return c <= 0x20; });
        if (blank) {
            ed.Drop(stop);
        } else {
            const auto line = text.substr(0, stop);
            for (size_t cr = FindChar(line, u'\r', start); cr != kNoPos; cr = FindChar(line, u'\r', cr + 1)) {
                ed.Keep(cr);
                ed.Drop(cr + 1);
            }
            ed.Keep(stop);
        }
        start = stop;
    }
    ed.Finish();
}

void UnwrapElement(PageText& page, std::u16string_view name) {
    UnwrapTags(page, {std::u16string(name)});
}

void UnwrapInlineFormatting(PageText& page) {
    UnwrapTags(page, {u"strong", u"b", u"font", u"i", u"em"});
}

void RemoveImages(PageText& page) {
    PageEditor ed(page);
    const auto lower = ed.Lower(); // its unread part never moves here: what the quotes learn holds
    QuotedValues quotes;
    // Once an image tag failed to close, the closing '>' of every later '<' is taken from one
    // bracket-matching pass instead of a scan to the end for each. A '<' inside a quoted value of
    // that pass is where a scan of its own would start differently: it gets one, as long as such
    // scans have not cost more than a few passes over the page.
    std::vector<uint32_t> closeOf;
    size_t matchedFrom = kNoPos;
    constexpr uint32_t kOpen = UINT32_MAX, kQuoted = UINT32_MAX - 1;
    size_t ownScanBudget = 4 * lower.size() + 4096;
    size_t from = ed.Read();
    for (;;) {
        const size_t open = FindText(lower, u"<img", from);
        if (open == kNoPos)
            break;
        size_t close = kNoPos;
        if (matchedFrom == kNoPos) {
            TagScan scan{open + 1};
            close = CloseOfTag(lower, lower.size(), scan, quotes);
            if (close == kNoPos) {
                matchedFrom = open;
                closeOf.assign(lower.size() - open, kOpen);
                std::vector<size_t> stack;
                for (size_t i = open; i < lower.size(); ++i) {
                    const char16_t c = lower[i];
                    if (c == u'<') {
                        stack.push_back(i);
                    } else if (c == u'>' && !stack.empty()) {
                        closeOf[stack.back() - open] = static_cast<uint32_t>(i - open);
                        stack.pop_back();
                    } else if (c == u'"' || c == u'\'') {
                        const size_t partner = quotes.Partner(lower, i, lower.size());
                        if (partner >= QuotedValues::kUnclosed)
                            continue;
                        for (size_t k = FindChar(lower.substr(0, partner), u'<', i); k != kNoPos;
                             k = FindChar(lower.substr(0, partner), u'<', k + 1))
                            closeOf[k - open] = kQuoted;
                        i = partner;
                    }
                }
            }
        } else if (closeOf[open - matchedFrom] == kQuoted) {
            if (ownScanBudget > 0) {
                TagScan scan{open + 1};
                close = CloseOfTag(lower, lower.size(), scan, quotes);
                const size_t scanned = (close == kNoPos ? lower.size() : close) - open;
                ownScanBudget -= std::min(ownScanBudget, scanned);
            }
        } else if (closeOf[open - matchedFrom] != kOpen) {
            close = matchedFrom + closeOf[open - matchedFrom];
        }
        if (close == kNoPos) {
            from = open + 4; // an image tag without its '>' stays
            continue;
        }
        ed.Keep(open);
        ed.Drop(close + 1);
        from = ed.Read();
    }
    ed.Finish();
}

void CleanPage(PageText& page) {
    RemoveComments(page);
    RemoveScripts(page);
    CutToBody(page);
    RemoveElement(page, u"style");
    RemoveBlankLines(page);
    UnwrapElement(page, u"a");
    UnwrapInlineFormatting(page);
    UnwrapElement(page, u"span");
    RemoveImages(page);
}

TextRuns SplitTextRuns(PageText& page) {
    if (FindText(page.lower, u"<div class=\"") != kNoPos) {
        ReplaceDivisions(page, u"<div class=\"p\"", 15, u"<p", u"</p");
        ReplaceDivisions(page, u"<div class=\"br\"", 16, u"<br", u"</br");
    }
    ReplaceSelfClosedBreaks(page);

    TextRuns out;
    const std::u16string_view text = page.text;
    QuotedValues quotes;
    size_t open = FindChar(text, u'<');
    size_t close = open == kNoPos ? kNoPos : EndOfTag(text, open, quotes);
    if (close == kNoPos) {
        // No tag at all: the whole page is one run.
        out.markers.emplace_back();
        out.runs.push_back({std::u16string(text), static_cast<int32_t>(text.size()), 0, 0});
        out.markers.emplace_back();
        return out;
    }
    std::u16string current;
    auto addRun = [&](std::u16string_view s) {
        out.markers.push_back(std::move(current));
        current.clear();
        out.runs.push_back(
            {std::u16string(s), static_cast<int32_t>(s.size()), static_cast<int32_t>(out.runs.size()), 0});
    };
    for (;;) {
        size_t nameEnd = FindChar(text.substr(0, close), u' ', open + 1);
        if (nameEnd == kNoPos)
            nameEnd = close;
        current += u'(';
        current.append(text.substr(open + 1, nameEnd - open - 1));
        current += u')';
        const size_t nextOpen = FindChar(text, u'<', close + 1);
        const size_t nextClose = nextOpen == kNoPos ? kNoPos : EndOfTag(text, nextOpen, quotes);
        if (nextClose == kNoPos) {
            // The text after the last tag closes the list, blank or not.
            addRun(text.substr(close + 1));
            out.markers.emplace_back();
            return out;
        }
        const auto between = text.substr(close + 1, nextOpen - close - 1);
        if (!IsBlankText(between))
            addRun(between);
        open = nextOpen;
        close = nextClose;
    }
}

std::u16string GetPageTitle(std::u16string_view lowerPage) {
    const size_t end = lowerPage.find(u"</title>");
    if (end == kNoPos || end == 0)
        return {};
    const size_t start = lowerPage.rfind(u"<title", end - 1);
    if (start == kNoPos)
        return {};
    const size_t gt = lowerPage.find(u'>', start);
    // A start tag whose '>' is not before the end tag ("<title</title>") holds no title.
    if (gt == kNoPos || gt >= end)
        return {};
    return std::u16string(lowerPage.substr(gt + 1, end - gt - 1));
}

std::u16string ExtractArticleText(std::u16string_view page, std::u16string_view title) {
    PageText text{std::u16string(page), LowerCase(page)};
    const std::u16string pageTitle = GetPageTitle(text.lower);
    CleanPage(text);
    TextRuns runs = SplitTextRuns(text);
    text = {};
    const std::u16string lowerTitle = LowerCase(title);
    MarkParagraphRuns(runs.runs, runs.markers);
    const bool titleCut = CutBeforeTitle(runs.runs, runs.markers, lowerTitle, pageTitle);
    const auto blocks = GroupBlocks(runs.runs, runs.markers, titleCut);
    if (!blocks.empty())
        return ChooseBlock(blocks, lowerTitle);
    return SelectLongLines(runs.runs);
}

char16_t* ExtractReadableText(std::u16string_view page, std::u16string_view title) {
    const std::u16string article = ExtractArticleText(page, title);
    // Split at line feeds only: empty lines vanish, a carriage return stays with its line. The
    // lines are counted first so that the result is written once, into its own buffer.
    constexpr std::u16string_view open = u"<p>", close = u"</p>\n";
    auto eachLine = [&](auto&& visit) {
        for (size_t start = 0; start < article.size();) {
            size_t feed = FindChar(article, u'\n', start);
            if (feed == kNoPos)
                feed = article.size();
            if (feed > start)
                visit(std::u16string_view(article).substr(start, feed - start));
            start = feed + 1;
        }
    };
    size_t length = 0;
    eachLine([&](std::u16string_view line) { length += open.size() + line.size() + close.size(); });
    if (length > 0)
        --length; // the last line feed is dropped
    auto buffer = std::make_unique_for_overwrite<char16_t[]>(length + 1);
    char16_t* out = buffer.get();
    eachLine([&](std::u16string_view line) {
        out = std::copy(open.begin(), open.end(), out);
        out = std::copy(line.begin(), line.end(), out);
        out = std::copy(close.begin(), close.end(), out);
    });
    buffer[length] = u'\0';
    return buffer.release();
}

void FreeReadableText(char16_t* text) {
    std::unique_ptr<char16_t[]> owner(text);
}
