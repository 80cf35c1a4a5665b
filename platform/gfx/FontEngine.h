// Text through FreeType: DejaVu Sans (its bold and oblique faces) with a CJK fallback face per glyph,
// antialiased glyphs cached per font size.
#pragma once

#include "platform/kernel/Types.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Glyph {
    int left = 0; // from the pen position to the bitmap's left column
    int top = 0;  // from the baseline up to the bitmap's top row
    int width = 0;
    int height = 0;
    int advance = 0;            // whole pixels
    std::vector<BYTE> coverage; // width x height, 0-255
};

struct FontMetrics {
    int ascent = 0;
    int descent = 0;
    int height = 0; // ascent + descent: one line
    int internalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int emPixels = 0;
    int weight = 400;
    bool italic = false;
};

class FontInstance {
public:
    const FontMetrics& Metrics() const { return metrics_; }
    // One glyph per code point, in order. The glyphs stay until the next call on this font: its
    // store is bounded in bytes (kMaxGlyphBytes) and may be emptied when a call begins.
    void GetGlyphs(std::u32string_view text, std::vector<const Glyph*>& out);
    // Widths come from the glyphs' advances without rendering them.
    int MeasureWidth(std::u32string_view text);
    int Advance(char32_t cp);
    // Bytes the font's store of glyphs and widths holds now.
    size_t StoredBytes() const;

    // What one font keeps of the glyphs beyond U+00FF and of the widths it measured.
    static constexpr size_t kMaxGlyphBytes = 4u << 20;

private:
    friend class FontEngine;
    FontInstance() = default;
    const Glyph& GlyphOf(char32_t cp); // caller holds the engine's lock
    int AdvanceOf(char32_t cp);        // the same
    // Whether a face has `cp` (control characters count as had).
    bool Has(char32_t cp) const;
    // The advance of `cp` (from the fallback face when the primary lacks it); with `render` its
    // coverage too.
    void Load(char32_t cp, Glyph& g, bool render);
    void Bound(); // empties the store once it holds more than its bytes
    int primary_ = 0;                  // index of the DejaVu face
    int fallback_ = 0;                 // index of the CJK face
    bool synthBold_ = false;
    FontMetrics metrics_;
    std::vector<std::unique_ptr<Glyph>> ascii_; // fast path for U+0000-U+00FF
    std::unordered_map<char32_t, std::unique_ptr<Glyph>> others_;
    std::unordered_map<char32_t, int> advances_; // measured, not rendered
    std::unique_ptr<Glyph> missing_;             // the box of every code point no face has
    size_t bytes_ = 0;
};

class FontEngine {
public:
    static FontEngine& Instance();
    ~FontEngine();

    // `height` as the platform's font descriptions give it (< 0 character height, > 0 cell height,
    // 0 default at `dpi`). The same request gives the same shared instance while anyone holds it;
    // a font nobody holds is given back with its glyphs.
    std::shared_ptr<FontInstance> GetFont(int height, int weight, bool italic, int dpi);
    // False when the font files could not be opened (text then measures but draws nothing).
    bool Available() const;

    // UTF-16 to code points; unpaired surrogates become U+FFFD.
    static std::u32string ToCodePoints(std::u16string_view text);

private:
    friend class FontInstance;
    FontEngine();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
