// Entries made to take a reader down: deep nesting, huge spans, many elements, attributes, style
// rules, cells and nested tables, selectors that are costly to match, nested at-rules, many floats
// and positioned boxes, huge offsets, sloppy markup, many copies of one big picture, nested floats
// and inline-blocks, sizes and lengths of any value, many fonts, kept whitespace and long words,
// forbidden characters, padded cells, costly selector arguments and long font lists. Shared by
// the HTML control's tests and its benchmarks.
#pragma once

#include "platform/files/Device.h"
#include "platform/gfx/PngImage.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nztest {

inline std::string Repeat(std::string_view s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

struct HostilePage {
    const char* name;
    // `picture`: the address of the big picture on the test's server.
    std::string (*make)(const std::string& picture);
    bool cut;                  // the page ends with the note that it was too large
    bool picture = false;      // shows the big picture (see WriteBigPicture)
    int maxHeight = 0;         // the page is lower than this, in CSS pixels (0: not checked)
    int minHeight = 0;         // the page is at least this high, in CSS pixels
    int maxFonts = 0;          // the page makes at most this many fonts (0: not checked)
    bool layoutsKept = false;  // boxes sized to their content keep their first layout
    bool matchingEnds = false; // the page's style sheet spends the steps matching may take
};

// Sizes in a style attribute, each far beyond any page's.
inline constexpr const char* kHugeLengths[] = {"line-height:1000000000px",
                                               "padding:100000000px",
                                               "border:500000000px solid red",
                                               "margin:1000000000px 0",
                                               "width:100000px;height:1000000000px",
                                               "min-height:1000000000px",
                                               "position:relative;top:1000000000px",
                                               "padding-top:1000000000%",
                                               "height:100000000vh",
                                               "margin-top:100000000em",
                                               "font-size:1000000000px",
                                               "text-indent:1000000000px"};

// Every page holds the word "deep", which must still be shown.
inline const std::vector<HostilePage>& HostilePages() {
    static const std::vector<HostilePage> pages = {
        // End tags the parser makes elements of.
        {"EndTagsThatMakeElements",
         [](const std::string&) { return "<p>deep</p>" + Repeat("</br>", 100000) + Repeat("</p>", 100000); },
         true},
        {"NestedSpans",
         [](const std::string&) { return Repeat("<span>", 100000) + "deep" + Repeat("</span>", 100000); },
         true},
        {"UnclosedFormatting", [](const std::string&) { return Repeat("<b><i><u>", 33000) + "deep"; }, true},
        {"NestedListItems", [](const std::string&) { return "deep" + Repeat("<ul><li>", 20000) + "x"; },
         true},
        {"UnclosedDivs", [](const std::string&) { return Repeat("<div>", 100000) + "deep"; }, true},
        {"UnclosedBold", [](const std::string&) { return Repeat("<b>x", 10000) + "deep"; }, true},
        {"ReopenedFormatting",
         [](const std::string&) {
             // Closed by the paragraph's end, the 90 kinds of bold are made anew in every paragraph.
             std::string page = "<p>";
             for (int i = 0; i < 90; ++i)
                 page += "<b id=" + std::to_string(i) + ">";
             return page + "</p>" + Repeat("<p>deep</p>", 9000);
         },
         true},
        {"NestedDivs",
         [](const std::string&) { return Repeat("<div>", 10000) + "deep" + Repeat("</div>", 10000); }, true},
        {"DeepAndWide", [](const std::string&) { return Repeat("<div>", 60) + Repeat("<p>deep</p>", 20000); },
         true},
        {"DeepWideStyled",
         [](const std::string&) {
             std::string page = "<style>";
             for (int i = 0; i < 490; ++i)
                 page += ".c" + std::to_string(i) + " p { color: red }\n";
             return page + "</style>" + Repeat("<div>", 60) + Repeat("<p>deep</p>", 20000);
         },
         true},
        {"ManyAttributes",
         [](const std::string&) {
             std::string page = "<p";
             for (int i = 0; i < 100000; ++i)
                 page += " a" + std::to_string(i) + "=1";
             return page + ">deep</p>";
         },
         true},
        {"BigTable",
         [](const std::string&) {
             return "<p>deep</p><table>" + Repeat("<tr>" + Repeat("<td>1</td>", 1000) + "</tr>", 1000) +
                    "</table>";
         },
         true},
        {"ManyStyleRules",
         [](const std::string&) {
             std::string page = "<style>";
             for (int i = 0; i < 100000; ++i)
                 page += ".c" + std::to_string(i) + " p { color: red }\n";
             return page + "</style><p class=c1>deep</p>";
         },
         true},
        {"ManyRulesManyElements",
         [](const std::string&) {
             std::string page = "<style>";
             for (int i = 0; i < 2000; ++i)
                 page += ".c" + std::to_string(i) + " p { color: red }\n";
             page += "</style>";
             for (int i = 0; i < 4900; ++i)
                 page += "<div class=c" + std::to_string(i) + "><p>deep</p></div>";
             return page;
         },
         true},
        {"NestedTables", [](const std::string&) { return Repeat("<table><tr><td>", 1000) + "deep"; }, true},
        {"HugeSpans",
         [](const std::string&) {
             return std::string("<table><tr><td colspan=2147483647>deep</td></tr></table>"
                                "<table><tr><td rowspan=2147483647 colspan=99999>deep</td></tr></table>");
         },
         false},
        {"SiblingChain",
         [](const std::string&) {
             return "<style>" + Repeat("p ~ ", 16) + "p { color: red }</style>" + Repeat("<p>deep</p>", 2000);
         },
         true},
        {"DescendantChain",
         [](const std::string&) {
             return "<style>" + Repeat("div ", 80) + "{ color: red }</style>" + Repeat("<div>", 60) + "deep" +
                    Repeat("</div>", 60);
         },
         true},
        {"ChainsWithinTheCombinatorBound",
         [](const std::string&) {
             // Eight combinators of each kind with position rules: each within every bound of the
             // page's text, together far beyond what matching may cost.
             std::string page = "<style>";
             for (const char* combinator : {" ~ ", " ", " > ", " + "})
                 for (const char* compound : {"p", "*", "p:nth-child(2n+1)", ":nth-last-child(3n)"})
                     page += Repeat(std::string(compound) + combinator, 8) + "p { color: red }\n";
             return page + "</style>" + Repeat("<div>", 30) + Repeat("<p>deep</p>", 6000);
         },
         false},
        {"NestedMediaRules",
         [](const std::string&) {
             return "<style>" + Repeat("@media screen {", 10000) + "p { color: red }" + Repeat("}", 10000) +
                    "</style><p>deep</p>";
         },
         true},
        {"ManyFloats",
         [](const std::string&) {
             return Repeat("<div style='float:left;width:30%'>deep</div>", 3000) +
                    Repeat("<span style='float:right'>deep</span>", 3000);
         },
         false},
        {"ManyPositioned",
         [](const std::string&) {
             // Each stacking level is drawn by a walk over all the others.
             std::string page = Repeat("<div style='position:absolute;top:10px'>deep</div>", 3000);
             for (int i = 0; i < 6000; ++i)
                 page +=
                     "<div style='position:relative;left:3px;z-index:" + std::to_string(i) + "'>deep</div>";
             return page;
         },
         false},
        {"ManyInlineBlocks",
         [](const std::string&) {
             return Repeat("<div style='display:inline-block;width:40px'>deep</div>", 6000);
         },
         false},
        {"HugeOffsetsAndMetrics",
         [](const std::string&) {
             return std::string("<p>deep</p>"
                                "<div style='position:absolute;top:2000000000px;left:-2000000000px'>far</div>"
                                "<p style='line-height:1000000000px'>tall</p>"
                                "<p style='margin-top:2147483647px;padding-bottom:2147483647px'>low</p>"
                                "<div style='width:9999999999px;height:3000000000px;border:1000000000px "
                                "solid red'>wide</div>"
                                "<p style='font-size:1000000000px'>big</p>");
         },
         false, false, 200000},
        {"NestedTablesFullOfText",
         [](const std::string&) {
             return Repeat("<table><tr><td>", 6) + Repeat("<p>deep and more words</p>", 9000);
         },
         false},
        {"NestedStyleTablesFullOfText",
         [](const std::string&) {
             return Repeat("<div style='display:table-cell'>", 40) +
                    Repeat("<p>deep and more words</p>", 9000);
         },
         false},
        {"SloppyMarkup",
         [](const std::string&) {
             return Repeat("</div></td></tr></table></b></p></li>", 5000) + "<p>deep" +
                    Repeat("<div><table><tr><td><b><p><li><a href=x>", 300) + Repeat("</i></ul>", 5000);
         },
         true},
        {"OnePictureManyAddresses",
         [](const std::string& picture) {
             std::string page = "<p>deep</p>";
             for (int i = 0; i < 40; ++i)
                 page += "<img src='" + picture + "?n=" + std::to_string(i) + "'>";
             return page;
         },
         false, true},
        {"OneFileManySpellings",
         [](const std::string&) {
             std::string page = "<p>deep</p>";
             for (const char* scheme :
                  {"file:///", "file://\\", "file:/", "FILE:///", "File://\\\\", "file:////"})
                 for (const char* path : {"pics/big.png", "pics\\big.png", "pics/%62ig.png", "pics/./big.png",
                                          "./pics/big.png", "pics//big.png", "pics/big%2Epng"})
                     page += std::string("<img src='") + scheme + path + "'>";
             return page;
         },
         false, true},
        {.name = "NestedFloats",
         .make =
             [](const std::string&) {
                 // Each float without a width lays its content out twice: once to measure it.
                 return Repeat("<div style='float:left'>x ", 60) + "deep" + Repeat("</div>", 60);
             },
         .cut = false,
         .layoutsKept = true},
        {.name = "NestedInlineBlocks",
         .make =
             [](const std::string&) {
                 return Repeat(Repeat("<span style='display:inline-block'>x ", 15) + "deep" +
                                   Repeat("</span>", 15),
                               600);
             },
         .cut = false,
         .layoutsKept = true},
        {.name = "NestedRelativeSizes",
         .make =
             [](const std::string&) {
                 return Repeat("<div style='font-size:300%'>", 30) + "deep" + Repeat("</div>", 30) +
                        Repeat("<div style='font-size:2em;line-height:2'>", 60) + "deep" +
                        Repeat("</div>", 60) + Repeat("<big>", 60) + "deep" + Repeat("</big>", 60) +
                        Repeat("<small>", 60) + "deep" + Repeat("</small>", 60) +
                        // Spacing in em of the largest text there is.
                        Repeat("<div style='font-size:2em'>", 10) +
                        Repeat("<p style='margin:1em 0'>deep</p>", 20);
             },
         .cut = false,
         .maxHeight = 5000,
         .maxFonts = 24},
        {.name = "ManyFonts",
         .make =
             [](const std::string&) {
                 std::string page;
                 for (int i = 0; i < 7200; ++i)
                     page += "<span style='font-size:" + std::to_string(1 + i % 400) +
                             "px;font-weight:" + std::to_string(100 * (1 + i % 9)) +
                             (i % 2 ? ";font-style:italic" : "") + "'>deep</span> ";
                 return page;
             },
         .cut = false,
         .maxFonts = 24},
        {.name = "HugeLengths",
         .make =
             [](const std::string&) {
                 std::string page;
                 for (const char* style : kHugeLengths)
                     page += std::string("<div style='") + style + "'>deep</div>";
                 return page +
                        "<table cellpadding=1000000000 cellspacing=1000000000><tr><td>deep</td></tr></table>";
             },
         .cut = false,
         .maxHeight = 200000},
        // Kept whitespace and long words make a box of each character or piece.
        {.name = "PreOfTabs",
         .make = [](const std::string&) { return "<pre>deep" + std::string(1000000, '\t') + "</pre>"; },
         .cut = true},
        {.name = "OneLongWord",
         .make = [](const std::string&) { return "<p>deep " + std::string(10000000, 'w') + "</p>"; },
         .cut = true},
        {.name = "PreOfOneWord",
         .make = [](const std::string&) { return "<pre>deep\n" + std::string(10000000, 'w') + "</pre>"; },
         .cut = true},
        {.name = "ForbiddenCharacters",
         .make =
             [](const std::string&) {
                 // What follows a NUL or another control is shown.
                 using namespace std::string_literals;
                 return "<p>before</p>\0<p>after</p>\x01\x1f\x7f<p>deep</p>"s;
             },
         .cut = false},
        {.name = "PaddedCells",
         .make =
             [](const std::string&) {
                 // Cells as wide as the view with their own padding: their text wraps in the column
                 // the padding leaves, which makes the page taller.
                 const std::string words = "deep " + Repeat("word ", 80);
                 return "<table><tr><td style='padding:0 80px'>" + words + "</td></tr></table>" +
                        "<table cellpadding=80><tr><td>" + words + "</td></tr></table>";
             },
         .cut = false,
         .minHeight = 900},
        {.name = "NestedNegations",
         .make =
             [](const std::string&) {
                 return "<style>" + Repeat(":not(", 5000) + "p" + Repeat(")", 5000) + "{color:red}</style>" +
                        Repeat("<p>deep</p>", 2000);
             },
         .cut = true},
        {.name = "LongNegationsInSiblingChains",
         .make =
             [](const std::string&) {
                 // Each argument is read anew at each try.
                 std::string classes;
                 for (int i = 0; i < 400; ++i)
                     classes += ".c" + std::to_string(i);
                 std::string page = "<style>";
                 for (const char* combinator : {" ~ ", " + "})
                     page += Repeat("p:not(" + classes + ")" + combinator, 10) + "p { color: red }\n";
                 return page + "</style>" + Repeat("<p>deep</p>", 3000);
             },
         .cut = false,
         .matchingEnds = true},
        {.name = "LongFontLists",
         .make =
             [](const std::string&) {
                 std::string names;
                 for (int i = 0; i < 100000; ++i)
                     names += (i ? ", f" : "f") + std::to_string(i);
                 return "<style>* { font-family: " + names + " } p { font: 12px " + names + " }</style>" +
                        Repeat("<p>deep</p>", 3000);
             },
         .cut = true},
    };
    return pages;
}

// Thirteen formatting elements left open, each of 64 attributes of 850 bytes, then `paragraphs`
// paragraphs: the parser makes the thirteen anew, attributes and all, in each paragraph.
inline std::string FormattingLeftOpenWithLongAttributes(int paragraphs) {
    std::string page = "<p>deep";
    for (const char* tag :
         {"b", "i", "u", "s", "em", "strong", "small", "big", "tt", "font", "code", "nobr", "strike"}) {
        page += std::string("<") + tag;
        for (int a = 0; a < 64; ++a)
            page += " a" + std::to_string(a) + "=\"" + std::string(850, 'v') + "\"";
        page += ">";
    }
    return page + "x</p>" + Repeat("<p>more</p>", paragraphs);
}

// The big picture of the pages above: 4096 x 4096 pixels of one colour, about 64 KB as a file
// and 64 MB decoded, written to \pics\big.png of the device. Returns its host path.
inline std::filesystem::path WriteBigPicture() {
    const std::filesystem::path path = DevicePathToHost(u"\\pics\\big.png");
    std::filesystem::create_directories(path.parent_path());
    if (!std::filesystem::exists(path))
        WritePng(path, std::vector<uint32_t>(4096u * 4096u, 0xFF3366CCu), 4096, 4096);
    return path;
}

} // namespace nztest
