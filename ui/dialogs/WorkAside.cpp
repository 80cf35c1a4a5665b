#include "ui/dialogs/WorkAside.h"

#include "platform/controls/DialogBox.h"
#include "platform/kernel/Kernel.h"

#include <atomic>
#include <exception>

namespace {

thread_local bool t_aside = false;

struct AsideRun {
    const std::function<void()>* work = nullptr;
    DWORD caller = 0;
    std::atomic<bool> done{false};
    std::exception_ptr failure;
};

DWORD RunWork(void* param) {
    auto* run = static_cast<AsideRun*>(param);
    t_aside = true;
    try {
        (*run->work)();
    } catch (...) {
        run->failure = std::current_exception();
    }
    run->done = true;
    PostThreadMessage(run->caller, WM_NULL, 0, 0); // wakes the caller's loop
    return 0;
}

} // namespace

void RunAside(const std::function<void()>& work) {
    if (t_aside) {
        work();
        return;
    }
    AsideRun run;
    run.work = &work;
    run.caller = GetCurrentThreadId();
    HANDLE thread = CreateThread(nullptr, 0, &RunWork, &run, 0, nullptr);
    if (!thread) {
        work(); // no thread to be had: done here, as it always was
        return;
    }
    RunBusyLoop([&] { return run.done.load(); });
    // After WM_QUIT the loop has ended early; the work still uses what the caller holds.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (run.failure)
        std::rethrow_exception(run.failure);
}
