/*
 * Holds one process-wide table of dialog launchers, built from ProgramFrameDialogs in a
 * function-local static on first use, and either hands out a reference to it or swaps in a
 * replacement. Each launcher in the program's table builds its dialog on the stack and runs it
 * modally, returning when the dialog closes.
 */
#include "ui/frame/FrameDialogs.h"

#include "runtime/RegData.h"
#include "ui/dialogs/CAboutDialog.h"
#include "ui/dialogs/CChannelPropertiesDialog.h"
#include "ui/dialogs/CImportChannelDialog.h"
#include "ui/dialogs/CImportFirstUseDialog.h"
#include "ui/dialogs/CPurgeDialog.h"
#include "ui/reader/CRssNewsDialog.h"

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
    // The swap leaves the old table in the parameter, which is returned, so a caller can restore
    // it by passing it back; references taken from GetFrameDialogs then see the new table.
    std::swap(Table(), dialogs);
    return dialogs;
}

FrameDialogs ProgramFrameDialogs() {
    FrameDialogs dialogs;
    dialogs.welcome = [] {
        CImportFirstUseDialog welcome;
        welcome.DoModal();
    };
    dialogs.newChannel = [] {
        CImportChannelDialog wizard;
        wizard.DoModal();
    };
    dialogs.properties = [](Channel& channel) {
        CChannelPropertiesDialog properties(&channel);
        properties.DoModal();
    };
    dialogs.about = [] {
        CAboutDialog about;
        about.DoModal();
    };
    dialogs.purge = [](Service& service) {
        CPurgeDialog purge(service);
        purge.DoModal();
    };
    dialogs.settings = [] { return ShowSettingSheet(); };
    dialogs.reader = [](Service& service, CRegData& settings, IReaderOwner& owner) {
        CRssNewsDialog reader(&service, &settings, &owner);
        reader.DoModal();
    };
    return dialogs;
}
