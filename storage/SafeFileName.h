// File and folder names made from feed texts (channel titles, enclosure links).
#pragma once

#include <string>
#include <string_view>

// Replaces the characters a file name may not hold: "<" and ">" by "_", ":" by the full-width
// colon U+FF1A, and the quotation mark, "/", "\", "|", "?", "*" and control characters by "_". A result that
// is empty or made only of dots and blanks ("", ".", "..") would name the folder itself or its parent, so its
// dots and blanks become "_" ("_" for an empty name).
std::u16string MakeSafeFileName(std::u16string_view name);
