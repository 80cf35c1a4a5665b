/*
 * Shared helpers and a base for the styled dialogs. Resources come from the UI language's module
 * when a translation is loaded, and from the program's module otherwise. The softkey bar is built
 * from a menu in that same module. Painting draws only the title header, from the m_title that
 * each subclass fills in its OnInitDialog.
 */
#include "ui/dialogs/CBaseStyleDialog.h"

#include "platform/controls/MenuBar.h"
#include "resources/ProgramResources.h"
#include "runtime/DialogTitle.h"
#include "runtime/LanguageManger.h"

// Either the manager or its module may be absent; both cases fall through to the program's own
// module.
HINSTANCE GetUiResourceModule() {
    if (CLanguageManger* manager = CLanguageManger::GetInstance())
        if (HINSTANCE module = manager->GetResourceModule())
            return module;
    return GetProgramResourceModule();
}

BOOL CreateDialogMenuBar(HWND window, UINT menuId) {
    SHMENUBARINFO mbi;
    mbi.cbSize = SHMENUBARINFO_PLATFORM_SIZE;
    mbi.hwndParent = window;
    mbi.dwFlags = SHCMBF_HMENU;
    mbi.nToolBarId = menuId;
    mbi.hInstRes = GetUiResourceModule();
    return SHCreateMenuBar(&mbi);
}

void PaintTitleHeader(HWND window, const std::u16string& title) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    // A pending erase is handed to the default dialog handling first, so the header is drawn over
    // a fresh background.
    if (ps.fErase)
        DefDlgDefaults(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(window, &client);
    DrawDialogTitle(dc, client, title);
    EndPaint(window, &ps);
}

CBaseStyleDialog::CBaseStyleDialog(UINT templateId) : CDialog(templateId) {
    // Set in the constructor, before the dialog is created, so the template itself is read from
    // the language module.
    SetTemplateInstance(GetUiResourceModule());
}

void CBaseStyleDialog::OnPaint() {
    PaintTitleHeader(m_hWnd, m_title);
}
