#include "platform/net/UrlMon.h"

#include "platform/text/Text.h"

#include <gtest/gtest.h>

namespace {

// The answer, or "<none>" when the call fails.
std::u16string Mime(const char16_t* url, std::string_view data = {}, const char16_t* proposed = nullptr) {
    LPWSTR out = nullptr;
    // Empty data goes in as a null pointer with size 0.
    HRESULT hr = FindMimeFromData(nullptr, url, data.empty() ? nullptr : data.data(),
                                  static_cast<DWORD>(data.size()), proposed, 0, &out, 0);
    if (hr != S_OK) {
        // On failure the out pointer must stay null, so there is nothing to free.
        EXPECT_EQ(out, nullptr);
        return u"<none>";
    }
    std::u16string result = out;
    // The caller owns the returned string, so it is freed once it has been copied.
    CoTaskMemFree(out);
    return result;
}

// The extension match ignores case, as .HTML shows. A query string, a fragment and the dots of the
// host never count as the extension.
TEST(FindMimeFromDataTest, ByExtensionSignatureAndProposal) {
    struct Case {
        const char16_t* url;
        std::string_view data;
        const char16_t* proposed;
        std::u16string expected;
    } cases[] = {
        {u"http://a.example/page.HTML", {}, nullptr, u"text/html"},
        {u"http://a.example/notes.txt?x=1.mp3#y.pdf",
         {},
         nullptr,
         u"text/plain"}, // query and fragment ignored
        {u"http://a.example/ep/show.mp3", {}, nullptr, u"audio/mpeg"},
        {u"http://a.example/a.zip", {}, nullptr, u"application/x-zip-compressed"}, // last entry of the table
        {u"http://a.example/a.aac", {}, nullptr, u"audio/aac"},                    // first entry
        {u"http://a.example/feed", {}, nullptr, u"<none>"},                        // no extension
        {u"http://a.example.com/", {}, nullptr, u"<none>"},          // dots of the host are no extension
        {u"http://a.example/x.php", {}, nullptr, u"<none>"},         // unknown extension
        {u"http://a.example/x.php", {}, u"text/html", u"text/html"}, // then the proposal
        {u"http://a.example/x", "\x89PNG\r\n\x1a\n....", nullptr, u"image/png"},
        {u"http://a.example/x.txt", "  <!DOCTYPE html><html>", nullptr, u"text/html"}, // data wins
        {u"http://a.example/x", "\xEF\xBB\xBF<?xml version='1.0'?>", nullptr, u"text/xml"},
        {u"http://a.example/x", "ID3\x03", nullptr, u"audio/mpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.url));
        EXPECT_EQ(Mime(c.url, c.data, c.proposed), c.expected);
    }
    LPWSTR out = nullptr;
    // With neither a URL nor data there is nothing to judge, and the call rejects its arguments.
    EXPECT_EQ(FindMimeFromData(nullptr, nullptr, nullptr, 0, nullptr, 0, &out, 0), E_INVALIDARG);
}

} // namespace
