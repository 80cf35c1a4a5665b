// The classic dialogs of the reader: a title header drawn at the top, a softkey bar from a menu of
// the current UI language, the template from the same language's resources.
#pragma once

#include "platform/controls/Dialog.h"

#include <string>

// The resource module of the UI language: the loaded translation library, else the program's own.
HINSTANCE GetUiResourceModule();
// Makes the softkey bar of a dialog or page from the 36-byte record: the window, flags 0x10, the
// menu id and the UI language's module.
BOOL CreateDialogMenuBar(HWND window, UINT menuId);
// Paints a window's title header (DrawDialogTitle across its client area).
void PaintTitleHeader(HWND window, const std::u16string& title);

class CBaseStyleDialog : public CDialog {
public:
    // The owner is the framework's default, the main window.
    explicit CBaseStyleDialog(UINT templateId);

    const std::u16string& GetTitle() const { return m_title; }

protected:
    void OnPaint() override;

    // Set by the subclass before the dialog shows.
    std::u16string m_title;
};
