/*
 * Builds statement text in text_: raw SQL is appended as is, short texts are normalised and then
 * quoted through LongText, and numbers are written as decimal digits.
 */
#include "storage/SqlStatement.h"

#include "storage/DataDB.h"

#include <cstdio>

SqlStatement& SqlStatement::Sql(std::u16string_view text) {
    text_ += text;
    return *this;
}

SqlStatement& SqlStatement::Text(std::u16string_view value) {
    return LongText(NormalizeSqlText(value));
}

SqlStatement& SqlStatement::LongText(std::u16string_view value) {
    text_ += u'\'';
    text_ += EscapeSqlQuotes(value);
    text_ += u'\'';
    return *this;
}

SqlStatement& SqlStatement::Int(int64_t value) {
    char digits[24];
    // 24 chars fit the longest int64, "-9223372036854775808" (20 chars), plus the terminator; each
    // ASCII digit widens to one char16_t.
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    for (int i = 0; i < n; ++i)
        text_ += static_cast<char16_t>(digits[i]);
    return *this;
}
