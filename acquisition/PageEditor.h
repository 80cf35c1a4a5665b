// Linear-time editing of a page and its lower-case copy.
//
// The cleaning steps remove tags one at a time and resume their searches in the edited text.
// Erasing in place would move the rest of the page for every removal; here both strings are
// compacted in one forward sweep instead: the edited text is always the written part [0, w)
// followed by the unread part [r, n) of the same buffers, so a removal only moves r forward.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The page text and its lower-case copy, equal in length and edited at the same positions.
struct PageText {
    std::u16string text;
    std::u16string lower;
};

// Lower-cases one code unit at a time (positions stay as they are).
std::u16string LowerCase(std::u16string_view s);
// The same into `out`, whose storage is reused.
void LowerCaseInto(std::u16string_view s, std::u16string& out);

constexpr size_t kNoPos = std::u16string_view::npos;

// True when the processor has 256-bit integer vectors (AVX2): the scans then take 16 characters
// at a time. False while static objects are still being set up.
extern const bool kWideVectors;

// First occurrence of `c` / `pattern` in `hay` at or after `from`, or kNoPos.
size_t FindChar(std::u16string_view hay, char16_t c, size_t from = 0);
size_t FindText(std::u16string_view hay, std::u16string_view pattern, size_t from = 0);
// First position at or after `from` where `prefix` (two characters) stands followed by one of
// `thirds`, or kNoPos.
size_t FindPrefixThenAny(std::u16string_view hay, std::u16string_view prefix, std::u16string_view thirds,
                         size_t from = 0);

class PageEditor {
public:
    explicit PageEditor(PageText& page);
    PageEditor(const PageEditor&) = delete;
    PageEditor& operator=(const PageEditor&) = delete;

    // Searches look at the lower-case buffer; positions >= Read() are the unread part.
    std::u16string_view Lower() const { return {lower_.data(), end_}; }
    std::u16string_view Text() const { return {text_.data(), end_}; }
    // The edited text before the unread part.
    std::u16string_view WrittenLower() const { return {lower_.data(), written_}; }
    size_t Read() const { return read_; }
    size_t Written() const { return written_; }
    size_t End() const { return end_; }

    // Moves the unread text up to `upto` to the written part.
    void Keep(size_t upto);
    // Removes the unread text up to `upto`.
    void Drop(size_t upto);
    // Appends a replacement that is no longer than the text dropped before it.
    void Put(std::u16string_view text, std::u16string_view lower);
    // Removes the written text from `at` on.
    void Truncate(size_t at);
    // Hands the written text from `from` on back to the unread part, so that searches resume
    // there.
    void Unread(size_t from);
    // Removes [at, upto) from the unread part; the unread text before `at` stays unread.
    void Excise(size_t at, size_t upto);
    // Keeps the rest and shrinks both strings to the edited text.
    void Finish();

private:
    std::u16string& text_;
    std::u16string& lower_;
    size_t written_ = 0;
    size_t read_ = 0;
    size_t end_;
};

// Positions of start tags ("<" + name, optionally followed by ">" or a space) in the written
// part of a PageEditor, kept up to date as that part grows and shrinks, so that the nearest
// start tag before a position is found without scanning back over the page.
class StartTagIndex {
public:
    StartTagIndex(std::vector<std::u16string> names, bool needDelimiter);
    // Last start tag of names[i] lying wholly inside `written`, or kNoPos.
    size_t Last(size_t i, std::u16string_view written);
    // The written part was cut back to `at` characters.
    void Truncate(size_t at);

private:
    struct Entry {
        std::u16string pattern;
        std::vector<size_t> found;
        size_t scanned = 0;
    };
    std::vector<Entry> entries_;
    bool needDelimiter_;
};
