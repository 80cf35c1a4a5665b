// The resource compiler: turns the readable resource files (dialogs, menus, string tables, images;
// resources/README.md describes them) into a C++ source that fills a ResourceModule. Images are SVG
// files rasterised with rsvg-convert at both screen densities and embedded as PNG bytes.
//
//   resource-compiler --output OUT.cpp [--translation] [--rsvg PATH] [--work DIR]
//                     [--header H]... FILE...
//
// Names used for ids and styles come from `constexpr ... NAME = value;` lines of the headers given.
// Without --translation the output defines `void FillProgramResources(ResourceModule&)`; with it, the
// exported `FillResourceModule` and, when a file gives `language`, `GetLangID` of a translation
// library.

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

// Handed to posix_spawnp in Rasterise, so the rasteriser starts with this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Every failure while reading headers, resource files or running the rasteriser is thrown as an
// Error. main catches it, prints the message and exits with 1, leaving the output file untouched.
struct Error {
    std::string message;
};

// Builds messages of the form "where: message", where "where" is a file:line or a description such
// as "dialog 5".
[[noreturn]] void Fail(const std::string& where, const std::string& message) {
    throw Error{where + ": " + message};
}

// ---- names from headers ----

class Constants {
public:
    // Uses each line that contains "constexpr " followed by an '=' and a later ';'. The name is
    // the last word before '=' and the value is the text between '=' and ';', evaluated against
    // names already read. For "constexpr UINT IDC_NEXT = 0x10 | 1;" the name is IDC_NEXT and the
    // value 17. A value that does not evaluate, such as one naming something defined later or a
    // cast, drops the name silently, so the order of headers and lines matters.
    void ReadHeader(const fs::path& path) {
        std::ifstream in(path);
        if (!in)
            throw Error{path.string() + ": cannot read"};
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find("constexpr ");
            if (at == std::string::npos)
                continue;
            const size_t eq = line.find('=', at);
            // With no '=' the search starts at "constexpr" only so that `end` is defined; the
            // check below skips the line anyway.
            const size_t end = line.find(';', eq == std::string::npos ? at : eq);
            // A '(' before '=' marks a function or a constructor-style initialiser, which the
            // evaluator cannot read.
            if (eq == std::string::npos || end == std::string::npos || line.find('(', at) < eq)
                continue; // functions and the like
            std::string left = Trim(line.substr(at, eq - at));
            const size_t space = left.find_last_of(" \t");
            if (space == std::string::npos)
                continue;
            const std::string name = left.substr(space + 1);
            if (auto value = Evaluate(line.substr(eq + 1, end - eq - 1))) {
                // The first value of a name stays. A repeat with the same value is accepted; one
                // with a different value only marks the name, so the failure comes only when a
                // resource file uses it.
                auto [it, added] = values_.emplace(name, *value);
                if (!added && it->second != *value)
                    ambiguous_.insert(name); // two headers disagree: a file may not use the name
            }
        }
    }

    std::optional<int64_t> Find(const std::string& name) const {
        auto it = values_.find(name);
        return it == values_.end() ? std::nullopt : std::optional<int64_t>(it->second);
    }

    bool IsAmbiguous(const std::string& name) const { return ambiguous_.count(name) != 0; }

    // A number or a known name; nullopt otherwise.
    std::optional<int64_t> Value(const std::string& token) const {
        if (token.empty())
            return std::nullopt;
        if (std::isdigit(static_cast<unsigned char>(token[0])) || (token[0] == '-' && token.size() > 1))
            return Number(token);
        return Find(token);
    }

    // Strips C integer suffixes and parses with base 0, so "0x1Fu" gives 31, "017" is octal 15 and
    // "10" is decimal. Text not used in full, such as "08" (octal parsing stops after the 0), or
    // text out of the int64 range gives nullopt.
    static std::optional<int64_t> Number(std::string text) {
        while (!text.empty() && std::strchr("uUlL", text.back()))
            text.pop_back();
        if (text.empty())
            return std::nullopt;
        try {
            size_t used = 0;
            const int64_t v = std::stoll(text, &used, 0);
            if (used != text.size())
                return std::nullopt;
            return v;
        } catch (...) {
            return std::nullopt;
        }
    }

    // Only spaces and tabs count as blanks; all-blank text becomes empty.
    static std::string Trim(const std::string& s) {
        const size_t b = s.find_first_not_of(" \t");
        const size_t e = s.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    }

private:
    // A small expression of literals, known names, | + - << ~ and parentheses.
    struct Parser {
        const Constants& names;
        std::string text;
        size_t pos = 0;
        bool ok = true;

        void Skip() {
            while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
                ++pos;
        }
        // Skips whitespace first, so operators and operands may be separated by any amount of
        // space.
        bool Eat(const char* op) {
            Skip();
            const size_t n = std::strlen(op);
            if (text.compare(pos, n, op) == 0) {
                pos += n;
                return true;
            }
            return false;
        }
        // The ok check stops combining operands after a failure; the value is discarded in that
        // case anyway.
        int64_t Or() {
            int64_t v = Shift();
            while (ok && Eat("|"))
                v |= Shift();
            return v;
        }
        int64_t Shift() {
            int64_t v = Add();
            while (ok && Eat("<<"))
                v <<= Add();
            return v;
        }
        int64_t Add() {
            int64_t v = Unary();
            for (;;) {
                if (Eat("+"))
                    v += Unary();
                else if (Eat("-"))
                    v -= Unary();
                else
                    return v;
            }
        }
        // An operand is a run of letters, digits and underscores, so a literal like 0x10u arrives
        // whole and goes to Constants::Value. An empty run, as when an operator stands where an
        // operand belongs, fails and yields 0.
        int64_t Unary() {
            if (Eat("-"))
                return -Unary();
            if (Eat("~"))
                return ~Unary();
            if (Eat("(")) {
                int64_t v = Or();
                // A missing ')' fails the whole expression.
                if (!Eat(")"))
                    ok = false;
                return v;
            }
            Skip();
            const size_t start = pos;
            while (pos < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_'))
                ++pos;
            auto v = names.Value(text.substr(start, pos - start));
            if (!v)
                ok = false;
            return v.value_or(0);
        }
    };

    // The expression must be used up: "1 2" stops after 1 with text left over and gives nullopt.
    std::optional<int64_t> Evaluate(const std::string& expression) const {
        Parser p{*this, expression};
        const int64_t v = p.Or();
        p.Skip();
        if (!p.ok || p.pos != p.text.size())
            return std::nullopt;
        return v;
    }

    // Each name with the first value any header gave it.
    std::map<std::string, int64_t> values_;
    // Names that two headers give different values; Lookup refuses them.
    std::set<std::string> ambiguous_;
};

// ---- resource files ----

struct Token {
    // Word rejects quoted tokens, so a quoted "end" never closes a block.
    std::string text;
    bool quoted = false;
};

// One source line that has tokens, with its location for messages.
struct Line {
    std::string where; // file:line
    std::vector<Token> tokens;
    fs::path folder; // of the file, for image paths
};

// Splits each line on spaces, tabs and carriage returns, so files with CRLF line endings read the
// same. Outside quotes '#' ends the line, and a word also ends at a quote or '#', so abc"x" yields
// a word and a text. Quoted text accepts only the escapes \n, \t, \" and \\. Lines left with no
// tokens are dropped, but the counter still advances, so locations keep the file's own line
// numbers.
std::vector<Line> ReadLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error{path.string() + ": cannot read"};
    std::vector<Line> lines;
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        Line line{path.string() + ":" + std::to_string(number), {}, path.parent_path()};
        size_t i = 0;
        while (i < raw.size()) {
            const char c = raw[i];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '#') {
                break;
            } else if (c == '"') {
                Token t{"", true};
                ++i;
                bool closed = false;
                while (i < raw.size()) {
                    char d = raw[i++];
                    if (d == '"') {
                        closed = true;
                        break;
                    }
                    if (d == '\\') {
                        // A backslash as the last character leaves closed false, which is reported
                        // as a missing closing quote.
                        if (i >= raw.size())
                            break;
                        d = raw[i++];
                        switch (d) {
                        case 'n':
                            d = '\n';
                            break;
                        case 't':
                            d = '\t';
                            break;
                        case '"':
                        case '\\':
                            break;
                        default:
                            // Fail throws, so this case never falls out of the switch.
                            Fail(line.where, std::string("unknown escape \\") + d);
                        }
                    }
                    t.text += d;
                }
                if (!closed)
                    Fail(line.where, "text without its closing quote");
                line.tokens.push_back(std::move(t));
            } else {
                const size_t start = i;
                while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t' && raw[i] != '\r' && raw[i] != '"' &&
                       raw[i] != '#')
                    ++i;
                line.tokens.push_back({raw.substr(start, i - start), false});
            }
        }
        if (!line.tokens.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

// One dialog item. An id of -1 marks an item without an id, which may repeat within a dialog.
// Position and size stay as written; Emit turns them into a RECT.
struct Control {
    std::string kind;
    int64_t id = -1;
    std::string text;
    int64_t style = 0;
    int64_t exStyle = 0;
    int64_t x = 0, y = 0, w = 0, h = 0;
};

// Width and height stay at 480 by 640 unless a size line gives them.
struct Dialog {
    int64_t id = 0;
    std::string title;
    int64_t style = 0;
    int64_t width = 480, height = 640;
    std::vector<Control> controls;
};

// Separators and popups keep id 0; only popups fill popup, with their nested entries.
struct MenuEntry {
    int64_t flags = 0;
    int64_t id = 0;
    std::string text;
    std::vector<MenuEntry> popup;
};

struct Menu {
    int64_t id = 0;
    std::vector<MenuEntry> items;
};

// where is kept because the drawing is rasterised only in Emit, after all files are read.
struct Image {
    bool icon = false;
    int64_t id = 0;
    fs::path svg;
    int64_t width = 0, height = 0; // full size; 0 for the drawing's own
    std::string where;
};

// The keyed maps make Emit write dialogs, menus and strings in ascending id order, whatever the
// order in the files; images keep file order. Everything from all files collects here, so an id
// defined in two files fails as a duplicate.
struct Module {
    std::map<int64_t, Dialog> dialogs;
    std::map<int64_t, Menu> menus;
    std::map<int64_t, std::string> strings;
    std::vector<Image> images;
    std::optional<int64_t> language;
};

// Read may be called for several files in turn; each call replaces lines_ and pos_ but adds to
// module_. Block readers pull their lines through Next, which advances the shared pos_, so Read
// resumes after a block's end line.
class Compiler {
public:
    explicit Compiler(const Constants& names) : names_(names) {}

    void Read(const fs::path& path) {
        lines_ = ReadLines(path);
        pos_ = 0;
        while (pos_ < lines_.size()) {
            // The reference stays valid because lines_ is not replaced until the next Read.
            const Line& line = lines_[pos_++];
            const std::string& word = Word(line, 0);
            if (word == "dialog")
                ReadDialog(line);
            else if (word == "menu")
                ReadMenu(line);
            else if (word == "strings")
                ReadStrings(line);
            else if (word == "bitmap" || word == "icon")
                ReadImage(line);
            else if (word == "language")
                ReadLanguage(line);
            else
                Fail(line.where,
                     "expected dialog, menu, strings, bitmap, icon or language, not '" + word + "'");
        }
    }

    Module& Result() { return module_; }

private:
    // Fails when the token is missing or quoted.
    const std::string& Word(const Line& line, size_t i) const {
        if (i >= line.tokens.size())
            Fail(line.where, "the line ends too early");
        if (line.tokens[i].quoted)
            Fail(line.where, "expected a word, not the text \"" + line.tokens[i].text + "\"");
        return line.tokens[i].text;
    }

    const std::string& Text(const Line& line, size_t i) const {
        if (i >= line.tokens.size() || !line.tokens[i].quoted)
            Fail(line.where, "expected a text in double quotes");
        return line.tokens[i].text;
    }

    // Ambiguity is checked first, because Find would still return the first header's value for
    // such a name.
    std::optional<int64_t> Lookup(const Line& line, const std::string& word) const {
        if (names_.IsAmbiguous(word))
            Fail(line.where, "'" + word + "' has different values in the headers");
        return names_.Value(word);
    }

    int64_t Value(const Line& line, size_t i) const {
        const std::string& word = Word(line, i);
        auto v = Lookup(line, word);
        if (!v)
            Fail(line.where, "unknown name or bad number '" + word + "'");
        return *v;
    }

    // Values such as WS_CHILD or MF_STRING come only from the headers; the compiler has no
    // built-in values.
    int64_t Constant(const Line& line, const char* name) const {
        auto v = Lookup(line, name);
        if (!v)
            Fail(line.where, std::string("the headers do not define ") + name);
        return *v;
    }

    void Expect(const Line& line, size_t count) const {
        if (line.tokens.size() != count)
            Fail(line.where, "expected " + std::to_string(count) + " parts on this line, found " +
                                 std::to_string(line.tokens.size()));
    }

    // ORs the style names from token `from` on; "~NAME" takes a style away. WS_EX_ names go to exStyle.
    void Styles(const Line& line, size_t from, int64_t& style, int64_t* exStyle) const {
        for (size_t i = from; i < line.tokens.size(); ++i) {
            std::string word = Word(line, i);
            // Unquoted tokens are never empty, so word[0] exists. A lone "~" leaves an empty name,
            // which fails the lookup.
            const bool remove = word[0] == '~';
            if (remove)
                word.erase(0, 1);
            auto v = Lookup(line, word);
            if (!v)
                Fail(line.where, "unknown style '" + word + "'");
            // WS_EX_ names are split off only when a control's exStyle is given; a dialog passes
            // null, so its WS_EX_ names land in style. Words act in order: "WS_TABSTOP
            // ~WS_TABSTOP" ends without the bit, while a removal followed by an add restores it.
            int64_t& target = (exStyle && word.rfind("WS_EX_", 0) == 0) ? *exStyle : style;
            if (remove)
                target &= ~*v;
            else
                target |= *v;
        }
    }

    // Reaching the end of the file inside a block fails with the block's opening line as the
    // location.
    const Line* Next(const Line& opening) {
        if (pos_ >= lines_.size())
            Fail(opening.where, "block without its 'end'");
        return &lines_[pos_++];
    }

    // Reads lines until 'end'. Title, size and style lines set the dialog, and any other line is a
    // control. Several style lines OR together. Control ids must be unique within the dialog
    // unless they are -1, and dialog ids must be unique over all files read.
    void ReadDialog(const Line& opening) {
        Expect(opening, 2);
        Dialog dialog;
        dialog.id = Value(opening, 1);
        std::set<int64_t> ids;
        for (const Line* line = Next(opening);; line = Next(opening)) {
            const std::string& word = Word(*line, 0);
            if (word == "end")
                break;
            if (word == "title") {
                Expect(*line, 2);
                dialog.title = Text(*line, 1);
            } else if (word == "size") {
                Expect(*line, 3);
                dialog.width = Value(*line, 1);
                dialog.height = Value(*line, 2);
            } else if (word == "style") {
                Styles(*line, 1, dialog.style, nullptr);
            } else {
                Control c = ReadControl(*line);
                if (c.id != -1 && !ids.insert(c.id).second)
                    Fail(line->where, "control id " + std::to_string(c.id) + " twice in this dialog");
                dialog.controls.push_back(std::move(c));
            }
        }
        if (!module_.dialogs.emplace(dialog.id, dialog).second)
            Fail(opening.where, "dialog " + std::to_string(dialog.id) + " is defined twice");
    }

    // Reads kind ID "text" x y width height [styles], or control "CLASS" ID ... for a class not in
    // kClasses. Every control starts with WS_CHILD | WS_VISIBLE, which "~WS_VISIBLE" removes. For
    // button IDOK "OK" 10 20 50 14 WS_TABSTOP, the kind is BUTTON and Emit writes RECT{10, 20, 60,
    // 34}.
    Control ReadControl(const Line& line) {
        static const std::map<std::string, std::string> kClasses = {
            {"static", "STATIC"},       {"button", "BUTTON"},      {"edit", "EDIT"},
            {"combo", "COMBOBOX"},      {"tree", "SysTreeView32"}, {"tabs", "SysTabControl32"},
            {"scrollbar", "SCROLLBAR"}, {"list", "LISTBOX"},
        };
        size_t i = 1;
        Control c;
        const std::string& word = Word(line, 0);
        if (word == "control") {
            c.kind = Text(line, 1);
            i = 2;
        } else if (auto it = kClasses.find(word); it != kClasses.end()) {
            c.kind = it->second;
        } else {
            Fail(line.where, "unknown control kind '" + word + "'");
        }
        // The count is checked before any field is read, so the message shows the whole expected
        // form.
        if (line.tokens.size() < i + 6)
            Fail(line.where, "a control needs: kind id \"text\" x y width height [styles]");
        c.id = Value(line, i);
        c.text = Text(line, i + 1);
        c.x = Value(line, i + 2);
        c.y = Value(line, i + 3);
        c.w = Value(line, i + 4);
        c.h = Value(line, i + 5);
        // Negative positions are allowed; only width and height must not be negative.
        if (c.w < 0 || c.h < 0)
            Fail(line.where, "negative size");
        c.style = Constant(line, "WS_CHILD") | Constant(line, "WS_VISIBLE");
        Styles(line, i + 6, c.style, &c.exStyle);
        return c;
    }

    void ReadMenu(const Line& opening) {
        Expect(opening, 2);
        Menu menu;
        menu.id = Value(opening, 1);
        menu.items = ReadMenuItems(opening);
        if (!module_.menus.emplace(menu.id, menu).second)
            Fail(opening.where, "menu " + std::to_string(menu.id) + " is defined twice");
    }

    // Each word after the fixed fields adds MF_CHECKED or MF_GRAYED; any other word fails.
    int64_t ItemFlags(const Line& line, size_t from) const {
        int64_t flags = 0;
        for (size_t i = from; i < line.tokens.size(); ++i) {
            const std::string& word = Word(line, i);
            if (word == "checked")
                flags |= Constant(line, "MF_CHECKED");
            else if (word == "grayed")
                flags |= Constant(line, "MF_GRAYED");
            else
                Fail(line.where, "expected 'checked' or 'grayed', not '" + word + "'");
        }
        return flags;
    }

    // Reads item "text" ID [checked] [grayed], separator, and popup "text" [checked] [grayed]
    // lines until 'end'. A popup recurses with its own line as the opening, so its nested items
    // need their own 'end', and an unclosed popup is reported at the popup line.
    std::vector<MenuEntry> ReadMenuItems(const Line& opening) {
        std::vector<MenuEntry> items;
        for (const Line* line = Next(opening);; line = Next(opening)) {
            const std::string& word = Word(*line, 0);
            if (word == "end")
                return items;
            MenuEntry entry;
            if (word == "item") {
                entry.text = Text(*line, 1);
                entry.id = Value(*line, 2);
                entry.flags = Constant(*line, "MF_STRING") | ItemFlags(*line, 3);
            } else if (word == "separator") {
                Expect(*line, 1);
                entry.flags = Constant(*line, "MF_SEPARATOR");
            } else if (word == "popup") {
                entry.text = Text(*line, 1);
                entry.flags = Constant(*line, "MF_POPUP") | ItemFlags(*line, 2);
                entry.popup = ReadMenuItems(*line);
            } else {
                Fail(line->where, "expected item, separator, popup or end, not '" + word + "'");
            }
            items.push_back(std::move(entry));
        }
    }

    // Reads ID "text" lines until 'end'; a string id may be given only once across all files.
    void ReadStrings(const Line& opening) {
        Expect(opening, 1);
        for (const Line* line = Next(opening);; line = Next(opening)) {
            if (Word(*line, 0) == "end")
                return;
            Expect(*line, 2);
            const int64_t id = Value(*line, 0);
            if (!module_.strings.emplace(id, Text(*line, 1)).second)
                Fail(line->where, "string " + std::to_string(id) + " is defined twice");
        }
    }

    // Reads bitmap|icon ID "file.svg" [width height], with the path relative to the resource
    // file's folder. Without a size the drawing's own size is used. Bitmaps and icons are checked
    // for duplicates separately, so one id may name both an icon and a bitmap. The file must
    // already exist when the line is read.
    void ReadImage(const Line& line) {
        if (line.tokens.size() != 3 && line.tokens.size() != 5)
            Fail(line.where, "expected: bitmap|icon id \"file.svg\" [width height]");
        Image image;
        image.icon = Word(line, 0) == "icon";
        image.id = Value(line, 1);
        image.svg = line.folder / Text(line, 2);
        image.where = line.where;
        if (line.tokens.size() == 5) {
            image.width = Value(line, 3);
            image.height = Value(line, 4);
            if (image.width < 2 || image.height < 2)
                Fail(line.where, "an image needs at least 2 x 2 pixels at full size");
        }
        if (!fs::exists(image.svg))
            Fail(line.where, image.svg.string() + " does not exist");
        for (const Image& other : module_.images)
            if (other.icon == image.icon && other.id == image.id)
                Fail(line.where, std::string(image.icon ? "icon " : "bitmap ") + std::to_string(image.id) +
                                     " is defined twice");
        module_.images.push_back(std::move(image));
    }

    void ReadLanguage(const Line& line) {
        Expect(line, 2);
        const int64_t id = Value(line, 1);
        if (id <= 0 || id > 0xFFFF)
            Fail(line.where, "a language id is a number from 1 to 65535");
        // The same language may be given again, also in another file; a different one fails.
        if (module_.language && *module_.language != id)
            Fail(line.where, "a second, different language");
        module_.language = id;
    }

    // The Constants passed in must outlive the Compiler, which keeps only a reference.
    const Constants& names_;
    std::vector<Line> lines_;
    size_t pos_ = 0;
    Module module_;
};

// ---- output ----

// UTF-8 text as a u"" literal; everything outside printable ASCII as a universal character name.
std::string Literal(const std::string& utf8, const std::string& where) {
    std::string out = "u\"";
    size_t i = 0;
    auto bad = [&] { Fail(where, "text is not valid UTF-8"); };
    while (i < utf8.size()) {
        uint32_t cp = static_cast<unsigned char>(utf8[i]);
        // The lead byte fixes how many continuation bytes follow: 0xxxxxxx none, 110xxxxx one,
        // 1110xxxx two, 11110xxx three. Any other lead byte fails.
        int extra = cp < 0x80 ? 0 : (cp >> 5) == 6 ? 1 : (cp >> 4) == 14 ? 2 : (cp >> 3) == 30 ? 3 : -1;
        // For extra 0 the added 1 keeps this test false; otherwise the test fails when the last
        // continuation byte would lie past the end.
        if (extra < 0 || i + extra >= utf8.size() + (extra == 0 ? 1 : 0))
            bad();
        if (extra > 0)
            cp &= (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char c = static_cast<unsigned char>(utf8[i + k]);
            if ((c >> 6) != 2)
                bad();
            cp = (cp << 6) | (c & 0x3F);
        }
        i += extra + 1;
        char buf[16];
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp < 0x20 || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) {
            bad();
        } else if (cp < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04X", cp);
            out += buf;
        } else {
            std::snprintf(buf, sizeof buf, "\\U%08X", cp);
            out += buf;
        }
    }
    return out + "\"";
}

// Keeps the low 32 bits and prints them in upper-case hex with a u suffix, so a value of -1
// becomes 0xFFFFFFFFu.
std::string Hex(int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llXu", static_cast<unsigned long long>(static_cast<uint32_t>(v)));
    return buf;
}

// Writes each entry as MenuItemTemplate{flags, id, text, {children}} and recurses into popups one
// level deeper. The top level starts at depth 2, which is eight spaces.
void EmitMenuItems(std::ostream& out, const std::vector<MenuEntry>& items, int depth,
                   const std::string& where) {
    const std::string indent(4 * depth, ' ');
    for (const MenuEntry& e : items) {
        out << indent << "MenuItemTemplate{" << Hex(e.flags) << ", " << e.id << "u, "
            << Literal(e.text, where) << ", {";
        if (!e.popup.empty()) {
            out << "\n";
            EmitMenuItems(out, e.popup, depth + 1, where);
            out << indent;
        }
        out << "}},\n";
    }
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<unsigned char> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Half means the 96 size and full the 192 size. A given size is halved rounding up, so 33 x 20
// becomes 17 x 10 at 96; without a size, rsvg-convert draws at zoom 0.5 or 1. posix_spawnp
// searches PATH, so --rsvg may be a bare program name. A failed start, an exit code other than 0
// or death by a signal fails with the image's line.
void Rasterise(const std::string& rsvg, const Image& image, bool half, const fs::path& out) {
    std::vector<std::string> args = {rsvg};
    if (image.width) {
        const int64_t w = half ? (image.width + 1) / 2 : image.width;
        const int64_t h = half ? (image.height + 1) / 2 : image.height;
        args.insert(args.end(), {"-w", std::to_string(w), "-h", std::to_string(h)});
    } else {
        args.insert(args.end(), {"-z", half ? "0.5" : "1"});
    }
    args.insert(args.end(), {"-f", "png", "-o", out.string(), image.svg.string()});
    // These pointers refer into args, which stays untouched until the child has started.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        Fail(image.where, "cannot run " + rsvg);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail(image.where, rsvg + " could not rasterise " + image.svg.string());
}

// Writes a const byte array, twenty values to a line.
void EmitBytes(std::ostream& out, const std::string& name, const std::vector<unsigned char>& bytes) {
    out << "const unsigned char " << name << "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 20 == 0)
            out << "\n   ";
        char buf[8];
        std::snprintf(buf, sizeof buf, " 0x%02X,", bytes[i]);
        out << buf;
    }
    out << "\n};\n";
}

// Writes the generated source in one pass: the PNG arrays inside an anonymous namespace, then the
// fill function, then GetLangID. All rasterising happens here, so the rasteriser only runs after
// every file has been read without error.
std::string Emit(const Module& m, bool translation, const std::string& rsvg, const fs::path& work) {
    std::ostringstream out;
    out << "// Made by the resource compiler from the resource files; edit those, not this.\n"
           "#include \"platform/res/Resource.h\"\n\n#include <iterator>\n\nnamespace {\n\n";
    // One array per drawing and size, however many ids share it.
    std::map<std::tuple<fs::path, int64_t, int64_t>, std::string> arrays;
    // arrayOf[i] is the array name for m.images[i].
    std::vector<std::string> arrayOf;
    for (const Image& image : m.images) {
        // The key is the path and the size, so an icon and a bitmap drawn from the same file at
        // the same size share their arrays. The name uses the count before this insertion, so the
        // first drawing becomes kImage0.
        auto [it, added] = arrays.emplace(std::make_tuple(image.svg, image.width, image.height),
                                          "kImage" + std::to_string(arrays.size()));
        arrayOf.push_back(it->second);
        if (!added)
            continue;
        for (bool half : {true, false}) {
            // The PNG files in the work folder are overwritten on each run and left in place.
            const fs::path png = work / (it->second + (half ? "-96.png" : "-192.png"));
            Rasterise(rsvg, image, half, png);
            EmitBytes(out, it->second + (half ? "_96" : "_192"), ReadBytes(png));
        }
    }
    out << "\n} // namespace\n\n";
    if (translation)
        out << "extern \"C\" __attribute__((visibility(\"default\"))) void "
               "FillResourceModule(ResourceModule& m) {\n";
    else
        out << "void FillProgramResources(ResourceModule& m) {\n";
    for (const auto& [id, d] : m.dialogs) {
        const std::string where = "dialog " + std::to_string(id);
        // Writes DialogTemplate{id, title, style, width, height, items}. Each item gets its kind,
        // id, text, style, extended style and a RECT whose right and bottom are x + width and y +
        // height.
        out << "    m.dialogs[" << id << "u] = DialogTemplate{" << id << "u, " << Literal(d.title, where)
            << ", " << Hex(d.style) << ", " << d.width << ", " << d.height << ", {\n";
        for (const Control& c : d.controls)
            out << "        DialogItemTemplate{" << Literal(c.kind, where) << ", " << c.id << ", "
                << Literal(c.text, where) << ", " << Hex(c.style) << ", " << Hex(c.exStyle) << ", RECT{"
                << c.x << ", " << c.y << ", " << c.x + c.w << ", " << c.y + c.h << "}},\n";
        out << "    }};\n";
    }
    for (const auto& [id, menu] : m.menus) {
        out << "    m.menus[" << id << "u] = MenuTemplate{" << id << "u, {\n";
        EmitMenuItems(out, menu.items, 2, "menu " + std::to_string(id));
        out << "    }};\n";
    }
    for (const auto& [id, text] : m.strings)
        out << "    m.strings[" << id << "u] = " << Literal(text, "string " + std::to_string(id)) << ";\n";
    for (size_t i = 0; i < m.images.size(); ++i) {
        const Image& image = m.images[i];
        const std::string& name = arrayOf[i];
        // Each id points at its drawing's shared _96 and _192 arrays.
        out << "    m." << (image.icon ? "icons" : "bitmaps") << "[" << image.id
            << "u] = ImageResource{{std::begin(" << name << "_96), std::end(" << name << "_96)}, {std::begin("
            << name << "_192), std::end(" << name << "_192)}};\n";
    }
    out << "}\n";
    // Outside translation mode a language line is still checked, but nothing is emitted for it.
    if (translation && m.language)
        out << "\nextern \"C\" __attribute__((visibility(\"default\"))) unsigned short GetLangID() {\n    "
               "return "
            << *m.language << ";\n}\n";
    return out.str();
}

} // namespace

// Any argument that is not an option is a resource file, and a repeated --output, --rsvg or --work
// keeps its last value. All headers are read before any resource file, in the order given, and all
// files fill one module.
int main(int argc, char** argv) {
    fs::path output;
    fs::path work = fs::temp_directory_path();
    std::string rsvg = "rsvg-convert";
    bool translation = false;
    std::vector<fs::path> headers;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option at the end without its value exits with 2 at once.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "resource-compiler: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--output")
            output = next();
        else if (arg == "--header")
            headers.emplace_back(next());
        else if (arg == "--rsvg")
            rsvg = next();
        else if (arg == "--work")
            work = next();
        else if (arg == "--translation")
            translation = true;
        else
            files.emplace_back(arg);
    }
    if (output.empty()) {
        std::cerr << "usage: resource-compiler --output OUT.cpp [--translation] [--rsvg PATH] [--work DIR] "
                     "[--header H]... FILE...\n";
        return 2;
    }
    try {
        Constants names;
        for (const fs::path& h : headers)
            names.ReadHeader(h);
        Compiler compiler(names);
        for (const fs::path& f : files)
            compiler.Read(f);
        // The work folder must exist before Emit writes the PNG files into it.
        fs::create_directories(work);
        const std::string text = Emit(compiler.Result(), translation, rsvg, work);
        // Unchanged output keeps its time stamp, so nothing recompiles.
        std::ifstream old(output, std::ios::binary);
        // A missing output file reads as empty, which never equals the generated text, so the file
        // gets written.
        const std::string previous{std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()};
        if (previous != text) {
            std::ofstream out(output, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out) {
                std::cerr << output.string() << ": cannot write\n";
                return 1;
            }
        }
    } catch (const Error& e) {
        std::cerr << e.message << "\n";
        return 1;
    }
    return 0;
}
