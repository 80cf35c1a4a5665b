#include "storage/SafeFileName.h"

#include <algorithm>

namespace {

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// UTF-8 bytes of the character at `i` and how many UTF-16 units it takes.
size_t CharBytes(std::u16string_view text, size_t i, size_t& units) {
    const char16_t c = text[i];
    units = 1;
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        units = 2;
        return 4;
    }
    return 3; // the rest of the basic plane; a lone surrogate is written as U+FFFD
}

size_t Utf8Length(std::u16string_view text) {
    size_t bytes = 0;
    for (size_t i = 0, units = 0; i < text.size(); i += units)
        bytes += CharBytes(text, i, units);
    return bytes;
}

// The longest start of `text` of at most `maxBytes` UTF-8 bytes that ends between characters.
std::u16string_view CutAtCharacter(std::u16string_view text, size_t maxBytes) {
    size_t bytes = 0, i = 0;
    for (size_t units = 0; i < text.size(); i += units) {
        const size_t n = CharBytes(text, i, units);
        if (bytes + n > maxBytes)
            break;
        bytes += n;
    }
    return text.substr(0, i);
}

} // namespace

std::u16string CutFileName(std::u16string_view name, size_t maxBytes) {
    if (Utf8Length(name) <= maxBytes)
        return std::u16string(name);
    const size_t dot = name.rfind(u'.');
    std::u16string_view extension;
    if (dot != std::u16string_view::npos && dot > 0 && name.size() - dot <= 10)
        extension = name.substr(dot);
    const size_t extensionBytes = Utf8Length(extension);
    if (extensionBytes >= maxBytes)
        return std::u16string(CutAtCharacter(name, maxBytes));
    std::u16string out(
        CutAtCharacter(name.substr(0, name.size() - extension.size()), maxBytes - extensionBytes));
    out += extension;
    return out;
}

std::u16string MakeSafeFileName(std::u16string_view name) {
    std::u16string out;
    out.reserve(name.size());
    for (char16_t c : name) {
        switch (c) {
        case u'<':
        case u'>':
        case u'"':
        case u'/':
        case u'\\':
        case u'|':
        case u'?':
        case u'*':
            out += u'_';
            break;
        case u':':
            out += u'\uFF1A';
            break;
        default:
            out += c < 0x20 ? u'_' : c; // control characters cannot be part of a device name
        }
    }
    if (out.find_first_not_of(u". ") == std::u16string::npos)
        out.assign(std::clamp<size_t>(out.size(), 1, kMaxNameBytes), u'_');
    // A title of any length names a folder the file system can make.
    return CutFileName(out);
}
