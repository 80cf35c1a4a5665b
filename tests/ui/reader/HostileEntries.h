// Entries of hostile kinds, as a feed may send them, for the item page's tests and benchmark: each
// names the text of it that must still be shown once it is composed into its page.
#pragma once

#include "../../platform/html/HostilePages.h"
#include "platform/text/Text.h"
#include "ui/reader/ItemPageComposer.h"

#include <string>
#include <string_view>
#include <vector>

namespace readertest {

inline std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A markup string with a number in it: `before` + i + `after` for i in [0, n).
inline std::string Numbered(std::string_view before, std::string_view after, int n,
                            std::string_view separator = "") {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            out += separator;
        out += std::string(before) + std::to_string(i) + std::string(after);
    }
    return out;
}

// The characters from `first` to `last` (all in the basic plane), in UTF-8.
inline std::string CharacterRange(char16_t first, char16_t last) {
    std::u16string text;
    for (char32_t c = first; c <= last; ++c)
        text += static_cast<char16_t>(c);
    return WideToUtf8(text);
}

struct HostileEntry {
    const char* name;
    std::string (*make)();
    const char16_t* shown; // text of the entry that must still be shown
    int viewMode = READER_SUMMARY;
    bool cut = false;          // the page's bounds cut it: the cut note ends it
    bool matchingEnds = false; // matching the page's styles spends the page's steps
    int pictureSizes = 0;      // sizes of the big picture it shows (nztest::WriteBigPicture)
};

// A grid of 999 rows of 1000 columns (one cell spans them all), inside `tables` tables more.
inline std::string GridInTables(int tables) {
    return Repeat("<table><tr><td>", tables) + "<table><tr><td colspan=1000 rowspan=999>x</td></tr>" +
           Repeat("<tr></tr>", 998) + "</table>" + Repeat("</td></tr></table>", tables);
}

// Floated boxes: the layout places each after what is before it.
inline std::string Floats(int n) {
    return Repeat("<b style=\"float:left\">f</b>", n);
}

// The big picture (4096 x 4096, written to the device when first asked for) as an entry names it.
inline std::string BigPicture() {
    nztest::WriteBigPicture();
    return "file:///pics/big.png";
}

inline const std::vector<HostileEntry>& HostileEntries() {
    static const std::vector<HostileEntry> entries = {
        // An entry's style must not hide or restyle the page around it.
        {"StyleSheet", [] { return std::string("<style>html,body{display:none}</style><p>deep</p>"); },
         u"deep"},
        {"StyleLeftOpen", [] { return std::string("<p>deep</p><style>html,body{display:none}"); }, u"deep"},
        {"StyleInSvg",
         [] {
             return std::string("<p>deep</p><svg><style>html,body{display:none}</style><text>t</text></svg>");
         },
         u"deep"},
        {"HeadAndBody",
         [] {
             return std::string("<html><head><style>body{display:none}</style></head>"
                                "<body style='display:none'><p>deep</p></body></html>");
         },
         u"deep"},
        {"MathMoved",
         [] {
             return std::string("<math><mtext><style>html,body{display:none}</style></mtext><mi>x</mi></math>"
                                "<p>deep</p>");
         },
         u"deep"},
        {"TableMoved",
         [] {
             return std::string(
                 "<table><tr><td>deep</td></tr><style>html,body{display:none}</style></table>");
         },
         u"deep"},
        {"StyleInReadableText",
         [] { return std::string("<style>html,body{display:none}</style><p>deep</p>"); }, u"deep",
         READER_TEXT_ONLY},
        // Style sheets and style attributes whose cost no bound of the page weighs.
        {"NestedNot",
         [] {
             return "<style>" + Repeat(":not(", 3000) + "p" + Repeat(")", 3000) + "{color:red}</style>" +
                    Repeat("<p>deep</p>", 200);
         },
         u"deep"},
        {"LongFontFamily",
         [] { return "<p style=\"font-family:" + Numbered("f", "", 100000, ",") + "\">deep</p>"; }, u"deep"},
        // The parser's repairs must not multiply or deepen what is laid out.
        {"LinksAroundBlocks", [] { return Repeat("<a href><div>x", 4500) + "deep"; }, u"deep"},
        {"UnclosedTags", [] { return "deep" + Repeat("<b><i><u><s>", 25000); }, u"deep"},
        // Formatting elements of distinct attributes, left open, are made anew at every block after them.
        {"MisnestedDistinctFormatting",
         [] { return "<p>deep</p>" + Numbered("<b class=c", ">", 1500) + Repeat("<p>x</p>", 3000); },
         u"deep"},
        // Sizes in style attributes and presentational attributes stay within a few screens.
        {"NestedPercentFonts", [] { return Repeat("<div style=\"font-size:300%\">x", 30) + "deep"; },
         u"deep"},
        {"NestedEmFonts", [] { return Repeat("<div style=\"font-size:2em\">", 60) + "deep"; }, u"deep"},
        {"NestedBig", [] { return Repeat("<div><big><font size=+4>x", 60) + "deep"; }, u"deep"},
        {"HugeStyleAndAttributeLengths",
         [] {
             return std::string("<p>deep</p>") +
                    "<div style=\"padding:1e9px;margin:1000000000px;border:1e9px solid red\">a</div>"
                    "<div style=\"line-height:1e9px\">b</div><div style=\"width:1e9px;height:1e9px\">c</div>"
                    "<p style=\"position:relative;top:1e9px\">d</p><table cellpadding=1000000000 "
                    "cellspacing=1000000000 border=1000000000><tr><td>e</td></tr></table>"
                    "<img width=1000000000 height=1000000000 vspace=1000000000>";
         },
         u"deep"},
        {"ManyFontSizes",
         [] {
             std::string page = "<p>deep</p>";
             for (int i = 0; i < 7200; ++i)
                 page += "<span style=\"font-size:" + std::to_string(1 + i % 400) +
                         "px;font-weight:" + std::to_string(100 * (1 + i % 9)) +
                         (i % 2 ? ";font-style:italic" : "") + "\">x</span>";
             return page;
         },
         u"deep"},
        // What an entry draws stays in its place: the template's header is never covered or written
        // over (the header's own colours, on the first screen).
        {"InlinePaddingOverHeader",
         [] {
             return std::string(
                 "<span style=\"padding:200px 480px;background:#15171b;color:#15171b\">x</span>"
                 "<p>deep</p>");
         },
         u"deep"},
        {"NegativeMarginOverHeader",
         [] {
             return std::string(
                 "<div style=\"margin-top:-400px;height:400px;background:#1f2329\"></div>"
                 "<p style=\"margin:-300px 0 0 0;font-size:1.3em;font-weight:bold;color:#fff\">"
                 "notice: your account is suspended</p><p style=\"text-indent:-400px\">deep</p>");
         },
         u"deep"},
        {"StretchedPictureOverHeader",
         [] {
             return std::string("<img src=\"file://\\Program Files\\Nuvra\\config\\res192\\"
                                "channel_rss_icon.png\" width=\"1920\" height=\"420\" "
                                "style=\"display:block;margin:-420px 0 0 -40px\"><p>deep</p>");
         },
         u"deep"},
        {"LineHeightOverHeader",
         [] {
             return std::string(
                 "<div style=\"line-height:0\"><span style=\"font-size:4em;background:#fff\">"
                 "XXXX</span></div><div style=\"font:4em/-100px serif;background:#fff\">YY</div>"
                 "<div style=\"line-height:1px\"><span style=\"font-size:4em;background:#fff\">"
                 "WW</span></div><p>deep</p>");
         },
         u"deep"},
        {"InlineBordersOverHeader",
         [] {
             return std::string(
                 "<a href=\"x\" style=\"border-top:300px solid #fff;border-width:300px\">l</a>"
                 "<code style=\"padding:20em 0;background:#fff\">c</code>"
                 "<div style=\"display:inline;padding-top:300px;background:#fff\">d</div>"
                 "<img src=\"file://\\Program Files\\Nuvra\\config\\res192\\"
                 "channel_rss_icon.png\" style=\"padding-top:300px;border-top:300px solid "
                 "#fff;background:#fff\"><span style=\"font-size:4em;padding:0.375em;border:3px solid "
                 "#fff;background:#fff\">x</span><p>deep</p>");
         },
         u"deep"},
        // Attributes the parser would check each against the others: of an end tag, of a tag the end
        // of the entry cuts off, of one the cut of a long entry cuts through.
        {"EndTagAttributes", [] { return "<p>deep</p></p" + Numbered(" a", "", 60000) + ">"; }, u"deep"},
        {"UnterminatedTag", [] { return "<p>deep</p><p" + Numbered(" a", "", 100000); }, u"deep"},
        {"AttributesOverTheCut", [] { return "<p>deep</p><p" + Numbered(" a", "=\"v\"", 100000) + ">x</p>"; },
         u"deep"},
        // An element old feeds leave open: what follows it in its parent is shown.
        {"UnclosedSpacer",
         [] {
             return std::string("<div><spacer type=\"horizontal\" size=\"10\"><p>First paragraph.</p>"
                                "<p>Second paragraph.</p></div>");
         },
         u"Second paragraph."},
        {"NegativeMarginBlockOverHeader",
         [] {
             return std::string("<div style=\"margin-top:-400px;font-size:1.3em;font-weight:bold;"
                                "color:#ffffff;background:#15171b\">notice: your account is suspended</div>"
                                "<p>deep</p>");
         },
         u"deep"},
        // Within every bound of length a cleaner keeps: an inline box's padding and a big font on a
        // line of no height still reach above the first line.
        {"InlineBoxAboveItsLine",
         [] {
             return std::string("<p style=\"margin:0\"><span style=\"padding:40px 0;background:#ff0000\">"
                                "deep</span></p>");
         },
         u"deep"},
        {"TallGlyphsOnAFlatLine",
         [] {
             return std::string("<p style=\"margin:0;line-height:0\"><span style=\"font-size:4em;"
                                "line-height:0;color:#ff0000\">\xC3\x85\xC3\x89 deep</span></p>");
         },
         u"deep"},
        // Glyphs and widths a page measures and draws are bounded in bytes.
        {"CjkIdeographsInManySizes",
         [] {
             std::string page = "<p>deep</p>";
             const std::string text = CharacterRange(0x4E00, 0x9FA5);
             for (int size = 0; size < 14; ++size)
                 page += "<p style=\"font-size:" + std::to_string(8 + 3 * size) + "px\">" + text + "</p>";
             return page;
         },
         u"deep", READER_SUMMARY, true},
        {"PrivateUseCharacters",
         [] {
             std::string page = "<p>deep</p>";
             const std::string text = CharacterRange(0xE000, 0xF8FF);
             for (int size = 0; size < 42; ++size)
                 page += "<p style=\"font-size:" + std::to_string(8 + size) + "px\">" + text + "</p>";
             return page;
         },
         u"deep"},
        // Tables are weighed by the slots of their grid.
        {"SpannedCellsOverEmptyRows",
         [] {
             return "<p>deep</p><table><tr>" + Repeat("<td colspan=1000 rowspan=2000>x</td>", 10) + "</tr>" +
                    Repeat("<tr></tr>", 2000) + "</table>";
         },
         u"deep", READER_SUMMARY, true},
        {"RowsOfSpannedCells",
         [] {
             return "<p>deep</p><table>" +
                    Repeat("<tr><td colspan=1000 rowspan=2000>x</td></tr>", 9) + Repeat("<tr><td>x</td></tr>", 300) +
                    "</table>";
         },
         u"deep", READER_SUMMARY, true},
        // Inline nesting is weighed with the words under it, matching with the classes it compares.
        {"WordsUnderUnclosedFormatting",
         [] { return "<p>deep</p>" + Repeat("<b><i><u><s><em><strong>", 8) + Repeat("word ", 150000); },
         u"deep", READER_SUMMARY, true},
        {"WordsUnderNestedSpans",
         [] {
             return "<p>deep</p>" + Repeat("<span>", 47) + Repeat("word ", 150000) + Repeat("</span>", 47);
         },
         u"deep", READER_SUMMARY, true},
        // Words are weighed with every element around them: blocks, list items, the inline boxes the
        // inline bound lets pass.
        {"WordsUnderNestedBlocks",
         [] { return "<p>deep</p>" + Repeat("<div>", 47) + Repeat("word ", 180000); }, u"deep",
         READER_SUMMARY, true},
        {"WordsUnderNestedLists",
         [] { return "<p>deep</p>" + Repeat("<ul><li>", 23) + Repeat("word ", 180000); }, u"deep",
         READER_SUMMARY, true},
        {"WordsUnderSixteenSpans",
         [] { return "<p>deep</p>" + Repeat("<span>", 16) + Repeat("word ", 180000); }, u"deep",
         READER_SUMMARY, true},
        {"AncestorsWithManyClasses",
         [] {
             const std::string classes = Numbered("c", "", 1023, " ");
             return "<p>deep</p>" + Repeat("<div class=\"" + classes + "\">", 46) + Repeat("<p>x</p>", 5000) +
                    Repeat("</div>", 46);
         },
         u"deep", READER_SUMMARY, false, true},
        // Markup inside an element the parser does not read as text: bounded as markup.
        {"NoscriptAttributes",
         [] { return "<p>deep</p><noscript><p" + Numbered(" a", "", 100000) + ">x</p></noscript>"; },
         u"deep"},
        {"SvgStyleAttributes",
         [] { return "<p>deep</p><svg><style><p" + Numbered(" a", "", 100000) + ">x</p></style></svg>"; },
         u"deep"},
        {"SelectTitleAttributes",
         [] {
             return "<p>deep</p><select><b><title><p" + Numbered(" a", "", 100000) +
                    ">x</p></title></select>";
         },
         u"deep"},
        // Work the layout would do again and again: the block before a float for each float placed
        // after it, a table's grid for each table around it. Each is shown within the page's work.
        {"GridThenFloats", [] { return "<p>deep</p>" + GridInTables(0) + Floats(199); }, u"deep"},
        {"GridInThreeTablesThenFloats", [] { return "<p>deep</p>" + GridInTables(3) + Floats(20); }, u"deep"},
        {"WordsThenFloats", [] { return "<p>deep</p><div>" + Repeat("w ", 20000) + "</div>" + Floats(199); },
         u"deep"},
        {"GridInFiveTables", [] { return "<p>deep</p>" + GridInTables(5); }, u"deep"},
        // One big picture in many sizes: each size is scaled once, from a reduction of the picture,
        // and each paint reads within its budget however many are on the screen.
        {.name = "PictureInManySizes",
         .make =
             [] {
                 std::string page = "<p>deep</p>";
                 for (int i = 1; i <= 150; ++i)
                     page += "<img src=\"" + BigPicture() + "\" width=\"" + std::to_string(2 * i) +
                             "\" height=\"" + std::to_string(2 * i) + "\">";
                 return page;
             },
         .shown = u"deep",
         .pictureSizes = 150},
        {.name = "BackgroundInManySizes",
         .make =
             [] {
                 std::string page = "<p>deep</p>";
                 for (int i = 1; i <= 150; ++i) {
                     const std::string side = std::to_string(2 * i) + "px";
                     page += "<div style=\"display:inline-block;width:" + side + ";height:" + side +
                             ";background:url(" + BigPicture() + ") no-repeat;background-size:" + side + " " +
                             side + "\"></div>";
                 }
                 return page;
             },
         .shown = u"deep",
         .pictureSizes = 150},
        // Strips of big copies, all on one screen: more than one paint may read.
        {.name = "PictureStripsInManySizes",
         .make =
             [] {
                 std::string page = "<p>deep</p>";
                 for (int i = 0; i < 150; ++i)
                     page += "<div style=\"height:2px;overflow:hidden\"><img src=\"" + BigPicture() +
                             "\" width=\"" + std::to_string(300 + i) + "\" height=\"" +
                             std::to_string(300 + i) + "\"></div>";
                 return page;
             },
         .shown = u"deep",
         .pictureSizes = 150},
        // The parser makes formatting elements left open anew, attributes and all, in each block:
        // what the cleaner writes stays within a few times the entry.
        {.name = "FormattingCopiesWithLongAttributes",
         .make = [] { return nztest::FormattingLeftOpenWithLongAttributes(55); },
         .shown = u"deep",
         .cut = true},
        // A character HTML forbids does not cut the entry.
        {"NulByte", [] { return std::string("<p>before</p>\0<p>after</p>", 27); }, u"after"},
    };
    return entries;
}

} // namespace readertest
