// What the layout library may spend on one page: matching ends when the page's steps are spent,
// floated and positioned boxes past their bounds are laid out in the flow, indents stop at half the
// view; real pages are styled and laid out whole.
#include "TestSupport.h"

#include "platform/html/HtmlBounds.h"
#include "platform/html/HtmlContainer.h"

#include <gtest/gtest.h>

namespace {

// A page laid out by the library through the control's container, `width` CSS pixels wide.
struct Laid {
    html::ImageStore images{nullptr, 0};
    html::Container container{images, 1, 96};
    litehtml::document::ptr doc;

    explicit Laid(const std::string& page, const html::LayoutBounds& bounds = {}, int width = 240) {
        container.SetLayoutBounds(bounds);
        container.ResetPage();
        container.SetClientSize(width, 320);
        doc = litehtml::document::createFromUTF8(page.c_str(), &container, &html::SharedContext());
        doc->render(width);
    }
    litehtml::element::ptr Get(const std::string& selector) const {
        return doc->root()->select_one(selector);
    }
    bool Styled(const std::string& selector) const {
        const auto el = Get(selector);
        return el && el->get_style_property("padding-left", false) != nullptr;
    }
};

std::string Paragraphs(int n) {
    std::string page = "<style>p { padding-left: 7px }</style><div id=d>";
    for (int i = 0; i < n; ++i)
        page += "<p id=p" + std::to_string(i) + ">x</p>";
    return page + "</div>";
}

TEST(HtmlLayoutBounds, MatchingEndsWhenThePageHasSpentItsSteps) {
    // Each element tries the page's one rule once: the first elements are styled, the later ones
    // not; the library's own sheet still applies to all.
    html::LayoutBounds few;
    few.maxMatchSteps = 20;
    const Laid spent(Paragraphs(50), few);
    EXPECT_TRUE(spent.container.Work().MatchingEnded(few));
    EXPECT_TRUE(spent.Styled("#p0"));
    EXPECT_FALSE(spent.Styled("#p49"));
    EXPECT_EQ(litehtml::display_block, spent.Get("#p49")->get_display());

    const Laid whole(Paragraphs(50));
    EXPECT_FALSE(whole.container.Work().MatchingEnded(whole.container.Bounds()));
    EXPECT_TRUE(whole.Styled("#p0"));
    EXPECT_TRUE(whole.Styled("#p49"));
}

TEST(HtmlLayoutBounds, FloatedAndPositionedBoxesPastTheirBoundsAreLaidOutInTheFlow) {
    html::LayoutBounds two;
    two.maxFloats = 2;
    two.maxPositioned = 2;
    two.maxStackLevels = 1;
    std::string page;
    for (int i = 0; i < 4; ++i)
        page += "<div id=f" + std::to_string(i) + " style='float:left'>f</div>";
    for (int i = 0; i < 4; ++i)
        page += "<div id=a" + std::to_string(i) + " style='position:" + (i % 2 ? "absolute" : "relative") +
                ";top:5px;z-index:" + std::to_string(i + 1) + "'>a</div>";
    const Laid laid(page, two);
    for (int i = 0; i < 4; ++i) {
        const auto f = laid.Get("#f" + std::to_string(i));
        const auto a = laid.Get("#a" + std::to_string(i));
        ASSERT_TRUE(f && a);
        EXPECT_EQ(i < 2 ? litehtml::float_left : litehtml::float_none, f->get_float()) << i;
        EXPECT_EQ(i < 2 ? (i % 2 ? litehtml::element_position_absolute : litehtml::element_position_relative)
                        : litehtml::element_position_static,
                  a->get_element_position())
            << i;
        EXPECT_EQ(litehtml::display_block, f->get_display()) << i;
        if (i < 2) // one stacking level of its own; the second box is drawn at the page's
            EXPECT_EQ(i == 0 ? 1 : 0, a->get_zindex()) << i;
    }
}

TEST(HtmlLayoutBounds, TablesInsideTablesStayTablesWhileTheirContentIsLaidOutWithinBounds) {
    struct Case {
        const char* open; // one level, whose element has the id
        const char* close;
    } cases[] = {
        {"<table id=t%d><tr><td>", "</td></tr></table>"},
        {"<div id=t%d style='display:table'><div style='display:table-cell'>", "</div></div>"},
        {"<div id=t%d style='display:table-cell'>", "</div>"},
    };
    // Each level lays out what it holds again, the more the deeper it lies: with much inside,
    // the outer table stays one and not all the inner ones do; with little, all four stay.
    html::LayoutBounds small;
    small.maxTableWork = 40000;
    for (const Case& c : cases) {
        for (const int paragraphs : {200, 2}) {
            std::string page;
            char open[128];
            for (int level = 0; level < 4; ++level) {
                std::snprintf(open, sizeof open, c.open, level);
                page += open;
            }
            for (int i = 0; i < paragraphs; ++i)
                page += "<p>a b c</p>";
            for (int level = 0; level < 4; ++level)
                page += c.close;
            const Laid laid(page, small);
            int kept = 0;
            for (int level = 0; level < 4; ++level) {
                const auto table = laid.Get("#t" + std::to_string(level));
                ASSERT_TRUE(table) << c.open;
                const bool isTable = table->get_display() != litehtml::display_block;
                EXPECT_TRUE(level > 0 || isTable) << c.open << " " << paragraphs;
                kept += isTable;
            }
            EXPECT_EQ(paragraphs == 2, kept == 4) << c.open << " " << paragraphs;
        }
    }
}

TEST(HtmlLayoutBounds, IndentsStopWhereTheTextWouldGetLessThanHalfTheView) {
    struct Case {
        const char* open;
        const char* close;
    } cases[] = {
        {"<ul><li>", "</li></ul>"},
        {"<ol><li>", "</li></ol>"},
        {"<blockquote>", "</blockquote>"},
        {"<dl><dd>", "</dd></dl>"},
        {"<div style='margin-left:30px;padding:0 10px'>", "</div>"},
    };
    constexpr int kWidth = 240;
    for (const Case& c : cases) {
        std::string page = "<body style='margin:8px'>";
        for (int i = 0; i < 30; ++i)
            page += std::string(c.open) + (i == 0 ? "<p id=first>first</p>" : "");
        page += "<p id=deep>deep</p>";
        for (int i = 0; i < 30; ++i)
            page += c.close;
        const Laid laid(page + "</body>", {}, kWidth);
        const auto first = laid.Get("#first");
        const auto deep = laid.Get("#deep");
        ASSERT_TRUE(first && deep) << c.open;
        // The first levels are indented as ever; the deepest text keeps about half the view.
        EXPECT_GT(first->get_placement().x, 8 + 10) << c.open;
        const litehtml::position at = deep->get_placement();
        EXPECT_GE(at.width, kWidth / 2 - 30) << c.open;
        EXPECT_LE(at.x + at.width, kWidth) << c.open;
    }
}

// Every page of the corpus is styled whole and keeps every float, positioned box and table.
TEST(HtmlLayoutBounds, RealPagesAreWithinEveryBound) {
    HtmlImageLimits noFetch;
    noFetch.maxPerPage = 0; // the pages' pictures are on the internet
    SetHtmlImageLimits(noFetch);
    int pages = 0;
    long long mostSteps = 0;
    for (const auto& dir :
         std::filesystem::directory_iterator(nztest::CorpusDir() / "pages" / "readability")) {
        const auto file = dir.path() / "source.html";
        if (!std::filesystem::exists(file))
            continue;
        const Laid laid(html::BoundPage(nztest::ReadFileBytes(file)));
        const html::PageWork& work = laid.container.Work();
        const html::LayoutBounds& bounds = laid.container.Bounds();
        EXPECT_FALSE(work.MatchingEnded(bounds)) << file << ": " << work.matchSteps;
        EXPECT_LE(work.floats, bounds.maxFloats) << file;
        EXPECT_LE(work.positioned, bounds.maxPositioned) << file;
        EXPECT_LE(work.stacked, bounds.maxStackLevels) << file;
        EXPECT_EQ(0, work.tablesAsBlocks) << file << ": " << work.tableWork;
        EXPECT_LE(work.layoutWork, bounds.maxLayoutWork) << file;
        EXPECT_EQ(0, work.layoutsKept) << file;
        EXPECT_LT(work.fonts, bounds.maxFonts) << file;
        mostSteps = std::max(mostSteps, work.matchSteps);
        ++pages;
    }
    SetHtmlImageLimits(HtmlImageLimits{});
    EXPECT_GT(pages, 20);
    RecordProperty("mostMatchSteps", std::to_string(mostSteps));
}

} // namespace
