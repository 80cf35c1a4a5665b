/*
 * Implements the desktop-sync exports. Each export first copies what it needs of the input block
 * and frees it, then finds the reader's main window by its title. It then posts or sends the
 * matching sync message, and returns the reader's reply where the command asks a question. The run
 * exports instead start the reader through its start link. Pauses go through a replaceable sleep
 * function so that tests need not wait.
 */
#include "hooks/syncbridge/Cordail.h"

#include "hooks/syncbridge/SyncProtocol.h"
#include "platform/files/Files.h"
#include "platform/files/Registry.h"
#include "platform/kernel/Debug.h"
#include "platform/kernel/LocalHeap.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Time.h"
#include "platform/window/CrossProcess.h"
#include "platform/window/Window.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#define CORDAIL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char16_t kAppTitle[] = u"Nuvra Zavive";
constexpr char16_t kSettingsKey[] = u"Software\\Nuvra\\Nuvra2";
// SyncCheck asks up to 60 times, a second apart, so it gives up after about a minute.
constexpr int kCheckAttempts = 60;
constexpr DWORD kCheckPauseMs = 1000;
constexpr DWORD kWaitStartPauseMs = 3000;

std::atomic<CordailSleepFn> g_sleep{nullptr};

void Pause(DWORD ms) {
    if (CordailSleepFn sleep = g_sleep.load())
        sleep(ms);
    else
        Sleep(ms);
}

// The desktop's text, copied out of its block before the block is freed. At most 1023 bytes are
// kept, so the copy always ends in a 0 and the count sent never claims more than was copied.
struct InputCopy {
    std::array<BYTE, SYNC_TEXT_BUFFER> bytes{};
    DWORD count = 0;
    // False when no block came or the block was empty; this is how the exports tell no text from
    // text.
    bool present = false;
};

// Every export calls this first, so the block is freed on each path. Example: a 5000-byte block
// keeps its first 1023 bytes, and a 10-byte block keeps all 10 with zeros after them.
InputCopy TakeInput(DWORD inputBytes, BYTE* input) {
    InputCopy copy;
    if (input && inputBytes > 0) {
        copy.count = static_cast<DWORD>(std::min<size_t>(inputBytes, SYNC_TEXT_BUFFER - 1));
        std::memcpy(copy.bytes.data(), input, copy.count);
        copy.present = true;
    }
    LocalFree(input);
    return copy;
}

HWND FindReader() { return FindWindow(nullptr, kAppTitle); }

// SendMessage waits for the reader to handle the message, so the caller's copy stays valid
// throughout; the message itself travels as the data tag.
LRESULT SendCopyData(HWND reader, UINT tag, InputCopy& copy) {
    COPYDATASTRUCT data;
    data.dwData = tag;
    data.cbData = copy.count;
    data.lpData = copy.bytes.data();
    return SendMessage(reader, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

// The text is dropped and the message is posted without waiting; SYNC_OK only says that the window
// was found.
int Post(DWORD inputBytes, BYTE* input, UINT msg) {
    TakeInput(inputBytes, input);
    HWND reader = FindReader();
    if (!reader)
        return SYNC_FAIL;
    PostMessage(reader, msg, 0, 0);
    return SYNC_OK;
}

// Data deliveries: WM_COPYDATA with the text, else the plain message (when `plainWithout`).
int Deliver(DWORD inputBytes, BYTE* input, UINT msg, bool plainWithout) {
    InputCopy copy = TakeInput(inputBytes, input);
    HWND reader = FindReader();
    if (!reader)
        return SYNC_FAIL;
    // The reader's replies are ignored, so success means only that the window was found.
    if (copy.present)
        SendCopyData(reader, msg, copy);
    else if (plainWithout)
        SendMessage(reader, msg, 0, 0);
    return SYNC_OK;
}

// Start and restart differ only in the argument passed to the link; a reader that is already
// running is left alone.
int Run(DWORD inputBytes, BYTE* input, LPCWSTR argument) {
    TakeInput(inputBytes, input);
    if (FindReader()) {
        OutputDebugString(u"SyncRun_Nuvra Nuvra running! \n");
        return SYNC_RUN_ALREADY_RUNNING;
    }
    OutputDebugString(u"SyncRun_Nuvra start Nuvra! \n");
    std::u16string link;
    if (!SHGetSpecialFolderPath(nullptr, link, CSIDL_PROGRAM_FILES, FALSE))
        return SYNC_RUN_START_FAILED;
    link += u"\\Nuvra\\start_Nuvra.lnk";
    SHELLEXECUTEINFO info;
    info.cbSize = 60;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = u"Open";
    info.lpFile = link.c_str();
    info.lpParameters = argument;
    info.nShow = SW_SHOW;
    if (!ShellExecuteEx(&info))
        return SYNC_RUN_START_FAILED;
    // The process handle is closed at once, so the bridge does not wait for the reader.
    if (info.hProcess)
        CloseHandle(info.hProcess);
    return SYNC_RUN_STARTED;
}

} // namespace

CORDAIL_EXPORT void Cordail_SetSleepFunction(CordailSleepFn sleep) { g_sleep.store(sleep); }

CORDAIL_EXPORT int SyncStart(DWORD n, BYTE* in, DWORD*, BYTE**, void*) { return Post(n, in, WM_SYNC_START); }
CORDAIL_EXPORT int SyncEnd(DWORD n, BYTE* in, DWORD*, BYTE**, void*) { return Post(n, in, WM_SYNC_END); }
CORDAIL_EXPORT int SyncCancel(DWORD n, BYTE* in, DWORD*, BYTE**, void*) { return Post(n, in, WM_SYNC_CANCEL); }
CORDAIL_EXPORT int SyncClose_Nuvra(DWORD n, BYTE* in, DWORD*, BYTE**, void*) { return Post(n, in, WM_SYNC_CLOSE); }

// Only a reply of 1 counts. Every other reply, the last one too, is followed by a pause, so a
// reader that answers 1 on the third try costs two pauses.
CORDAIL_EXPORT int SyncCheck(DWORD n, BYTE* in, DWORD*, BYTE**, void*) {
    TakeInput(n, in);
    HWND reader = FindReader();
    if (!reader)
        return SYNC_FAIL;
    for (int attempt = 0; attempt < kCheckAttempts; ++attempt) {
        if (SendMessage(reader, WM_SYNC_CHECK, 0, 0) == 1)
            return SYNC_OK;
        Pause(kCheckPauseMs);
    }
    return SYNC_FAIL;
}

// The reply comes back unchanged; any reply other than SYNC_WAIT_READY first waits three seconds.
CORDAIL_EXPORT int SyncWaitStart(DWORD n, BYTE* in, DWORD*, BYTE**, void*) {
    TakeInput(n, in);
    HWND reader = FindReader();
    if (!reader)
        return SYNC_FAIL;
    const int reply = static_cast<int>(SendMessage(reader, WM_SYNC_WAIT_START, 0, 0));
    if (reply != SYNC_WAIT_READY)
        Pause(kWaitStartPauseMs);
    return reply;
}

CORDAIL_EXPORT int SyncCheckCancel(DWORD n, BYTE* in, DWORD*, BYTE**, void*) {
    TakeInput(n, in);
    HWND reader = FindReader();
    if (!reader)
        return SYNC_FAIL;
    return static_cast<int>(SendMessage(reader, WM_SYNC_CHECK_CANCEL, 0, 0));
}

// Data and update fall back to the plain message when no text came; file and progress then send
// nothing.
CORDAIL_EXPORT int SyncData(DWORD n, BYTE* in, DWORD*, BYTE**, void*) { return Deliver(n, in, WM_SYNC_DATA, true); }
CORDAIL_EXPORT int SyncUpdate(DWORD n, BYTE* in, DWORD*, BYTE**, void*) {
    return Deliver(n, in, WM_SYNC_UPDATE, true);
}
CORDAIL_EXPORT int SyncFile(DWORD n, BYTE* in, DWORD*, BYTE**, void*) { return Deliver(n, in, WM_SYNC_FILE, false); }
CORDAIL_EXPORT int SyncProgress(DWORD n, BYTE* in, DWORD*, BYTE**, void*) {
    return Deliver(n, in, WM_SYNC_PROGRESS, false);
}

// Without text it fails; otherwise the reader's reply, such as a SYNC_VER_ code, is the result.
CORDAIL_EXPORT int SyncVerCheck(DWORD n, BYTE* in, DWORD*, BYTE**, void*) {
    InputCopy copy = TakeInput(n, in);
    HWND reader = FindReader();
    if (!reader || !copy.present)
        return SYNC_FAIL;
    return static_cast<int>(SendCopyData(reader, WM_SYNC_VER_CHECK, copy));
}

// A running reader counts as installed. Otherwise only a successful read of GUSECOUNT counts,
// whatever the value holds, and a value over four bytes fails the read.
CORDAIL_EXPORT int SyncCheckInstall(DWORD n, BYTE* in, DWORD*, BYTE**, void*) {
    TakeInput(n, in);
    if (FindReader())
        return SYNC_OK;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return SYNC_FAIL;
    DWORD type = 0, value = 0, bytes = sizeof(value);
    const LONG read = RegQueryValueEx(key, u"GUSECOUNT", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? SYNC_OK : SYNC_FAIL;
}

CORDAIL_EXPORT int SyncRun_Nuvra(DWORD n, BYTE* in, DWORD*, BYTE**, void*) { return Run(n, in, SYNC_ARG_START); }
CORDAIL_EXPORT int SyncRestart_Nuvra(DWORD n, BYTE* in, DWORD*, BYTE**, void*) {
    return Run(n, in, SYNC_ARG_RESTART);
}
