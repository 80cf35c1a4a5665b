// Line layout of the text drawing call: line ends, word breaks and the end ellipsis.
#pragma once

#include "platform/kernel/Types.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TextLine {
    std::u32string text;
    int width = 0;
};

class TextLayout {
public:
    using Advance = std::function<int(char32_t)>;

    // Lines of `text` as the format flags ask (single line, word break at maxWidth, end ellipsis).
    // With maxLines > 0 the lines beyond it are dropped and the last kept one ends in "...".
    static std::vector<TextLine> Lay(std::u32string_view text, UINT format, int maxWidth, int maxLines,
                                     const Advance& advance);
    // "&&" becomes "&" and a single "&" (the mnemonic marker) is dropped.
    static std::u32string StripPrefixes(std::u32string_view text);
    // Cuts `line` so that it and a following "..." fit in maxWidth, and appends the "...".
    static void Ellipsize(TextLine& line, int maxWidth, const Advance& advance);
    // Scripts written without spaces break between any two of their characters.
    static bool IsIdeographic(char32_t c);
};
