#include "ui/FrameDialogs.h"

#include <mutex>

namespace {

std::mutex g_lock;

FrameDialogs& Table() {
    static FrameDialogs table = ProgramFrameDialogs();
    return table;
}

} // namespace

const FrameDialogs& GetFrameDialogs() {
    // Read and replaced on the UI thread only; the lock guards the first use.
    std::lock_guard lock(g_lock);
    return Table();
}

FrameDialogs SetFrameDialogs(FrameDialogs dialogs) {
    std::lock_guard lock(g_lock);
    std::swap(Table(), dialogs);
    return dialogs;
}

FrameDialogs ProgramFrameDialogs() {
    FrameDialogs dialogs;
    return dialogs;
}
