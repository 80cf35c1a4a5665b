// What litehtml needs from the device: fonts from the font engine (DejaVu Sans with the CJK
// fallback), text, boxes, borders and images drawn into a 32-bit pixel buffer, image sizes from
// the control's image store, and the screen as the only medium. Layout works in CSS pixels; the
// drawing multiplies them by the screen's scale (2 on the 192-DPI screen), so a page looks the
// same size on both screens.
#pragma once

#include "platform/gfx/FontEngine.h"
#include "platform/gfx/Raster.h"
#include "platform/html/HtmlImages.h"

#include <litehtml/litehtml.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace html {

// Where one paint goes: the buffer (32-bit, premultiplied), the scale, the device offset added
// after scaling (the scroll position), and the clip stack in device pixels.
struct DrawTarget {
    PixelBuffer buffer;
    int scale = 1;
    int offsetX = 0;
    int offsetY = 0;
    std::vector<RECT> clips;

    const RECT& Clip() const { return clips.back(); }
};

// The farthest a page's coordinates reach in device pixels: a page may put a box anywhere an int
// reaches, and every sum of the drawing and scrolling code stays an int within this.
inline constexpr long long kMaxDevicePixels = 1LL << 28;

// What the library may spend on one page beyond what its text shows. Matching a selector can
// backtrack over the ancestors and siblings of every element, floated boxes each look at the ones
// before them, and each stacking level of positioned boxes is drawn by a walk over the page: these
// are bounded where the work is done, in the page's elements (see Container::create_element).
struct LayoutBounds {
    long long maxMatchSteps = 12000000; // selectors tried on elements for the page's own styles
    int maxFloats = 200;                // floated boxes; later ones are laid out as ordinary blocks
    int maxPositioned = 2000;           // positioned boxes; later ones are laid out in the flow
    int maxStackLevels = 100;           // positioned boxes with a z-index: each level is drawn by a
                                        // walk over the whole page; later ones take the page's level
    int maxTableBoxNesting = 6;         // tables inside tables, by any style: each level lays its
                                        // content out again; deeper ones are blocks
    double maxTableWork = 4000000;      // nodes inside tables, weighed by how often each is laid out
                                        // (by their depth in it and the tables around it)
    double maxTableSlotWork = 15000000; // units of the slots of the tables' grids (kTableSlotWork),
                                        // weighed by how often each is laid out (by the tables
                                        // around it)
    long long maxLayoutWork = 1000000;  // boxes laid out, each with its children: past it, a box
                                        // sized to its content is not laid out a second time
    int maxFontScale = 4;               // font sizes up to this many times the base size
    int minFontDivisor = 2;             // and down to the base size divided by this
    int maxFonts = 24;                  // distinct fonts a page makes; others take the nearest made
    int maxLengthScreens = 4;           // lengths (margins, padding, borders, sizes, offsets,
                                        // spacing) within this many times the view's size
    long long maxPageWork = 30000000;   // units of all the work above, of the words the layout
                                        // makes boxes of and of their styles' lookups, and of the
                                        // grid slots of each table laid out (11 to 70 thousand a
                                        // millisecond here): about a second of work; past it the
                                        // page is abandoned
    long long maxPaintWork = 200000000; // units of one paint (see PageWork::ChargePaint): past it
                                        // the rest of the paint is not drawn and the page is
                                        // abandoned
};

// Units of the layout's work for each slot of a table's grid, each time the table is laid out.
inline constexpr long long kTableSlotWork = 3;

// The last line of a page's bounds, whatever its units say: the CPU time the control's thread
// really spends in one layout (a new page's parse with it) or in one paint. Reading the thread's
// clock is a system call: it is read every few calls, and at once after a large step of work.
class CpuDeadline {
public:
    // `limitUs` microseconds of the thread's CPU time from now; below 0, none.
    void Start(long long limitUs);
    void Stop() { *this = CpuDeadline{}; }
    // Whether the time is spent; `units` is the work counted so far.
    bool Passed(long long units);
    bool HasPassed() const { return passed_; }

private:
    long long endNs_ = -1; // on the thread's clock; -1: no deadline
    long long checkedUnits_ = 0;
    int calls_ = 0;
    bool passed_ = false;
};

// The work spent on the page being built.
struct PageWork {
    long long matchSteps = 0;
    bool matching = false; // the page's own style sheets are being matched
    int floats = 0;
    int positioned = 0;
    int stacked = 0;          // positioned boxes with a z-index
    double tableWork = 0;     // see LayoutBounds::maxTableWork
    double tableSlotWork = 0; // see LayoutBounds::maxTableSlotWork
    int tablesAsBlocks = 0;   // tables past the bounds
    int fonts = 0;            // distinct fonts made for the page
    long long layoutWork = 0; // see LayoutBounds::maxLayoutWork
    int layoutsKept = 0;      // second layouts left out past it
    int measuredPieces = 0;   // of words too wide for a line, cut where lines need it
    long long units = 0;      // see LayoutBounds::maxPageWork: counted where the work is done
    long long parseUnits = 0; // of them, what building the page's document took
    bool abandoned = false;   // the page spent them and is shown as its plain text
    CpuDeadline deadline;     // of the layout in progress
    long long paintUnits = 0; // of the paint in progress (see ChargePaint)
    CpuDeadline paintDeadline;
    bool paintEnded = false; // the paint in progress spent its work or time: the rest is not drawn
    bool MatchingEnded(const LayoutBounds& b) const { return matchSteps > b.maxMatchSteps; }
    // Whether the layout in progress spent the page's work or its time (never once the page is
    // shown as its plain text: that page is bounded as it is made).
    bool Spent(const LayoutBounds& b) {
        return !abandoned && (units > b.maxPageWork || deadline.Passed(units));
    }
    // Charges `units` to the paint in progress (picture scaling charges the source pixels it
    // reads); false once the paint is past its work or time, and the rest of it is to be left out.
    bool ChargePaint(long long units, const LayoutBounds& b) {
        if (abandoned)
            return true;
        if (paintEnded)
            return false;
        paintUnits += units;
        paintEnded = paintUnits > b.maxPaintWork || paintDeadline.Passed(paintUnits);
        return !paintEnded;
    }
};

class Container final : public litehtml::document_container {
public:
    Container(ImageStore& images, int scale, int dpi);
    ~Container();

    void SetBaseFontSize(int cssPixels) { baseFontSize_ = cssPixels; }
    int BaseFontSize() const { return baseFontSize_; }
    // The view in CSS pixels: what the page is laid out into.
    void SetClientSize(int width, int height);
    int Scale() const { return scale_; }
    const std::string& BaseUrl() const { return baseUrl_; }
    void ResetPage();
    void SetLayoutBounds(const LayoutBounds& bounds) { bounds_ = bounds; }
    const LayoutBounds& Bounds() const { return bounds_; }
    PageWork& Work() { return work_; }
    const PageWork& Work() const { return work_; }
    int ClientWidth() const { return clientWidth_; }
    // The largest length a page's box may take, in CSS pixels.
    int MaxLength() const;
    // A font size of the page within its bounds.
    int ClampFontSize(int cssPixels) const;
    // Clips set by the layout go to the target of the paint in progress.
    void BeginDraw(DrawTarget* target) {
        t_ = target;
        pictures_.BeginPaint();
    }
    void EndDraw() { t_ = nullptr; }
    // The page's scaled pictures, and what making and drawing them read.
    const PictureScaler& Pictures() const { return pictures_; }
    // The absolute address of an image or link as the page names it.
    std::string Resolve(const char* src, const char* baseurl) const;

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                    bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                        litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                      const litehtml::position& draw_pos, bool root) override;
    void set_caption(const litehtml::tchar_t* caption) override;
    void set_base_url(const litehtml::tchar_t* base_url) override;
    void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override;
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                    litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element>
    create_element(const litehtml::tchar_t* tag_name, const litehtml::string_map& attributes,
                   const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;
    // Words as usual, each ideograph a word of its own, and long tokens (addresses, paths) with
    // break chances after their slashes and other separators, so they wrap on a narrow screen.
    void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                    const std::function<void(const litehtml::tchar_t*)>& on_space) override;
    // A word of the element's text wider than the page (a hash, a long address) can fit no line:
    // it is cut, by measured width, into pieces a line may break between. Other words stay whole.
    // A table too wide for its page asks its cells to cut their words at `widest` instead.
    void BreakWideWords(litehtml::element& parent, litehtml::elements_vector& children, int widest = -1);
    // The width of the widest word the library measured among `children`.
    static int WidestWord(const litehtml::elements_vector& children);

private:
    struct Font {
        std::shared_ptr<FontInstance> face;
        int ascent = 0; // CSS pixels
        unsigned decoration = 0;
        int deviceXHeight = 0;
    };
    void DrawImage(DrawTarget& t, const PngImage& image, const RECT& dst, const RECT& clip);
    RECT DeviceRect(const litehtml::position& p, const DrawTarget& t) const;

    ImageStore& images_;
    int scale_;
    int dpi_;
    int baseFontSize_ = 12;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    std::string baseUrl_;
    LayoutBounds bounds_;
    PageWork work_;
    DrawTarget* t_ = nullptr;
    std::unordered_map<Font*, std::unique_ptr<Font>> fonts_;
    // The distinct fonts the page made, by device size, boldness and slant.
    std::map<std::tuple<int, bool, bool>, std::shared_ptr<FontInstance>> faces_;
    // The page's pictures at the sizes drawn.
    PictureScaler pictures_;
    std::u32string codes_; // scratch
    std::vector<const Glyph*> glyphs_;
};

// The user-agent style sheet every page starts from, in the shared litehtml context.
litehtml::context& SharedContext();

// UTF-8 to code points; malformed bytes become U+FFFD.
void DecodeUtf8(std::string_view text, std::u32string& out);

} // namespace html
