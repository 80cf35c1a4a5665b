/*
 * Guesses a MIME type for a resource, answering through FindMimeFromData. The leading bytes are
 * checked against fixed signatures first, then the URL path's extension is looked up in a sorted
 * table, then the caller's proposed type is used. Both look-ups return views into static literals
 * or into the caller's string. FindMimeFromData therefore copies the answer into a fresh
 * CoTaskMemAlloc buffer, which the caller releases with CoTaskMemFree.
 */
#include "platform/net/UrlMon.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

struct ExtensionType {
    std::u16string_view extension;
    std::u16string_view mime;
};

// Kept sorted by extension.
constexpr ExtensionType kExtensions[] = {
    {u"aac", u"audio/aac"},
    {u"asf", u"video/x-ms-asf"},
    {u"asx", u"video/x-ms-asf"},
    {u"atom", u"application/atom+xml"},
    {u"avi", u"video/avi"},
    {u"bmp", u"image/bmp"},
    {u"css", u"text/css"},
    {u"gif", u"image/gif"},
    {u"htm", u"text/html"},
    {u"html", u"text/html"},
    {u"jpe", u"image/jpeg"},
    {u"jpeg", u"image/jpeg"},
    {u"jpg", u"image/jpeg"},
    {u"js", u"application/x-javascript"},
    {u"m4a", u"audio/mp4"},
    {u"m4v", u"video/mp4"},
    {u"mov", u"video/quicktime"},
    {u"mp3", u"audio/mpeg"},
    {u"mp4", u"video/mp4"},
    {u"mpeg", u"video/mpeg"},
    {u"mpg", u"video/mpeg"},
    {u"ogg", u"audio/ogg"},
    {u"opml", u"text/xml"},
    {u"pdf", u"application/pdf"},
    {u"png", u"image/png"},
    {u"rdf", u"application/rdf+xml"},
    {u"rss", u"application/rss+xml"},
    {u"txt", u"text/plain"},
    {u"wav", u"audio/wav"},
    {u"wma", u"audio/x-ms-wma"},
    {u"wmv", u"video/x-ms-wmv"},
    {u"xhtml", u"application/xhtml+xml"},
    {u"xml", u"text/xml"},
    {u"zip", u"application/x-zip-compressed"},
};

// The extension of the URL's path: after the last "." of the last segment, query and fragment
// left out. Empty when the last segment has none.
std::u16string ExtensionOf(std::u16string_view url) {
    // Cutting at the first '?' or '#' keeps a query such as "?f=a.txt" from supplying the
    // extension.
    size_t end = url.find_first_of(u"?#");
    std::u16string_view path = url.substr(0, end);
    size_t scheme = path.find(u"://");
    if (scheme != std::u16string_view::npos) {
        size_t slash = path.find(u'/', scheme + 3);
        path = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash);
    }
    // Both slash kinds end a segment, so a local path such as "c:\dir\f.txt" yields "txt" as well.
    size_t lastSlash = path.find_last_of(u"/\\");
    std::u16string_view segment = lastSlash == std::u16string_view::npos ? path : path.substr(lastSlash + 1);
    // rfind takes the last dot, so "a.tar.gz" yields "gz". A trailing dot yields an empty string,
    // which ByExtension treats as no extension.
    size_t dot = segment.rfind(u'.');
    if (dot == std::u16string_view::npos)
        return {};
    return MakeLower(segment.substr(dot + 1));
}

std::u16string_view ByExtension(std::u16string_view url) {
    std::u16string ext = ExtensionOf(url);
    if (ext.empty())
        return {};
    // The binary search relies on kExtensions staying sorted in the char16_t order that operator<
    // uses; an entry out of place can be missed. A hit must also compare equal, since lower_bound
    // only returns the first entry not less than ext.
    auto it =
        std::lower_bound(std::begin(kExtensions), std::end(kExtensions), ext,
                         [](const ExtensionType& e, const std::u16string& x) { return e.extension < x; });
    return it != std::end(kExtensions) && it->extension == ext ? it->mime : std::u16string_view();
}

// substr clamps to data's length, so data shorter than the prefix compares unequal instead of
// reading past its end.
bool StartsWith(std::string_view data, std::string_view prefix) {
    return data.substr(0, prefix.size()) == prefix;
}

// Only data is folded to lowercase, so every prefix passed here must already be lowercase.
bool StartsWithNoCase(std::string_view data, std::string_view prefix) {
    if (data.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(data[i])) != prefix[i])
            return false;
    return true;
}

// Binary signatures are tried in a fixed order and the first match wins. Only the markup checks
// skip a byte-order mark and leading whitespace. The "<?xml" test stays case-sensitive, unlike the
// HTML ones.
std::u16string_view BySignature(std::string_view data) {
    if (StartsWith(data, "\x89PNG\r\n\x1a\n"))
        return u"image/png";
    if (StartsWith(data, "\xFF\xD8\xFF"))
        return u"image/jpeg";
    if (StartsWith(data, "GIF87a") || StartsWith(data, "GIF89a"))
        return u"image/gif";
    // Two letters alone are a weak match, so "BM" counts only when at least 14 bytes are present.
    if (StartsWith(data, "BM") && data.size() >= 14)
        return u"image/bmp";
    if (StartsWith(data, "%PDF-"))
        return u"application/pdf";
    if (StartsWith(data, "PK\x03\x04"))
        return u"application/x-zip-compressed";
    // The second test matches any data whose first byte is 0xFF and whose second byte has its top
    // three bits set.
    if (StartsWith(data, "ID3") || (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0xFF &&
                                    (static_cast<unsigned char>(data[1]) & 0xE0) == 0xE0))
        return u"audio/mpeg";
    // Twelve bytes are required before the four bytes at offset 4 are compared.
    if (data.size() >= 12 && data.substr(4, 4) == "ftyp")
        return u"video/mp4";
    // Markup: skip a byte-order mark and leading blanks.
    std::string_view text = data;
    if (StartsWith(text, "\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    if (StartsWithNoCase(text, "<!doctype html") || StartsWithNoCase(text, "<html") ||
        StartsWithNoCase(text, "<head") || StartsWithNoCase(text, "<body"))
        return u"text/html";
    if (StartsWith(text, "<?xml"))
        return u"text/xml";
    return {};
}

} // namespace

// Zero is raised to one byte, so a successful call never returns the null pointer that malloc(0)
// may give, which callers would read as failure.
void* CoTaskMemAlloc(size_t bytes) {
    return std::malloc(bytes ? bytes : 1);
}

void CoTaskMemFree(void* p) {
    std::free(p);
}

// bindContext, flags and reserved are never read. *mimeOut is cleared before the other checks, so
// every later failure leaves it null.
HRESULT FindMimeFromData(void*, LPCWSTR url, const void* buffer, DWORD size, LPCWSTR mimeProposed, DWORD,
                         LPWSTR* mimeOut, DWORD) {
    if (!mimeOut)
        return E_INVALIDARG;
    *mimeOut = nullptr;
    // Either a URL or a buffer suffices. A buffer with size 0 passes this check but is then not
    // sniffed.
    if (!url && !buffer)
        return E_INVALIDARG;
    std::u16string_view mime;
    if (buffer && size > 0)
        mime = BySignature(std::string_view(static_cast<const char*>(buffer), size));
    if (mime.empty() && url)
        mime = ByExtension(url);
    // An empty proposed string counts as none, so the answer is E_FAIL rather than an empty type.
    if (mime.empty() && mimeProposed && *mimeProposed)
        mime = mimeProposed;
    if (mime.empty())
        return E_FAIL;
    // One extra char16_t holds the terminator: "image/png" has 9 characters and takes 20 bytes.
    auto* out = static_cast<char16_t*>(CoTaskMemAlloc((mime.size() + 1) * sizeof(char16_t)));
    if (!out)
        return E_OUTOFMEMORY;
    std::copy(mime.begin(), mime.end(), out);
    out[mime.size()] = u'\0';
    *mimeOut = out;
    return S_OK;
}
