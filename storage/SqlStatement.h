// Builds the text of one statement of a store. Values are written the same way by every store:
// short texts normalised (NormalizeSqlText) and quoted, long texts (descriptions, article texts)
// quoted with their own tab characters, numbers in decimal, times as full 64-bit values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class SqlStatement {
public:
    SqlStatement() = default;
    explicit SqlStatement(std::u16string_view head) : text_(head) {}

    // Statement text as it stands.
    SqlStatement& Sql(std::u16string_view text);
    // 'value' of a short text: tabs removed, quotes doubled.
    SqlStatement& Text(std::u16string_view value);
    // 'value' of a long text: quotes doubled, everything else kept.
    SqlStatement& LongText(std::u16string_view value);
    SqlStatement& Int(int64_t value);
    // A time (seconds since 1970) written in full; readers get its low 32 bits back.
    SqlStatement& Time(int64_t value) { return Int(value); }
    SqlStatement& Flag(bool value) { return Int(value ? 1 : 0); }

    const std::u16string& Str() const { return text_; }
    operator std::u16string_view() const { return text_; }

private:
    std::u16string text_;
};
