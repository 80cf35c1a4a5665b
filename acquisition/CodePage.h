// Character sets of downloaded text: the declared charset of an HTML or XML body and the conversion
// of 8-bit text in a code page to the program's UTF-16 strings.
#pragma once

#include "platform/text/Text.h"

#include <optional>
#include <string>
#include <string_view>

constexpr UINT CP_ACP = 0; // the ANSI code page, UTF-8 on this system
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;

// The code page of a charset name ("utf-8", "big5", "shift_jis", ...), matched exactly on the
// lower-case name; 0 for a name we do not know.
UINT CharsetToCodePage(std::string_view name);

// The code page that a body declares for itself: the first meta tag's charset (quoted with double or
// single quotes or not at all, in a content attribute or as `<meta charset="...">`), else the XML
// declaration's encoding, else UTF-8. A meta tag counts in an HTML page only, in its head within
// its first 32 KB; a document that opens with an XML declaration, or whose first element is a
// feed's, is no page, and its declaration counts only where it opens it. Reads exactly `bytes`:
// bodies are not terminated strings.
UINT DetectTextCodePage(std::string_view bytes);

// The charset parameter of a Content-Type value ("text/xml; charset=KOI8-R" gives "koi8-r");
// empty without one.
std::string CharsetOfContentType(std::string_view contentType);

// True for the XML media types of a Content-Type value: text/xml, application/xml and any "+xml".
bool IsXmlMediaType(std::string_view contentType);

// The charset a body is in, as an iconv name: a byte-order mark decides first, then an XML
// declaration written in UTF-16 or UTF-32 (no mark). For an XML media type, the charset the body
// came with (`transportCharset`, a Content-Type's) comes next, unless the body declares a charset
// and cannot be in that one: UTF-8 of a body that is no UTF-8, a single-byte charset ("us-ascii",
// "iso-8859-1") of a body holding bytes it has no character for. Then the declared charset as
// DetectTextCodePage reads it, where the table above knows the name; else any other declared name
// that iconv knows and that writes ASCII as ASCII ("windows-1252", "koi8-r", "iso-8859-15"); else
// the transport's charset.
// A transport's single-byte charset gives way to UTF-8 when the body is well-formed UTF-8 holding
// non-ASCII bytes, and an ASCII one ("us-ascii") taken for a body with other bytes is read as
// windows-1252. A UTF-16 or UTF-32 label lets a body without mark or declaration be known by its
// first tag. Else UTF-8.
std::string DetectTextCharset(std::string_view bytes, std::string_view transportCharset = {},
                              bool xmlMediaType = false);

// A body as UTF-16, decoded with DetectTextCharset; a byte-order mark stays as U+FEFF. Bytes that
// do not convert become U+FFFD; none when the charset cannot be used after all.
std::optional<std::u16string> DecodeText(std::string_view bytes, std::string_view transportCharset = {},
                                         bool xmlMediaType = false);

// A downloaded body as text, by the charset and media type of its Content-Type; a byte-order mark
// before markup is dropped.
std::optional<std::u16string> DecodeBody(std::string_view bytes, std::string_view contentType);
// Where a body that is well-formed UTF-8 in that charset already begins (after a byte-order mark
// before markup); none when it must be decoded.
std::optional<size_t> Utf8BodyStart(std::string_view bytes, std::string_view contentType);
// The body as the parsers take it: DecodeBody's text in UTF-8 (empty when it cannot be decoded).
std::string BodyAsUtf8(std::string_view bytes, std::string_view contentType);

// A list a person keeps (OPML) as the parsers take it. One that no charset labels (a file, or an
// answer whose Content-Type names none) is taken as labelled ASCII: a mark or a declaration
// decides for a body beyond ASCII, well-formed UTF-8 stays UTF-8, and other bytes are read as
// windows-1252, as browsers read what nobody labelled (a list an older program saved).
std::string ListAsUtf8(std::string_view bytes, std::string_view contentType = {});

// Position of `needle` in `haystack`, npos when absent; an empty needle is found at 0.
size_t FindBytes(std::string_view haystack, std::string_view needle);

// 8-bit text in a code page as UTF-16; none when the code page is unknown to us. Bytes that do not
// convert become U+FFFD.
std::optional<std::u16string> AnsiToWide(std::string_view bytes, UINT codePage);
