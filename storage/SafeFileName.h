// File and folder names made from feed texts (channel titles, enclosure links).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest name (one path component) the file system takes, in bytes of UTF-8.
constexpr size_t kMaxNameBytes = 255;

// Replaces the characters a file name may not hold: "<" and ">" by "_", ":" by the full-width
// colon U+FF1A, and the quotation mark, "/", "\", "|", "?", "*" and control characters by "_". A result that
// is empty or made only of dots and blanks ("", ".", "..") would name the folder itself or its parent, so its
// dots and blanks become "_" ("_" for an empty name). The result is cut to kMaxNameBytes (CutFileName).
std::u16string MakeSafeFileName(std::u16string_view name);

// A name no longer than `maxBytes` in UTF-8: a longer one loses characters (whole ones, never half
// of a surrogate pair) from the end of its stem, and keeps its extension (the last "." and at most
// nine characters after it). Shorter names come back unchanged.
std::u16string CutFileName(std::u16string_view name, size_t maxBytes = kMaxNameBytes);
