// The set-up of the reader's dialog tests: services on the real task engine and stores with a data
// folder of the test's own, the program's resources and default lists, recorded message boxes, and
// the driver's helpers that tap, type and press softkeys on the screen while the dialog runs modally
// on the test thread.
#pragma once

#include "MessageBoxRecorder.h"
#include "TestSupport.h"
#include "platform/controls/ControlsTestSupport.h"
#include "runtime/ServiceTestSupport.h"

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/MenuBar.h"
#include "platform/controls/PropertySheet.h"
#include "platform/files/Device.h"
#include "platform/files/Registry.h"
#include "platform/text/Text.h"
#include "platform/window/WindowServer.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "runtime/LanguageManger.h"
#include "runtime/RegData.h"
#include "runtime/ServiceAgent.h"
#include "ui/dialogs/CNuvraPropertyPage.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace dlgtest {

namespace fs = std::filesystem;
using ctltest::WaitFor;

// The dialog in front whose title is `title` (and that is not `other`); null on time-out.
inline HWND WaitForFront(std::u16string_view title, HWND other = nullptr) {
    HWND found = nullptr;
    WaitFor([&] {
        HWND front = GetForegroundWindow();
        char16_t kind[32] = {};
        if (!front || front == other || !IsWindowVisible(front) || GetClassName(front, kind, 32) == 0 ||
            std::u16string_view(kind) != WC_DIALOG || GetWindowTextString(front) != title)
            return false;
        found = front;
        return true;
    });
    return found;
}

// The left (0) or right (1) softkey of the window in front.
inline void Softkey(int side) {
    WindowServer::Instance().KeyPress(side == 0 ? VK_F1 : VK_F2);
}

inline void Tap(HWND dialog, int id) {
    ctltest::TapWindow(GetDlgItem(dialog, id));
}

// Empties the edit, taps it and types the text; true once the edit shows it.
inline bool TypeInto(HWND dialog, int id, std::u16string_view text) {
    HWND edit = GetDlgItem(dialog, id);
    SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
    ctltest::TapWindow(edit);
    WindowServer::Instance().TypeText(text);
    return WaitFor([&] { return GetWindowTextString(edit) == text; });
}

inline bool IsChecked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

using ctltest::RunDriven;

// A page made inside a plain window of the test thread, as its sheet would make it.
template <class Page> class HostedPage {
public:
    template <class... A> explicit HostedPage(A&&... args) : page(std::forward<A>(args)...) {
        host_ = wintest::MakeWindow(keep_, nullptr, nullptr, RECT{0, 0, 480, 580});
        EXPECT_TRUE(page.Create(host_));
    }
    ~HostedPage() {
        page.DestroyWindow();
        DestroyWindow(host_);
    }
    std::u16string Text(int id) const { return GetDlgItemTextString(page.m_hWnd, id); }
    // What the sheet sends each opened page on OK.
    void Save() { SendMessage(page.m_hWnd, WM_PAGE_SAVE, 0, 0); }
    void Choose(int combo, int position) {
        SendDlgItemMessage(page.m_hWnd, combo, CB_SETCURSEL, position, 0);
    }

    Page page;

private:
    wintest::Handlers keep_;
    HWND host_ = nullptr;
};

class DialogTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        CRegData::GetInstance().Load(); // the program folder, and so the configuration folder
        ServiceTest::SetUp();
        // The language manager makes its choice of module once per process; it must come first, so
        // that the module put back at the end is its choice.
        CLanguageManger::GetInstance();
        previousModule_ = GetResourceHandle();
        SetResourceHandle(GetProgramResourceModule());
        ServiceAgent::GetInstance().LoadAllChannels(); // the lists of this test's empty stores
        InstallDefaultLists();
    }
    void TearDown() override {
        ServiceAgent& agent = ServiceAgent::GetInstance();
        for (uint32_t kind : {KIND_RSS, KIND_PODCAST, KIND_WATCH, KIND_PLAYLIST, KIND_LIBRARY})
            agent.GetService(kind)->GetListHandleManager().SetChannels({});
        SetResourceHandle(previousModule_);
        ServiceTest::TearDown();
    }

    // The default lists the package installs into the configuration folder.
    static void InstallDefaultLists() {
        const fs::path config = DevicePathToHost(CRegData::GetInstance().GetConfigFolder());
        fs::create_directories(config);
        fs::copy(fs::path(NZ_SOURCE_DIR) / "resources" / "config", config,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    static Service& ServiceOf(uint32_t kind) { return *ServiceAgent::GetInstance().GetService(kind); }
    // Titles of the channels a service lists, in list order.
    static std::vector<std::u16string> ListedTitles(uint32_t kind) {
        HandleList channels;
        ServiceOf(kind).GetListHandleManager().GetChannelHandles(channels);
        std::vector<std::u16string> titles;
        for (uint32_t h : channels)
            titles.push_back(As<Data>(h)->GetTitle());
        return titles;
    }
    static std::vector<std::u16string> ListedAddresses(uint32_t kind) {
        HandleList channels;
        ServiceOf(kind).GetListHandleManager().GetChannelHandles(channels);
        std::vector<std::u16string> addresses;
        for (uint32_t h : channels)
            addresses.push_back(As<Channel>(h)->GetXmlUrl());
        return addresses;
    }
    // The stored channels of a service, counted by the store.
    static LONG StoredChannels(uint32_t kind) {
        LONG n = -1;
        ServiceOf(kind).CountChannels(n);
        return n;
    }

    nztest::MessageBoxRecorder boxes_;
    HINSTANCE previousModule_ = nullptr;
};

} // namespace dlgtest
