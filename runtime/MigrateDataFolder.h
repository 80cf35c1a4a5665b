// Where the data folders live when the program was installed outside its usual folder.
#pragma once

#include <string>
#include <string_view>

// The data-folder root for a program folder (with its final backslash): empty for the usual
// folder (Program Files + "\Nuvra\"), else the program folder with the usual folder taken out,
// followed by "\Nuvra2\" (a program in a storage card's Program Files keeps its data at
// "<card>\Nuvra2\").
std::u16string DataRootForProgramFolder(std::u16string_view programFolder);

// A program installed outside the usual folder keeps its data at DataRootForProgramFolder. The
// databases are closed; an old data tree under the program folder is moved there when the new
// root has no news database yet. The old tree is deleted, and the new root taken, only when every
// file moved; otherwise what moved goes back, and the old tree and the stored root stay.
void MigrateDataFolder();
