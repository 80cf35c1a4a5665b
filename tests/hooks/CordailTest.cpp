// The sync bridge, loaded as the desktop-sync host loads it, against a stand-in reader window (a
// window titled as the reader's on a UI thread of its own that records what reaches it).
#include "HookLibrary.h"
#include "WindowTestSupport.h"

#include "TestSupport.h"
#include "hooks/syncbridge/Cordail.h"
#include "hooks/syncbridge/SyncProtocol.h"
#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/files/Registry.h"
#include "platform/files/Shortcut.h"
#include "platform/window/CrossProcess.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace wintest;
using nztest::HookLibrary;

namespace {

struct Received {
    UINT msg = 0;
    DWORD_PTR tag = 0;
    DWORD count = 0;
    std::string text; // the bytes as a reader that stops at the terminator reads them
    bool terminatedAtCount = false;
};

// A window titled as the reader's, answering each message with what the test set.
class FakeReader {
public:
    FakeReader() {
        window_ = ui_.Run([this] {
            return MakeWindow(
                keep_,
                [this](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
                    if (m < WM_SYNC_START && m != WM_COPYDATA)
                        return std::nullopt;
                    if (m > WM_SYNC_CHECK_CANCEL)
                        return std::nullopt;
                    Received r;
                    r.msg = m;
                    if (m == WM_COPYDATA) {
                        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
                        r.tag = cds->dwData;
                        r.count = cds->cbData;
                        const char* bytes = static_cast<const char*>(cds->lpData);
                        r.text.assign(bytes, strnlen(bytes, cds->cbData));
                        r.terminatedAtCount = bytes[cds->cbData] == 0;
                    }
                    std::lock_guard lock(mu_);
                    received_.push_back(r);
                    const UINT key = m == WM_COPYDATA ? static_cast<UINT>(r.tag) : m;
                    auto& replies = replies_[key];
                    if (replies.empty())
                        return 0;
                    LRESULT reply = replies.front();
                    if (replies.size() > 1)
                        replies.erase(replies.begin());
                    return reply;
                },
                nullptr, RECT{0, 0, 10, 10}, 0, u"Nuvra Zavive");
        });
    }
    // Replies to a message (or a WM_COPYDATA tag), in order; the last one repeats.
    void Reply(UINT msg, std::vector<LRESULT> replies) {
        std::lock_guard lock(mu_);
        replies_[msg] = std::move(replies);
    }
    std::vector<Received> Received_() {
        // Posted messages arrive after the export returned: let the reader's thread catch up.
        ui_.Run([] {});
        std::lock_guard lock(mu_);
        return received_;
    }

private:
    Handlers keep_;
    UiThread ui_;
    HWND window_ = nullptr;
    std::mutex mu_;
    std::vector<Received> received_;
    std::map<UINT, std::vector<LRESULT>> replies_;
};

std::vector<DWORD> g_sleeps;
void RecordSleep(DWORD ms) {
    g_sleeps.push_back(ms);
}

class Cordail : public ::testing::Test {
protected:
    void SetUp() override {
        g_sleeps.clear();
        lib.Get<void (*)(CordailSleepFn)>("Cordail_SetSleepFunction")(&RecordSleep);
    }
    void TearDown() override { lib.Get<void (*)(CordailSleepFn)>("Cordail_SetSleepFunction")(nullptr); }

    // Calls an export as the remote-API link does: the input in a local-heap block it must free.
    int Call(const char* name, const std::string* input = nullptr) {
        DWORD outBytes = 0;
        BYTE* out = nullptr;
        const int result = CallRapiExtension(lib.Get<RapiExtensionFn>(name), input, &outBytes, &out);
        EXPECT_EQ(outBytes, 0u);
        EXPECT_EQ(out, nullptr);
        return result;
    }

    HookLibrary lib{"libcordail.so"};
};

TEST_F(Cordail, EachExportForwardsItsCommandAndAnswersAsTheReaderLetsIt) {
    const std::string ten = "0123456789", version = "2.1";
    struct Case {
        const char* name;
        const std::string* input;
        UINT reply; // the message (or tag) the reader answers
        LRESULT answer;
        int result;
        UINT msg; // what reaches the reader; 0: nothing
        DWORD_PTR tag;
        DWORD count;
    } cases[] = {
        {"SyncStart", &ten, 0, 0, SYNC_OK, WM_SYNC_START, 0, 0},
        {"SyncEnd", nullptr, 0, 0, SYNC_OK, WM_SYNC_END, 0, 0},
        {"SyncCancel", nullptr, 0, 0, SYNC_OK, WM_SYNC_CANCEL, 0, 0},
        {"SyncClose_Nuvra", nullptr, 0, 0, SYNC_OK, WM_SYNC_CLOSE, 0, 0},
        {"SyncData", &ten, WM_SYNC_DATA, SYNC_FAIL, SYNC_OK, WM_COPYDATA, WM_SYNC_DATA, 10},
        {"SyncData", nullptr, WM_SYNC_DATA, SYNC_FAIL, SYNC_OK, WM_SYNC_DATA, 0, 0},
        {"SyncUpdate", &ten, WM_SYNC_UPDATE, SYNC_FAIL, SYNC_OK, WM_COPYDATA, WM_SYNC_UPDATE, 10},
        {"SyncUpdate", nullptr, 0, 0, SYNC_OK, WM_SYNC_UPDATE, 0, 0},
        {"SyncFile", &ten, 0, 0, SYNC_OK, WM_COPYDATA, WM_SYNC_FILE, 10},
        {"SyncFile", nullptr, 0, 0, SYNC_OK, 0, 0, 0},
        {"SyncProgress", &ten, 0, 0, SYNC_OK, WM_COPYDATA, WM_SYNC_PROGRESS, 10},
        {"SyncProgress", nullptr, 0, 0, SYNC_OK, 0, 0, 0},
        {"SyncVerCheck", &version, WM_SYNC_VER_CHECK, SYNC_VER_COMPATIBLE, SYNC_VER_COMPATIBLE, WM_COPYDATA,
         WM_SYNC_VER_CHECK, 3},
        {"SyncVerCheck", nullptr, 0, 0, SYNC_FAIL, 0, 0, 0},
        {"SyncCheckCancel", nullptr, WM_SYNC_CHECK_CANCEL, SYNC_CHECK_CANCEL_REPLY, SYNC_CHECK_CANCEL_REPLY,
         WM_SYNC_CHECK_CANCEL, 0, 0},
        {"SyncCheckCancel", nullptr, WM_SYNC_CHECK_CANCEL, SYNC_FAIL, SYNC_FAIL, WM_SYNC_CHECK_CANCEL, 0, 0},
        {"SyncCheckInstall", nullptr, 0, 0, SYNC_OK, 0, 0, 0},
        {"SyncRun_Nuvra", nullptr, 0, 0, SYNC_RUN_ALREADY_RUNNING, 0, 0, 0},
        {"SyncRestart_Nuvra", nullptr, 0, 0, SYNC_RUN_ALREADY_RUNNING, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.input ? " with input" : " without input"));
        FakeReader reader;
        if (c.reply)
            reader.Reply(c.reply, {c.answer});
        EXPECT_EQ(Call(c.name, c.input), c.result);
        const auto got = reader.Received_();
        if (!c.msg) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].msg, c.msg);
        EXPECT_EQ(got[0].tag, c.tag);
        EXPECT_EQ(got[0].count, c.count);
        if (c.msg == WM_COPYDATA) {
            EXPECT_EQ(got[0].text, *c.input);
            EXPECT_TRUE(got[0].terminatedAtCount);
        }
    }
    EXPECT_TRUE(g_sleeps.empty());
}

// The copy is 1024 bytes with room for the terminator: longer text is cut to 1023 bytes and the
// count says what was copied, never more.
TEST_F(Cordail, LongTextIsCutToWhatTheBufferHoldsAndTheCountSaysSo) {
    FakeReader reader;
    for (size_t size : {1023u, 1024u, 2000u}) {
        const std::string text(size, 'x');
        EXPECT_EQ(Call("SyncData", &text), SYNC_OK);
    }
    const auto got = reader.Received_();
    ASSERT_EQ(got.size(), 3u);
    for (const auto& r : got) {
        EXPECT_EQ(r.count, 1023u);
        EXPECT_EQ(r.text, std::string(1023, 'x'));
        EXPECT_TRUE(r.terminatedAtCount);
    }
}

TEST_F(Cordail, SyncCheckPollsOnceASecondUntilReadyForAtMostAMinute) {
    {
        FakeReader reader;
        reader.Reply(WM_SYNC_CHECK, {0, 0, 0, 0, 0, 1});
        EXPECT_EQ(Call("SyncCheck"), SYNC_OK);
        EXPECT_EQ(reader.Received_().size(), 6u);
        EXPECT_EQ(g_sleeps, std::vector<DWORD>(5, 1000));
    }
    g_sleeps.clear();
    {
        FakeReader reader;
        reader.Reply(WM_SYNC_CHECK, {0});
        EXPECT_EQ(Call("SyncCheck"), SYNC_FAIL);
        EXPECT_EQ(reader.Received_().size(), 60u);
        EXPECT_EQ(g_sleeps.size(), 60u);
    }
}

TEST_F(Cordail, SyncWaitStartPausesOnlyWhenTheReaderIsNotReady) {
    FakeReader reader;
    reader.Reply(WM_SYNC_WAIT_START, {SYNC_WAIT_NOT_READY, SYNC_WAIT_READY});
    EXPECT_EQ(Call("SyncWaitStart"), SYNC_WAIT_NOT_READY);
    EXPECT_EQ(g_sleeps, std::vector<DWORD>{3000});
    EXPECT_EQ(Call("SyncWaitStart"), SYNC_WAIT_READY);
    EXPECT_EQ(g_sleeps, std::vector<DWORD>{3000});
}

// Without a reader every forwarding export fails, and still frees the host's input (the sanitizer
// run's leak check holds it to that).
TEST_F(Cordail, WithoutAReaderEveryForwardingExportFailsAndFreesItsInput) {
    const std::string text(2000, 'y');
    for (const char* name :
         {"SyncStart", "SyncEnd", "SyncCancel", "SyncClose_Nuvra", "SyncCheck", "SyncWaitStart",
          "SyncCheckCancel", "SyncData", "SyncUpdate", "SyncFile", "SyncProgress", "SyncVerCheck"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Call(name, &text), SYNC_FAIL);
        EXPECT_EQ(Call(name), SYNC_FAIL);
    }
    EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(Cordail, InstallCheckFallsBackToTheUseCountInTheRegistry) {
    RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Nuvra\\Nuvra2");
    EXPECT_EQ(Call("SyncCheckInstall"), SYNC_FAIL);
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, u"Software\\Nuvra\\Nuvra2", u"GUSECOUNT", 0));
    EXPECT_EQ(Call("SyncCheckInstall"), SYNC_OK);
}

// With no reader running, the bridge starts the reader through the installed start link and tells
// whether that worked.
TEST_F(Cordail, RunStartsTheReaderThroughItsStartLink) {
    const fs::path program = DevicePathToHost(u"\\Program Files\\Nuvra\\Veltrano.exe");
    const fs::path args = GetDeviceRoot() / "started-with.txt";
    // The stand-in installation goes with the test, however it ends: a later test of the process
    // must not find a reader installed.
    struct RemoveStandIn {
        fs::path folder, args;
        ~RemoveStandIn() {
            std::error_code ec;
            fs::remove_all(folder, ec);
            fs::remove(args, ec);
        }
    } standIn{program.parent_path(), args};
    std::error_code ec;
    fs::remove(DevicePathToHost(u"\\Program Files\\Nuvra\\start_Nuvra.lnk"), ec);
    EXPECT_EQ(Call("SyncRun_Nuvra"), SYNC_RUN_START_FAILED); // no start link installed

    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" >> '" << args.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(CreateShortcutFile(u"\\Program Files\\Nuvra\\start_Nuvra.lnk",
                                   u"\\Program Files\\Nuvra\\Veltrano.exe"));
    EXPECT_EQ(Call("SyncRun_Nuvra"), SYNC_RUN_STARTED);
    EXPECT_EQ(Call("SyncRestart_Nuvra"), SYNC_RUN_STARTED);
    ASSERT_TRUE(PumpUntil([&] {
        std::ifstream in(args);
        std::string all((std::istreambuf_iterator<char>(in)), {});
        return all.find("/sync restart") != std::string::npos && all.find("/sync start") != std::string::npos;
    }));
}

} // namespace
