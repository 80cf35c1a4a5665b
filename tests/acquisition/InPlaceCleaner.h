// The page cleaning done the slow, obvious way: every removal erases text in place and every
// search runs on the edited page. The tests hold the one-pass cleaner against it.
#pragma once

#include "acquisition/PageEditor.h"

#include <string>
#include <string_view>
#include <vector>

namespace inplace {

// Shared end-of-search marker: every find and rfind below is checked against it, and Erase(at,
// npos) cuts to the end of the text.
constexpr size_t npos = std::u16string::npos;

// Keeps the page text t and its LowerCase copy l side by side. All searches run on l, and each
// edit goes to both at the same offsets, so an index found in l points at the same place in t.
// Replace writes `with` unchanged into l, and every replacement passed in this namespace is
// already lower case.
struct Page {
    std::u16string t, l;
    explicit Page(std::u16string_view text) : t(text), l(LowerCase(text)) {}
    void Erase(size_t at, size_t n) {
        t.erase(at, n);
        l.erase(at, n);
    }
    void Replace(size_t at, size_t n, std::u16string_view with) {
        t.replace(at, n, with);
        l.replace(at, n, with);
    }
};

// Erases each '<!--' through the next '-->'. The close is sought from s + 4, so '<!-->' does not
// close itself. An unclosed opener is stepped over. After an erase the scan restarts at s because
// the following text has moved there. Example: 'a<!--x-->b' gives s = 1 and e = 6, erases 8
// characters and leaves 'ab'.
inline void RemoveComments(Page& p) {
    size_t pos = 0;
    for (size_t s; (s = p.l.find(u"<!--", pos)) != npos;) {
        const size_t e = p.l.find(u"-->", s + 4);
        if (e == npos) {
            pos = s + 4;
            continue;
        }
        p.Erase(s, e + 3 - s);
        pos = s;
    }
}

// Same walk for '<script' through the next '</script>' (9 characters), which is sought from s + 8.
// An unclosed opener moves the scan on by only one character.
inline void RemoveScripts(Page& p) {
    size_t pos = 0;
    for (size_t s; (s = p.l.find(u"<script", pos)) != npos;) {
        const size_t e = p.l.find(u"</script>", s + 8);
        if (e == npos) {
            pos = s + 1;
            continue;
        }
        p.Erase(s, e + 9 - s);
        pos = s;
    }
}

// Drops everything before the first '<body' and after the last '</body>', keeping both tags.
// Without a '<body' the page is left whole, even if a '</body>' is present.
inline void CutToBody(Page& p) {
    const size_t b = p.l.find(u"<body");
    if (b == npos)
        return;
    p.Erase(0, b);
    const size_t e = p.l.rfind(u"</body>");
    if (e != npos)
        p.Erase(e + 7, npos);
}

// Pairs each end tag with the nearest start before it and erases the whole span. The scan begins
// at name.size() + 2, the earliest place an end tag can follow a complete '<name>'. An end tag
// with no start before it is stepped over.
inline void RemoveElement(Page& p, const std::u16string& name) {
    const std::u16string start = u"<" + name, end = u"</" + name + u">";
    size_t pos = name.size() + 2;
    for (size_t e; (e = p.l.find(end, pos)) != npos;) {
        const size_t s = e == 0 ? npos : p.l.rfind(start, e - 1);
        if (s == npos) {
            pos = e + end.size();
            continue;
        }
        p.Erase(s, e + end.size() - s);
        pos = s + start.size() + 1;
    }
}

// First strips every '\r', then walks lines, each running through its '\n' or to the end. A line
// whose characters are all at or below 0x20 is erased along with its newline; the next line moves
// into its place, so pos stays. Otherwise pos moves past the line. Example: 'a\n \nb' becomes
// 'a\nb'.
inline void RemoveBlankLines(Page& p) {
    for (size_t cr; (cr = p.l.find(u'\r')) != npos;)
        p.Erase(cr, 1);
    size_t pos = 0;
    while (pos < p.l.size()) {
        const size_t f = p.l.find(u'\n', pos);
        const size_t stop = f == npos ? p.l.size() : f + 1;
        bool blank = true;
        for (size_t i = pos; i < stop; ++i)
            blank = blank && p.l[i] <= 0x20;
        if (blank)
            p.Erase(pos, stop - pos);
        else
            pos = stop;
    }
}

// The '>' that closes the tag opened at `s` before `limit`: each further '<' opens a stray tag that
// the next '>' closes first, and a quoted value (a quote after '=' and blanks, up to the next quote
// of its kind before `limit`) is passed over. npos when there is none.
inline size_t CloseTag(Page& q, size_t s, size_t limit) {
    const size_t end = std::min(limit, q.l.size());
    size_t depth = 1;
    for (size_t i = s + 1; i < end; ++i) {
        const char16_t c = q.l[i];
        if (c == u'<') {
            ++depth;
        } else if (c == u'>') {
            if (--depth == 0)
                return i;
        } else if (c == u'"' || c == u'\'') {
            // Example: in '<a title="x>y">' the quote follows '=', so i jumps to its partner, the
            // inner '>' is not counted, and the last '>' is returned.
            size_t b = i;
            while (b > 0 &&
                   (q.l[b - 1] == u' ' || q.l[b - 1] == u'\t' || q.l[b - 1] == u'\r' || q.l[b - 1] == u'\n'))
                --b;
            const size_t partner = q.l.find(c, i + 1);
            if (b > 0 && q.l[b - 1] == u'=' && partner < end)
                i = partner;
        }
    }
    return npos;
}

// Takes the earliest end tag of any listed name after pos and looks back for a start of that name
// followed by '>' or a space, so '<b' is not matched by '<br' or '<body'. Both tags are erased and
// the content is kept. The end tag goes first because it lies after s and g, which stay valid.
// Example: names {b} with '<b>hi</b>' gives e = 5, s = 0, g = 2 and leaves 'hi'.
inline void Unwrap(Page& p, const std::vector<std::u16string>& names) {
    size_t pos = 0;
    for (;;) {
        size_t e = npos, which = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            const size_t x = p.l.find(u"</" + names[i] + u">", pos);
            if (x < e) {
                e = x;
                which = i;
            }
        }
        if (e == npos)
            return;
        const std::u16string start = u"<" + names[which];
        const size_t endLength = names[which].size() + 3;
        size_t s = npos;
        // The e > 0 test keeps e - 1 from wrapping. A match at 0 sets from to npos, which ends the
        // search.
        for (size_t from = e - 1; from != npos && e > 0;) {
            const size_t x = p.l.rfind(start, from);
            if (x == npos)
                break;
            const char16_t next = x + start.size() < p.l.size() ? p.l[x + start.size()] : 0;
            if (next == u'>' || next == u' ') {
                s = x;
                break;
            }
            from = x == 0 ? npos : x - 1;
        }
        // With no fitting start tag, or (below) a start tag not closed before e, the end tag stays
        // and the scan moves past it.
        if (s == npos) {
            pos = e + endLength;
            continue;
        }
        const size_t before = p.l.size();
        const size_t g = CloseTag(p, s, e);
        if (g == npos) {
            pos = e + endLength;
            continue;
        }
        e -= before - p.l.size();
        p.Erase(e, endLength);
        p.Erase(s, g + 1 - s);
        pos = s;
    }
}

// Erases each '<img' tag through the '>' that CloseTag finds with no limit. An unclosed tag is
// stepped over.
inline void RemoveImages(Page& p) {
    size_t pos = 0;
    for (size_t s; (s = p.l.find(u"<img", pos)) != npos;) {
        const size_t g = CloseTag(p, s, npos);
        if (g == npos) {
            pos = s + 4;
            continue;
        }
        p.Erase(s, g + 1 - s);
        pos = s;
    }
}

// Comments and scripts are removed before CutToBody, so a '<body' inside them cannot be where the
// cut starts. The Unwrap calls are three separate passes; within each pass the earliest end tag
// among its names is handled first.
inline void CleanPage(Page& p) {
    RemoveComments(p);
    RemoveScripts(p);
    CutToBody(p);
    RemoveElement(p, u"style");
    RemoveBlankLines(p);
    Unwrap(p, {u"a"});
    Unwrap(p, {u"strong", u"b", u"font", u"i", u"em"});
    Unwrap(p, {u"span"});
    RemoveImages(p);
}

// For each `start`, finds its '</div' from m + offset; the callers pass start's length plus one.
// While the nearest '<div' before that end is not m, the end steps to the next '</div' and the
// open steps back one '<div'. The end is replaced before the start, since it lies after m. Only
// the matched prefix changes, so '<div class="p" id=x>a</div>' becomes '<p id=x>a</p>'. With no
// end found, only the start is rewritten.
inline void ReplaceDivisions(Page& p, std::u16string_view start, size_t offset, std::u16string_view newStart,
                             std::u16string_view newEnd) {
    size_t pos = 0;
    for (size_t m; (m = p.l.find(start, pos)) != npos;) {
        size_t e = p.l.find(u"</div", m + offset);
        if (e != npos) {
            size_t k = p.l.rfind(u"<div", e - 1);
            while (e != npos && k != m) {
                e = p.l.find(u"</div", e + 6);
                k = p.l.rfind(u"<div", k - 1);
            }
            if (e != npos)
                p.Replace(e, 5, newEnd);
        }
        p.Replace(m, start.size(), newStart);
        pos = m;
    }
}

// The page text that the tag walk of SplitTextRuns sees.
inline void PrepareRuns(Page& p) {
    ReplaceDivisions(p, u"<div class=\"p\"", 15, u"<p", u"</p");
    ReplaceDivisions(p, u"<div class=\"br\"", 16, u"<br", u"</br");
    // Each '<br />' and '<br/>' becomes '</br>'. Restarting the search at 0 still ends, because
    // '</br>' contains neither form.
    for (const char16_t* br : {u"<br />", u"<br/>"}) {
        const std::u16string_view b = br;
        for (size_t x; (x = p.l.find(b)) != npos;)
            p.Replace(x, b.size(), u"</br>");
    }
}

} // namespace inplace
