/*
 * Reads and writes shortcut files, each a decimal count, '#', and a body holding a quoted device
 * path optionally followed by arguments. Both writers go through Compose and WriteBody, so what
 * they store starts with a quoted path. The readers take the text after '#' through ReadBody, and
 * Parse splits it back into path and arguments. Failures set the thread's last error before
 * returning.
 */
#include "platform/files/Shortcut.h"

#include "platform/files/Device.h"
#include "platform/kernel/Error.h"
#include "platform/text/Text.h"

#include <fstream>
#include <sstream>

namespace {

// Set by SHGetShortcutTarget when the stored body and its terminator do not fit the caller's
// buffer.
constexpr DWORD kErrorInsufficientBuffer = 122;

// The stored form after '#': a quoted path and its arguments, or a bare path.
std::u16string Compose(std::u16string_view path, std::u16string_view arguments) {
    std::u16string body = u"\"" + std::u16string(path) + u"\"";
    if (!arguments.empty())
        body += u" " + std::u16string(arguments);
    return body;
}

// Blanks after the closing quote are dropped and trailing ones kept. An unquoted body is taken
// whole as the path, blanks included. A missing closing quote or an empty path, as in `""`, gives
// none.
std::optional<ShortcutTarget> Parse(std::u16string_view body) {
    ShortcutTarget t;
    if (!body.empty() && body.front() == u'"') {
        const size_t close = body.find(u'"', 1);
        if (close == std::u16string_view::npos)
            return std::nullopt;
        t.path = body.substr(1, close - 1);
        std::u16string_view rest = body.substr(close + 1);
        while (!rest.empty() && rest.front() == u' ')
            rest.remove_prefix(1);
        t.arguments = rest;
    } else {
        t.path = body;
    }
    if (t.path.empty())
        return std::nullopt;
    return t;
}

// The text after '#', or none when the file is not a shortcut.
std::optional<std::u16string> ReadBody(std::u16string_view shortcutPath) {
    std::ifstream in(DevicePathToHost(shortcutPath), std::ios::binary);
    if (!in) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    std::u16string text = Utf8ToWide(ss.str());
    // Trailing line ends and zero characters are trimmed before the digits are checked, so they
    // never reach the body.
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == 0))
        text.pop_back();
    // Only the presence of the digit run is checked, not its value against the body's length:
    // `10#"\A\b.exe"` yields `"\A\b.exe"`.
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9')
        ++digits;
    // Fails with no digits, with nothing after them, or when the first non-digit is not '#'.
    if (digits == 0 || digits >= text.size() || text[digits] != u'#') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    return text.substr(digits + 1);
}

bool WriteBody(std::u16string_view shortcutPath, const std::u16string& body) {
    const auto host = DevicePathToHost(shortcutPath);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    // An empty host path and a failed open are both reported as ERROR_PATH_NOT_FOUND.
    if (host.empty() || !out) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The count is the body's length in UTF-16 units, and the body follows in UTF-8. Opening with
    // trunc replaces any earlier shortcut.
    out << body.size() << '#' << WideToUtf8(body);
    // Success is judged after the flush, so a write error is reported here rather than lost at
    // close.
    return static_cast<bool>(out.flush());
}

} // namespace

bool CreateShortcutFile(std::u16string_view shortcutPath, std::u16string_view targetPath,
                        std::u16string_view arguments) {
    // A quote inside the path would end Parse's quoted path early when the shortcut is read back,
    // so it is rejected.
    if (targetPath.empty() || targetPath.find(u'"') != std::u16string_view::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return WriteBody(shortcutPath, Compose(targetPath, arguments));
}

std::optional<ShortcutTarget> ReadShortcutFile(std::u16string_view shortcutPath) {
    const auto body = ReadBody(shortcutPath);
    return body ? Parse(*body) : std::nullopt;
}

BOOL SHCreateShortcut(LPCWSTR shortcutPath, LPCWSTR target) {
    if (!shortcutPath || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The target is parsed and recomposed, so a bare `\A\b.exe` is stored as `"\A\b.exe"` and
    // blanks after a quoted path shrink to one.
    const auto parsed = Parse(target);
    if (!parsed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WriteBody(shortcutPath, Compose(parsed->path, parsed->arguments)) ? TRUE : FALSE;
}

// Unlike the other calls, null or non-positive arguments return FALSE without setting the last
// error.
BOOL SHGetShortcutTarget(LPCWSTR shortcutPath, LPWSTR target, int maxChars) {
    if (!shortcutPath || !target || maxChars <= 0)
        return FALSE;
    const auto body = ReadBody(shortcutPath);
    if (!body)
        return FALSE;
    // `maxChars` counts the terminator, so a 10-character body needs at least 11.
    if (body->size() >= static_cast<size_t>(maxChars)) {
        SetLastError(kErrorInsufficientBuffer);
        return FALSE;
    }
    // The body is copied as stored, quotes and arguments included.
    std::copy(body->begin(), body->end(), target);
    target[body->size()] = 0;
    return TRUE;
}
