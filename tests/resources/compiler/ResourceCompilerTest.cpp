// The resource compiler as the build runs it: good files give a module source, bad ones a message
// naming the file and line.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// status is the compiler's exit code, or -1 when it did not exit normally; source stays empty when
// no output file was written.
struct Result {
    int status = -1;
    std::string output; // stdout and stderr
    std::string source; // the generated C++
};

class ResourceCompilerTest : public ::testing::Test {
protected:
    // The folder name joins the process id and the current test's name; it is emptied first so
    // files left by an earlier run with the same name cannot pass for new output.
    void SetUp() override {
        // Per process: other checkouts may run the same test at the same time.
        dir = fs::temp_directory_path() /
              ("nz-rescomp-" + std::to_string(getpid()) + "-" + nztest::CurrentTestFolderName());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Each call overwrites the file, so rewriting a name keeps earlier returned paths valid with
    // new contents.
    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Builds one shell command: the compiler, the output file and work folder, the four project
    // headers always, any extra headers, the optional --translation flag, then the input files,
    // each path in single quotes; 2>&1 merges stderr into what popen reads.
    Result Compile(const std::vector<fs::path>& files, bool translation = false,
                   const std::vector<fs::path>& moreHeaders = {}) {
        const fs::path out = dir / "out.cpp";
        std::string command = std::string(NZ_RESOURCE_COMPILER) + " --output '" + out.string() +
                              "' --work '" + (dir / "work").string() + "'";
        for (const char* header : {"resources/ResourceIds.h", "resources/StringIds.h",
                                   "platform/window/Window.h", "platform/res/Menu.h"})
            command += std::string(" --header '") + NZ_SOURCE_DIR + "/" + header + "'";
        for (const fs::path& header : moreHeaders)
            command += " --header '" + header.string() + "'";
        if (translation)
            command += " --translation";
        for (const fs::path& f : files)
            command += " '" + f.string() + "'";
        command += " 2>&1";
        Result run;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[512];
        // Reads the whole merged output until fread returns 0 at end of stream.
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            run.output.append(buffer, n);
        const int raw = pclose(pipe);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        // The output file is read only when it exists, so a failed run leaves source empty.
        if (fs::exists(out))
            run.source = nztest::ReadFileBytes(out);
        return run;
    }

    fs::path dir;
};

TEST_F(ResourceCompilerTest, GoodFilesBecomeModuleSource) {
    const fs::path dialog = Write("Login.dialog", R"(# a comment
dialog IDD_AUTH_QUERY   # ids by name
    title "Gr\u00fc\"\\"
    size 480 600
    static  IDC_STATIC     "Name:"    16  60 448 40
    edit    IDC_AUTH_USER  "Grüße 😀"  16 100 448 48  WS_TABSTOP WS_EX_TOPMOST ~WS_VISIBLE
    control "MyClass" 77   ""         0 0 10 10  0x4
end
)");
    const fs::path menu = Write("Reader.menu", R"(
menu 171
    item "Back" 32864
    popup "Menu"
        item "Next" 32883 checked
        separator
        item "Full Page" 32866 grayed
    end
end
strings
    IDS_DATE_TODAY "Heute"
end
language 1031
)");
    // \u is no escape of the format: the backslash must be doubled to be kept.
    Result bad = Compile({dialog, menu}, true);
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.output.find("Login.dialog:3: unknown escape \\u"), std::string::npos) << bad.output;

    Write("Login.dialog", R"(dialog IDD_AUTH_QUERY
    title "Gr\"\\"
    size 480 600
    static  IDC_STATIC     "Name:"    16  60 448 40
    edit    IDC_AUTH_USER  "Grüße 😀"  16 100 448 48  WS_TABSTOP WS_EX_TOPMOST ~WS_VISIBLE
    control "MyClass" 77   ""         0 0 10 10  0x4
end
)");
    // Translation mode is on, so the menu file's language 1031 becomes GetLangID's return value.
    Result run = Compile({dialog, menu}, true);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string& s = run.source;
    for (
        const char* expected : {
            R"(m.dialogs[250u] = DialogTemplate{250u, u"Gr\"\\", 0x0u, 480, 600, {)",
            R"(DialogItemTemplate{u"STATIC", -1, u"Name:", 0x50000000u, 0x0u, RECT{16, 60, 464, 100}})",
            R"(DialogItemTemplate{u"EDIT", 1129, u"Gr\u00FC\u00DFe \U0001F600", 0x40010000u, 0x8u, RECT{16, 100, 464, 148}})",
            R"(DialogItemTemplate{u"MyClass", 77, u"", 0x50000004u, 0x0u, RECT{0, 0, 10, 10}})",
            R"(MenuItemTemplate{0x10u, 0u, u"Menu", {)",
            R"(MenuItemTemplate{0x8u, 32883u, u"Next", {}})",
            R"(MenuItemTemplate{0x800u, 0u, u"", {}})",
            R"(MenuItemTemplate{0x1u, 32866u, u"Full Page", {}})",
            R"(m.strings[1321u] = u"Heute";)",
            "void FillResourceModule(ResourceModule& m)",
            "unsigned short GetLangID() {\n    return 1031;",
        })
        EXPECT_NE(s.find(expected), std::string::npos) << expected << "\n---\n" << s;
}

TEST_F(ResourceCompilerTest, MistakesNameTheFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each text is written as x.dialog, so messages name that file and the failing line; invalid
    // UTF-8 is reported against the dialog, not a line.
    const Case cases[] = {
        {"dialog IDD_NOPE\nend\n", "x.dialog:1: unknown name or bad number 'IDD_NOPE'"},
        {"dialog 5\n  title \"t\"\n", "x.dialog:1: block without its 'end'"},
        {"dialog 5\n  static 7 \"a\" 0 0 1 1\n  edit 7 \"b\" 0 0 1 1\nend\n",
         "x.dialog:3: control id 7 twice"},
        {"dialog 5\n  title \"open\nend\n", "x.dialog:2: text without its closing quote"},
        {"dialog 5\n  slider 7 \"\" 0 0 1 1\nend\n", "x.dialog:2: unknown control kind 'slider'"},
        {"dialog 5\n  edit 7 \"\" 0 0 1\nend\n", "x.dialog:2: a control needs"},
        {"dialog 5\n  edit 7 \"\" 0 0 1 1 WS_NOPE\nend\n", "x.dialog:2: unknown style 'WS_NOPE'"},
        {"dialog 5\nend\ndialog 5\nend\n", "x.dialog:3: dialog 5 is defined twice"},
        {"menu 5\n  item \"a\" 1 bold\nend\n", "x.dialog:2: expected 'checked' or 'grayed'"},
        {"menu 5\n  popup \"a\"\n  item \"b\" 1\nend\n", "x.dialog:1: block without its 'end'"},
        {"bitmap 5 \"missing.svg\"\n", "x.dialog:1: "},
        {"strings\n  1 \"a\"\n  1 \"b\"\nend\n", "x.dialog:3: string 1 is defined twice"},
        {"language 0\n", "x.dialog:1: a language id"},
        {"window 5\n", "x.dialog:1: expected dialog, menu"},
        {"dialog 5\n  title \"\xC3\"\nend\n", "dialog 5: text is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        Result run = Compile({Write("x.dialog", c.text)});
        // A mistake must give exit status exactly 1, not merely a nonzero one.
        EXPECT_EQ(run.status, 1) << c.text;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.text << "\n" << run.output;
    }

    // Two headers giving one name different values: a file may not use it, others are unharmed.
    const fs::path header =
        Write("Other.h", "constexpr UINT IDD_ABOUT = 999;\nconstexpr UINT IDD_AUTH_QUERY = 250;\n");
    // Other.h gives IDD_ABOUT 999, differing from the project headers, so using that name fails;
    // it gives IDD_AUTH_QUERY the same 250 as the project headers.
    Result clash = Compile({Write("x.dialog", "dialog IDD_ABOUT\nend\n")}, false, {header});
    EXPECT_EQ(clash.status, 1);
    EXPECT_NE(clash.output.find("x.dialog:1: 'IDD_ABOUT' has different values in the headers"),
              std::string::npos)
        << clash.output;
    // A name defined with one value in several headers stays usable.
    EXPECT_EQ(Compile({Write("x.dialog", "dialog IDD_AUTH_QUERY\nend\n")}, false, {header}).status, 0);
}

TEST_F(ResourceCompilerTest, ImagesAreRasterisedAtBothDensitiesAndSharedBetweenIds) {
    Write(
        "Dot.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="6"><rect width="10" height="6"/></svg>)");
    // Both bitmaps draw Dot.svg at 40x20, so they share kImage0; the icon gives no size and uses
    // the drawing's own 10x6, making kImage1.
    const fs::path list =
        Write("x.images", "bitmap 211 \"Dot.svg\" 40 20\nbitmap 225 \"Dot.svg\" 40 20\nicon 5 \"Dot.svg\"\n");
    Result run = Compile({list});
    ASSERT_EQ(run.status, 0) << run.output;
    // Two drawings-with-size: the 40x20 one and the drawing's own 10x6, each at two densities.
    for (const char* png : {"kImage0-96.png", "kImage0-192.png", "kImage1-96.png", "kImage1-192.png"})
        EXPECT_TRUE(fs::exists(dir / "work" / png)) << png;
    const std::string big = nztest::ReadFileBytes(dir / "work" / "kImage0-192.png");
    const std::string small = nztest::ReadFileBytes(dir / "work" / "kImage0-96.png");
    // Reads a 16-bit big-endian value; IHDR stores width at bytes 16 to 19 and height at 20 to 23,
    // so offsets 18 and 22 take their low halves, enough for sides below 65536.
    auto side = [](const std::string& png, int at) {
        return (static_cast<unsigned char>(png[at]) << 8) | static_cast<unsigned char>(png[at + 1]);
    };
    EXPECT_EQ(side(big, 18), 40); // IHDR width and height, big-endian
    EXPECT_EQ(side(big, 22), 20);
    // The 96-DPI image is half the 192-DPI one: 40x20 becomes 20x10.
    EXPECT_EQ(side(small, 18), 20);
    EXPECT_EQ(side(small, 22), 10);
    // Both bitmap ids point at the same kImage0 data, so a shared drawing is embedded once.
    EXPECT_NE(run.source.find("m.bitmaps[211u] = ImageResource{{std::begin(kImage0_96)"), std::string::npos);
    EXPECT_NE(run.source.find("m.bitmaps[225u] = ImageResource{{std::begin(kImage0_96)"), std::string::npos);
    EXPECT_NE(run.source.find("m.icons[5u] = ImageResource{{std::begin(kImage1_96)"), std::string::npos);
    EXPECT_NE(run.source.find("void FillProgramResources(ResourceModule& m)"), std::string::npos);
}

} // namespace
