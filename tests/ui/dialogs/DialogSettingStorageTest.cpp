// The "Save" page: the storage-card list (none, a repeat, more cards than the platform's find
// buffer holds), where the data lives and the space there, and moving the data as a person does it,
// the message boxes answered: the same place, data found at the target, the data of a program on the
// card, a normal move, a refusal, busy services, too little space and a file that cannot move.
#include "DialogTestSupport.h"

#include "runtime/TaskTestSupport.h"

#include "platform/files/Files.h"
#include "runtime/FileUtil.h"
#include "runtime/TaskAgent.h"
#include "ui/dialogs/DialogSettingStorage.h"

#include <fstream>

namespace {

using namespace dlgtest;
using Names = std::vector<std::u16string>;

class ListStorageCardsTest : public testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    void Clean() {
        std::error_code ec;
        fs::remove(GetDeviceConfigFile(), ec);
        for (const auto& name : made_)
            fs::remove_all(nztest::DeviceRoot() / name, ec);
    }
    // Cards as the device configuration names them, each with its folder.
    void UseCards(const std::vector<std::string>& names) {
        std::ofstream config(GetDeviceConfigFile());
        for (const auto& name : names) {
            config << "storage-card = " << name << "\n";
            fs::create_directories(nztest::DeviceRoot() / name);
            made_.push_back(name);
        }
    }
    std::vector<std::string> made_;
};

// A search that reports the given names one after the other, as the platform's would.
StorageCardSearch Reporting(const Names& names) {
    auto at = std::make_shared<size_t>(0);
    StorageCardSearch search;
    search.first = [names, at](WIN32_FIND_DATA* data) {
        if (names.empty())
            return INVALID_HANDLE_VALUE;
        *at = 0;
        data->cFileName = names[0];
        return reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x5eed));
    };
    search.next = [names, at](HANDLE, WIN32_FIND_DATA* data) {
        if (++*at >= names.size())
            return FALSE;
        data->cFileName = names[*at];
        return TRUE;
    };
    search.close = [](HANDLE) { return TRUE; };
    return search;
}

TEST_F(ListStorageCardsTest, NoCardGivesNoListAndEmptiesTheOldOne) {
    UseCards({"Old Card"});
    ASSERT_NE(ListStorageCards(), nullptr);
    Clean();
    EXPECT_EQ(ListStorageCards(), nullptr);
    EXPECT_EQ(ListStorageCards(Reporting({})), nullptr);
}

// Eleven cards are one more than the platform's find buffer of ten records: every one is listed,
// in the order reported (run under the sanitizers, a write past the buffer would stop the test).
TEST_F(ListStorageCardsTest, ElevenCardsAreAllListed) {
    std::vector<std::string> names;
    Names expected;
    for (int i = 1; i <= 11; ++i) {
        names.push_back("Card" + std::to_string(i));
        expected.push_back(Utf8ToWide(names.back()));
    }
    UseCards(names);
    const Names* cards = ListStorageCards();
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(*cards, expected);
}

TEST_F(ListStorageCardsTest, NamesAreTrimmedAndRepeatsOrBlanksLeftOut) {
    const Names* cards = ListStorageCards(
        Reporting({u"  SD Card ", u"SD Card", u"", u"   ", u"Second", u"SD Card", u"Second\t"}));
    ASSERT_NE(cards, nullptr);
    // Only a repeat of the name just before is dropped, as the platform reports cards in order.
    EXPECT_EQ(*cards, (Names{u"SD Card", u"Second", u"SD Card", u"Second"}));
}

constexpr char16_t kCard[] = u"Storage Card";
constexpr char16_t kMainRoot[] = u"\\Program Files\\Nuvra\\Nuvra2\\";
constexpr char16_t kCardRoot[] = u"\\Storage Card\\Nuvra2\\";
constexpr char16_t kInstalledRoot[] = u"\\Storage Card\\Program Files\\Nuvra\\Nuvra2\\";
constexpr char16_t kEpisode[] = u"Podcast\\Show\\ep.mp3";

fs::path HostOf(const std::u16string& devicePath) {
    return DevicePathToHost(devicePath);
}

void Put(const std::u16string& devicePath, const std::string& bytes) {
    fs::create_directories(HostOf(devicePath).parent_path());
    std::ofstream(HostOf(devicePath), std::ios::binary) << bytes;
}

// The data of the reader at one root: its stores with one news channel, and an episode file.
class StorageTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        CRegData& settings = CRegData::GetInstance();
        saved_ = {settings.GetSearchHistoryPath(), settings.GetTempPath()};
        Clean();
        std::ofstream(GetDeviceConfigFile()) << "storage-card = " << WideToUtf8(kCard) << "\n";
        fs::create_directories(HostOf(u"\\Storage Card"));
    }
    void TearDown() override {
        DBAgent::GetInstance().CloseDatabases();
        CRegData& settings = CRegData::GetInstance();
        settings.SetSearchHistoryPath(saved_[0]);
        settings.SetTempPath(saved_[1]);
        DialogTest::TearDown();
        Clean();
    }
    static void Clean() {
        std::error_code ec;
        fs::remove(GetDeviceConfigFile(), ec);
        for (const char16_t* folder : {u"\\Storage Card", u"\\Program Files\\Nuvra\\Nuvra2"}) {
            const fs::path host = HostOf(folder);
            for (auto& entry : fs::recursive_directory_iterator(host, ec))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(host, ec);
        }
    }
    // Makes `root` the data root with fresh stores holding one channel, and lists its channels.
    static void UseRoot(const std::u16string& root, const std::u16string& channel = {}) {
        DBAgent& databases = DBAgent::GetInstance();
        databases.CloseDatabases();
        CRegData::GetInstance().SetDataRoot(root);
        ASSERT_TRUE(databases.CheckDatabases());
        ASSERT_TRUE(databases.UpgradeDatabases());
        if (!channel.empty()) {
            Subscribe(ServiceOf(KIND_RSS), Feed(channel, u"http://" + channel + u".test/rss", GetWallTime(),
                                                {{channel + u" entry", GetWallTime()}}));
            Put(root + kEpisode, "episode");
        }
        ServiceAgent::GetInstance().LoadAllChannels();
    }
    static bool HasData(const std::u16string& root) { return fs::exists(HostOf(root + u"RSS\\RSS.db")); }

    std::vector<std::u16string> saved_;
};

TEST_F(StorageTest, TheLocationInUseAndItsSpace) {
    UseRoot(kCardRoot, u"Card");
    DiskSpaceHook before =
        SetDiskSpaceHook([](std::u16string_view, ULONGLONG* free, ULONGLONG* total, ULONGLONG*) {
            if (free)
                *free = 40ull * 1048576 + 1000;
            if (total)
                *total = 100ull * 1048576;
            return TRUE;
        });
    {
        HostedPage<DialogSettingStorage> hosted(u"Setting");
        HWND combo = GetDlgItem(hosted.page.m_hWnd, IDC_STORAGE_LOCATION);
        ASSERT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(hosted.Text(IDC_STORAGE_LOCATION), kCard);
        EXPECT_EQ(hosted.Text(IDC_STORAGE_LOCATION_LABEL), u"Data storage location:");
        EXPECT_EQ(hosted.Text(IDC_STORAGE_USED), u"60.00 MB");
        EXPECT_EQ(hosted.Text(IDC_STORAGE_FREE), u"40.00 MB");
    }
    SetDiskSpaceHook(before);
    EXPECT_EQ(DialogSettingStorage::DataRootOf(u"\\Program Files\\Nuvra\\Nuvra2\\RSS\\"), kMainRoot);
    EXPECT_EQ(DialogSettingStorage::DataRootOf(u"\\Data\\RSS\\"), u"\\Data\\");
}

TEST_F(StorageTest, WithoutACardOnlyMainMemoryIsOffered) {
    fs::remove(GetDeviceConfigFile());
    UseRoot(kMainRoot, u"Main");
    HostedPage<DialogSettingStorage> hosted(u"Setting");
    EXPECT_EQ(SendDlgItemMessage(hosted.page.m_hWnd, IDC_STORAGE_LOCATION, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(hosted.Text(IDC_STORAGE_LOCATION), u"Main Memory");
}

struct MoveCase {
    const char* name;
    const char16_t* chosen;
    bool cardData = false;      // the target already holds the reader's data
    bool installedData = false; // a program installed on the card left its data there
    bool busy = false;
    bool noSpace = false;
    bool blocked = false; // a read-only file in the target is in one file's way
    int answer = IDOK;
    std::vector<std::u16string> boxes = {};
    const char16_t* root = kMainRoot; // the data root afterwards
    Names listed = {u"Main"};
    bool mainKept = true;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

const std::u16string kExists = u"Data existed in target location, do you want to load it as your data?";
const std::u16string kMoveTo = u"Do you want to move data to\nStorage Card?";

const MoveCase kMoveCases[] = {
    {.name = "TheSameLocationAsksNothing", .chosen = u"Main Memory"},
    {.name = "DataAtTheTargetIsTakenOver",
     .chosen = kCard,
     .cardData = true,
     .boxes = {kExists},
     .root = kCardRoot,
     .listed = {u"Card"}},
    {.name = "DataAtTheTargetRefused",
     .chosen = kCard,
     .cardData = true,
     .answer = IDCANCEL,
     .boxes = {kExists}},
    {.name = "TheCardProgramsDataMovesToTheTarget",
     .chosen = kCard,
     .installedData = true,
     .boxes = {kExists},
     .root = kCardRoot,
     .listed = {u"Installed"}},
    {.name = "ANormalMove", .chosen = kCard, .boxes = {kMoveTo}, .root = kCardRoot, .mainKept = false},
    {.name = "ANormalMoveRefused", .chosen = kCard, .answer = IDCANCEL, .boxes = {kMoveTo}},
    {.name = "BusyServicesRefuseTheMove",
     .chosen = kCard,
     .busy = true,
     .boxes = {u"Data in use, please try later."}},
    {.name = "TooLittleSpace", .chosen = kCard, .noSpace = true, .boxes = {u"Needed: "}},
    {.name = "OneUnmovableFileKeepsEverything",
     .chosen = kCard,
     .blocked = true,
     .boxes = {kMoveTo, u"Not all data could be moved. Your data stays in its current location."}},
};

class MoveDataTest : public StorageTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(MoveDataTest, AsTheUserAnswers) {
    const MoveCase& c = GetParam();
    if (c.cardData)
        UseRoot(kCardRoot, u"Card");
    if (c.installedData)
        UseRoot(kInstalledRoot, u"Installed");
    UseRoot(kMainRoot, u"Main");
    if (c.blocked) {
        Put(std::u16string(kCardRoot) + kEpisode, "in the way");
        ASSERT_TRUE(SetFileAttributes(std::u16string(kCardRoot) + kEpisode, FILE_ATTRIBUTE_READONLY));
    }
    tasktest::RecordingGate gate;
    gate.last = WM_SYNC_START;
    if (c.busy)
        SetSyncCommandGate(&gate);
    DiskSpaceHook before;
    if (c.noSpace)
        before = SetDiskSpaceHook([](std::u16string_view, ULONGLONG* free, ULONGLONG* total, ULONGLONG* all) {
            for (ULONGLONG* v : {free, total, all})
                if (v)
                    *v = 0;
            return TRUE;
        });
    boxes_.Answer(c.answer);
    bool moved = false;
    {
        HostedPage<DialogSettingStorage> hosted(u"Setting");
        SendDlgItemMessage(hosted.page.m_hWnd, IDC_STORAGE_LOCATION, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(c.chosen));
        ASSERT_EQ(hosted.Text(IDC_STORAGE_LOCATION), c.chosen);
        // A worker reports its finished task a moment after the waiter woke.
        ASSERT_TRUE(tasktest::WaitUntil([] { return tasktest::CountTasks(TASK_CAT_ANY) == 0; }));
        hosted.Save();
        moved = hosted.page.HasMoved();
    }
    if (c.busy)
        SetSyncCommandGate(nullptr);
    if (c.noSpace)
        SetDiskSpaceHook(before);

    const auto shown = boxes_.Boxes();
    ASSERT_EQ(shown.size(), c.boxes.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(shown[i].text.starts_with(c.boxes[i])) << WideToUtf8(shown[i].text);
        EXPECT_EQ(shown[i].caption, u"Move storage location");
    }
    const std::u16string root = c.root;
    EXPECT_EQ(moved, root != kMainRoot);
    EXPECT_EQ(CRegData::GetInstance().GetRssPath(), root + u"RSS\\");
    std::u16string stored;
    RegReadString(HKEY_CURRENT_USER, REG_KEY_SETTINGS, u"GRSSPATH", stored);
    EXPECT_EQ(stored, root + u"RSS\\");
    EXPECT_EQ(ListedTitles(KIND_RSS), c.listed);
    // The stores work at the root in use, so background work runs again however the move ended.
    EXPECT_EQ(StoredChannels(KIND_RSS), 1);
    EXPECT_EQ(HasData(kMainRoot), c.mainKept);
    EXPECT_EQ(fs::exists(HostOf(std::u16string(kMainRoot) + kEpisode)), c.mainKept);
    if (!c.mainKept) {
        EXPECT_EQ(nztest::ReadFileBytes(HostOf(std::u16string(kCardRoot) + kEpisode)), "episode");
    }
    if (c.installedData) {
        EXPECT_EQ(HasData(kInstalledRoot), root != kCardRoot);
    }
    if (c.blocked) {
        EXPECT_FALSE(HasData(kCardRoot)); // what moved went back
        EXPECT_EQ(nztest::ReadFileBytes(HostOf(std::u16string(kMainRoot) + kEpisode)), "episode");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveDataTest, testing::ValuesIn(kMoveCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
