/*
 * Turns text into the forms the reader needs: language-id numbers, percent-escaped URLs, file
 * names taken from links, text without markup, and size labels. The UI language comes from a
 * function installed at run time, which is shared under g_languageLock. The device language is
 * read from the system on each call. File names follow one path: the last segment of the link is
 * made safe, then FitFileName cuts it by characters and by bytes while keeping its extension.
 * GetDistinctFileName reserves room in that cut for a suffix hashed from the link.
 */
#include "runtime/TextUtil.h"

#include "platform/window/MessageBox.h"
#include "runtime/MainWindow.h"
#include "storage/SafeFileName.h"

#include <algorithm>
#include <mutex>

namespace {

// Guards only the swap and the copy of g_uiLanguage, never the call to the source itself.
std::mutex g_languageLock;
std::function<LANGID()> g_uiLanguage;

// '%' is not in the set, so a literal percent sign is always escaped as "%25".
bool IsUrlSafe(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // Unreserved marks and the reserved characters that give a URL its structure.
    return std::u16string_view(u"-_.!~*'();/?:@&=+$,#").find(static_cast<char16_t>(c)) !=
           std::u16string_view::npos;
}

// The high nibble comes first: a space (0x20) becomes "%20" and 0xE9 becomes "%E9".
void AppendEscaped(std::u16string& out, unsigned char c) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out += u'%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

// FNV-1a over the UTF-16 units: a stable, well-spread name for an unusable one.
uint32_t HashText(std::u16string_view text) {
    // These are the FNV-1a 32-bit offset basis and prime. Each UTF-16 unit is fed as two bytes,
    // low byte first, so the hash does not depend on the host's byte order.
    uint32_t h = 2166136261u;
    for (char16_t c : text) {
        h ^= c & 0xFF;
        h *= 16777619u;
        h ^= c >> 8;
        h *= 16777619u;
    }
    return h;
}

constexpr size_t kMaxFileName = 128;

// The length of a name's extension: its last "." and at most nine characters after it.
size_t ExtensionLength(std::u16string_view name) {
    // The dot is counted, so "a.mpeg" gives 5 and "a.b" gives 2. A dot more than nine characters
    // from the end gives 0, which means no extension.
    const size_t dot = name.rfind(u'.');
    return dot != std::u16string_view::npos && name.size() - dot <= 10 ? name.size() - dot : 0;
}

// The name cut to kMaxFileName characters and to the file system's bytes, each less `reserve`
// (room for an ASCII suffix), whole characters only, keeping its extension.
std::u16string FitFileName(std::u16string name, size_t reserve) {
    if (name.size() > kMaxFileName - reserve) {
        const size_t extLength = ExtensionLength(name);
        // With a 140-character name ending in ".mp3" and reserve 0, stem is 124, and 124 + 4 gives
        // exactly 128 characters.
        size_t stem = kMaxFileName - reserve - extLength;
        if (name[stem - 1] >= 0xD800 && name[stem - 1] <= 0xDBFF)
            --stem; // never half a character
        name = name.substr(0, stem) + name.substr(name.size() - extLength);
    }
    // 128 characters can still be more bytes than a file name may have.
    return CutFileName(name, kMaxNameBytes - reserve);
}

} // namespace

// The source is copied under the lock and called outside it. A source that itself calls
// SetUiLanguageIdSource therefore does not deadlock on the non-recursive mutex.
std::u16string GetUiLanguageIdText() {
    std::function<LANGID()> source;
    {
        std::lock_guard lock(g_languageLock);
        source = g_uiLanguage;
    }
    return FormatW(u"%d", source ? static_cast<int>(source()) : 0);
}

void SetUiLanguageIdSource(std::function<LANGID()> source) {
    std::lock_guard lock(g_languageLock);
    g_uiLanguage = std::move(source);
}

std::u16string DeviceLanguageIdText(LANGID uiLanguage, LCID userLocale) {
    // The low 16 bits of an LCID are its language id.
    const LANGID localeLanguage = static_cast<LANGID>(userLocale & 0xFFFF);
    int id = LANG_ID_ENGLISH_US;
    // When either id is 0, the default stays. When the primary languages agree, the locale's full
    // id wins over the UI language.
    if (uiLanguage != 0 && localeLanguage != 0)
        id = PrimaryLangId(uiLanguage) != PrimaryLangId(localeLanguage) ? uiLanguage : localeLanguage;
    return FormatW(u"%d", id);
}

std::u16string GetDeviceLanguageIdText() {
    return DeviceLanguageIdText(GetUserDefaultUILanguage(), GetUserDefaultLCID());
}

std::u16string EscapeUrl(std::u16string_view text) {
    std::u16string out;
    // The text is escaped byte by byte in UTF-8 form, so one non-ASCII character becomes two to
    // four "%XX" groups.
    for (unsigned char c : WideToUtf8(text)) {
        if (IsUrlSafe(c))
            out += static_cast<char16_t>(c);
        else
            AppendEscaped(out, c);
        // The check runs after every byte, so an input that is too long is abandoned as soon as it
        // crosses the limit rather than after the whole text is escaped.
        if (out.size() > ESCAPED_URL_MAX)
            return std::u16string(text);
    }
    return out;
}

std::u16string EscapeUrlValue(std::u16string_view text) {
    std::u16string out;
    for (unsigned char c : WideToUtf8(text)) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved)
            out += static_cast<char16_t>(c);
        else
            AppendEscaped(out, c);
    }
    return out;
}

bool ValidateUrl(std::u16string address) {
    if (address.empty())
        return false;
    // Space and the control characters tab through carriage return count as blanks.
    auto isBlank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (!address.empty() && isBlank(address.back()))
        address.pop_back();
    // Trailing blanks are popped first, so an address made only of blanks ends up empty here and
    // is refused with the message, not silently.
    const size_t first = std::find_if_not(address.begin(), address.end(), isBlank) - address.begin();
    const std::u16string url = MakeLower(std::u16string_view(address).substr(first));
    for (std::u16string_view scheme : {u"http://", u"https://"})
        if (url.starts_with(scheme) && url.size() > scheme.size())
            return true;
    const std::u16string text = LoadLocalizedString(IDS_CONNECTING_ERROR);
    const std::u16string caption = LoadLocalizedString(IDS_INTERNET_CONNECTION);
    MessageBox(GetMainWindowHandle(), text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

std::u16string GetFileNameFromUrl(std::u16string_view address) {
    // The query and fragment go first, so that a "/" inside them cannot pick the name.
    const std::u16string_view path = address.substr(0, address.find_first_of(u"?#"));
    const size_t slash = path.find_last_of(u"/\\");
    const std::u16string_view last = slash == std::u16string_view::npos ? path : path.substr(slash + 1);

    // "", "." and ".." would name the folder itself or its parent; a name of its own per link keeps
    // two such episodes from overwriting each other's file.
    if (last.find_first_not_of(u". ") == std::u16string_view::npos)
        return FormatW(u"file_%08x", HashText(address));

    return FitFileName(MakeSafeFileName(last), 0);
}

std::u16string GetDistinctFileName(std::u16string_view name, std::u16string_view address, int attempt) {
    // The suffix is 9 characters on the first attempt and 11 or more from the second, for example
    // "_<8 hex>_2". Attempts of 1 and below share the short form.
    const std::u16string suffix = attempt <= 1 ? FormatW(u"_%08x", HashText(address))
                                               : FormatW(u"_%08x_%d", HashText(address), attempt);
    // Cut first, so that the suffix always survives.
    std::u16string out = FitFileName(std::u16string(name), suffix.size());
    // The suffix goes before the extension, so "b.mp3" becomes "b_<8 hex>.mp3".
    return out.insert(out.size() - ExtensionLength(out), suffix);
}

std::u16string TruncateWithEllipsis(std::u16string_view text, size_t n) {
    if (text.size() <= n)
        return std::u16string(text);
    // With n of 3, "abcdef" becomes "abc...". A text of exactly n characters stays unchanged and
    // gets no dots.
    return std::u16string(text.substr(0, n)) + u"...";
}

std::u16string StripMarkup(std::u16string_view text) {
    // A span ends at the first closing mark after its opening mark, so "a<b>c" gives "ac". An
    // unclosed "<" keeps only what came before it, while an unclosed "[" keeps everything.
    auto strip = [](std::u16string_view in, char16_t open, char16_t close, bool unclosedRemovesRest) {
        std::u16string out;
        size_t pos = 0;
        while (pos < in.size()) {
            const size_t start = in.find(open, pos);
            if (start == std::u16string_view::npos) {
                out += in.substr(pos);
                break;
            }
            const size_t end = in.find(close, start + 1);
            if (end == std::u16string_view::npos) {
                out += unclosedRemovesRest ? in.substr(pos, start - pos) : in.substr(pos);
                break;
            }
            out += in.substr(pos, start - pos);
            pos = end + 1;
        }
        return out;
    };
    return strip(strip(text, u'<', u'>', true), u'[', u']', false);
}

std::u16string GetMediaKind(std::u16string_view mimeType) {
    if (mimeType == u"audio/mpeg" || mimeType == u"audio/mp3" || mimeType == u"audio/wma")
        return u"Audio";
    if (mimeType == u"video/mp4" || mimeType == u"video/avi")
        return u"Video";
    if (mimeType == u"image/jpeg")
        return u"Photo";
    return u"Link";
}

std::u16string FormatByteSize(uint64_t bytes) {
    constexpr uint64_t kMegabyte = 1048576;
    const uint64_t whole = bytes / kMegabyte;
    // The remainder stays below 2^20, so multiplying by a million cannot overflow. For 1572864
    // bytes, whole is 1 and fraction is 500000.
    const uint64_t fraction = (bytes % kMegabyte) * 1000000 / kMegabyte;
    // Zero-padding to six digits keeps leading zeros before the cut. A fraction of 1000 gives
    // "001000" and then "001". Digits beyond three are dropped, not rounded: 1048575 bytes gives
    // "0.999 MB".
    const std::u16string decimals = FormatW(u"%06llu", fraction).substr(0, 3);
    return FormatW(u"%s.%s MB", FormatW(u"%llu", whole), decimals);
}
