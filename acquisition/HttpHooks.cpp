/*
 * Keeps the installed hooks in one function-local record whose mutex guards every read and write,
 * so a hook installed on one thread is seen whole on another. Each getter copies the hook out
 * under the lock and calls it only after the lock is released. A provider that itself reads the
 * hooks therefore cannot deadlock on the non-recursive mutex. Where nothing is installed, the
 * getters fall back to no owner window, the device root, or a write on the calling thread.
 */
#include "acquisition/HttpHooks.h"

#include <mutex>

namespace {

struct Hooks {
    std::mutex mutex;
    ICredentialStore* credentials = nullptr;
    ILoginPrompt* login = nullptr;
    std::function<HWND()> mainWindow;
    std::function<std::u16string()> dataFolder;
    FileWriteRunner fileWrites;
};

// Created on first use, which C++ makes thread-safe, so setters may run before any other static of
// the program is ready.
Hooks& GetHooks() {
    static Hooks hooks;
    return hooks;
}

// Returns a copy, so a std::function can be called, or a pointer used, without holding the mutex.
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
