#include "acquisition/HttpHooks.h"

#include "platform/Debug.h"

#include <mutex>

#if __has_include("platform/MessageBox.h")
#include "platform/MessageBox.h"
#define NZ_HAVE_MESSAGE_BOX 1
#endif

namespace {

struct Hooks {
    std::mutex mutex;
    ICredentialStore* credentials = nullptr;
    ILoginPrompt* login = nullptr;
    std::function<HWND()> mainWindow;
    std::function<std::u16string()> dataFolder;
    FileWriteRunner fileWrites;
    NetMessageBoxHook messageBox;
};

Hooks& GetHooks() {
    static Hooks hooks;
    return hooks;
}

template <class T> T Read(T Hooks::*member) {
    Hooks& h = GetHooks();
    std::lock_guard lock(h.mutex);
    return h.*member;
}

template <class T> void Write(T Hooks::*member, T value) {
    Hooks& h = GetHooks();
    std::lock_guard lock(h.mutex);
    h.*member = std::move(value);
}

} // namespace

void SetCredentialStore(ICredentialStore* store) {
    Write(&Hooks::credentials, store);
}
ICredentialStore* GetCredentialStore() {
    return Read(&Hooks::credentials);
}
void SetLoginPrompt(ILoginPrompt* prompt) {
    Write(&Hooks::login, prompt);
}
ILoginPrompt* GetLoginPrompt() {
    return Read(&Hooks::login);
}
void SetMainWindowProvider(std::function<HWND()> provider) {
    Write(&Hooks::mainWindow, std::move(provider));
}

HWND GetNetOwnerWindow() {
    auto provider = Read(&Hooks::mainWindow);
    return provider ? provider() : nullptr;
}

void SetDataFolderProvider(std::function<std::u16string()> provider) {
    Write(&Hooks::dataFolder, std::move(provider));
}

std::u16string GetNetDataFolder() {
    auto provider = Read(&Hooks::dataFolder);
    return provider ? provider() : u"\\";
}

void SetFileWriteRunner(FileWriteRunner runner) {
    Write(&Hooks::fileWrites, std::move(runner));
}

bool RunFileWrite(const std::function<bool()>& write) {
    auto runner = Read(&Hooks::fileWrites);
    return runner ? runner(write) : write();
}

void SetNetMessageBoxHook(NetMessageBoxHook hook) {
    Write(&Hooks::messageBox, std::move(hook));
}

int ShowNetMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT flags) {
    if (auto hook = Read(&Hooks::messageBox))
        return hook(owner, text, caption, flags);
#ifdef NZ_HAVE_MESSAGE_BOX
    return MessageBox(owner, text.c_str(), caption.c_str(), flags);
#else
    OutputDebugString(caption + u": " + text + u"\n");
    if ((flags & 0xF) == NET_MB_YESNO)
        return (flags & NET_MB_DEFBUTTON2) ? NET_IDNO : NET_IDYES;
    return NET_IDOK;
#endif
}
