// Registration of the control classes.
#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/ControlLook.h"
#include "platform/controls/DialogBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/MenuBar.h"
#include "platform/controls/PopupMenu.h"
#include "platform/controls/ScrollBar.h"
#include "platform/controls/Static.h"
#include "platform/controls/TabControl.h"
#include "platform/controls/TreeView.h"

#include <mutex>

// Registers the control classes and the dialog, menu bar and popup menu classes exactly once per
// process. std::call_once runs the lambda on the first call only, and other first callers wait
// until it has finished, so every later call returns at once with all classes in place.
void InitCommonControls() {
    static std::once_flag once;
    std::call_once(once, [] {
        controls::RegisterStaticClass();
        controls::RegisterButtonClass();
        controls::RegisterEditClass();
        controls::RegisterScrollBarClass();
        controls::RegisterComboBoxClass();
        controls::RegisterTreeViewClass();
        controls::RegisterTabControlClass();
        controls::RegisterDialogClass();
        controls::RegisterMenuBarClass();
        controls::RegisterPopupMenuClass();
    });
}
