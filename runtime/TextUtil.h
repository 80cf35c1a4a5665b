// Text functions shared by the whole reader: localized strings, language-id texts, charsets, URLs,
// file names from links, markup stripping, media kinds and byte sizes.
#pragma once

#include "acquisition/CodePage.h"
#include "platform/text/Locale.h"
#include "platform/text/Text.h"
#include "resources/StringTable.h"

#include <functional>
#include <string>
#include <string_view>

// LoadLocalizedString (resources/StringTable.h) and the charset functions (acquisition/CodePage.h)
// live lower down because the stores and the HTTP client need them too; this header offers all.

// The current UI language id as decimal text. The language manager installs its GetLangId; without
// one the language is 0.
std::u16string GetUiLanguageIdText();
void SetUiLanguageIdSource(std::function<LANGID()> source);

// The device's user-interface language as decimal text: the UI language when it and the user locale
// are set and their primary languages differ, the user locale when they agree, 1033 when either is 0.
std::u16string GetDeviceLanguageIdText();
std::u16string DeviceLanguageIdText(LANGID uiLanguage, LCID userLocale);

// Percent-escapes the UTF-8 form of `text` for use inside a URL ("%" included; letters, digits and
// the URL's own punctuation stay). A result longer than 2048 characters fails: the text comes back
// unchanged.
std::u16string EscapeUrl(std::u16string_view text);
constexpr size_t ESCAPED_URL_MAX = 2048;
// Percent-escapes the UTF-8 form of `text` as one value of a URL's query: everything but letters,
// digits and "-_.~" is escaped, so no character of the value ("&", "?", "#", "+", "=", "%") can
// end it or change its meaning. No length limit.
std::u16string EscapeUrlValue(std::u16string_view text);

// True for an http or https address with more than its scheme; case and blanks around it do not
// matter. An empty address is false without a word; any other refused address shows "Connecting
// error!" (caption "Internet Connection") over the main window.
bool ValidateUrl(std::u16string address);

// The file name an enclosure link is saved under: the last path segment of the link without its
// query or fragment, made safe for the device (MakeSafeFileName) and cut to 128 characters and to
// the file system's 255 bytes of UTF-8, whole characters only, keeping its extension. The name never leaves
// its folder: one that is empty or only dots and blanks (".", "..") is replaced by one made from the whole
// link ("file_" and 8 hex digits). Serves as the podcast entries' file-name rule (PodItem::SetFileNameRule),
// so that downloads and lookups agree.
std::u16string GetFileNameFromUrl(std::u16string_view address);
// Another name for a file that would be `name` but is another episode's: "_" and 8 hex digits made
// from the link (and "_" and the attempt from the second attempt on) before its extension, within
// the same limits.
std::u16string GetDistinctFileName(std::u16string_view name, std::u16string_view address, int attempt);

// A text longer than n characters keeps its first n characters followed by "...".
std::u16string TruncateWithEllipsis(std::u16string_view text, size_t n);

// Removes every "<...>" span (an unclosed "<" removes the rest), then every "[...]" span (an
// unclosed "[" stays).
std::u16string StripMarkup(std::u16string_view text);

// "Audio", "Video", "Photo" or "Link" for a MIME type (exact, case-sensitive).
std::u16string GetMediaKind(std::u16string_view mimeType);

// Bytes as megabytes with three decimals, truncated: "1.500 MB".
std::u16string FormatByteSize(uint64_t bytes);
