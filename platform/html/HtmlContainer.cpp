#include "platform/html/HtmlContainer.h"

#include "platform/html/HtmlBounds.h"

#include "platform/gfx/TextLayout.h"
#include "platform/text/Text.h"
#include "platform/window/Screen.h"

#include <litehtml/el_anchor.h>
#include <litehtml/el_base.h>
#include <litehtml/el_body.h>
#include <litehtml/el_break.h>
#include <litehtml/el_div.h>
#include <litehtml/el_font.h>
#include <litehtml/el_image.h>
#include <litehtml/el_link.h>
#include <litehtml/el_para.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_text.h>
#include <litehtml/el_title.h>
#include <litehtml/el_tr.h>
#include <litehtml/table.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace html {

namespace {

// Device pixels of a CSS coordinate, taken wide and kept within reach.
int ToDevice(long long css, int scale, int offset) {
    return static_cast<int>(std::clamp(css * scale + offset, -kMaxDevicePixels, kMaxDevicePixels));
}

// The user-agent style sheet: HTML's usual rendering, sized for a narrow screen (shallow list and
// quote indents, images never wider than the page), with everything interactive or scripted left
// out of the layout.
constexpr char kMasterCss[] = R"css(
html, address, blockquote, body, center, dd, details, dir, div, dl, dt, fieldset, figcaption, figure,
footer, form, frameset, h1, h2, h3, h4, h5, h6, header, hgroup, hr, legend, main, menu, nav, ol, p,
pre, section, article, aside, summary, ul, listing, plaintext, xmp { display: block; }
head, link, meta, script, style, title, base, noscript, template, iframe, frame, object, embed, applet,
video, audio, canvas, source, track, param, map, area, input, button, select, option, optgroup,
textarea, datalist, keygen, output, progress, meter, dialog, [hidden] { display: none; }
body { margin: 8px; }
p, dl, figure, blockquote, pre, listing, xmp, plaintext { margin-top: 1em; margin-bottom: 1em; }
blockquote { margin-left: 1.2em; margin-right: 0.6em; }
figure { margin-left: 0; margin-right: 0; }
h1 { font-size: 2em; margin-top: 0.67em; margin-bottom: 0.67em; font-weight: bold; }
h2 { font-size: 1.5em; margin-top: 0.83em; margin-bottom: 0.83em; font-weight: bold; }
h3 { font-size: 1.17em; margin-top: 1em; margin-bottom: 1em; font-weight: bold; }
h4 { margin-top: 1.33em; margin-bottom: 1.33em; font-weight: bold; }
h5 { font-size: 0.83em; margin-top: 1.67em; margin-bottom: 1.67em; font-weight: bold; }
h6 { font-size: 0.67em; margin-top: 2.33em; margin-bottom: 2.33em; font-weight: bold; }
ul, ol, menu, dir { padding-left: 1.6em; margin-top: 1em; margin-bottom: 1em; }
ul ul, ul ol, ol ul, ol ol { margin-top: 0; margin-bottom: 0; }
li { display: list-item; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; }
ul ul ul, ol ul ul { list-style-type: square; }
dd { margin-left: 1.6em; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
a { color: #0645ad; text-decoration: underline; }
pre, listing, xmp, plaintext { white-space: pre; }
code, kbd, samp, tt, pre { font-family: monospace; }
small, sub, sup { font-size: smaller; }
big { font-size: larger; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
center { text-align: center; }
hr { border-top: 1px solid #888888; margin-top: 0.6em; margin-bottom: 0.6em; height: 0; }
img { display: inline-block; max-width: 100%; }
br { display: block; }
nobr { white-space: nowrap; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
caption { display: table-caption; text-align: center; }
colgroup { display: table-column-group; }
col { display: table-column; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
)css";

uint32_t Argb(const litehtml::web_color& c) {
    return (static_cast<uint32_t>(c.alpha) << 24) | (static_cast<uint32_t>(c.red) << 16) |
           (static_cast<uint32_t>(c.green) << 8) | c.blue;
}

// Source-over of one colour (straight alpha) onto the premultiplied pixels of `r`.
void FillBlend(const PixelBuffer& buf, const RECT& r, const RECT& clip, const litehtml::web_color& color) {
    if (color.alpha == 0)
        return;
    if (color.alpha == 255) {
        raster::Fill(buf, r, clip, Argb(color));
        return;
    }
    const RECT a = raster::Intersect(raster::Intersect(r, clip), buf.Bounds());
    if (raster::IsEmpty(a))
        return;
    const uint32_t alpha = color.alpha, keep = 255 - alpha;
    const uint32_t pr = color.red * alpha / 255, pg = color.green * alpha / 255,
                   pb = color.blue * alpha / 255;
    for (int y = a.top; y < a.bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(buf.Row(y));
        for (int x = a.left; x < a.right; ++x) {
            const uint32_t d = row[x];
            const uint32_t r = pr + ((d >> 16) & 0xFF) * keep / 255;
            const uint32_t g = pg + ((d >> 8) & 0xFF) * keep / 255;
            const uint32_t b = pb + (d & 0xFF) * keep / 255;
            const uint32_t da = alpha + (d >> 24) * keep / 255;
            row[x] = (da << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

// An antialiased disc, or a ring of `thickness`, centred in `box`.
void FillRound(const PixelBuffer& buf, const RECT& box, const RECT& clip, uint32_t argb, double thickness) {
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double radius = std::min(box.right - box.left, box.bottom - box.top) / 2.0;
    const RECT a = raster::Intersect(raster::Intersect(box, clip), buf.Bounds());
    for (int y = a.top; y < a.bottom; ++y) {
        for (int x = a.left; x < a.right; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            double cover = std::clamp(radius - d + 0.5, 0.0, 1.0);
            if (thickness > 0)
                cover = std::min(cover, std::clamp(d - (radius - thickness) + 0.5, 0.0, 1.0));
            const BYTE m = static_cast<BYTE>(cover * 255);
            if (m)
                raster::BlendMask(buf, clip, x, y, &m, 1, 1, 1, argb);
        }
    }
}

// An element of the library within the page's bounds. Every selector the library tries on an
// element, and every sibling a position selector counts, is a step of the page's matching: once
// the page has spent its steps, its own style sheets match nothing more (the library's sheet still
// applies). Floated and positioned boxes past their bounds are laid out in the flow, and stacking
// levels past theirs are the page's own. An indent that would leave less than half the view's
// width for the text is not made.
// A box of the page, whatever kind of element it is.
class BoundedBox {
public:
    // A table is kept as one within the page's bounds.
    virtual bool KeepTable() = 0;
    // The box's next layout, if asked with what its last one was, keeps what that one made.
    virtual void KeepLayoutOnce(bool keep) = 0;
    // The widest word in the box and all it holds; its words wider than `widest` cut.
    virtual int WidestWord() const = 0;
    virtual void BreakWordsWiderThan(int widest) = 0;

protected:
    ~BoundedBox() = default;
};

template <class Base> class Bounded final : public Base, public BoundedBox {
public:
    Bounded(const std::shared_ptr<litehtml::document>& doc, Container& container)
        : Base(doc), container_(container) {}

    void apply_stylesheet(const litehtml::css& sheet) override {
        PageWork& work = container_.Work();
        const bool was = work.matching;
        work.matching = &sheet != &SharedContext().master_css();
        Base::apply_stylesheet(sheet);
        work.matching = was;
    }
    int select(const litehtml::css_selector& selector, bool apply_pseudo) override {
        if (!Step(1))
            return litehtml::select_no_match;
        return Base::select(selector, apply_pseudo);
    }
    // One compound (the selector it ends was counted), also as the argument of a pseudo-class
    // is tried: the library parses an argument anew at each try, and each simple selector in it
    // costs a few steps. Each class the compound names is looked for in the element's classes: a
    // step for every four it compares.
    int select(const litehtml::css_element_selector& selector, bool apply_pseudo) override {
        long long steps = 0;
        for (const auto& attr : selector.m_attrs)
            if (attr.attribute == "class")
                steps += static_cast<long long>(attr.class_val.size()) *
                         static_cast<long long>(this->m_class_values.size()) / 4;
            else if (attr.condition == litehtml::select_pseudo_class && attr.val.find('(') != std::string::npos)
                steps += 4 * (1 + std::count_if(attr.val.begin(), attr.val.end(), [](char c) {
                                  return c == '.' || c == '#' || c == '[' || c == ':';
                              }));
        if (!Step(steps))
            return litehtml::select_no_match;
        return Base::select(selector, apply_pseudo);
    }
    bool is_nth_child(const litehtml::element::ptr& el, int num, int off, bool of_type) const override {
        return Step(ChildCount()) && Base::is_nth_child(el, num, off, of_type);
    }
    bool is_nth_last_child(const litehtml::element::ptr& el, int num, int off, bool of_type) const override {
        return Step(ChildCount()) && Base::is_nth_last_child(el, num, off, of_type);
    }
    bool is_only_child(const litehtml::element::ptr& el, bool of_type) const override {
        return Step(ChildCount()) && Base::is_only_child(el, of_type);
    }

    // Sizes relative to the parent's compound down the nesting: each element's size is kept
    // within the bounds before its children take theirs from it.
    void init_font() override {
        Base::init_font();
        const int size = container_.ClampFontSize(this->m_font_size);
        if (size == this->m_font_size)
            return;
        this->m_font_size = size;
        auto style = [&](const char* name, const char* def) {
            return this->get_style_property(name, true, def);
        };
        this->m_font = this->get_document()->get_font(
            style("font-family", "inherit"), size, style("font-weight", "normal"),
            style("font-style", "normal"), style("text-decoration", "none"), &this->m_font_metrics);
    }

    void parse_styles(bool is_reparse) override {
        Base::parse_styles(is_reparse);
        // Lines kept as written wrap at the page's edge, keeping their spacing: a line past the
        // edge could not be read.
        if (this->m_white_space == litehtml::white_space_pre)
            this->m_white_space = litehtml::white_space_pre_wrap;
        container_.BreakWideWords(*this, this->m_children);
        PageWork& work = container_.Work();
        // Each word of the text in it looks its inherited styles up through the element and every
        // ancestor.
        auto weight = [](const litehtml::element& el) {
            return el.get_display() == litehtml::display_inline ? kInlineAncestorWork : kBlockAncestorWork;
        };
        long long depth = weight(*this);
        for (auto el = this->parent(); el; el = el->parent())
            depth += weight(*el);
        work.units += depth * static_cast<long long>(this->get_children_count());
        const LayoutBounds& bounds = container_.Bounds();
        const litehtml::css_length width = this->m_css_width, height = this->m_css_height;
        BoundLengths();
        if (this->is_replaced())
            KeepProportions(width, height);
        declaredWidth_ = this->m_css_width;
        declaredHeight_ = this->m_css_height;
        declaredMinWidth_ = this->m_css_min_width;
        if (this->m_float != litehtml::float_none) {
            if (floatIndex_ < 0)
                floatIndex_ = work.floats++;
            if (floatIndex_ >= bounds.maxFloats)
                this->m_float = litehtml::float_none;
        }
        if (this->m_el_position != litehtml::element_position_static) {
            if (positionIndex_ < 0)
                positionIndex_ = work.positioned++;
            if (positionIndex_ >= bounds.maxPositioned)
                this->m_el_position = litehtml::element_position_static;
        }
        BoundTable();
        if (this->m_el_position != litehtml::element_position_static && this->m_z_index != 0) {
            if (stackIndex_ < 0)
                stackIndex_ = work.stacked++;
            if (stackIndex_ >= bounds.maxStackLevels)
                this->m_z_index = 0;
        }
    }

    // A box sized to its content lays it out twice: at the width it may take, to measure it, and
    // again at the width found; nested, each such box doubles the work of those inside it. Once
    // the page has spent its layout work, a box keeps its first layout, which fits in the width
    // found (only its alignment may differ), and the work grows as the page does.
    int render(int x, int y, int max_width, bool second_pass) override {
        PageWork& work = container_.Work();
        // A page past its work is abandoned: what is left of its layout is not done.
        if (work.Spent(container_.Bounds()))
            return 0;
        if (keepLayout_ && last_.x == x && last_.y == y && last_.maxWidth == max_width &&
            last_.secondPass == second_pass) {
            this->m_pos = last_.pos;
            return last_.width;
        }
        work.units += 4 * (1 + static_cast<long long>(this->get_children_count()));
        // A table's layout walks every slot of its grid, as often as it is laid out: again for each
        // float placed after it, and for each table around it. A slot is charged each time, so a
        // page spends its work where the time goes.
        if (this->m_grid && (this->get_display() == litehtml::display_table ||
                             this->get_display() == litehtml::display_inline_table)) {
            work.units += kTableSlotWork * static_cast<long long>(this->m_grid->rows_count()) *
                          this->m_grid->cols_count();
            if (work.Spent(container_.Bounds()))
                return 0;
        }
        if (second_pass && work.layoutWork > container_.Bounds().maxLayoutWork && ShrinksToFit(*this)) {
            ++work.layoutsKept;
            last_.maxWidth = -1;
            return max_width;
        }
        work.layoutWork += 1 + static_cast<long long>(this->get_children_count());
        FitToWidth(max_width);
        last_ = LastLayout{x, y, max_width, second_pass};
        last_.width = Base::render(x, y, max_width, second_pass);
        last_.pos = this->m_pos;
        return last_.width;
    }

    // The library lays the block before a float out again for each float placed after it (with all
    // it holds: a table's whole grid), though a float never changes what comes before it in the
    // flow: asked the same, that block keeps the layout it has.
    int place_element(const litehtml::element::ptr& el, int max_width) override {
        BoundedBox* before = nullptr;
        if (el->get_float() != litehtml::float_none && !this->m_boxes.empty() &&
            this->m_boxes.back()->get_type() == litehtml::box_block) {
            litehtml::elements_vector els;
            this->m_boxes.back()->get_elements(els);
            if (els.size() == 1)
                before = dynamic_cast<BoundedBox*>(els.front().get());
        }
        if (before)
            before->KeepLayoutOnce(true);
        const int width = Base::place_element(el, max_width);
        if (before)
            before->KeepLayoutOnce(false);
        return width;
    }
    void KeepLayoutOnce(bool keep) override { keepLayout_ = keep; }

    int WidestWord() const override {
        int widest = Container::WidestWord(this->m_children);
        for (const auto& child : this->m_children)
            if (const auto* box = dynamic_cast<const BoundedBox*>(child.get()))
                widest = std::max(widest, box->WidestWord());
        return widest;
    }
    void BreakWordsWiderThan(int widest) override {
        container_.BreakWideWords(*this, this->m_children, widest);
        for (const auto& child : this->m_children)
            if (auto* box = dynamic_cast<BoundedBox*>(child.get()))
                box->BreakWordsWiderThan(widest);
    }

    // A box whose overflow is not shown clips all that its content draws to its padding box: every
    // pass of the drawing (blocks, floats, inline content, positioned boxes) goes through here.
    void draw_children(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip,
                       litehtml::draw_flag flag, int zindex) override {
        // A paint past its work or time leaves the rest out: the walk ends here too.
        if (!container_.Work().ChargePaint(1 + ChildCount(), container_.Bounds()))
            return;
        const litehtml::style_display d = this->get_display();
        if (this->m_overflow == litehtml::overflow_visible || d == litehtml::display_table ||
            d == litehtml::display_inline_table) {
            Base::draw_children(hdc, x, y, clip, flag, zindex);
            return;
        }
        litehtml::position box = this->m_pos;
        box.x += x;
        box.y += y;
        box += this->m_padding;
        container_.set_clip(box, litehtml::border_radiuses(), true, true);
        const litehtml::overflow overflow = this->m_overflow;
        this->m_overflow = litehtml::overflow_visible; // the library would clip to the content box
        Base::draw_children(hdc, x, y, clip, flag, zindex);
        this->m_overflow = overflow;
        container_.del_clip();
    }

    void calc_outlines(int parent_width) override {
        Base::calc_outlines(parent_width);
        // Only the indentation of nesting (lists, quotes, blocks around blocks) is capped: cells,
        // paragraphs and pictures keep their own spacing.
        const litehtml::style_display d = this->get_display();
        if ((d != litehtml::display_block && d != litehtml::display_list_item) || this->is_replaced() ||
            litehtml::t_strcasecmp(this->get_tagName(), "p") == 0)
            return;
        auto& m = this->m_margins;
        auto& pad = this->m_padding;
        const int indent =
            std::max(m.left, 0) + std::max(m.right, 0) + std::max(pad.left, 0) + std::max(pad.right, 0);
        if (indent > 0 && parent_width - indent - this->m_borders.left - this->m_borders.right <
                              container_.ClientWidth() / 2) {
            m.left = std::min(m.left, 0);
            m.right = std::min(m.right, 0);
            pad.left = pad.right = 0;
        }
    }

private:
    int Px(const litehtml::css_length& length, int base) const {
        litehtml::css_length copy = length;
        return this->get_document()->cvt_units(copy, this->m_font_size, base);
    }

    // Nothing of a page is wider than the width it is laid out in (a page written for a wide
    // screen would run off the right edge of a small one): a box, table or picture that declares
    // more width than it is given takes the width it is given, a picture keeping its proportions,
    // and a table's cells share it as their declared widths did. The declared sizes are kept, so
    // each layout fits them anew to its own width.
    void FitToWidth(int width) {
        const litehtml::style_display d = this->get_display();
        if (d == litehtml::display_table_cell)
            return; // sized by its table
        this->m_css_width = declaredWidth_;
        this->m_css_height = declaredHeight_;
        this->m_css_min_width = declaredMinWidth_;
        if (d == litehtml::display_inline || d == litehtml::display_none ||
            d == litehtml::display_inline_text || (IsTablePart(d) && !IsTable(*this)))
            return;
        this->calc_outlines(width);
        const auto& m = this->m_margins;
        const int inner =
            this->m_padding.left + this->m_padding.right + this->m_borders.left + this->m_borders.right;
        const int avail = std::max(0, width - std::max(m.left, 0) - std::max(m.right, 0) - inner);
        // Declared widths count the padding and borders in a border box.
        const int extra = this->m_box_sizing == litehtml::box_sizing_border_box ? inner : 0;
        auto narrow = [&](litehtml::css_length& length, int to) {
            length.set_value(static_cast<float>(to + extra), litehtml::css_units_px);
        };
        if (!declaredMinWidth_.is_predefined() && Px(declaredMinWidth_, width) - extra > avail)
            narrow(this->m_css_min_width, avail);
        if (this->is_replaced()) {
            FitPicture(width, std::max(0, avail - InlineEdges()), extra);
            return;
        }
        if (!declaredWidth_.is_predefined() && Px(declaredWidth_, width) - extra > avail)
            narrow(this->m_css_width, avail);
        if (d == litehtml::display_table || d == litehtml::display_inline_table) {
            FitColumns(avail);
            FitColumnWords(avail);
        }
    }

    // A table whose columns' widest words together are wider than the table may be: each
    // column's words are cut to its share of the width, so the columns narrow and the table
    // fits. Only a table in no other (a cell's content is measured at no width at all), and once
    // for the narrowest width it is given: the cuts stay.
    void FitColumnWords(int avail) {
        litehtml::table_grid* grid = this->m_grid.get();
        if (!grid || (wordsFitWidth_ >= 0 && avail >= wordsFitWidth_))
            return;
        for (auto el = this->parent(); el; el = el->parent())
            if (IsTable(*el))
                return;
        wordsFitWidth_ = avail;
        const int columns = grid->cols_count();
        if (columns < 2 || declaredColumns_.size() != static_cast<size_t>(columns))
            return;
        // The columns' padding and borders are those FitColumns found, just before.
        std::vector<int> words(columns, 0);
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < grid->rows_count(); ++r) {
                const litehtml::table_cell* cell = grid->cell(c, r);
                if (const auto* box = cell && cell->el && cell->colspan == 1
                                          ? dynamic_cast<const BoundedBox*>(cell->el.get())
                                          : nullptr)
                    words[c] = std::max(words[c], box->WidestWord());
            }
        int rest = this->m_border_spacing_x, least = 0;
        for (int c = 0; c < columns; ++c) {
            rest += declaredColumns_[c].edges + this->m_border_spacing_x;
            least += words[c];
        }
        if (least + rest <= avail)
            return;
        const int share = std::max((avail - rest) / columns, 1);
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < grid->rows_count(); ++r) {
                const litehtml::table_cell* cell = grid->cell(c, r);
                if (cell && cell->el && words[c] > share)
                    if (auto* box = dynamic_cast<BoundedBox*>(cell->el.get()))
                        box->BreakWordsWiderThan(share);
            }
    }

    // The margins, padding and borders of the inline boxes (links, spans) a picture sits in: they
    // share its line with it.
    int InlineEdges() const {
        int edges = 0;
        for (auto el = this->parent(); el && el->get_display() == litehtml::display_inline; el = el->parent())
            edges += std::max(el->margin_left(), 0) + std::max(el->margin_right(), 0) + el->padding_left() +
                     el->padding_right() + el->border_left() + el->border_right();
        return edges;
    }

    // A picture within the width and the largest sizes it may take, its height following its
    // width by the same factor: that of the declared sizes, or of the picture's own where only
    // one (or none) is declared.
    void FitPicture(int width, int avail, int extra) {
        double maxWidth = avail, maxHeight = std::numeric_limits<double>::infinity();
        if (!this->m_css_max_width.is_predefined())
            maxWidth = std::min<double>(maxWidth, Px(this->m_css_max_width, width) - extra);
        if (!this->m_css_max_height.is_predefined() &&
            this->m_css_max_height.units() != litehtml::css_units_percentage)
            maxHeight = Px(this->m_css_max_height, 0) - extra;
        litehtml::size own;
        if (const char* src = this->get_attr("src"))
            this->get_document()->container()->get_image_size(src, nullptr, own);
        double w = declaredWidth_.is_predefined() ? 0 : Px(declaredWidth_, width) - extra;
        double h =
            declaredHeight_.is_predefined() || declaredHeight_.units() == litehtml::css_units_percentage
                ? 0
                : Px(declaredHeight_, 0) - extra;
        if (w <= 0 && h <= 0) {
            w = own.width;
            h = own.height;
        } else if (h <= 0 && own.width > 0) {
            h = w * own.height / own.width;
        } else if (w <= 0 && own.height > 0) {
            w = h * own.width / own.height;
        }
        if (w > 0 && h > 0) {
            const double factor = std::min({1.0, std::max(maxWidth, 0.0) / w, std::max(maxHeight, 0.0) / h});
            if (factor < 1) {
                // Whole pixels, nearest: the library drops a fraction.
                this->m_css_width.set_value(static_cast<float>(std::round(w * factor) + extra),
                                            litehtml::css_units_px);
                this->m_css_height.set_value(static_cast<float>(std::round(h * factor) + extra),
                                             litehtml::css_units_px);
            }
        } else if (w > maxWidth) {
            this->m_css_width.set_value(static_cast<float>(std::max(maxWidth, 0.0) + extra),
                                        litehtml::css_units_px);
        }
    }

    // A picture's declared sizes that the length bounds changed are both scaled by the factor of
    // the one that changed most.
    void KeepProportions(const litehtml::css_length& width, const litehtml::css_length& height) {
        if (!IsFixed(width) || !IsFixed(height))
            return;
        const double w = Px(width, 0), h = Px(height, 0);
        if (w <= 0 || h <= 0)
            return;
        const double factor = std::min(Px(this->m_css_width, 0) / w, Px(this->m_css_height, 0) / h);
        if (!(factor < 1))
            return;
        this->m_css_width.set_value(static_cast<float>(std::round(w * factor)), litehtml::css_units_px);
        this->m_css_height.set_value(static_cast<float>(std::round(h * factor)), litehtml::css_units_px);
    }

    // Columns whose declared widths (their cells') together are wider than the table may be are
    // narrowed in proportion, so that the table fits. A cell's padding and borders come on top of
    // the width it declares (cellpadding): they stay, and the widths share what they and the
    // other columns leave.
    void FitColumns(int avail) {
        litehtml::table_grid* grid = this->m_grid.get();
        if (!grid)
            return;
        const int columns = grid->cols_count();
        if (declaredColumns_.size() != static_cast<size_t>(columns)) {
            declaredColumns_.clear();
            for (int c = 0; c < columns; ++c) {
                DeclaredColumn column{grid->column(c).css_width, 0};
                for (int r = 0; r < grid->rows_count(); ++r) {
                    const litehtml::table_cell* cell = grid->cell(c, r);
                    if (!cell || !cell->el || cell->colspan > 1)
                        continue;
                    cell->el->calc_outlines(avail);
                    column.edges =
                        std::max(column.edges, cell->el->padding_left() + cell->el->padding_right() +
                                                   cell->el->border_left() + cell->el->border_right());
                }
                declaredColumns_.push_back(column);
            }
        }
        // What the other columns take comes first: their padding and borders, and the part of the
        // table a percentage claims.
        double widths = 0, rest = this->m_border_spacing_x, percent = 0;
        for (const DeclaredColumn& column : declaredColumns_) {
            if (IsFixed(column.width))
                widths += std::max(Px(column.width, 0), 0);
            else if (!column.width.is_predefined())
                percent += std::max(column.width.val(), 0.0f);
            rest += column.edges + this->m_border_spacing_x;
        }
        rest += std::min(percent, 100.0) / 100 * avail;
        const double factor =
            widths + rest > avail && widths > 0 ? std::max(avail - rest, 0.0) / widths : 1.0;
        for (int c = 0; c < columns; ++c) {
            litehtml::css_length& width = grid->column(c).css_width;
            width = declaredColumns_[c].width;
            if (factor < 1 && IsFixed(width))
                width.set_value(static_cast<float>(Px(declaredColumns_[c].width, 0) * factor),
                                litehtml::css_units_px);
        }
    }

    // A length of its own, neither left to the layout nor a share of its container's.
    static bool IsFixed(const litehtml::css_length& l) {
        return !l.is_predefined() && l.units() != litehtml::css_units_percentage;
    }

    static bool ShrinksToFit(const litehtml::element& el) {
        if (el.is_replaced() || !el.get_css_width().is_predefined())
            return false;
        const litehtml::element_position at = el.get_element_position();
        return el.get_display() == litehtml::display_inline_block || el.get_float() != litehtml::float_none ||
               at == litehtml::element_position_absolute || at == litehtml::element_position_fixed;
    }
    // `length` within `max` CSS pixels (its percentages within as many times their base); true
    // when it had to change.
    bool ClampLength(litehtml::css_length& length, int max) const {
        if (length.is_predefined())
            return false;
        double px = 1; // CSS pixels of one unit
        switch (length.units()) {
        case litehtml::css_units_in:
            px = 96;
            break;
        case litehtml::css_units_cm:
            px = 96 / 2.54;
            break;
        case litehtml::css_units_mm:
            px = 96 / 25.4;
            break;
        case litehtml::css_units_em:
        case litehtml::css_units_rem:
            px = std::max(this->m_font_size, 1);
            break;
        case litehtml::css_units_ex:
            px = std::max(this->m_font_size / 2, 1);
            break;
        case litehtml::css_units_pt:
            px = 96.0 / 72;
            break;
        case litehtml::css_units_pc:
            px = 16;
            break;
        case litehtml::css_units_vw:
        case litehtml::css_units_vh:
        case litehtml::css_units_vmin:
        case litehtml::css_units_vmax:
            px = max / 100.0 / container_.Bounds().maxLengthScreens;
            break;
        default:
            break;
        }
        const bool percent = length.units() == litehtml::css_units_percentage;
        const double limit = percent ? 100.0 * container_.Bounds().maxLengthScreens : max / px;
        const double v = length.val();
        if (std::isfinite(v) && std::abs(v) <= limit)
            return false;
        length.set_value(static_cast<float>(std::isnan(v) ? 0 : std::clamp(v, -limit, limit)),
                         length.units());
        return true;
    }
    // A side's length and the pixels the library computed from it before it was clamped.
    void ClampSide(litehtml::css_length& length, int& computed, int max) {
        ClampLength(length, max);
        if (std::abs(static_cast<long long>(computed)) > max)
            computed = std::clamp(this->get_document()->cvt_units(length, this->m_font_size), -max, max);
    }
    // Lengths of any value would lay out a page as tall as an int reaches: each stays within a
    // few views' sizes, and so does the page.
    void BoundLengths() {
        const int max = container_.MaxLength();
        for (auto* l :
             {&this->m_css_width, &this->m_css_height, &this->m_css_min_width, &this->m_css_min_height,
              &this->m_css_max_width, &this->m_css_max_height, &this->m_css_text_indent,
              &this->m_css_offsets.left, &this->m_css_offsets.right, &this->m_css_offsets.top,
              &this->m_css_offsets.bottom, &this->m_css_border_spacing_x, &this->m_css_border_spacing_y})
            ClampLength(*l, max);
        ClampSide(this->m_css_margins.left, this->m_margins.left, max);
        ClampSide(this->m_css_margins.right, this->m_margins.right, max);
        ClampSide(this->m_css_margins.top, this->m_margins.top, max);
        ClampSide(this->m_css_margins.bottom, this->m_margins.bottom, max);
        ClampSide(this->m_css_padding.left, this->m_padding.left, max);
        ClampSide(this->m_css_padding.right, this->m_padding.right, max);
        ClampSide(this->m_css_padding.top, this->m_padding.top, max);
        ClampSide(this->m_css_padding.bottom, this->m_padding.bottom, max);
        ClampSide(this->m_css_borders.left.width, this->m_borders.left, max);
        ClampSide(this->m_css_borders.right.width, this->m_borders.right, max);
        ClampSide(this->m_css_borders.top.width, this->m_borders.top, max);
        ClampSide(this->m_css_borders.bottom.width, this->m_borders.bottom, max);
        this->m_border_spacing_x = std::clamp(this->m_border_spacing_x, 0, max);
        this->m_border_spacing_y = std::clamp(this->m_border_spacing_y, 0, max);
        // A line a few times as tall as the largest text.
        const int line = container_.ClampFontSize(std::numeric_limits<int>::max()) * 4;
        this->m_line_height = std::clamp(this->m_line_height, 0, line);
    }

    bool Step(long long steps) const {
        PageWork& work = container_.Work();
        work.units += steps;
        if (work.Spent(container_.Bounds()))
            return false;
        if (!work.matching)
            return true;
        work.matchSteps += steps;
        return !work.MatchingEnded(container_.Bounds());
    }
    long long ChildCount() const { return static_cast<long long>(this->get_children_count()); }

    static bool IsTablePart(litehtml::style_display d) {
        return d == litehtml::display_inline_table ||
               (d >= litehtml::display_table && d <= litehtml::display_table_row_group);
    }
    // A table of its own: a table box, or a cell outside any table (the library makes it one).
    static bool IsTable(const litehtml::element& el) {
        const litehtml::style_display d = el.get_display();
        if (d == litehtml::display_table || d == litehtml::display_inline_table)
            return true;
        if (d != litehtml::display_table_cell)
            return false;
        const auto up = el.parent();
        const litehtml::style_display around = up ? up->get_display() : litehtml::display_block;
        return !IsTablePart(around) || around == litehtml::display_table_cell;
    }
    // Whether a table of the page stays one: decided once, when it is first asked (by itself or
    // by something inside it), outer tables first.
    static bool Kept(const litehtml::element::ptr& el) {
        auto* table = dynamic_cast<BoundedBox*>(el.get());
        return !table || table->KeepTable();
    }
    // Nodes below this one, each as many times as it lies deep below it: a table lays out every
    // block inside it again for each block around it.
    long long Descendants() const {
        long long n = 0;
        std::vector<std::pair<const litehtml::element*, long long>> todo{{this, 0}};
        while (!todo.empty()) {
            const auto [el, depth] = todo.back();
            todo.pop_back();
            for (size_t i = 0, count = el->get_children_count(); i < count; ++i) {
                n += depth + 1;
                todo.emplace_back(el->get_child(static_cast<int>(i)).get(), depth + 1);
            }
        }
        return n;
    }
    // The slots of the table's grid as its markup gives them: its rows times the columns of its
    // widest row (a cell spans as many as it says).
    long long GridSlots() const {
        long long rows = 0, widest = 0;
        auto is = [](const litehtml::element& el, std::initializer_list<const char*> names) {
            const char* tag = el.get_tagName();
            return tag && std::any_of(names.begin(), names.end(),
                                      [&](const char* n) { return litehtml::t_strcasecmp(tag, n) == 0; });
        };
        auto row = [&](const litehtml::element& tr) {
            long long columns = 0;
            for (size_t i = 0, n = tr.get_children_count(); i < n; ++i) {
                const auto cell = tr.get_child(static_cast<int>(i));
                if (!is(*cell, {"td", "th"}))
                    continue;
                const char* span = cell->get_attr("colspan");
                columns += std::clamp(span ? std::atoi(span) : 1, 1, 1000);
            }
            ++rows;
            widest = std::max(widest, columns);
        };
        for (size_t i = 0, n = this->get_children_count(); i < n; ++i) {
            const auto child = this->get_child(static_cast<int>(i));
            if (is(*child, {"tr"}))
                row(*child);
            else if (is(*child, {"tbody", "thead", "tfoot"}))
                for (size_t k = 0, m = child->get_children_count(); k < m; ++k)
                    if (const auto tr = child->get_child(static_cast<int>(k)); is(*tr, {"tr"}))
                        row(*tr);
        }
        return rows * widest;
    }
    // A table lays its content out again for each table around it, about two and a half times
    // as often as the level outside: a table is kept while the page's table work stays within its
    // bound, else it is laid out as a block, and so are its parts.
    bool KeepTable() override {
        if (keptTable_ < 0) {
            int around = 0;
            for (auto el = this->parent(); el; el = el->parent())
                around += IsTable(*el) && Kept(el);
            const PageWork& work = container_.Work();
            const LayoutBounds& bounds = container_.Bounds();
            const double times = std::pow(2.5, around) * 1.5;
            const double extra = static_cast<double>(Descendants()) * times;
            // The grid's slots are laid out as often, and charged as they are (see render).
            const double slots = static_cast<double>(GridSlots()) * kTableSlotWork * times;
            keptTable_ = around < bounds.maxTableBoxNesting &&
                         work.tableWork + extra <= bounds.maxTableWork &&
                         work.tableSlotWork + slots <= bounds.maxTableSlotWork;
            if (keptTable_) {
                container_.Work().tableWork += extra;
                container_.Work().tableSlotWork += slots;
                container_.Work().units += static_cast<long long>(extra);
            } else {
                ++container_.Work().tablesAsBlocks;
                this->m_display = litehtml::display_block;
            }
        }
        return keptTable_ != 0;
    }
    void BoundTable() {
        if (!IsTablePart(this->m_display))
            return;
        if (IsTable(*this)) {
            KeepTable();
            return;
        }
        // A row, group or cell goes with the table it is in.
        auto el = this->parent();
        while (el && IsTablePart(el->get_display()) && !IsTable(*el))
            el = el->parent();
        if (!el || !IsTable(*el) || !Kept(el))
            this->m_display = litehtml::display_block;
    }

    Container& container_;
    litehtml::css_length declaredWidth_, declaredHeight_, declaredMinWidth_;
    // A column's declared width and the most padding and borders its cells add to it.
    struct DeclaredColumn {
        litehtml::css_length width;
        int edges;
    };
    std::vector<DeclaredColumn> declaredColumns_;
    int floatIndex_ = -1;
    int positionIndex_ = -1;
    int stackIndex_ = -1;
    int keptTable_ = -1;
    struct LastLayout {
        int x = 0, y = 0, maxWidth = -1;
        bool secondPass = false;
        int width = 0;
        litehtml::position pos;
    };
    LastLayout last_;
    bool keepLayout_ = false;
    int wordsFitWidth_ = -1; // the width a table's words were last fitted to
};

using MakeElement = std::shared_ptr<litehtml::element>(const std::shared_ptr<litehtml::document>&,
                                                       Container&);

template <class Base>
std::shared_ptr<litehtml::element> MakeBounded(const std::shared_ptr<litehtml::document>& doc,
                                               Container& container) {
    return std::make_shared<Bounded<Base>>(doc, container);
}

} // namespace

void DecodeUtf8(std::string_view s, std::u32string& out) {
    out.clear();
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        const int n = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
        if (n < 0 || i + n >= s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = c & (0x3F >> n);
        bool ok = true;
        for (int k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        const char32_t min = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n + 1;
    }
}

litehtml::context& SharedContext() {
    static litehtml::context* context = [] {
        auto* c = new litehtml::context; // lives as long as the process: documents point at it
        c->load_master_stylesheet(kMasterCss);
        return c;
    }();
    return *context;
}

Container::Container(ImageStore& images, int scale, int dpi) : images_(images), scale_(scale), dpi_(dpi) {}

Container::~Container() = default;

void Container::SetClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
}

namespace {

long long ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The clock is read after this many calls, or this much work counted, since it was last read.
constexpr int kCallsPerClockRead = 64;
constexpr long long kUnitsPerClockRead = 20000;

} // namespace

void CpuDeadline::Start(long long limitUs) {
    *this = CpuDeadline{};
    if (limitUs < 0)
        return;
    endNs_ = ThreadCpuNs() + limitUs * 1000;
    calls_ = kCallsPerClockRead; // the first question reads the clock
}

bool CpuDeadline::Passed(long long units) {
    if (passed_ || endNs_ < 0)
        return passed_;
    if (++calls_ < kCallsPerClockRead && units - checkedUnits_ < kUnitsPerClockRead)
        return false;
    calls_ = 0;
    checkedUnits_ = units;
    passed_ = ThreadCpuNs() >= endNs_;
    return passed_;
}

void Container::ResetPage() {
    baseUrl_.clear();
    pictures_.Clear();
    faces_.clear();
    work_ = PageWork{};
}

std::string Container::Resolve(const char* src, const char* baseurl) const {
    return ResolveUrl(src ? src : "", baseurl && *baseurl ? std::string_view(baseurl) : baseUrl_);
}

int Container::MaxLength() const {
    return std::max({clientWidth_, clientHeight_, 320}) * bounds_.maxLengthScreens;
}

int Container::ClampFontSize(int cssPixels) const {
    const int base = std::max(baseFontSize_, 1);
    const int divisor = std::max(bounds_.minFontDivisor, 1);
    return std::clamp(cssPixels, (base + divisor - 1) / divisor, base * bounds_.maxFontScale);
}

litehtml::uint_ptr Container::create_font(const litehtml::tchar_t*, int size, int weight,
                                          litehtml::font_style italic, unsigned int decoration,
                                          litehtml::font_metrics* fm) {
    auto font = std::make_unique<Font>();
    const int em = ClampFontSize(size) * scale_;
    const bool bold = weight >= 600, slanted = italic == litehtml::fontStyleItalic;
    // Each font keeps its glyphs: a page past its fonts takes, for a new size, the nearest one
    // made in the same style (or any style).
    const auto wanted = std::make_tuple(em, bold, slanted);
    auto made = faces_.find(wanted);
    if (made == faces_.end() && static_cast<int>(faces_.size()) >= bounds_.maxFonts) {
        auto distance = [&](const auto& face) {
            const auto& [fem, fbold, fslanted] = face.first;
            return static_cast<long long>(std::abs(fem - em)) +
                   (fbold != bold || fslanted != slanted ? 1LL << 32 : 0);
        };
        made = std::min_element(faces_.begin(), faces_.end(),
                                [&](const auto& a, const auto& b) { return distance(a) < distance(b); });
    }
    if (made == faces_.end()) {
        made = faces_.emplace(wanted, FontEngine::Instance().GetFont(-em, weight, slanted, dpi_)).first;
        work_.fonts = static_cast<int>(faces_.size());
    }
    font->face = made->second;
    font->decoration = decoration;
    const FontMetrics& m = font->face->Metrics();
    font->ascent = (m.ascent + scale_ - 1) / scale_;
    const int descent = (m.descent + scale_ - 1) / scale_;
    std::vector<const Glyph*> x;
    font->face->GetGlyphs(U"x", x);
    font->deviceXHeight = x.empty() ? m.ascent / 2 : x.front()->top;
    if (fm) {
        fm->ascent = font->ascent;
        fm->descent = descent;
        fm->height = font->ascent + descent;
        fm->x_height = std::max(1, font->deviceXHeight / scale_);
        fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    }
    Font* key = font.get();
    fonts_[key] = std::move(font);
    return reinterpret_cast<litehtml::uint_ptr>(key);
}

void Container::delete_font(litehtml::uint_ptr hFont) {
    fonts_.erase(reinterpret_cast<Font*>(hFont));
}

int Container::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
    auto it = fonts_.find(reinterpret_cast<Font*>(hFont));
    if (it == fonts_.end() || !text || work_.Spent(bounds_))
        return 0;
    DecodeUtf8(text, codes_);
    work_.units += 1 + static_cast<long long>(codes_.size());
    const int w = it->second->face->MeasureWidth(codes_);
    return (w + scale_ - 1) / scale_;
}

void Container::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                          litehtml::web_color color, const litehtml::position& pos) {
    auto* t = reinterpret_cast<DrawTarget*>(hdc);
    auto it = fonts_.find(reinterpret_cast<Font*>(hFont));
    if (!t || it == fonts_.end() || !text || !work_.ChargePaint(1, bounds_))
        return;
    const Font& f = *it->second;
    const int x0 = ToDevice(pos.x, scale_, t->offsetX);
    const int baseline = ToDevice(static_cast<long long>(pos.y) + f.ascent, scale_, t->offsetY);
    const FontMetrics& m = f.face->Metrics();
    // Whole runs outside the clip are skipped before any glyph is looked up.
    const RECT& clip = t->Clip();
    if (baseline - m.ascent >= clip.bottom || baseline + m.descent + scale_ < clip.top)
        return;
    DecodeUtf8(text, codes_);
    f.face->GetGlyphs(codes_, glyphs_);
    const uint32_t argb = Argb(color) | 0xFF000000u;
    int x = x0;
    for (const Glyph* g : glyphs_) {
        if (!g->coverage.empty())
            raster::BlendMask(t->buffer, clip, x + g->left, baseline - g->top, g->coverage.data(), g->width,
                              g->height, g->width, argb);
        x += g->advance;
    }
    if (f.decoration == 0 || x == x0)
        return;
    const int thick = std::max(1, m.emPixels / 16);
    auto line = [&](int y) { raster::Fill(t->buffer, RECT{x0, y, x, y + thick}, clip, argb); };
    if (f.decoration & litehtml::font_decoration_underline)
        line(baseline + std::max(1, m.descent / 3));
    if (f.decoration & litehtml::font_decoration_linethrough)
        line(baseline - f.deviceXHeight / 2);
    if (f.decoration & litehtml::font_decoration_overline)
        line(baseline - m.ascent);
}

int Container::pt_to_px(int pt) const {
    return pt * 96 / 72;
}

int Container::get_default_font_size() const {
    return baseFontSize_;
}

const litehtml::tchar_t* Container::get_default_font_name() const {
    return "sans-serif";
}

void Container::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    auto* t = reinterpret_cast<DrawTarget*>(hdc);
    if (!t)
        return;
    const RECT box = DeviceRect(marker.pos, *t);
    if (!marker.image.empty()) {
        if (const PngImage* image = images_.Find(Resolve(marker.image.c_str(), marker.baseurl)))
            DrawImage(*t, *image, box, t->Clip());
        return;
    }
    const uint32_t argb = Argb(marker.color) | 0xFF000000u;
    switch (marker.marker_type) {
    case litehtml::list_style_type_circle:
        FillRound(t->buffer, box, t->Clip(), argb, std::max(1, scale_));
        break;
    case litehtml::list_style_type_disc:
        FillRound(t->buffer, box, t->Clip(), argb, 0);
        break;
    case litehtml::list_style_type_square:
        raster::Fill(t->buffer, box, t->Clip(), argb);
        break;
    default:
        break; // numbered markers come as text
    }
}

void Container::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
    const std::string url = Resolve(src, baseurl);
    if (!url.empty())
        images_.Request(url);
}

void Container::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                               litehtml::size& sz) {
    // An image's own pixels count as CSS pixels, as a browser takes them.
    if (const PngImage* image = images_.Find(Resolve(src, baseurl))) {
        sz.width = image->Width();
        sz.height = image->Height();
    } else {
        sz.width = sz.height = 0;
    }
}

void Container::DrawImage(DrawTarget& t, const PngImage& image, const RECT& dst, const RECT& clip) {
    const int w = dst.right - dst.left, h = dst.bottom - dst.top;
    const RECT shown = raster::Intersect(dst, clip);
    if (w <= 0 || h <= 0 || raster::IsEmpty(shown))
        return;
    // Drawing reads a pixel for each pixel shown.
    pictures_.Charge(static_cast<long long>(shown.right - shown.left) * (shown.bottom - shown.top));
    raster::CopyOptions opt;
    opt.sourceAlpha = true;
    // A copy of a huge size is not made: such a picture, one at its own size, and one past what
    // the paint may read are drawn from the finest picture there is of it, nearest pixel.
    const bool copy = (w != image.Width() || h != image.Height()) && static_cast<int64_t>(w) * h <= 4'000'000;
    if (auto scaled = copy ? pictures_.Scaled(image, w, h) : nullptr) {
        raster::Copy(t.buffer, dst, scaled->Buffer(), RECT{0, 0, w, h}, clip, opt);
        return;
    }
    const PixelBuffer src = pictures_.Nearest(image, w, h);
    raster::Copy(t.buffer, dst, src, RECT{0, 0, src.width, src.height}, clip, opt);
}

void Container::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    auto* t = reinterpret_cast<DrawTarget*>(hdc);
    if (!t)
        return;
    const RECT box = DeviceRect(bg.clip_box, *t);
    const RECT clip = raster::Intersect(box, t->Clip());
    if (raster::IsEmpty(clip))
        return;
    FillBlend(t->buffer, box, clip, bg.color);
    if (bg.image.empty())
        return;
    const PngImage* image = images_.Find(Resolve(bg.image.c_str(), bg.baseurl.c_str()));
    if (!image || bg.image_size.width <= 0 || bg.image_size.height <= 0)
        return;
    const int tw = ToDevice(bg.image_size.width, scale_, 0), th = ToDevice(bg.image_size.height, scale_, 0);
    const int px = ToDevice(bg.position_x, scale_, t->offsetX),
              py = ToDevice(bg.position_y, scale_, t->offsetY);
    const bool rx =
        bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
    const bool ry =
        bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
    int x0 = px, y0 = py;
    if (rx)
        x0 = px - ((px - clip.left) / tw + 1) * tw;
    if (ry)
        y0 = py - ((py - clip.top) / th + 1) * th;
    // Tiny tiles over a big area would mean countless copies: draw at most so many.
    int budget = 4096;
    for (int y = y0; y < (ry ? clip.bottom : y0 + 1); y += th) {
        for (int x = x0; x < (rx ? clip.right : x0 + 1); x += tw) {
            if (x + tw > clip.left && y + th > clip.top)
                DrawImage(*t, *image, RECT{x, y, x + tw, y + th}, clip);
            if (--budget == 0)
                return;
        }
    }
}

void Container::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                             const litehtml::position& draw_pos, bool) {
    auto* t = reinterpret_cast<DrawTarget*>(hdc);
    if (!t)
        return;
    const RECT b = DeviceRect(draw_pos, *t);
    auto visible = [](const litehtml::border& side) {
        return side.width > 0 && side.style != litehtml::border_style_none &&
               side.style != litehtml::border_style_hidden && side.color.alpha != 0;
    };
    const RECT& clip = t->Clip();
    if (visible(borders.top))
        FillBlend(t->buffer, RECT{b.left, b.top, b.right, b.top + ToDevice(borders.top.width, scale_, 0)},
                  clip, borders.top.color);
    if (visible(borders.bottom))
        FillBlend(t->buffer,
                  RECT{b.left, b.bottom - ToDevice(borders.bottom.width, scale_, 0), b.right, b.bottom}, clip,
                  borders.bottom.color);
    if (visible(borders.left))
        FillBlend(t->buffer, RECT{b.left, b.top, b.left + ToDevice(borders.left.width, scale_, 0), b.bottom},
                  clip, borders.left.color);
    if (visible(borders.right))
        FillBlend(t->buffer,
                  RECT{b.right - ToDevice(borders.right.width, scale_, 0), b.top, b.right, b.bottom}, clip,
                  borders.right.color);
}

RECT Container::DeviceRect(const litehtml::position& p, const DrawTarget& t) const {
    return RECT{ToDevice(p.x, scale_, t.offsetX), ToDevice(p.y, scale_, t.offsetY),
                ToDevice(static_cast<long long>(p.x) + p.width, scale_, t.offsetX),
                ToDevice(static_cast<long long>(p.y) + p.height, scale_, t.offsetY)};
}

void Container::set_caption(const litehtml::tchar_t*) {}

void Container::set_base_url(const litehtml::tchar_t* base_url) {
    baseUrl_ = base_url ? ResolveUrl(base_url, baseUrl_) : std::string();
}

void Container::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {
    // External style sheets are never fetched.
}

void Container::on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) {
    // Taps are hit-tested by the control itself, which tells its owner; nothing navigates here.
}

void Container::set_cursor(const litehtml::tchar_t*) {}

void Container::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    if (tt == litehtml::text_transform_none)
        return;
    std::u16string wide = Utf8ToWide(text);
    if (tt == litehtml::text_transform_uppercase) {
        wide = MakeUpper(wide);
    } else if (tt == litehtml::text_transform_lowercase) {
        wide = MakeLower(wide);
    } else {
        bool start = true;
        for (char16_t& c : wide) {
            if (start)
                c = ToUpperW(c);
            start = c == u' ' || c == u'\t' || c == u'\n' || c == u'-';
        }
    }
    text = WideToUtf8(wide);
}

void Container::import_css(litehtml::tstring& text, const litehtml::tstring&, litehtml::tstring&) {
    text.clear(); // no network access for style sheets
}

void Container::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool valid_x,
                         bool valid_y) {
    if (!t_)
        return;
    RECT c = t_->Clip();
    const RECT box = DeviceRect(pos, *t_);
    if (valid_x) {
        c.left = std::max<LONG>(c.left, box.left);
        c.right = std::min<LONG>(c.right, box.right);
    }
    if (valid_y) {
        c.top = std::max<LONG>(c.top, box.top);
        c.bottom = std::min<LONG>(c.bottom, box.bottom);
    }
    t_->clips.push_back(c);
}

void Container::del_clip() {
    if (t_ && t_->clips.size() > 1)
        t_->clips.pop_back();
}

void Container::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, clientWidth_, clientHeight_);
}

std::shared_ptr<litehtml::element> Container::create_element(const litehtml::tchar_t* tag_name,
                                                             const litehtml::string_map& attributes,
                                                             const std::shared_ptr<litehtml::document>& doc) {
    if (!tag_name)
        return nullptr;
    auto is = [&](const char* name) { return litehtml::t_strcasecmp(tag_name, name) == 0; };
    if (is("img")) {
        // A picture known to be missing takes no room: on a small screen an empty box the size the
        // page asked for is only a hole in the text. Pictures still on their way keep their room.
        auto src = attributes.find("src");
        const std::string url =
            src == attributes.end() ? std::string() : Resolve(src->second.c_str(), nullptr);
        if (!url.empty())
            images_.Request(url);
        return url.empty() || images_.Failed(url) ? MakeBounded<litehtml::html_tag>(doc, *this)
                                                  : MakeBounded<litehtml::el_image>(doc, *this);
    }
    if (is("style") || is("script"))
        return nullptr; // no boxes: the library's own
    // The library's own kinds of element, each with the same bounds.
    static constexpr std::pair<const char*, MakeElement*> kKinds[] = {
        {"br", &MakeBounded<litehtml::el_break>},   {"p", &MakeBounded<litehtml::el_para>},
        {"table", &MakeBounded<litehtml::el_table>}, {"td", &MakeBounded<litehtml::el_td>},
        {"th", &MakeBounded<litehtml::el_td>},       {"tr", &MakeBounded<litehtml::el_tr>},
        {"a", &MakeBounded<litehtml::el_anchor>},    {"body", &MakeBounded<litehtml::el_body>},
        {"div", &MakeBounded<litehtml::el_div>},     {"font", &MakeBounded<litehtml::el_font>},
        {"link", &MakeBounded<litehtml::el_link>},   {"title", &MakeBounded<litehtml::el_title>},
        {"base", &MakeBounded<litehtml::el_base>},
    };
    for (const auto& [name, make] : kKinds)
        if (is(name))
            return make(doc, *this);
    return MakeBounded<litehtml::html_tag>(doc, *this);
}

void Container::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = clientWidth_;
    media.height = clientHeight_;
    media.device_width = Screen::Instance().Width() / scale_;
    media.device_height = Screen::Instance().Height() / scale_;
    media.color = 8;
    media.color_index = 0;
    media.monochrome = 0;
    media.resolution = dpi_;
}

void Container::split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                           const std::function<void(const litehtml::tchar_t*)>& on_space) {
    // A piece of a token this long may end after a separator; a token with none is cut at the
    // hard limit (the page's bounds count its pieces so), and where its lines need it once its
    // font is known (BreakWideWords).
    constexpr size_t kSoftBreak = 8, kHardBreak = 30;
    const std::string_view s(text ? text : "");
    std::string word;
    size_t pieceChars = 0;
    auto flush = [&] {
        if (!word.empty()) {
            work_.units += kWordBoxWork;
            on_word(word.c_str());
        }
        word.clear();
        pieceChars = 0;
    };
    for (size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string_view unit = s.substr(i, std::min(n, s.size() - i));
        i += unit.size();
        if (unit.size() == 1 &&
            (lead == ' ' || lead == '\t' || lead == '\n' || lead == '\r' || lead == '\f')) {
            flush();
            work_.units += kWordBoxWork;
            on_space(std::string(unit).c_str());
            continue;
        }
        DecodeUtf8(unit, codes_);
        if (!codes_.empty() && TextLayout::IsIdeographic(codes_.front())) {
            flush();
            work_.units += kWordBoxWork;
            on_word(std::string(unit).c_str());
            continue;
        }
        word += unit;
        ++pieceChars;
        const bool separator =
            unit.size() == 1 &&
            std::string_view("/-?&=_.,;:").find(static_cast<char>(lead)) != std::string_view::npos;
        const bool more = i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r';
        if (more && ((separator && pieceChars >= kSoftBreak) || pieceChars >= kHardBreak))
            flush();
    }
    flush();
}

namespace {
// The width the library measured a word at, without measuring it again.
struct MeasuredText : litehtml::el_text {
    static constexpr litehtml::size litehtml::el_text::*kSize = &MeasuredText::m_size;
};
} // namespace

int Container::WidestWord(const litehtml::elements_vector& children) {
    int widest = 0;
    for (const auto& child : children)
        if (const auto* word = dynamic_cast<const litehtml::el_text*>(child.get()))
            if (!word->is_white_space() && !word->is_break())
                widest = std::max(widest, (word->*MeasuredText::kSize).width);
    return widest;
}

void Container::BreakWideWords(litehtml::element& parent, litehtml::elements_vector& children, int widest) {
    // Wider than most of the page: the line the word is in is narrower still. The pieces are a
    // small part of a line, so the lines of a cut word end near the edge; each has a few
    // characters at least, so a word makes a few times fewer boxes than it has characters. Past
    // this many pieces in a page, words stay in the pieces the page's bounds counted (a page of a
    // few huge words would otherwise make several times the boxes it was let through for).
    // A column of a table too wide for its page may be narrower than a few characters: its words
    // are cut where they must be.
    const int minPieceChars = widest < 0 ? 4 : 1;
    const int pieceWidth = std::max(widest < 0 ? clientWidth_ / 8 : std::min(widest, clientWidth_ / 8), 1);
    if (widest < 0)
        widest = clientWidth_ * 7 / 8;
    constexpr int kMaxMeasuredPieces = 50000;
    const litehtml::uint_ptr font = parent.get_font();
    litehtml::tstring text;
    // The rest of a word cut before (the pieces it came in from the text, with nothing between
    // them) is cut too, so its lines stay full.
    bool inCutWord = false;
    // The children anew, each word cut in its place: one pass, whatever the number of words cut.
    litehtml::elements_vector out;
    for (size_t at = 0; at < children.size() && font; ++at) {
        // Once a word was cut, each child is kept in the new list.
        auto keep = [&] {
            if (!out.empty())
                out.push_back(children[at]);
        };
        auto* word = dynamic_cast<litehtml::el_text*>(children[at].get());
        if (!word || word->is_white_space() || word->is_break()) {
            inCutWord = false;
            keep();
            continue;
        }
        if ((!inCutWord && (word->*MeasuredText::kSize).width <= widest) ||
            work_.measuredPieces >= kMaxMeasuredPieces) {
            keep();
            continue;
        }
        inCutWord = true;
        text.clear();
        word->get_text(text);
        litehtml::elements_vector pieces;
        std::string piece;
        int width = 0, chars = 0;
        bool afterJoiner = false;
        for (size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            const std::string unit = text.substr(i, std::min(n, text.size() - i));
            i += unit.size();
            DecodeUtf8(unit, codes_);
            const char32_t c = codes_.empty() ? 0 : codes_.front();
            // Marks, joiners and selectors stay with the character they belong to.
            const bool joins = afterJoiner || (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
                               (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D ||
                               (c >= 0x1F3FB && c <= 0x1F3FF);
            afterJoiner = c == 0x200D;
            const int w = text_width(unit.c_str(), font);
            if (!joins && chars >= minPieceChars && width + w > pieceWidth) {
                pieces.push_back(std::make_shared<litehtml::el_text>(piece.c_str(), parent.get_document()));
                piece.clear();
                width = chars = 0;
            }
            piece += unit;
            width += w;
            ++chars;
        }
        if (!piece.empty())
            pieces.push_back(std::make_shared<litehtml::el_text>(piece.c_str(), parent.get_document()));
        if (pieces.size() < 2) {
            keep();
            continue;
        }
        if (out.empty())
            out.assign(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(at));
        work_.measuredPieces += static_cast<int>(pieces.size());
        work_.units += kWordBoxWork * static_cast<long long>(pieces.size());
        for (const auto& p : pieces) {
            p->parent(parent.shared_from_this());
            p->parse_styles(false);
            out.push_back(p);
        }
    }
    if (!out.empty())
        children.swap(out);
}

void Container::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}

} // namespace html
