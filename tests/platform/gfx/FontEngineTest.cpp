// The font engine's store: glyphs and widths bounded in bytes per font, one box for every code
// point no face has, and fonts given back once nobody holds them.
#include "platform/gfx/FontEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::u32string Range(char32_t first, char32_t last) {
    std::u32string text;
    for (char32_t c = first; c <= last; ++c)
        text += c;
    return text;
}

TEST(FontEngine, AFontNobodyHoldsIsGivenBack) {
    std::weak_ptr<FontInstance> weak = FontEngine::Instance().GetFont(-77, 400, true, 96);
    EXPECT_TRUE(weak.expired());
    // While it is held, the same request gives the same font.
    auto held = FontEngine::Instance().GetFont(-77, 400, true, 96);
    EXPECT_EQ(held, FontEngine::Instance().GetFont(-77, 400, true, 96));
}

TEST(FontEngine, GlyphsAndWidthsStayWithinTheFontsBytes) {
    if (!FontEngine::Instance().Available())
        GTEST_SKIP() << "no font files";
    auto font = FontEngine::Instance().GetFont(-64, 700, false, 96);
    const std::u32string ideographs = Range(0x4E00, 0x9FA5);
    std::vector<const Glyph*> glyphs;
    size_t most = 0, drawn = 0;
    for (size_t at = 0; at < ideographs.size(); at += 20) {
        const std::u32string_view run = std::u32string_view(ideographs).substr(at, 20);
        const int width = font->MeasureWidth(run);
        font->GetGlyphs(run, glyphs);
        // Drawn glyphs advance as far as the text measured.
        int advances = 0;
        for (const Glyph* g : glyphs) {
            advances += g->advance;
            drawn += g->coverage.empty() ? 0 : 1;
        }
        EXPECT_EQ(width, advances) << at;
        most = std::max(most, font->StoredBytes());
    }
    EXPECT_EQ(ideographs.size(), drawn);
    // A run's glyphs may come on top of a full store, never more.
    EXPECT_LE(most, FontInstance::kMaxGlyphBytes + 20 * (64 * 64 + 256));

    // Code points no face has share one box: measuring and drawing them stores nothing.
    auto plain = FontEngine::Instance().GetFont(-40, 400, false, 96);
    const std::u32string unknown = Range(0xF0000, 0xF18FF); // supplementary private use
    const size_t before = plain->StoredBytes();
    const int width = plain->MeasureWidth(unknown);
    plain->GetGlyphs(unknown, glyphs);
    EXPECT_EQ(before, plain->StoredBytes());
    EXPECT_GT(width, 0);
    EXPECT_EQ(glyphs.front(), glyphs.back());
}

} // namespace
