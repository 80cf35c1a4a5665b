// An entry's markup cleaned from the parser's tree: what carries style, script or page-level
// meaning goes, style attributes keep what carries content within bounds, the tree written stays
// within its budgets however the parser repaired the source, and real entries keep what they show.
#include "CorpusEntries.h"
#include "HostilePages.h"
#include "TestSupport.h"

#include "platform/html/HtmlBounds.h"
#include "platform/html/HtmlCleaner.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDom.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <filesystem>
#include <map>

namespace {

std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string Note() {
    return std::string("<div style=\"margin:1em 0;font-style:italic\">") + html::kPageCutNote + "</div>";
}

struct Case {
    std::string in;
    std::string out;
};

void ExpectCleaned(std::initializer_list<Case> cases, const html::CleanBounds& bounds = {}) {
    for (const Case& c : cases)
        EXPECT_EQ(c.out, html::CleanEntry(c.in, bounds)) << c.in;
}

TEST(HtmlCleaner, StyleScriptAndPageLevelElementsGo) {
    ExpectCleaned({
        {"<style>html,body{display:none}</style><p>x</p>", "<p>x</p>"},
        {"<p>x</p><style>p{color:red}", "<p>x</p>"},
        {"<script>if (a<b) go()</script>x<noscript><img src=\"a.png\"></noscript>", "x<img src=\"a.png\">"},
        {"<link rel=stylesheet href=s.css><meta charset=x><base href=http://e/>x", "x"},
        {"<template><p>t</p></template><iframe src=f>inside</iframe>x", "x"},
        {"<object data=o.swf><param name=a value=b><embed src=e>fallback</object>", "fallback"},
        {"<html><head><title>T</title></head><body class=c style='display:none'>x</body></html>", "x"},
        {"a</div></td></table></p></body></html>b", "a<p></p>b"},
        // Form controls go with their labels; the form's other content stays.
        {"<form action=x><p>Ask</p><input value=v><button>Send</button><select><option>o</select>"
         "<textarea>t</textarea></form>",
         "<p>Ask</p>"},
        // Foreign content: pictures drawn in markup go, with any style inside them; a formula shows
        // as its text, without its source for other programs.
        {"<svg><style>p{}</style><text>t</text></svg><math><mi>x</mi><mo>+</mo><mn>1</mn>"
         "<annotation encoding='tex'>x+1</annotation></math>",
         "x+1"},
        {"<math><mtext><style>p{}</style><b>b</b></mtext></math>", "<b>b</b>"},
        // Raw text shown as text is kept as preformatted text.
        {"<xmp><b>x</b></xmp>", "<pre>&lt;b&gt;x&lt;/b&gt;</pre>"},
        // A newline that begins a pre's content survives the parser reading the page again.
        {"<pre>\n\ncode</pre>", "<pre>\n\ncode</pre>"},
        // Unknown elements go, their content stays.
        {"<o:p>w</o:p><x-y>z</x-y>", "wz"},
    });
}

TEST(HtmlCleaner, AttributesThatRunScriptsOrCarryTooMuchGo) {
    const std::string longClass(5000, 'c');
    const std::string longAddress = "http://e/" + std::string(9000, 'a');
    ExpectCleaned({
        {"<a href=\"javascript:alert(1)\" onclick=\"x()\" title=t>l</a>", "<a title=\"t\">l</a>"},
        {"<a href=\" java\tscript:x\">l</a><img src=\"VBScript:x\" onerror=y>", "<a>l</a><img>"},
        {"<a href=\"http://e/?a=1&amp;b=&quot;2&quot;\">l</a>",
         "<a href=\"http://e/?a=1&amp;b=&quot;2&quot;\">l</a>"},
        // Values are bounded in length; an address cut short would name another one: it goes.
        {"<p class=\"" + longClass + "\">x</p>", "<p class=\"" + longClass.substr(0, 2048) + "\">x</p>"},
        {"<a href=\"" + longAddress + "\">l</a>", "<a>l</a>"},
        // A link inside a link, made by the parser's repairs, is split no more.
        {"<a href=1><div><a href=2>x</a></div></a>",
         "<a href=\"1\"></a><div><a href=\"1\"></a><a href=\"2\">x</a></div>"},
    });
}

// Raw control characters are dropped before the parse; those written as references, C1 controls and
// noncharacters become U+FFFD. Either way the text after them stays.
TEST(HtmlCleaner, ForbiddenCharactersGoAndTheTextAfterThemStays) {
    ExpectCleaned({
        {std::string("<p>before</p>\0<p>after</p>", 27), "<p>before</p><p>after</p>"},
        {std::string("a\0b\x01"
                     "c\x7F"
                     "d",
                     8),
         "abcd"},
        {"x&#0;y&#x1;z\xC2\x85w\xEF\xB7\x90v", "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBDw\xEF\xBF\xBDv"},
        {std::string("<img alt=\"a\0b\">", 15), "<img alt=\"ab\">"},
        {"\xFF\xFEx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
    });
}

TEST(HtmlCleaner, StyleDeclarationsKeepContentWithinBounds) {
    struct StyleCase {
        const char* in;
        const char* out;
    } cases[] = {
        {"color: red; background-color:#fff; text-align:center",
         "color:red;background-color:#fff;text-align:center"},
        {"margin:0 auto;padding:4px 8px;border:1px solid #ccc;font-weight:bold",
         "margin:0 auto;padding:4px 8px;border:1px solid #ccc;font-weight:bold"},
        // What takes a box out of the entry's place goes.
        {"position:fixed;top:0;left:0;right:0;bottom:0;z-index:99;color:blue", "color:blue"},
        // Lengths within a few screen widths, by unit; line heights within a few lines.
        {"width:1e9px;height:99999999px;margin:-1000000000px", "width:1920px;height:1920px;margin:0px"},
        {"padding:5000pt;border-width:1e9em;width:100000%;max-width:100%",
         "padding:74.25pt;border-width:120em;width:400%;max-width:100%"},
        {"line-height:1e9;text-indent:9e99in", "line-height:10;text-indent:1.031in"},
        // Nothing reaches over what is before it: no negative length, and no margin, padding or
        // indent of three digits in any unit.
        {"margin:-400px 0 0 -2em;text-indent:-9999px;padding:0 250px;border-spacing:-3px 2px",
         "margin:0px 0 0 0em;text-indent:0px;padding:0 99px;border-spacing:0px 2px"},
        {"margin:0 auto 50%;padding:10em;margin-top:-.5em;border-top:-5px solid red",
         "margin:0 auto 20.62%;padding:6.188em;margin-top:0em;border-top:0px solid red"},
        // Line heights are factors of the font (what a larger font inside inherits grows with it),
        // from the text's own height to a few lines.
        {"line-height:24px;line-height:150%;line-height:2em;line-height:1.38;line-height:normal",
         "line-height:1.5;line-height:1.5;line-height:2;line-height:1.38;line-height:normal"},
        {"line-height:0;line-height:-200px;font:bold 12px/-5px serif;line-height:2zz",
         "line-height:1;line-height:1;font:bold 12px/1 serif"},
        // Positions of a background stay inside its box; a spacing of letters along its line.
        {"background-position:-20px -40px;letter-spacing:-0.5px",
         "background-position:-20px -40px;letter-spacing:-0.5px"},
        {"background:#1e9999 url(a.png)", "background:#1e9999 url(a.png)"},
        // Functions other than colours and pictures, escapes, and scripts in addresses go.
        {"width:calc(1e9px * 1e9);color:rgb(1,2,3)", "color:rgb(1,2,3)"},
        {"background:url(javascript:x);color:\\72 ed;font-family:a", "font-family:a"},
        {"color:red/* x */;/* y */color:blue", "color:red;color:blue"},
        {"color red; :x; background-image:url(a.png", ""},
        // A font family list names a few fonts.
        {"font-family:a,'b,c',d,e,f,g,h,i,j", "font-family:a,'b,c',d,e,f,g,h,i"},
    };
    for (const StyleCase& c : cases)
        EXPECT_EQ(c.out, html::CleanStyle(c.in)) << c.in;
}

TEST(HtmlCleaner, StyleIsBudgetedPerAttributeAndPerEntry) {
    const std::string many = Repeat("color:red;", 500);
    const std::string one = html::CleanEntry("<p style=\"" + many + "\">x</p>");
    EXPECT_LE(one.size(), html::CleanBounds{}.maxStyleBytes + 32);
    EXPECT_NE(std::string::npos, one.find("color:red"));
    // Past the entry's budget, elements keep their content without their style.
    const std::string entry = html::CleanEntry(Repeat("<p style=\"" + many + "\">x</p>", 200));
    EXPECT_LE(entry.size(), html::CleanBounds{}.maxEntryStyleBytes + 200 * 16);
    EXPECT_NE(std::string::npos, entry.find("<p>x</p>"));
}

// Nested relative sizes do not grow past a few times the base size, nor shrink below reading.
TEST(HtmlCleaner, FontSizesAlongTheTreeAreBounded) {
    ExpectCleaned({
        {"<span style=\"font-size:300%\"><span style=\"font-size:300%\"><span style=\"font-size:300%\">x",
         "<span style=\"font-size:300%\"><span style=\"font-size:1.333em\"><span "
         "style=\"font-size:1em\">x</span></span></span>"},
        {"<p style=\"font-size:400px\">x</p><p style=\"font-size:2px\">y</p>",
         "<p style=\"font-size:4em\">x</p><p style=\"font-size:0.5em\">y</p>"},
        {"<p style=\"font:italic bold 90px/2 serif\">x</p>",
         "<p style=\"font:italic bold 4em/2 serif\">x</p>"},
        {"<small><small><small><small><small>x",
         "<small><small><small><small style=\"font-size:0.8745em\"><small "
         "style=\"font-size:1em\">x</small></small></small></small></small>"},
        {"<big><big><big><big><big><big><big><big><big>x</big></big></big></big></big></big></big></big></"
         "big>",
         "<big><big><big><big><big><big><big><big style=\"font-size:1.116em\"><big "
         "style=\"font-size:1em\">x</big></big></big></big></big></big></big></big></big>"},
        // A font size within bounds stays as it was written.
        {"<font size=7>x</font><font size=+1 color=red>y</font>",
         "<font size=\"7\">x</font><font size=\"+1\" color=\"red\">y</font>"},
        {"<h1 style=\"font-size:2em\"><font size=7>x</font></h1>",
         "<h1 style=\"font-size:2em\"><font size=\"7\">x</font></h1>"},
    });
}

// The padding and border of an inline box of text paint outside its line: they stay within what a
// highlight needs, in lengths of the box's own font, and so do line heights of a larger font.
TEST(HtmlCleaner, InlineBoxesAndLinesStayWithinTheirPlace) {
    ExpectCleaned({
        {"<span style=\"padding:200px 480px;background:#15171b;border:9px solid\">x</span>",
         "<span style=\"padding:2px 16px;background:#15171b;border:2px solid\">x</span>"},
        {"<a href=x style=\"padding:1em 1em 2em;border-width:1em 1em\">l</a>",
         "<a href=\"x\" style=\"padding:0.125em 1em 0.125em;border-width:0.125em 0.25em\">l</a>"},
        {"<code style=\"font-size:4em;padding:1em;border-left:1em solid\">c</code>",
         "<code style=\"font-size:4em;padding:0.03125em;border-left:0.0625em solid\">c</code>"},
        // What its style makes inline or a block counts.
        {"<div style=\"display:inline !important;padding-top:30px\">x</div>"
         "<span style=\"display:block;padding-top:30px\">y</span><b style=\"float:left;padding:30px\">z</b>",
         "<div style=\"display:inline !important;padding-top:2px\">x</div>"
         "<span style=\"display:block;padding-top:30px\">y</span><b style=\"float:left;padding:30px\">z</b>"},
        // A line height of a length is the same factor of the element's own font.
        {"<p style=\"font-size:2em;line-height:64px\"><span style=\"font:4em/1px serif\">x</span></p>",
         "<p style=\"font-size:2em;line-height:2\"><span style=\"font:2em/1 serif\">x</span></p>"},
    });
}

TEST(HtmlCleaner, PresentationalLengthsAreClamped) {
    ExpectCleaned({
        {"<table cellpadding=1000000000 cellspacing=\"99999\" border=1e9 "
         "width=100000%><tr><td>x</td></tr></table>",
         "<table cellpadding=\"1920\" cellspacing=\"1920\" border=\"1e9\" "
         "width=\"400%\"><tbody><tr><td>x</td></tr>"
         "</tbody></table>"},
        {"<img src=a.png width=640 height=\"480\" hspace=99999999999 vspace=8>",
         "<img src=\"a.png\" width=\"640\" height=\"480\" hspace=\"1920\" vspace=\"8\">"},
        {"<hr size=5000 width=50%>", "<hr size=\"1920\" width=\"50%\">"},
    });
}

// The tree written holds no more elements and no deeper nesting than its budgets, however many
// the parser made of the source: deeper content is flattened with its text kept, the rest goes
// with a note.
TEST(HtmlCleaner, TheTreeWrittenStaysWithinItsBudgets) {
    html::CleanBounds small;
    small.maxDepth = 4;
    small.maxElements = 6;
    ExpectCleaned(
        {
            {"<div><div><div><div><div><b>x</b><br></div></div></div></div></div>y",
             "<div><div><div><div>x<br></div></div></div></div>y" + Note()},
            {"<ul><li>a<li>b<li>c<li>d</ul>", "<ul><li>a</li><li>b</li><li>c</li><li>d</li></ul>"},
            {"<i>1</i><i>2</i><i>3</i><i>4</i><i>5</i><i>6</i><i>7</i>",
             "<i>1</i><i>2</i><i>3</i><i>4</i><i>5</i><i>6</i>" + Note()},
            // A table whose parts would go deeper than the bound is flattened whole.
            {"<div><table><tr><td>x</table></div>", "<div>x</div>" + Note()},
            // Formatting elements the parser makes anew in each paragraph count.
            {"<p><b><i>x</p><p>y</p><p>z</p>", "<p><b><i>x</i></b></p><p><b><i>y</i></b></p>" + Note()},
        },
        small);
}

// Elements, nesting and size of a cleaned entry, as the parser reads it again.
struct Measure {
    int elements = 0, depth = 0;
};

Measure MeasureFragment(const std::string& markup) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    options.fragment_context = GUMBO_TAG_DIV;
    GumboOutput* out = gumbo_parse_with_options(&options, markup.data(), markup.size());
    Measure m;
    std::vector<std::pair<const GumboNode*, int>> todo{{out->root, 0}};
    while (!todo.empty()) {
        const auto [node, depth] = todo.back();
        todo.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        m.elements += depth > 0;
        m.depth = std::max(m.depth, depth);
        for (unsigned i = 0; i < node->v.element.children.length; ++i)
            todo.emplace_back(static_cast<const GumboNode*>(node->v.element.children.data[i]), depth + 1);
    }
    gumbo_destroy_output(&options, out);
    return m;
}

// Sources whose repairs by the parser multiply or deepen the tree: what is written stays within
// the budgets, and the parse itself within its memory (a source whose parse would not fit is
// tried shorter, down to its text).
TEST(HtmlCleaner, RepairsOfTheParserCannotMultiplyTheTree) {
    std::string reopened = "<p>";
    for (int i = 0; i < 300; ++i)
        reopened += "<b id=" + std::to_string(i) + ">";
    reopened += "</p>" + Repeat("<p>deep</p>", 2000);
    std::string misnested;
    for (int i = 0; i < 2000; ++i)
        misnested += "<font color=#" + std::to_string(100000 + i) + "><div>";
    misnested += "deep" + Repeat("<p>x</p>", 5000);
    const struct {
        const char* name;
        std::string source;
    } sources[] = {
        {"reopened formatting", reopened},
        {"misnested formatting", misnested},
        {"links around blocks", Repeat("<a href><div>x", 4500) + "deep"},
        {"unclosed tags", "deep" + Repeat("<b><i><u><s>", 25000)},
    };
    const html::CleanBounds bounds;
    for (const auto& s : sources) {
        bool cut = false;
        const std::string cleaned = html::CleanEntry(s.source, bounds, &cut);
        const Measure m = MeasureFragment(cleaned);
        EXPECT_LE(m.elements, bounds.maxElements + 1) << s.name;
        EXPECT_LE(m.depth, bounds.maxDepth) << s.name;
        EXPECT_LE(cleaned.size(), 2 * s.source.size() + 1024) << s.name;
        EXPECT_NE(std::string::npos, cleaned.find("deep")) << s.name;
        EXPECT_TRUE(cut) << s.name;
        EXPECT_NE(std::string::npos, cleaned.find(html::kPageCutNote)) << s.name;
    }
    // With a parse budget too small for a source's repairs, a shorter start of it is shown.
    html::CleanBounds tight;
    tight.parseFixedBytes = 64 * 1024;
    tight.parseBytesPerSourceByte = 8;
    bool cut = false;
    const std::string cleaned = html::CleanEntry(reopened, tight, &cut);
    EXPECT_TRUE(cut);
    EXPECT_NE(std::string::npos, cleaned.find(html::kPageCutNote));
    EXPECT_LT(MeasureFragment(cleaned).elements, 2000);
    // Sources larger than the bound are cut before they are parsed.
    html::CleanBounds shortSource;
    shortSource.maxSourceBytes = 10;
    EXPECT_EQ("<p>0123456</p>" + Note(), html::CleanEntry("<p>0123456789</p>", shortSource));
}

// The parser makes the formatting elements left open anew, with all their attributes, in every
// block after them: what is written stays within a few times the entry, cut where the bound falls
// (text too, never past it) and ending with the note; the text before the bound is all there.
TEST(HtmlCleaner, WhatIsWrittenIsBoundedInBytesAgainstTheEntry) {
    const std::string copies = nztest::FormattingLeftOpenWithLongAttributes(55);
    const std::string escapes = "<p>deep " + Repeat("a&b>c ", 20000) + "</p>";
    html::CleanBounds plain;
    plain.writtenFixedBytes = 1000;
    plain.writtenBytesPerSourceByte = 1;
    const struct {
        const char* name;
        std::string source;
        html::CleanBounds bounds;
    } cases[] = {
        {"copies of formatting elements", copies, {}},
        {"text that escaping makes longer", escapes, plain},
    };
    for (const auto& c : cases) {
        bool cut = false;
        const std::string cleaned = html::CleanEntry(c.source, c.bounds, &cut);
        const size_t bound =
            c.bounds.writtenFixedBytes + c.bounds.writtenBytesPerSourceByte * c.source.size();
        EXPECT_LE(cleaned.size(), bound + Note().size() + 64) << c.name; // and the end tags of what is open
        EXPECT_GT(cleaned.size(), bound / 2) << c.name;
        EXPECT_TRUE(cut) << c.name;
        EXPECT_TRUE(cleaned.ends_with(Note())) << c.name;
        EXPECT_TRUE(cleaned.starts_with("<p>deep")) << c.name;
        EXPECT_LE(MeasureFragment(cleaned).depth, 16) << c.name;
    }
    // Within the bound, the same text is written whole.
    html::CleanBounds roomy = plain;
    roomy.writtenBytesPerSourceByte = 5;
    bool cut = true;
    EXPECT_EQ("<p>deep " + Repeat("a&amp;b&gt;c ", 20000) + "</p>", html::CleanEntry(escapes, roomy, &cut));
    EXPECT_FALSE(cut);
}

// The parser checks each attribute of a tag against the ones before it. It is given none of an end
// tag's, and no tag that the end of the entry or the cut of a long entry cuts off: a parse budget
// that fits only the entry's content suffices, and nothing is cut that the cut of the source did not.
TEST(HtmlCleaner, TheParserSeesNoAttributesOfEndTagsOrCutOffTags) {
    auto attributes = [](int n, const char* value) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += " a" + std::to_string(i) + value;
        return s;
    };
    html::CleanBounds tight;
    tight.parseFixedBytes = 256 * 1024;
    tight.parseBytesPerSourceByte = 0;
    const struct {
        std::string source, cleaned;
    } cases[] = {
        {"<p>deep</p></p" + attributes(60000, "") + ">", "<p>deep</p><p></p>"},
        {"<p>deep</p><p" + attributes(100000, ""), "<p>deep</p>"},
        // Over the cut of the source: the tag it cuts through goes, the note says the rest did.
        {"<p>deep</p><p" + attributes(100000, "=\"v\"") + ">x</p>", "<p>deep</p>" + Note()},
    };
    for (const auto& c : cases) {
        bool cut = false;
        EXPECT_EQ(c.cleaned, html::CleanEntry(c.source, tight, &cut)) << c.source.substr(0, 40);
        EXPECT_EQ(c.source.size() > tight.maxSourceBytes, cut) << c.source.substr(0, 40);
    }
}

// What the parser reads as markup is bounded as markup, wherever it stands: in a noscript (a page
// runs no scripts), in SVG or MathML (where a style or title is an element like any other), in a
// select (which ignores the tags it cannot hold, but not their attributes). A parse budget that
// fits a tag of a thousand attributes, not one of a hundred thousand, suffices for all.
TEST(HtmlCleaner, MarkupInsideElementsOfTextIsBoundedAsTheParserReadsIt) {
    std::string attributes;
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + std::to_string(i);
    const std::string tag = "<p" + attributes + ">x</p>";
    html::CleanBounds tight;
    tight.parseFixedBytes = 512 * 1024;
    tight.parseBytesPerSourceByte = 0;
    for (const std::string_view around :
         {"<noscript>|</noscript>", "<svg><style>|</style></svg>", "<svg><title>|</title></svg>",
          "<math><mi><svg><style>|</style></svg></mi></math>", "<select><style>|</style></select>",
          "<select><b><title>|</title></select>", "<select><xmp>|</xmp></select>"}) {
        const size_t at = around.find('|');
        const std::string source =
            "<p>deep</p>" + std::string(around.substr(0, at)) + tag + std::string(around.substr(at + 1));
        bool cut = false;
        const std::string cleaned = html::CleanEntry(source, tight, &cut);
        EXPECT_EQ(0u, cleaned.find("<p>deep</p>")) << around << ": " << cleaned.substr(0, 80);
        EXPECT_TRUE(cut) << around; // the attributes over the bound
    }
    // Where the parser does read text, its markup stays text.
    for (const std::string& source : {std::string("<xmp><p a b>x</p></xmp>"),
                                      std::string("<math><mtext><xmp><p a b>x</p></xmp></mtext></math>"),
                                      std::string("<svg><desc><p>y</p></desc></svg><xmp><p a b>x</p></xmp>")})
        EXPECT_NE(std::string::npos, html::CleanEntry(source).find("<pre>&lt;p a b&gt;x&lt;/p&gt;</pre>"))
            << source;
}

// The text of a fragment as the parser reads it, in order, without what is inside elements named
// in `dropped`.
std::string TextOf(const std::string& markup, std::initializer_list<std::string_view> dropped = {}) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    options.fragment_context = GUMBO_TAG_DIV;
    GumboOutput* out = gumbo_parse_with_options(&options, markup.data(), markup.size());
    std::string text;
    std::vector<const GumboNode*> todo{out->root};
    while (!todo.empty()) {
        const GumboNode* node = todo.back();
        todo.pop_back();
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE)
            text += node->v.text.text;
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement& e = node->v.element;
        if (std::find(dropped.begin(), dropped.end(), gumbo_normalized_tagname(e.tag)) != dropped.end())
            continue;
        for (unsigned i = e.children.length; i-- > 0;)
            todo.push_back(static_cast<const GumboNode*>(e.children.data[i]));
    }
    gumbo_destroy_output(&options, out);
    return text;
}

// For every tag the parser knows, left open, the rest of its parent stays: the writer writes as
// void (without content or end tag) exactly the elements the parser reads as void, so what it
// writes reads back the same.
TEST(HtmlCleaner, TheWriterAndTheParserAgreeOnVoidElements) {
    for (int tag = 0; tag < GUMBO_TAG_UNKNOWN; ++tag) {
        const std::string name = gumbo_normalized_tagname(static_cast<GumboTag>(tag));
        if (name.empty())
            continue;
        SCOPED_TRACE(name);
        const std::string source = "<div><" + name + " title=\"t\"><p>one</p>two</div><p>three</p>";
        bool cut = true;
        const std::string cleaned = html::CleanEntry(source, {}, &cut);
        EXPECT_FALSE(cut) << cleaned;
        // What the cleaner drops with its content: script, style, frames, form controls, templates,
        // drawings.
        EXPECT_EQ(TextOf(source,
                         {"script", "style", "template", "title", "iframe", "noembed", "noframes", "textarea",
                          "select", "option", "optgroup", "datalist", "button", "menuitem", "svg"}),
                  TextOf(cleaned))
            << cleaned;
        EXPECT_EQ(cleaned, html::CleanEntry(cleaned));
    }
}

// What real entries show: text, pictures, links, lists, tables, quotes and code.
struct Shown {
    std::string text;
    std::vector<std::string> pictures, links;
    std::map<std::string, int> elements;
};

void Collect(const GumboNode* node, Shown& shown) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
        for (const char* p = node->v.text.text; *p; ++p) {
            const bool space = *p == ' ' || *p == '\n' || *p == '\t' || *p == '\r' || *p == '\f';
            if (!space)
                shown.text += *p;
        }
        return;
    }
    if (node->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboElement& e = node->v.element;
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG || e.tag == GUMBO_TAG_ANNOTATION_XML ||
        (e.tag_namespace == GUMBO_NAMESPACE_MATHML && e.original_tag.length > 11 &&
         std::string_view(e.original_tag.data + 1, 10) == "annotation"))
        return; // drawings, and formulas' source for other programs
    switch (e.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
        return;
    default:
        break;
    }
    const std::string name = gumbo_normalized_tagname(e.tag);
    for (const char* kept :
         {"img",  "a", "table", "tr", "td", "th", "ul",     "ol", "li", "blockquote", "pre",
          "code", "p", "h1",    "h2", "h3", "em", "strong", "b",  "i",  "br"})
        if (name == kept)
            ++shown.elements[name];
    if (const GumboAttribute* src = gumbo_get_attribute(&e.attributes, "src"); src && e.tag == GUMBO_TAG_IMG)
        shown.pictures.emplace_back(src->value);
    if (const GumboAttribute* href = gumbo_get_attribute(&e.attributes, "href");
        href && e.tag == GUMBO_TAG_A && !std::string_view(href->value).starts_with("javascript:"))
        shown.links.emplace_back(href->value);
    for (unsigned i = 0; i < e.children.length; ++i)
        Collect(static_cast<const GumboNode*>(e.children.data[i]), shown);
}

Shown ShownOf(const std::string& markup) {
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    GumboOutput* out = gumbo_parse_with_options(&options, markup.data(), markup.size());
    Shown shown;
    Collect(out->root, shown);
    gumbo_destroy_output(&options, out);
    return shown;
}

TEST(HtmlCleaner, RealEntriesShowWhatTheyShowedBefore) {
    int entries = 0, withPictures = 0, withTables = 0, withLists = 0, withQuotes = 0, withCode = 0;
    nztest::ForEachCorpusEntry(nztest::CorpusDir() / "feeds" / "real", [&](const std::filesystem::path& file,
                                                                           const std::string& source) {
        bool cut = true;
        const std::string cleaned = html::CleanEntry(source, {}, &cut);
        EXPECT_FALSE(cut) << file;
        const Shown before = ShownOf(source), after = ShownOf(cleaned);
        const auto at =
            std::mismatch(before.text.begin(), before.text.end(), after.text.begin(), after.text.end())
                .first -
            before.text.begin();
        EXPECT_TRUE(before.text == after.text)
            << file << " differs at " << at << ": " << before.text.substr(at, 80) << " / "
            << after.text.substr(at, 80);
        EXPECT_EQ(before.pictures, after.pictures) << file;
        EXPECT_EQ(before.links, after.links) << file;
        EXPECT_EQ(before.elements, after.elements) << file;
        ++entries;
        withPictures += !before.pictures.empty();
        withTables += before.elements.contains("table");
        withLists += before.elements.contains("li");
        withQuotes += before.elements.contains("blockquote");
        withCode += before.elements.contains("pre") || before.elements.contains("code");
    });
    // The set holds every kind of content compared.
    EXPECT_GT(entries, 1000);
    EXPECT_GT(withPictures, 100);
    EXPECT_GT(withTables, 5);
    EXPECT_GT(withLists, 20);
    EXPECT_GT(withQuotes, 20);
    EXPECT_GT(withCode, 20);
}

} // namespace
