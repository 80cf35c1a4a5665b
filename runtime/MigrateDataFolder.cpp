/*
 * Works out where the data folders belong for the installed program folder and, for an install
 * outside the usual folder, moves an old data tree there and records the new root.
 */
#include "runtime/MigrateDataFolder.h"

#include "platform/files/Files.h"
#include "runtime/FileUtil.h"
#include "runtime/RegData.h"
#include "storage/DBAgent.h"

namespace {

std::u16string NormalProgramFolder() {
    return GetProgramFilesFolder() + u"\\Nuvra\\";
}

} // namespace

std::u16string DataRootForProgramFolder(std::u16string_view programFolder) {
    const std::u16string normal = NormalProgramFolder();
    // The comparison is exact, letter case included.
    if (programFolder == normal)
        return {};
    std::u16string rest(programFolder);
    // Every occurrence is removed: if the usual folder is "\Program Files\Nuvra\", then
    // "\Card\Program Files\Nuvra\" leaves "\Card".
    for (size_t at = rest.find(normal); at != std::u16string::npos; at = rest.find(normal, at))
        rest.erase(at, normal.size());
    // "\Apps\Reader\" loses its final backslash so the root does not get two in a row.
    while (!rest.empty() && rest.back() == u'\\')
        rest.pop_back();
    return rest + u"\\" + std::u16string(DATA_ROOT_NAME) + u"\\";
}

void MigrateDataFolder() {
    CRegData& settings = CRegData::GetInstance();
    const std::u16string program = settings.GetGlobalPath();
    const std::u16string root = DataRootForProgramFolder(program);
    if (root.empty())
        return;
    // The databases are closed before any file moves, even when nothing turns out to need moving.
    DBAgent::GetInstance().CloseDatabases();
    const std::u16string oldTree = program + std::u16string(DATA_ROOT_NAME);
    // A move happens only when the old tree has a news database and the new root has none, so an
    // existing one there is never overwritten.
    if (FileExists(oldTree + u"\\RSS\\RSS.db") && !FileExists(root + u"RSS\\RSS.db")) {
        if (!MoveFolderTreeWhole(oldTree, root))
            return; // the data is still where the stored folders say
        DeleteFolderTree(oldTree);
    }
    // Reached also when nothing was moved, so the new root is recorded either way.
    settings.SetDataRoot(root);
}
