/*
 * Breaks text into lines for the text drawing call, measuring every character through the caller's
 * Advance function. Lay splits the text into paragraphs at CR, LF or CRLF, or joins them into one
 * line under DT_SINGLELINE. When word breaks apply it wraps each paragraph with Wrap, then applies
 * the end ellipsis. Wrap cuts a paragraph into units (runs of spaces, runs of other characters, or
 * single ideographic characters) and places them greedily. Line widths are running sums, so
 * trimming and ellipsizing subtract the advance of each character they remove.
 */
#include "platform/gfx/TextLayout.h"

#include "platform/gfx/Gdi.h"

namespace {

// A plain sum of per-character advances, with no kerning between neighbours.
int Measure(std::u32string_view s, const TextLayout::Advance& advance) {
    int w = 0;
    for (char32_t c : s)
        w += advance(c);
    return w;
}

void TrimTrailingSpaces(TextLine& line, const TextLayout::Advance& advance) {
    while (!line.text.empty() && line.text.back() == U' ') {
        line.width -= advance(U' ');
        line.text.pop_back();
    }
}

// Greedy word wrap of one paragraph.
void Wrap(std::u32string_view para, int maxWidth, const TextLayout::Advance& advance,
          std::vector<TextLine>& out) {
    // hasContent: the line holds a unit that is not spaces. wrapped: a line was already flushed,
    // so spaces at the start of later lines are dropped while the first line keeps its own leading
    // spaces.
    TextLine cur;
    bool hasContent = false;
    bool wrapped = false;
    auto flush = [&] {
        TrimTrailingSpaces(cur, advance);
        out.push_back(std::move(cur));
        cur = TextLine{};
        hasContent = false;
        wrapped = true;
    };
    size_t i = 0;
    while (i < para.size()) {
        size_t k = i + 1;
        if (para[i] == U' ') {
            while (k < para.size() && para[k] == U' ')
                ++k;
        } else if (!TextLayout::IsIdeographic(para[i])) {
            while (k < para.size() && para[k] != U' ' && !TextLayout::IsIdeographic(para[k]))
                ++k;
        }
        const std::u32string_view unit = para.substr(i, k - i);
        const int unitWidth = Measure(unit, advance);
        // Spaces never force a break; any overflow they cause is trimmed when the line is flushed.
        if (unit[0] == U' ') {
            if (hasContent || !wrapped) { // spaces that start a wrapped line are dropped
                cur.text += unit;
                cur.width += unitWidth;
            }
            i = k;
            continue;
        }
        if (cur.width + unitWidth <= maxWidth) {
            cur.text += unit;
            cur.width += unitWidth;
            hasContent = true;
            i = k;
            continue;
        }
        // i is left unchanged, so the same unit is tried again on the new, empty line.
        if (hasContent) {
            flush();
            continue; // the unit starts the next line
        }
        // A word wider than the line is broken between characters, at least one per line.
        for (char32_t c : unit) {
            const int w = advance(c);
            if (hasContent && cur.width + w > maxWidth)
                flush();
            cur.text += c;
            cur.width += w;
            hasContent = true;
        }
        i = k;
    }
    // The last line is pushed even when empty, so an empty paragraph still yields one line.
    TrimTrailingSpaces(cur, advance);
    out.push_back(std::move(cur));
}

} // namespace

bool TextLayout::IsIdeographic(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// "&&" becomes "&"; a lone '&', including one at the end, disappears. "&&&" gives "&".
std::u32string TextLayout::StripPrefixes(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'&') {
            if (i + 1 < text.size() && text[i + 1] == U'&') {
                out += U'&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

// Characters are removed from the end until the line plus three dots fits. If nothing fits, the
// line is just "...", which may still exceed maxWidth.
void TextLayout::Ellipsize(TextLine& line, int maxWidth, const Advance& advance) {
    const int dots = 3 * advance(U'.');
    while (!line.text.empty() && line.width + dots > maxWidth) {
        line.width -= advance(line.text.back());
        line.text.pop_back();
    }
    // Trimming here keeps the dots against the last word rather than after a gap.
    TrimTrailingSpaces(line, advance);
    line.text += U"...";
    line.width += dots;
}

std::vector<TextLine> TextLayout::Lay(std::u32string_view text, UINT format, int maxWidth, int maxLines,
                                      const Advance& advance) {
    std::vector<TextLine> lines;
    // Empty text gives no lines, while an empty paragraph inside text gives an empty line.
    if (text.empty())
        return lines;
    std::vector<std::u32string> paragraphs;
    if (format & DT_SINGLELINE) {
        std::u32string one(text);
        for (auto& c : one)
            if (c == U'\r' || c == U'\n')
                c = U' ';
        paragraphs.push_back(std::move(one));
    } else {
        std::u32string cur;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == U'\r' || text[i] == U'\n') {
                // CRLF ends one paragraph, not two.
                if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
                    ++i;
                paragraphs.push_back(std::move(cur));
                cur.clear();
            } else {
                cur += text[i];
            }
        }
        // The text after the last line end is pushed even when empty, so "a\n" gives two lines.
        paragraphs.push_back(std::move(cur));
    }
    const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && maxWidth > 0;
    for (const auto& p : paragraphs) {
        if (wrap)
            Wrap(p, maxWidth, advance, lines);
        else
            lines.push_back(TextLine{p, Measure(p, advance)});
    }
    if (format & DT_END_ELLIPSIS) {
        bool cut = false;
        // Dropping lines marks the last kept line for the ellipsis even when it fits.
        if (maxLines > 0 && static_cast<int>(lines.size()) > maxLines) {
            lines.resize(static_cast<size_t>(maxLines));
            cut = true;
        }
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].width > maxWidth || (cut && i + 1 == lines.size()))
                Ellipsize(lines[i], maxWidth, advance);
    }
    return lines;
}
