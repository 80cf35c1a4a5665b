/*
 * Turns font requests into shared, size-specific FontInstance objects over FreeType faces that one
 * engine opens once, and loads, caches and measures their glyphs. GetFont maps a height to a pixel
 * em size. It then reuses a live instance for the same em, boldness and slant, or builds one whose
 * metrics come from its face. An instance's public calls take the engine mutex and then go through
 * GlyphOf, AdvanceOf and Load. The lock is needed because every instance shares the FT_Face
 * objects, and each load resets their pixel size and transform. Glyphs above U+00FF and measured
 * widths are counted in bytes and dropped together once they pass the limit.
 */
#include "platform/gfx/FontEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

namespace {

// The order matches kFaceFiles, and FaceCount sizes both arrays, so a FaceIndex value indexes
// either one.
enum FaceIndex { Regular, Bold, Oblique, BoldOblique, Cjk, FaceCount };

constexpr std::array<const char*, FaceCount> kFaceFiles = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
};

} // namespace

struct FontEngine::Impl {
    std::mutex mutex;
    FT_Library library = nullptr;
    std::array<FT_Face, FaceCount> faces{};
    // The key is em pixels, bold, italic. Weak pointers mean the map never keeps a font alive; an
    // entry outlives its font until GetFont sweeps expired ones.
    std::map<std::tuple<int, bool, bool>, std::weak_ptr<FontInstance>> fonts;

    FT_Face Face(int i) const { return faces[static_cast<size_t>(i)]; }
};

FontEngine& FontEngine::Instance() {
    static FontEngine engine;
    return engine;
}

// A failed library init or face open leaves null entries instead of failing construction; the
// users of a face check for null, and Available looks only at Regular.
FontEngine::FontEngine() : impl_(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&impl_->library) != 0) {
        impl_->library = nullptr;
        return;
    }
    for (size_t i = 0; i < kFaceFiles.size(); ++i)
        if (FT_New_Face(impl_->library, kFaceFiles[i], 0, &impl_->faces[i]) != 0)
            impl_->faces[i] = nullptr;
}

// Faces are released before the library they were created from.
FontEngine::~FontEngine() {
    for (FT_Face f : impl_->faces)
        if (f)
            FT_Done_Face(f);
    if (impl_->library)
        FT_Done_FreeType(impl_->library);
}

bool FontEngine::Available() const {
    return impl_->Face(Regular) != nullptr;
}

std::u32string FontEngine::ToCodePoints(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A high surrogate followed by a low one joins into one code point, e.g. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the low half is skipped.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::shared_ptr<FontInstance> FontEngine::GetFont(int height, int weight, bool italic, int dpi) {
    Impl& s = *impl_;
    std::lock_guard lock(s.mutex);
    // Weight 600 and up counts as bold; the metrics report only 700 or 400.
    const bool bold = weight >= 600;
    int em = 0;
    // A negative height is the em itself, e.g. -16 gives 16 pixels.
    if (height < 0) {
        em = -height;
    } else if (height > 0) {
        // A cell height: the character height is the part of it that the em square takes.
        FT_Face f = s.Face(Regular);
        const int cell = f ? f->ascender - f->descender : 0;
        // Scales the cell down to the em square, e.g. height 24 with units_per_EM 2048 and
        // ascender minus descender 2400 gives lround(20.48) = 20; with no face or an empty cell
        // the height is used as is.
        em = cell > 0 ? static_cast<int>(std::lround(static_cast<double>(height) * f->units_per_EM / cell))
                      : height;
    } else {
        // The default is 12 pixels at 96 DPI, e.g. 144 DPI gives 18; a DPI of 0 or below becomes
        // 1, so this yields 0 before the clamp.
        em = 12 * std::max(dpi, 1) / 96;
    }
    // Keeps zero and huge requests within 1 to 1000 pixels for FT_Set_Pixel_Sizes and the cache
    // key.
    em = std::clamp(em, 1, 1000);

    const std::tuple<int, bool, bool> key{em, bold, italic};
    // A font still held by someone is shared; an expired entry falls through and is rebuilt.
    if (auto it = s.fonts.find(key); it != s.fonts.end())
        if (auto held = it->second.lock())
            return held;
    // Sweeping expired entries on each miss keeps the map from growing with dead fonts.
    std::erase_if(s.fonts, [](const auto& f) { return f.second.expired(); });
    // The constructor is private, so make_shared cannot reach it; new works here because
    // FontEngine is a friend.
    auto font = std::shared_ptr<FontInstance>(new FontInstance);
    const int styled = bold ? (italic ? BoldOblique : Bold) : (italic ? Oblique : Regular);
    // A missing styled face falls back to Regular.
    font->primary_ = s.Face(styled) ? styled : Regular;
    // Bold asked of the Regular face is synthesized by Load.
    font->synthBold_ = bold && font->primary_ == Regular;
    font->fallback_ = Cjk;
    FontMetrics& m = font->metrics_;
    m.emPixels = em;
    m.weight = bold ? 700 : 400;
    m.italic = italic;
    // FreeType size metrics are 26.6 fixed point, and +63 then >> 6 rounds up to whole pixels,
    // e.g. 1000 (15.625 px) becomes 16.
    if (FT_Face f = s.Face(font->primary_); f && FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(em)) == 0) {
        m.ascent = static_cast<int>((f->size->metrics.ascender + 63) >> 6);
        m.descent = static_cast<int>((-f->size->metrics.descender + 63) >> 6);
        m.maxCharWidth = static_cast<int>((f->size->metrics.max_advance + 63) >> 6);
    } else {
        // Without a usable face: em 20 gives ascent 17, descent 5, height 22 and internal leading
        // 2.
        m.ascent = em * 4 / 5 + 1;
        m.descent = em / 5 + 1;
        m.maxCharWidth = em;
    }
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max(0, m.height - em);
    // GetFont holds the engine mutex here, as GlyphOf requires; this also fills the 'x' slot of
    // the ascii cache.
    m.aveCharWidth = font->GlyphOf(U'x').advance;
    s.fonts[key] = font;
    return font;
}

namespace {

// What one stored glyph costs beyond its coverage: the glyph and its place in the store.
constexpr size_t kGlyphOverhead = sizeof(Glyph) + 48;
constexpr size_t kAdvanceOverhead = 32;

} // namespace

bool FontInstance::Has(char32_t cp) const {
    // Control characters and tab count as present, so they reach Load's early return instead of
    // the shared missing box. With no primary face everything counts as present, so text still
    // measures.
    if (cp < 0x20 || cp == 0x7F || cp == U'\t')
        return true;
    const auto& engine = *FontEngine::Instance().impl_;
    FT_Face face = engine.Face(primary_);
    FT_Face cjk = engine.Face(fallback_);
    return !face || FT_Get_Char_Index(face, cp) != 0 || (cjk && FT_Get_Char_Index(cjk, cp) != 0);
}

void FontInstance::Load(char32_t cp, Glyph& g, bool render) {
    const auto& engine = *FontEngine::Instance().impl_;
    const int em = metrics_.emPixels;
    // A tab is drawn and measured as a space.
    if (cp == U'\t')
        cp = U' ';
    // Other control characters leave g all zero: no width and no coverage.
    if (cp < 0x20 || cp == 0x7F)
        return;
    FT_Face face = engine.Face(primary_);
    FT_UInt index = face ? FT_Get_Char_Index(face, cp) : 0;
    bool fallback = false;
    if (index == 0) {
        if (FT_Face cjk = engine.Face(fallback_)) {
            if (FT_UInt i = FT_Get_Char_Index(cjk, cp); i != 0) {
                face = cjk;
                index = i;
                fallback = true;
            }
        }
    }
    // The size is set on every load because one face serves instances of every size; e.g. em 13
    // with no face gives advance 7.
    if (!face || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) != 0) {
        g.advance = (em + 1) / 2; // no font files: text still measures
        return;
    }
    const bool embolden = (fallback && metrics_.weight >= 600) || synthBold_;
    // Synthetic bold widens the advance by em/16 rounded up, e.g. 1 pixel at em 16 and 2 at em 20.
    const int extra = embolden ? (em + 15) / 16 : 0;
    // The fallback face's many glyphs are measured from its table of advances, without loading
    // them; drawn, they take the same advance.
    FT_Fixed linear = 0;
    // FT_Get_Advance gives 16.16 fixed point; +0x8000 then >> 16 rounds to nearest, e.g. 0xC8000
    // (12.5) gives 13.
    const bool fast = fallback && FT_Get_Advance(face, index, FT_LOAD_TARGET_LIGHT, &linear) == 0;
    if (fast) {
        g.advance = static_cast<int>((linear + 0x8000) >> 16) + extra;
        if (!render)
            return;
    }
    // The fallback face has no oblique style: slant it.
    FT_Matrix shear{0x10000, fallback && metrics_.italic ? 0x3800 : 0, 0, 0x10000};
    // The matrix is xx, xy, yx, yy in 16.16; xy of 0x3800 moves each point right by 0.21875 of its
    // height above the baseline.
    FT_Set_Transform(face, &shear, nullptr);
    // If loading fails, g keeps the advance the fast path set, or its defaults.
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) == 0) {
        FT_GlyphSlot slot = face->glyph;
        if (render) {
            if (embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE)
                FT_Outline_Embolden(&slot->outline, em * 4);
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& bm = slot->bitmap;
                g.left = slot->bitmap_left;
                g.top = slot->bitmap_top;
                g.width = static_cast<int>(bm.width);
                g.height = static_cast<int>(bm.rows);
                // Rows are copied by the bitmap's pitch into a tightly packed width x height
                // block.
                g.coverage.resize(static_cast<size_t>(g.width) * g.height);
                for (int y = 0; y < g.height; ++y)
                    std::copy_n(bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch, g.width,
                                g.coverage.begin() + static_cast<ptrdiff_t>(y) * g.width);
            }
        }
        if (!fast)
            g.advance = static_cast<int>((slot->advance.x + 32) >> 6) + extra;
    }
    // The transform stays on the shared face, so it is cleared; otherwise the next load of any
    // instance would come out slanted.
    FT_Set_Transform(face, nullptr, nullptr);
}

void FontInstance::Bound() {
    // Only others_ and advances_ are dropped. ascii_ and missing_ are not counted in bytes_, and
    // their glyphs stay.
    if (bytes_ <= kMaxGlyphBytes)
        return;
    others_.clear();
    advances_.clear();
    bytes_ = 0;
}

size_t FontInstance::StoredBytes() const {
    std::lock_guard lock(FontEngine::Instance().impl_->mutex);
    return bytes_;
}

const Glyph& FontInstance::GlyphOf(char32_t cp) {
    // Code points below 256 get a lazily sized 256-slot table and are always rendered.
    if (cp < 256) {
        if (ascii_.empty())
            ascii_.resize(256);
        // Each Glyph lives behind a unique_ptr, so its address stays fixed while other glyphs are
        // added.
        std::unique_ptr<Glyph>& place = ascii_[cp];
        if (!place) {
            place = std::make_unique<Glyph>();
            Load(cp, *place, true);
        }
        return *place;
    }
    if (auto it = others_.find(cp); it != others_.end())
        return *it->second;
    if (!Has(cp)) {
        // One box serves every code point no face has.
        if (!missing_) {
            missing_ = std::make_unique<Glyph>();
            // Load finds no index in either face and loads index 0 of the primary face, its
            // .notdef glyph.
            Load(cp, *missing_, true);
        }
        return *missing_;
    }
    auto g = std::make_unique<Glyph>();
    Load(cp, *g, true);
    // The cost is overhead plus coverage, e.g. a 12x16 glyph adds sizeof(Glyph) + 48 + 192 bytes.
    bytes_ += kGlyphOverhead + g->coverage.capacity();
    return *others_.emplace(cp, std::move(g)).first->second;
}

int FontInstance::AdvanceOf(char32_t cp) {
    // Low code points are rendered anyway and cached for good.
    if (cp < 256)
        return GlyphOf(cp).advance;
    // A glyph already rendered gives its advance without another load.
    if (auto it = others_.find(cp); it != others_.end())
        return it->second->advance;
    if (auto it = advances_.find(cp); it != advances_.end())
        return it->second;
    // Code points no face has take the box's advance, so measuring and drawing agree.
    if (!Has(cp))
        return GlyphOf(cp).advance; // the box
    Glyph g;
    // With render false, a fallback glyph is measured from the advance table and a primary glyph
    // is loaded but not rendered.
    Load(cp, g, false);
    bytes_ += kAdvanceOverhead;
    advances_.emplace(cp, g.advance);
    return g.advance;
}

void FontInstance::GetGlyphs(std::u32string_view text, std::vector<const Glyph*>& out) {
    std::lock_guard lock(FontEngine::Instance().impl_->mutex);
    // Bound runs before any glyph is collected, so every pointer in out stays valid until the next
    // call on this font.
    Bound();
    out.clear();
    out.reserve(text.size());
    for (char32_t cp : text)
        out.push_back(&GlyphOf(cp));
}

int FontInstance::MeasureWidth(std::u32string_view text) {
    std::lock_guard lock(FontEngine::Instance().impl_->mutex);
    // Bound trims the store first, so this call's additions count toward the limit only from the
    // next call.
    Bound();
    int w = 0;
    for (char32_t cp : text)
        w += AdvanceOf(cp);
    return w;
}

int FontInstance::Advance(char32_t cp) {
    std::lock_guard lock(FontEngine::Instance().impl_->mutex);
    // Same order as MeasureWidth: trim, then look up or measure.
    Bound();
    return AdvanceOf(cp);
}
