// The program's own (English) resource module: the dialogs, menus and images of the resource files
// in resources/ and the string table of StringTable.inc.
#pragma once

#include "platform/kernel/Types.h"

// Registers the English module on first use and returns its handle, the same one on every call. When
// no module is current yet, the English one becomes current.
HINSTANCE GetProgramResourceModule();
