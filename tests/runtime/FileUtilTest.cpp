/*
 * Tests the file utilities on a device root mapped onto a host folder: the program folder read
 * from a device config file, existence and folder sizes, moving and deleting folder trees past
 * read-only files, impossible targets, root paths and symbolic links, and free space through a
 * replaceable disk-space hook. Tests write only under Src, Dst and Tree. TearDown makes everything
 * writable again, removes those folders and the config file and drops the hook, and the move test
 * also calls it between cases, so each case starts from the same empty device.
 */
#include "runtime/FileUtil.h"
#include "platform/files/Device.h"
#include "platform/files/File.h"
#include "platform/files/Files.h"
#include "platform/files/Registry.h"
#include "runtime/RegData.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Creates every folder up to the last backslash, then writes the bytes; the ASSERT only leaves
// Put, not the calling test.
void Put(std::u16string_view path, std::string_view bytes) {
    CreateFolderPath(path.substr(0, path.rfind(u'\\')));
    ASSERT_TRUE(CFile::WriteAllBytes(path, bytes));
}

// True for folders as well as files.
bool Exists(std::u16string_view path) {
    return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

class FileUtilTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ec;
        // Read-only files and folders left by a test would make remove_all fail, so write
        // permission is restored first; errors are ignored through ec.
        for (const auto& entry : fs::recursive_directory_iterator(GetDeviceRoot(), ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        for (const char* folder : {"Src", "Dst", "Tree"})
            fs::remove_all(GetDeviceRoot() / folder, ec);
        fs::remove(GetDeviceConfigFile(), ec);
        SetDiskSpaceHook(nullptr);
    }
};

} // namespace

TEST_F(FileUtilTest, ProgramFolders) {
    // With no config file the default folder is returned; once the file names a program path, the
    // module folder is that path's folder with a trailing backslash, while the program files
    // folder stays unchanged.
    EXPECT_EQ(GetModuleFolder(), u"\\Program Files\\Nuvra\\");
    std::ofstream(GetDeviceConfigFile()) << "program = \\Storage Card\\Veltrano.exe\n";
    EXPECT_EQ(GetModuleFolder(), u"\\Storage Card\\");
    EXPECT_EQ(GetProgramFilesFolder(), u"\\Program Files");
}

TEST_F(FileUtilTest, ExistenceFoldersAndSizes) {
    // Sizes from the files below: non-recursive counts only one.txt (5); recursive adds 3 and 2
    // for 10, with a trailing backslash accepted; a missing folder gives 0.
    CreateFolderPath(u"");
    CreateFolderPath(u"\\Tree\\a\\b\\");
    EXPECT_TRUE(GetFileAttributes(u"\\Tree\\a\\b") & FILE_ATTRIBUTE_DIRECTORY);
    Put(u"\\Tree\\one.txt", "12345");
    Put(u"\\Tree\\a\\two.txt", "123");
    Put(u"\\Tree\\a\\b\\three.txt", "12");
    EXPECT_TRUE(FileExists(u"\\Tree\\ONE.TXT"));
    EXPECT_TRUE(FileExists(u"\\Tree\\a"));
    EXPECT_FALSE(FileExists(u"\\Tree\\none.txt"));
    EXPECT_EQ(GetFolderSize(u"\\Tree", false), 5u);
    EXPECT_EQ(GetFolderSize(u"\\Tree\\", true), 10u);
    EXPECT_EQ(GetFolderSize(u"\\Missing", true), 0u);

    // Sizes beyond 32 bits are counted whole (a sparse file takes no room).
    CFile big;
    // Seeking to 2^32 and setting the end makes a 4 GiB file; a total of 10 + 0x100000000 shows
    // the sum is not truncated to 32 bits.
    ASSERT_TRUE(big.Open(u"\\Tree\\a\\big.bin", GENERIC_WRITE, CREATE_NEW));
    ASSERT_TRUE(big.Seek(0x100000000LL, FILE_BEGIN));
    ASSERT_TRUE(big.SetEndOfFile());
    big.Close();
    EXPECT_EQ(GetFolderSize(u"\\Tree", true), 10u + 0x100000000ULL);
}

TEST_F(FileUtilTest, FolderTreeMovesReportFilesThatCouldNotMove) {
    // Dst\rss.db always exists with "old", so each case also replaces a file; a blocked case makes
    // one target file read-only, and Deep\x.bin is expected to move in every case.
    const struct {
        const char* what;
        const char16_t* blocked; // a read-only file already in the target, or none
        bool moved;
    } cases[] = {
        {"everything moves", nullptr, true},
        {"one file cannot replace a read-only one", u"\\Dst\\rss.db", false},
        {"one file in a sub-folder cannot move", u"\\Dst\\Podcast\\ep.mp3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        Put(u"\\Src\\rss.db", "db");
        Put(u"\\Src\\Podcast\\ep.mp3", "audio");
        Put(u"\\Src\\Podcast\\Deep\\x.bin", "x");
        Put(u"\\Dst\\rss.db", "old");
        if (c.blocked) {
            Put(c.blocked, "old");
            ASSERT_TRUE(SetFileAttributes(c.blocked, FILE_ATTRIBUTE_READONLY));
        }

        EXPECT_EQ(MoveFolderTreeAndDelete(u"\\Src", u"\\Dst\\"), c.moved);
        EXPECT_TRUE(Exists(u"\\Dst\\Podcast\\Deep\\x.bin"));
        // The source goes only when everything moved; the file that could not move stays there.
        EXPECT_EQ(Exists(u"\\Src"), !c.moved);
        if (c.blocked) {
            // Adding 4 skips "\Dst", giving the same path under Src, e.g. "\Dst\rss.db" to
            // "\Src\rss.db"; bytes other than "old" show this is the source's own file that
            // stayed.
            const std::u16string left = std::u16string(u"\\Src") + (c.blocked + 4);
            std::string bytes;
            EXPECT_TRUE(CFile::ReadAllBytes(left, bytes));
            EXPECT_NE(bytes, "old");
        }
        if (c.moved) {
            std::string bytes;
            EXPECT_TRUE(CFile::ReadAllBytes(u"\\Dst\\rss.db", bytes));
            EXPECT_EQ(bytes, "db"); // a file of the same name is replaced
        }
    }
}

TEST_F(FileUtilTest, FolderTreeMovesRefuseImpossibleTargets) {
    Put(u"\\Src\\a.txt", "a");
    // Refused: the same folder in other letter case, a target inside the source, the root as
    // source, and a missing source. Afterwards the source is intact and no Inner folder was made.
    EXPECT_FALSE(MoveFolderTree(u"\\Src", u"\\SRC\\"));
    EXPECT_FALSE(MoveFolderTree(u"\\Src\\", u"\\Src\\Inner"));
    EXPECT_FALSE(MoveFolderTree(u"\\", u"\\Dst"));
    EXPECT_FALSE(MoveFolderTree(u"\\Nowhere", u"\\Dst"));
    EXPECT_FALSE(MoveFolderTreeAndDelete(u"\\Src", u"\\Src\\Inner"));
    EXPECT_TRUE(Exists(u"\\Src\\a.txt"));
    EXPECT_FALSE(Exists(u"\\Src\\Inner"));
}

TEST_F(FileUtilTest, DeletingTreesKeepsReadOnlyFilesAndNeverTheRoot) {
    Put(u"\\Tree\\a\\one.txt", "1");
    Put(u"\\Tree\\b\\keep.txt", "2");
    Put(u"\\Tree\\top.txt", "3");
    ASSERT_TRUE(SetFileAttributes(u"\\Tree\\b\\keep.txt", FILE_ATTRIBUTE_READONLY));
    // The read-only file and the folder holding it stay; everything else under Tree goes.
    DeleteFolderTree(u"\\Tree\\");
    EXPECT_FALSE(Exists(u"\\Tree\\a"));
    EXPECT_FALSE(Exists(u"\\Tree\\top.txt"));
    EXPECT_TRUE(Exists(u"\\Tree\\b\\keep.txt"));

    Put(u"\\Src\\x\\y.txt", "y");
    DeleteFolderContents(u"\\Src");
    EXPECT_TRUE(Exists(u"\\Src"));
    EXPECT_FALSE(Exists(u"\\Src\\x"));

    // An empty or root path (as an unset folder setting would give) deletes nothing.
    for (const char16_t* root : {u"", u"\\", u"\\Src\\..", u"/"}) {
        DeleteFolderTree(root);
        DeleteFolderContents(root);
    }
    EXPECT_TRUE(Exists(u"\\Src"));
    EXPECT_TRUE(Exists(u"\\Tree\\b\\keep.txt"));
}

// A link in a tree, or a tree that is a link, is deleted or moved as the link itself: the folder
// it leads to, outside the device, keeps its files.
TEST_F(FileUtilTest, TreeDeletesAndMovesNeverGoThroughLinks) {
    // The outside folder sits beside the device root with the process id in its name; each case
    // rebuilds it and the link, since the case and its cleanup remove them.
    const fs::path outside =
        GetDeviceRoot().parent_path() / ("fileutil-outside-" + std::to_string(::getpid()));
    const struct {
        const char* what;
        std::function<void()> run;
        const char16_t* linkGone; // the link's device path, which must no longer be there
    } cases[] = {
        {"deleting a tree that holds a link", [] { DeleteFolderTree(u"\\Tree"); }, u"\\Tree\\Linked"},
        {"deleting a tree that is a link", [] { DeleteFolderTree(u"\\Tree\\Linked\\"); }, u"\\Tree\\Linked"},
        {"clearing a folder that holds a link", [] { DeleteFolderContents(u"\\Tree"); }, u"\\Tree\\Linked"},
        {"moving a tree that holds a link", [] { EXPECT_TRUE(MoveFolderTreeAndDelete(u"\\Tree", u"\\Dst")); },
         u"\\Tree\\Linked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(outside / "sub");
        std::ofstream(outside / "sub" / "deep.txt") << "outside";
        Put(u"\\Tree\\own.txt", "own");
        fs::create_directory_symlink(outside, DevicePathToHost(u"\\Tree\\Linked"));
        c.run();
        EXPECT_TRUE(fs::exists(outside / "sub" / "deep.txt"));
        // symlink_status looks at the link itself, so this fails while the link remains, even if
        // its target were gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(DevicePathToHost(c.linkGone))));
        fs::remove_all(GetDeviceRoot() / "Tree");
        fs::remove_all(GetDeviceRoot() / "Dst");
        fs::remove_all(outside);
    }
    // The moved link still leads where it did.
    fs::create_directories(outside);
    std::ofstream(outside / "file.txt") << "outside";
    fs::create_directories(GetDeviceRoot() / "Tree");
    fs::create_directory_symlink(outside, GetDeviceRoot() / "Tree" / "Linked");
    // A plain move must carry the link over as a link, with its target untouched.
    EXPECT_TRUE(MoveFolderTree(u"\\Tree", u"\\Dst"));
    EXPECT_TRUE(fs::is_symlink(GetDeviceRoot() / "Dst" / "Linked"));
    EXPECT_TRUE(fs::exists(outside / "file.txt"));
    fs::remove_all(outside);
}

TEST_F(FileUtilTest, DiskSpaceAndTheThreeMegabyteRule) {
    const ULONGLONG MB = 1048576;
    ULONGLONG freeTotal = 0;
    bool fails = false;
    std::u16string asked;
    // The hook records the path asked for, returns FALSE when fails is set, and reports half the
    // free bytes as available and 1000 MB as the total.
    SetDiskSpaceHook(
        [&](std::u16string_view path, ULONGLONG* avail, ULONGLONG* total, ULONGLONG* free) -> BOOL {
            asked = path;
            if (fails)
                return FALSE;
            if (avail)
                *avail = freeTotal / 2;
            if (total)
                *total = 1000 * MB;
            if (free)
                *free = freeTotal;
            return TRUE;
        });
    freeTotal = 10 * MB;
    // With 10 MB free, asking with true gives the available 5 MB and asking with false gives the
    // 1000 MB total.
    EXPECT_EQ(GetDiskSpace(u"\\Storage Card\\", true), 5 * MB);
    EXPECT_EQ(GetDiskSpace(u"\\Storage Card\\", false), 1000 * MB);

    CRegData::GetInstance().SetRssPath(u"\\Card\\Nuvra2\\RSS\\");
    const struct {
        ULONGLONG free;
        bool fails, enough;
    } cases[] = {
        {3 * MB, false, true}, {3 * MB - 1, false, false}, {100 * MB, false, true}, {100 * MB, true, false}};
    for (const auto& c : cases) {
        freeTotal = c.free;
        fails = c.fails;
        EXPECT_EQ(HasFreeStorage(), c.enough) << c.free;
        EXPECT_EQ(asked, u"\\Card\\Nuvra2\\RSS\\");
    }
    // The hook still fails from the last case, and a failed query gives 0.
    EXPECT_EQ(GetDiskSpace(u"\\x", true), 0u);
}
