/*
 * Tests the device file layer's Win32-style calls against device paths that map under the host
 * device root: finding, attributes, copy, move, create and delete, free space, special folders and
 * the CFile object. Each test starts from a fixture-built \Work tree holding one subfolder and
 * four files of known bytes. The fixture then gives every entry back to its owner and removes the
 * tree, so read-only marks set by a test cannot block the cleanup. The helpers write, read and
 * list through the layer itself, so a failing step shows up as a layer error read from
 * GetLastError.
 */
#include "platform/files/Files.h"
#include "TestSupport.h"
#include "platform/files/Device.h"
#include "platform/files/File.h"
#include "platform/kernel/Error.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// ASSERT_TRUE inside a void helper returns only from the helper; the calling test keeps running
// after a failed write, with a fatal failure recorded.
void Put(std::u16string_view path, std::string_view bytes) {
    ASSERT_TRUE(CFile::WriteAllBytes(path, bytes));
}

// On a failed read the last error goes into the failure message and whatever the string holds,
// normally nothing, is returned.
std::string Get(std::u16string_view path) {
    std::string bytes;
    EXPECT_TRUE(CFile::ReadAllBytes(path, bytes)) << GetLastError();
    return bytes;
}

// A first call that returns no handle yields an empty list, so "no match" and "bad pattern" look
// the same to callers; tests that care check GetLastError after FindFirstFile directly.
std::vector<std::u16string> Names(std::u16string_view pattern) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATA fd;
    HANDLE find = FindFirstFile(pattern, &fd);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(fd.cFileName);
    while (FindNextFile(find, &fd));
    // The loop ends only when FindNextFile fails, and this check requires that failure to be the
    // normal end of the list rather than some other error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return names;
}

class FilesTest : public ::testing::Test {
protected:
    // CreateDirectoryTree makes \Work and \Work\sub in one call. The files mix letter case and
    // extensions for the wildcard cases, and their lengths (a.txt 5 bytes, B.TXT 6) are what the
    // size checks expect.
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryTree(u"\\Work\\sub"));
        Put(u"\\Work\\a.txt", "alpha");
        Put(u"\\Work\\B.TXT", "bravo!");
        Put(u"\\Work\\c.db", "c");
        Put(u"\\Work\\readme", "");
    }
    void TearDown() override {
        std::error_code ec;
        // Owner rights are added under the whole device root before removing, since a read-only
        // file left by a test could stop remove_all; errors go to ec so a vanished entry does not
        // throw.
        for (const auto& entry : fs::recursive_directory_iterator(GetDeviceRoot(), ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(DevicePathToHost(u"\\Work"), ec);
        // Clearing the hook makes later tests read the real volume again.
        SetDiskSpaceHook(nullptr);
    }
};

} // namespace

// The expected lists also fix the order: a.txt, B.TXT, c.db, readme, sub, which is alphabetical
// without regard to case. "\Work\." and "\Work\" match nothing.
TEST_F(FilesTest, FindMatchesWildcardsWithoutRegardToCase) {
    using V = std::vector<std::u16string>;
    const struct {
        std::u16string pattern;
        V names;
    } cases[] = {
        {u"\\Work\\*", V{u"a.txt", u"B.TXT", u"c.db", u"readme", u"sub"}},
        {u"\\Work\\*.*", V{u"a.txt", u"B.TXT", u"c.db", u"readme", u"sub"}},
        {u"\\work\\*.TXT", V{u"a.txt", u"B.TXT"}},
        {u"\\Work\\?.db", V{u"c.db"}},
        {u"\\Work\\?.d?", V{u"c.db"}},
        {u"\\Work\\*e*", V{u"readme"}},
        {u"\\Work\\R*ME", V{u"readme"}},
        {u"\\Work\\A.TXT", V{u"a.txt"}},
        {u"\\Work\\nothing*", V{}},
        {u"\\Work\\.", V{}},
        {u"\\Work\\", V{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.pattern).string());
        EXPECT_EQ(Names(c.pattern), c.names);
    }
    // A null find-data pointer is passed here; only the failure and its code matter. A missing
    // name gives ERROR_FILE_NOT_FOUND, while a missing folder on the way gives
    // ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(FindFirstFile(u"\\Work\\nothing*", nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFile(u"\\Missing\\*", nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The layer's own state folder is not part of the device.
    GetDeviceStateFolder();
    const auto atRoot = Names(u"\\*");
    EXPECT_EQ(std::count(atRoot.begin(), atRoot.end(), u".device"), 0);
    EXPECT_EQ(std::count(atRoot.begin(), atRoot.end(), u"Work"), 1);
}

TEST_F(FilesTest, FindReportsSizesAttributesAndTimes) {
    const auto entries = FindAllFiles(u"\\Work\\*");
    ASSERT_EQ(entries.size(), 5u);
    // Index 1 is B.TXT and index 4 is sub, by the same case-blind order the find test expects.
    const WIN32_FIND_DATA& b = entries[1];
    EXPECT_EQ(b.cFileName, u"B.TXT");
    EXPECT_EQ(b.FileSize(), 6u);
    EXPECT_FALSE(b.IsDirectory());
    // After 2001 in 100 ns units since 1601.
    EXPECT_GT((static_cast<ULONGLONG>(b.ftLastWriteTime.dwHighDateTime) << 32) |
                  b.ftLastWriteTime.dwLowDateTime,
              126'000'000'000'000'000ULL);
    EXPECT_TRUE(entries[4].IsDirectory());
    EXPECT_EQ(GetFileAttributes(u"\\WORK\\SUB") & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes(u"\\Work\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributes(u"\\Nowhere\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    ULONGLONG size = 0;
    EXPECT_TRUE(GetDeviceFileSize(u"\\Work\\a.txt", &size));
    EXPECT_EQ(size, 5u);
    // A folder has no file size, so the call fails for it.
    EXPECT_FALSE(GetDeviceFileSize(u"\\Work\\sub", &size));

    EXPECT_TRUE(SetFileAttributes(u"\\Work\\a.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributes(u"\\Work\\a.txt") & FILE_ATTRIBUTE_READONLY);
    // Setting FILE_ATTRIBUTE_NORMAL is what clears the read-only mark.
    EXPECT_TRUE(SetFileAttributes(u"\\Work\\a.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(GetFileAttributes(u"\\Work\\a.txt") & FILE_ATTRIBUTE_READONLY);
}

// Every way of asking about an entry tells a symbolic link for one, whatever it leads to (a link
// that leads nowhere included), so that a walk through a tree takes it for the entry it is; a link
// to a folder still reads as a folder.
TEST_F(FilesTest, FindsAndAttributesMarkLinks) {
    // The links are made with host calls straight under the mapped folder, bypassing the layer,
    // and then observed through it.
    const fs::path work = DevicePathToHost(u"\\Work");
    fs::create_directory_symlink(work / "sub", work / "ToFolder");
    fs::create_symlink(work / "a.txt", work / "ToFile");
    fs::create_symlink(work / "absent", work / "ToNothing");
    const struct {
        std::u16string name;
        bool link, folder;
    } cases[] = {
        {u"ToFolder", true, true}, {u"ToFile", true, false}, {u"ToNothing", true, false},
        {u"sub", false, true},     {u"a.txt", false, false},
    };
    const auto listed = FindAllFiles(u"\\Work\\*");
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.name).string());
        const auto inList = std::find_if(listed.begin(), listed.end(),
                                         [&](const WIN32_FIND_DATA& fd) { return fd.cFileName == c.name; });
        ASSERT_NE(inList, listed.end());
        const auto byName = FindAllFiles(u"\\Work\\" + c.name);
        ASSERT_EQ(byName.size(), 1u);
        const DWORD attributes = GetFileAttributes(u"\\Work\\" + c.name);
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        // A find record holding only the attributes lets the same three predicates be checked on
        // GetFileAttributes' result.
        const WIN32_FIND_DATA byAttributes{.dwFileAttributes = attributes};
        for (const WIN32_FIND_DATA* fd : {&*inList, &byName[0], &byAttributes}) {
            EXPECT_EQ(fd->IsLink(), c.link);
            EXPECT_EQ(fd->IsDirectory(), c.folder);
            // Only a real folder is one to enter, so a tree walk never descends through a link,
            // even one to a folder.
            EXPECT_EQ(fd->IsFolderToEnter(), c.folder && !c.link);
        }
    }
}

// A single match leaves nothing for FindNextFile. After FindClose the handle is dead: a second
// close fails, and so does a next, with ERROR_INVALID_HANDLE.
TEST_F(FilesTest, FindHandlesEndAndClose) {
    WIN32_FIND_DATA fd;
    HANDLE find = FindFirstFile(u"\\Work\\c.db", &fd);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FindNextFile(find, &fd));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    EXPECT_FALSE(FindClose(find));
    EXPECT_FALSE(FindNextFile(find, &fd));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FilesTest, CopyHonoursTheOverwriteFlag) {
    const struct {
        const char16_t* target;
        BOOL failIfExists;
        bool ok;
        DWORD error;
        std::string content;
    } cases[] = {
        {u"\\Work\\new.txt", TRUE, true, 0, "alpha"},
        {u"\\Work\\b.txt", TRUE, false, ERROR_FILE_EXISTS, "bravo!"},
        {u"\\Work\\b.txt", FALSE, true, 0, "alpha"},
        {u"\\Work\\nofolder\\x.txt", FALSE, false, ERROR_PATH_NOT_FOUND, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.target).string());
        // B.TXT is rewritten before each case because the case with FALSE overwrites it with
        // "alpha". The lower-case target b.txt names that same file, which is why TRUE fails with
        // ERROR_FILE_EXISTS.
        Put(u"\\Work\\B.TXT", "bravo!");
        EXPECT_EQ(CopyFile(u"\\Work\\a.txt", c.target, c.failIfExists) != FALSE, c.ok);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        // An empty expected content marks a case whose target must not be read, such as the one in
        // a missing folder.
        if (!c.content.empty()) {
            EXPECT_EQ(Get(c.target), c.content);
        }
    }
    // A read-only target stays as it is; a missing source fails.
    ASSERT_TRUE(SetFileAttributes(u"\\Work\\B.TXT", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(CopyFile(u"\\Work\\a.txt", u"\\Work\\B.TXT", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Get(u"\\Work\\B.TXT"), "bravo!");
    EXPECT_FALSE(CopyFile(u"\\Work\\none", u"\\Work\\x", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // No entry matching *.nzcopy* may be left in the folder after the copies, failed ones
    // included.
    EXPECT_EQ(Names(u"\\Work\\*.nzcopy*"), std::vector<std::u16string>{});
}

TEST_F(FilesTest, MoveRenamesFilesAndFoldersButNeverReplaces) {
    EXPECT_TRUE(MoveFile(u"\\Work\\a.txt", u"\\Work\\sub\\moved.txt"));
    EXPECT_EQ(Get(u"\\Work\\sub\\moved.txt"), "alpha");
    EXPECT_EQ(GetFileAttributes(u"\\Work\\a.txt"), INVALID_FILE_ATTRIBUTES);

    // b.txt names the existing B.TXT, so MoveFile refuses with ERROR_ALREADY_EXISTS and B.TXT
    // keeps its bytes.
    EXPECT_FALSE(MoveFile(u"\\Work\\c.db", u"\\Work\\b.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Get(u"\\Work\\B.TXT"), "bravo!");
    EXPECT_FALSE(MoveFile(u"\\Work\\none", u"\\Work\\x"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFile(u"\\Work\\c.db", u"\\Work\\nofolder\\c.db"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // A change of letter case renames the same file.
    EXPECT_TRUE(MoveFile(u"\\Work\\c.db", u"\\Work\\C.DB"));
    // Only the new spelling is listed afterwards, so there is one file and not two.
    EXPECT_EQ(Names(u"\\Work\\c.*"), std::vector<std::u16string>{u"C.DB"});

    EXPECT_TRUE(MoveFile(u"\\Work\\sub", u"\\Work\\Moved"));
    EXPECT_EQ(Get(u"\\Work\\Moved\\moved.txt"), "alpha");
    // A folder cannot move into its own subtree, and the root cannot move at all.
    EXPECT_FALSE(MoveFile(u"\\Work", u"\\Work\\Moved\\inside"));
    EXPECT_FALSE(MoveFile(u"\\", u"\\Elsewhere"));
}

TEST_F(FilesTest, MoveWithReplaceTakesTheNameOfAnExistingFileNeverOfAFolder) {
    EXPECT_TRUE(MoveFileEx(u"\\Work\\a.txt", u"\\Work\\b.txt", MOVEFILE_REPLACE_EXISTING));
    // The replaced file keeps the existing entry's spelling B.TXT, and a.txt is gone.
    EXPECT_EQ(Names(u"\\Work\\*.txt"), std::vector<std::u16string>{u"B.TXT"});
    EXPECT_EQ(Get(u"\\Work\\B.TXT"), "alpha");
    EXPECT_TRUE(MoveFileEx(u"\\Work\\c.db", u"\\Work\\sub\\new.db", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Get(u"\\Work\\sub\\new.db"), "c");
    // A file never replaces a folder; the refusal is ERROR_ACCESS_DENIED.
    EXPECT_FALSE(MoveFileEx(u"\\Work\\readme", u"\\Work\\sub", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A folder onto an empty folder, which the host would allow: the folder stays, and so does
    // the one that was to replace it.
    ASSERT_TRUE(CreateDirectory(u"\\Work\\moving"));
    ASSERT_TRUE(CreateDirectory(u"\\Work\\empty"));
    Put(u"\\Work\\moving\\kept.txt", "kept");
    EXPECT_FALSE(MoveFileEx(u"\\Work\\moving", u"\\Work\\empty", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Get(u"\\Work\\moving\\kept.txt"), "kept");
    EXPECT_NE(GetFileAttributes(u"\\Work\\empty"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(MoveFileEx(u"\\Work\\readme", u"\\Work\\B.TXT", 0)); // without the flag: MoveFile
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(MoveFileEx(u"\\Work\\none", u"\\Work\\B.TXT", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(u"\\Work\\B.TXT"), "alpha");
}

TEST_F(FilesTest, CreateAndDeleteFoldersAndFiles) {
    EXPECT_FALSE(CreateDirectory(u"\\Work\\sub"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectory(u"\\Work\\x\\y"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A trailing backslash is accepted, and making a tree that already exists succeeds.
    EXPECT_TRUE(CreateDirectoryTree(u"\\Work\\x\\y\\z\\"));
    EXPECT_TRUE(CreateDirectoryTree(u"\\Work\\x\\y\\z"));
    // A tree cannot pass through a file, nor be made under the state folder.
    EXPECT_FALSE(CreateDirectoryTree(u"\\Work\\a.txt\\under"));
    EXPECT_FALSE(CreateDirectoryTree(u"\\.device\\x"));

    EXPECT_FALSE(RemoveDirectory(u"\\Work\\x"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_TRUE(RemoveDirectory(u"\\Work\\x\\y\\z"));
    EXPECT_FALSE(RemoveDirectory(u"\\"));
    EXPECT_FALSE(RemoveDirectory(u"\\Work\\a.txt"));

    EXPECT_FALSE(DeleteFile(u"\\Work\\sub"));
    ASSERT_TRUE(SetFileAttributes(u"\\Work\\c.db", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFile(u"\\Work\\c.db"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Deleting matches without regard to case; the second delete of the same file reports
    // ERROR_FILE_NOT_FOUND.
    EXPECT_TRUE(DeleteFile(u"\\WORK\\A.TXT"));
    EXPECT_FALSE(DeleteFile(u"\\Work\\a.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, FreeSpaceComesFromTheVolumeOrTheHook) {
    ULONGLONG avail = 0, total = 0, free = 0;
    // A path that does not exist yet still gets the volume's figures.
    ASSERT_TRUE(GetDiskFreeSpaceEx(u"\\Not\\Made\\Yet\\", &avail, &total, &free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(avail, free);
    EXPECT_LE(free, total);

    std::u16string asked;
    // Each out pointer is checked for null before writing, since the call below passes nullptr for
    // the total.
    SetDiskSpaceHook([&](std::u16string_view path, ULONGLONG* a, ULONGLONG* t, ULONGLONG* f) -> BOOL {
        asked = path;
        if (a)
            *a = 1;
        if (t)
            *t = 3;
        if (f)
            *f = 2;
        return TRUE;
    });
    ASSERT_TRUE(GetDiskFreeSpaceEx(u"\\Storage Card\\", &avail, nullptr, &free));
    // The hook receives the device path exactly as given, not a host path.
    EXPECT_EQ(asked, u"\\Storage Card\\");
    EXPECT_EQ(avail, 1u);
    EXPECT_EQ(free, 2u);
}

TEST_F(FilesTest, SpecialFolders) {
    std::u16string path;
    EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PROGRAM_FILES, FALSE));
    EXPECT_EQ(path, u"\\Program Files");
    // Passing TRUE makes the folder exist, as the attribute check below shows.
    EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_EQ(path, u"\\My Documents");
    EXPECT_NE(GetFileAttributes(path), INVALID_FILE_ATTRIBUTES);
    // An unknown folder id fails.
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, 0x7777, FALSE));
    EXPECT_EQ(GetTempPath(), u"\\Temp\\");
    EXPECT_TRUE(GetFileAttributes(u"\\Temp") & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FilesTest, FileObjectsReadWriteSeekAndTruncate) {
    CFile file;
    ASSERT_TRUE(file.Open(u"\\Work\\data.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
    DWORD n = 0;
    ASSERT_TRUE(file.Write("0123456789", 10, &n));
    EXPECT_EQ(n, 10u);
    ULONGLONG pos = 0;
    // From the end of 10 bytes, an offset of -4 lands at 6, so the read gets "6789"; the next read
    // returns 0 bytes at the end without failing.
    ASSERT_TRUE(file.Seek(-4, FILE_END, &pos));
    EXPECT_EQ(pos, 6u);
    char buf[16] = {};
    ASSERT_TRUE(file.Read(buf, sizeof buf, &n));
    EXPECT_EQ(std::string(buf, n), "6789");
    ASSERT_TRUE(file.Read(buf, sizeof buf, &n));
    EXPECT_EQ(n, 0u);
    ASSERT_TRUE(file.Seek(3, FILE_BEGIN));
    // Truncating at offset 3 leaves "012", which the read after Close confirms.
    ASSERT_TRUE(file.SetEndOfFile());
    ASSERT_TRUE(file.GetLength(&pos));
    EXPECT_EQ(pos, 3u);
    // Moving the object leaves the source closed and the new one owning the open file.
    CFile moved(std::move(file));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    moved.Close();
    EXPECT_EQ(Get(u"\\Work\\data.bin"), "012");

    const struct {
        const char16_t* path;
        DWORD access, disposition, error;
    } refusals[] = {
        {u"\\Work\\data.bin", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
        {u"\\Work\\none.bin", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {u"\\Work\\nofolder\\x.bin", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {u"\\Work\\sub", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u"\\.device\\registry.db", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u"\\Work\\ro.bin", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
    };
    Put(u"\\Work\\ro.bin", "keep");
    ASSERT_TRUE(SetFileAttributes(u"\\Work\\ro.bin", FILE_ATTRIBUTE_READONLY));
    // Each refused Open must set its own error. The read-only file's bytes are then checked
    // unchanged by the failed attempt to open it for writing.
    for (const auto& r : refusals) {
        SCOPED_TRACE(fs::path(r.path).string());
        CFile f;
        EXPECT_FALSE(f.Open(r.path, r.access, r.disposition));
        EXPECT_EQ(GetLastError(), r.error);
    }
    EXPECT_EQ(Get(u"\\Work\\ro.bin"), "keep");
}
