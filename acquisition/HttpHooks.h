// What the HTTP client needs from the layers above it, installed by them at start-up: stored
// feed-site credentials, the login dialog, the main window that owns message boxes, the data
// folder whose volume must have room, and the thread that writes download blocks. Tests install
// fakes. Every hook has a default that works without the upper layers.
#pragma once

#include "platform/kernel/Types.h"

#include <functional>
#include <string>

class Data;

// Credential type of feed sites.
constexpr int32_t AUTH_TYPE_FEED = 18;

// The credential manager's load and save of one feed site's user name and password.
class ICredentialStore {
public:
    virtual ~ICredentialStore() = default;
    // False when nothing is stored for the tag and type.
    virtual bool LoadAuth(const std::u16string& tag, int32_t type, std::u16string& userName,
                          std::u16string& password) = 0;
    virtual bool SaveAuth(const std::u16string& tag, const std::u16string& userName,
                          const std::u16string& password, int32_t type) = 0;
};

// What the login dialog answered.
struct LoginAnswer {
    bool accepted = false;
    std::u16string userName;
    std::u16string password;
    bool save = false;
};

// The feed-site login dialog, run modally on the calling thread and owned by the main window.
class ILoginPrompt {
public:
    virtual ~ILoginPrompt() = default;
    virtual LoginAnswer Ask(const std::u16string& address, const std::u16string& message) = 0;
};

// Stores a download's progress in its item and tells the UI (the download task does this, under
// the lock through which the UI reads the item).
class IDownloadNotifier {
public:
    virtual ~IDownloadNotifier() = default;
    // The item's new data state; must not wait for the screen.
    virtual void StoreProgressState(Data& item, int32_t state) = 0;
};

// The hooks in force. Installing returns nothing; install before requests run.
void SetCredentialStore(ICredentialStore* store); // none: no stored credentials
ICredentialStore* GetCredentialStore();
void SetLoginPrompt(ILoginPrompt* prompt); // none: a 401 ends the request like a cancel
ILoginPrompt* GetLoginPrompt();
void SetMainWindowProvider(std::function<HWND()> provider); // none: boxes have no owner
HWND GetNetOwnerWindow();
// The device path of the data folder whose volume downloads fill; none: the device root.
void SetDataFolderProvider(std::function<std::u16string()> provider);
std::u16string GetNetDataFolder();
// Runs one block write of a download where the program serialises file writes, and waits for it;
// the answer is the write's. None: the write runs on the calling thread.
using FileWriteRunner = std::function<bool(const std::function<bool()>& write)>;
void SetFileWriteRunner(FileWriteRunner runner);
bool RunFileWrite(const std::function<bool()>& write);
