// The open-file and save-file dialogs over the device's file system: the folders and the files
// that match the chosen filter, a name field and the filters to choose from; a tap on a folder
// opens it, a tap on a file takes its name. Filters come as the platform's pairs of description
// and patterns ("opml\0*.opml\0xml\0*.xml\0\0"; patterns split by ";"), or for CFileDialog as
// "opml|*.opml|xml|*.xml||".
#pragma once

#include "platform/controls/Dialog.h"

#include <string>

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;

constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

struct OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = nullptr;
    HINSTANCE hInstance = nullptr;
    LPCWSTR lpstrFilter = nullptr;
    LPWSTR lpstrCustomFilter = nullptr;
    DWORD nMaxCustFilter = 0;
    DWORD nFilterIndex = 0;     // 1-based; 0 takes the first
    LPWSTR lpstrFile = nullptr; // in: the name to start with; out: the chosen path
    DWORD nMaxFile = 0;
    LPWSTR lpstrFileTitle = nullptr; // out: the name without its folder
    DWORD nMaxFileTitle = 0;
    LPCWSTR lpstrInitialDir = nullptr;
    LPCWSTR lpstrTitle = nullptr;
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    LPCWSTR lpstrDefExt = nullptr;
    LPARAM lCustData = 0;
    void* lpfnHook = nullptr;
    LPCWSTR lpTemplateName = nullptr;
};

// TRUE when the user chose a file (its device path in lpstrFile); FALSE on cancel or when the buffer
// is too small (CommDlgExtendedError tells which).
BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);
DWORD CommDlgExtendedError();

class CFileDialog {
public:
    // `filter` in the "description|patterns|...||" form.
    CFileDialog(BOOL openFileDialog, LPCWSTR defaultExt = nullptr, LPCWSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr,
                CWnd* owner = nullptr);
    virtual ~CFileDialog() = default;

    // IDOK or IDCANCEL.
    virtual INT_PTR DoModal();
    std::u16string GetPathName() const { return path_; }
    std::u16string GetFileName() const;
    std::u16string GetFileExt() const;

    OPENFILENAME m_ofn;

private:
    bool open_;
    std::u16string filter_;
    std::u16string defaultExt_;
    std::u16string buffer_;
    std::u16string path_;
};
