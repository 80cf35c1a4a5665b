#include "platform/gfx/FontEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

namespace {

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
    std::map<std::tuple<int, bool, bool>, std::shared_ptr<FontInstance>> fonts;

    FT_Face Face(int i) const { return faces[static_cast<size_t>(i)]; }
};

FontEngine& FontEngine::Instance() {
    static FontEngine engine;
    return engine;
}

FontEngine::FontEngine() : impl_(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&impl_->library) != 0) {
        impl_->library = nullptr;
        return;
    }
    for (size_t i = 0; i < kFaceFiles.size(); ++i)
        if (FT_New_Face(impl_->library, kFaceFiles[i], 0, &impl_->faces[i]) != 0)
            impl_->faces[i] = nullptr;
}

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
    const bool bold = weight >= 600;
    int em = 0;
    if (height < 0) {
        em = -height;
    } else if (height > 0) {
        // A cell height: the character height is the part of it that the em square takes.
        FT_Face f = s.Face(Regular);
        const int cell = f ? f->ascender - f->descender : 0;
        em = cell > 0 ? static_cast<int>(std::lround(static_cast<double>(height) * f->units_per_EM / cell))
                      : height;
    } else {
        em = 12 * std::max(dpi, 1) / 96;
    }
    em = std::clamp(em, 1, 1000);

    auto& slot = s.fonts[{em, bold, italic}];
    if (slot)
        return slot;
    auto font = std::shared_ptr<FontInstance>(new FontInstance);
    const int styled = bold ? (italic ? BoldOblique : Bold) : (italic ? Oblique : Regular);
    font->primary_ = s.Face(styled) ? styled : Regular;
    font->synthBold_ = bold && font->primary_ == Regular;
    font->fallback_ = Cjk;
    FontMetrics& m = font->metrics_;
    m.emPixels = em;
    m.weight = bold ? 700 : 400;
    m.italic = italic;
    if (FT_Face f = s.Face(font->primary_); f && FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(em)) == 0) {
        m.ascent = static_cast<int>((f->size->metrics.ascender + 63) >> 6);
        m.descent = static_cast<int>((-f->size->metrics.descender + 63) >> 6);
        m.maxCharWidth = static_cast<int>((f->size->metrics.max_advance + 63) >> 6);
    } else {
        m.ascent = em * 4 / 5 + 1;
        m.descent = em / 5 + 1;
        m.maxCharWidth = em;
    }
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max(0, m.height - em);
    m.aveCharWidth = font->GlyphOf(U'x').advance;
    slot = font;
    return font;
}

const Glyph& FontInstance::GlyphOf(char32_t cp) {
    std::unique_ptr<Glyph>* place = nullptr;
    if (cp < 256) {
        if (ascii_.empty())
            ascii_.resize(256);
        place = &ascii_[cp];
    } else {
        place = &others_[cp];
    }
    if (*place)
        return **place;
    auto g = std::make_unique<Glyph>();
    const auto& engine = *FontEngine::Instance().impl_;
    const int em = metrics_.emPixels;
    if (cp == U'\t')
        cp = U' ';
    if (cp >= 0x20 && cp != 0x7F) {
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
        if (face && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) == 0) {
            // The fallback face has no oblique style: slant it.
            FT_Matrix shear{0x10000, fallback && metrics_.italic ? 0x3800 : 0, 0, 0x10000};
            FT_Set_Transform(face, &shear, nullptr);
            if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) == 0) {
                FT_GlyphSlot slot = face->glyph;
                const bool embolden = (fallback && metrics_.weight >= 600) || synthBold_;
                if (embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE)
                    FT_Outline_Embolden(&slot->outline, em * 4);
                if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                    const FT_Bitmap& bm = slot->bitmap;
                    g->left = slot->bitmap_left;
                    g->top = slot->bitmap_top;
                    g->width = static_cast<int>(bm.width);
                    g->height = static_cast<int>(bm.rows);
                    g->coverage.resize(static_cast<size_t>(g->width) * g->height);
                    for (int y = 0; y < g->height; ++y)
                        std::copy_n(bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch, g->width,
                                    g->coverage.begin() + static_cast<ptrdiff_t>(y) * g->width);
                }
                g->advance = static_cast<int>((slot->advance.x + 32) >> 6) + (embolden ? (em + 15) / 16 : 0);
            }
            FT_Set_Transform(face, nullptr, nullptr);
        } else {
            g->advance = (em + 1) / 2; // no font files: text still measures
        }
    }
    *place = std::move(g);
    return **place;
}

void FontInstance::GetGlyphs(std::u32string_view text, std::vector<const Glyph*>& out) {
    std::lock_guard lock(FontEngine::Instance().impl_->mutex);
    out.clear();
    out.reserve(text.size());
    for (char32_t cp : text)
        out.push_back(&GlyphOf(cp));
}

int FontInstance::MeasureWidth(std::u32string_view text) {
    std::lock_guard lock(FontEngine::Instance().impl_->mutex);
    int w = 0;
    for (char32_t cp : text)
        w += GlyphOf(cp).advance;
    return w;
}

int FontInstance::Advance(char32_t cp) {
    std::lock_guard lock(FontEngine::Instance().impl_->mutex);
    return GlyphOf(cp).advance;
}
