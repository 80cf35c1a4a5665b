// The program's strings: UTF-16 (std::u16string), conversions and the wide-printf formatter.
#pragma once

#include "platform/kernel/Types.h"

#include <concepts>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

// UTF-8 <-> UTF-16. Malformed input becomes U+FFFD; nothing is dropped silently.
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF): Utf8ToWide then decodes them without a replacement character.
bool IsWellFormedUtf8(std::string_view bytes);

// Code-page conversion through iconv. `charset` is an iconv name ("UTF-8", "ISO-8859-1",
// "GB2312", ...). The ANSI code page is UTF-8 here. Returns false when the charset is unknown;
// bytes that do not convert become U+FFFD (or '?' on the way out).
bool MultiByteToWide(std::string_view bytes, const char* charset, std::u16string& out);
bool WideToMultiByte(std::u16string_view wide, const char* charset, std::string& out);
inline std::u16string AnsiToWide(std::string_view bytes) {
    return Utf8ToWide(bytes);
}
inline std::string WideToAnsi(std::u16string_view wide) {
    return WideToUtf8(wide);
}

// Case conversion one UTF-16 code unit at a time, as the platform's wide case functions do.
char16_t ToLowerW(char16_t c);
char16_t ToUpperW(char16_t c);
std::u16string MakeLower(std::u16string_view s);
std::u16string MakeUpper(std::u16string_view s);
int CompareNoCase(std::u16string_view a, std::u16string_view b);
inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    return CompareNoCase(a, b) == 0;
}
// Position of `needle` in `hay` without regard to case, or npos.
size_t FindNoCase(std::u16string_view hay, std::u16string_view needle, size_t from = 0);

// The text without leading and trailing blanks (space, tab, carriage return, line feed).
std::string_view TrimBlanks(std::string_view s);
std::u16string_view TrimBlanks(std::u16string_view s);

// Length of a terminated wide string (nullptr counts as empty).
size_t WideLength(const char16_t* s);

// Decimal conversions of the platform's wide C library: leading blanks, a sign, digits; no digits
// read as 0, and a number too large for the result gives its largest (or smallest) value.
long WideToLong(std::u16string_view s);       // like _wtol, 32-bit
long long WideToInt64(std::u16string_view s); // like _wtoi64
// The number those read, when it lies within [min, max]; none for one outside, however many
// digits it has (never a wrapped value).
std::optional<long long> WideToInt64InRange(std::u16string_view s, long long min, long long max);
std::u16string IntToWide(long long v);

// The wide-printf formatter.
//
// Conversions follow the platform's wide printf: %s is a wide string (%hs and %S a narrow one),
// %d/%i/%u/%x/%X/%o take 32 bits unless "ll" or "I64" asks for 64, %c is one UTF-16 unit,
// %f/%e/%g doubles, %p a pointer, %% a percent sign; flags - + 0 space #, width and precision
// (also "*"). An argument whose type does not fit its conversion, or a missing argument,
// throws FormatError: such a call is a programming error and must not produce garbage.
class FormatError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Double, Wide, Narrow, Pointer, Char };

    template <std::signed_integral T> FormatArg(T v) : kind_(Kind::Signed), i_(v) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) FormatArg(T v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(bool v) : kind_(Kind::Signed), i_(v ? 1 : 0) {}
    FormatArg(char16_t c) : kind_(Kind::Char), u_(c) {}
    FormatArg(char c) : kind_(Kind::Char), u_(static_cast<unsigned char>(c)) {}
    FormatArg(double v) : kind_(Kind::Double), d_(v) {}
    FormatArg(float v) : kind_(Kind::Double), d_(v) {}
    FormatArg(const char16_t* s) : kind_(Kind::Wide), s_(s), len_(s ? WideLength(s) : 0), null_(!s) {}
    FormatArg(char16_t* s) : FormatArg(static_cast<const char16_t*>(s)) {}
    FormatArg(const std::u16string& s) : kind_(Kind::Wide), s_(s.data()), len_(s.size()) {}
    FormatArg(std::u16string_view s) : kind_(Kind::Wide), s_(s.data()), len_(s.size()) {}
    FormatArg(const char* s)
        : kind_(Kind::Narrow), s_(s), len_(s ? std::char_traits<char>::length(s) : 0), null_(!s) {}
    FormatArg(char* s) : FormatArg(static_cast<const char*>(s)) {}
    FormatArg(const std::string& s) : kind_(Kind::Narrow), s_(s.data()), len_(s.size()) {}
    FormatArg(std::string_view s) : kind_(Kind::Narrow), s_(s.data()), len_(s.size()) {}
    template <class E>
    requires std::is_enum_v<E> FormatArg(E e) : FormatArg(static_cast<std::underlying_type_t<E>>(e)) {}
    FormatArg(const void* p) : kind_(Kind::Pointer), p_(p) {}
    FormatArg(std::nullptr_t) : kind_(Kind::Pointer), p_(nullptr) {}

    Kind kind() const { return kind_; }
    int64_t AsSigned() const;
    uint64_t AsUnsigned() const;
    double AsDouble() const;
    const void* AsPointer() const { return p_; }
    std::u16string_view AsWide() const;
    std::string_view AsNarrow() const;
    bool IsNull() const { return null_; }

private:
    Kind kind_;
    union {
        int64_t i_;
        uint64_t u_;
        double d_;
        const void* p_;
        const void* s_;
    };
    size_t len_ = 0;
    bool null_ = false;
};

std::u16string FormatArgs(std::u16string_view fmt, std::span<const FormatArg> args);

template <class... A> std::u16string FormatW(std::u16string_view fmt, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        return FormatArgs(fmt, {});
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return FormatArgs(fmt, list);
    }
}
