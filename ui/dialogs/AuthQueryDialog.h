// The feed-site login prompt the HTTP client shows when a site answers 401: user name, password,
// whether to keep them, the address that asked, and the failure message in red. The answers stay in
// the object after the window has closed.
#pragma once

#include "platform/controls/Dialog.h"

#include <string>

class AuthQueryDialog : public CDialog {
public:
    // `parent`: the main window.
    explicit AuthQueryDialog(HWND parent);

    void SetAddress(std::u16string address) { address_ = std::move(address); }
    // Empty on the first prompt; "Login unsuccessful" after the site refused what was typed.
    void SetMessage(std::u16string message) { message_ = std::move(message); }
    bool IsAccepted() const { return accepted_ != 0; }
    const std::u16string& GetUserName() const { return userName_; }
    const std::u16string& GetPassword() const { return password_; }
    bool GetSaveFlag() const { return saveFlag_ != 0; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Enter accepts what was typed, as the OK softkey does.
    void OnOK() override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT ctlColor) override;

private:
    void Accept();

    std::u16string address_;
    std::u16string userName_;
    std::u16string password_;
    std::u16string message_;
    BYTE saveFlag_ = 1;
    BYTE accepted_ = 0;
};

// Makes the dialog the HTTP client's login prompt (SetLoginPrompt): a 401 without stored
// credentials asks the user on the thread that made the request. Undone by UninstallLoginPrompt.
void InstallLoginPrompt();
void UninstallLoginPrompt();
