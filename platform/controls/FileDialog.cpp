/*
 * Implements the platform's open and save file pickers as a modal dialog built in code. RunChooser
 * runs a FileChooser over the caller's OPENFILENAME and copies the chosen path and its offsets
 * back into it. FileChooser lists one folder at a time, sub-folders first and then the files
 * matching the selected filter, keeping each row's text in entries_ and its index in the tree
 * item's lParam. Tapping a row opens a folder or fills in the name, and OK ends the dialog only
 * with a path it has checked. CFileDialog turns a '|'-separated filter into NUL-separated pairs,
 * owns the buffers OPENFILENAME points to, and keeps the result for its getters.
 */
#include "platform/controls/FileDialog.h"

#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/MenuBar.h"
#include "platform/controls/Static.h"
#include "platform/controls/TreeView.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kTitle = 101, kFolder = 102, kList = 103, kNameLabel = 104, kName = 105, kTypeLabel = 106,
              kType = 107;
constexpr UINT kCommandCancel = IDCANCEL, kCommandOk = IDOK;
// Error code read by CommDlgExtendedError, kept per thread and cleared at the start of each
// RunChooser.
thread_local DWORD t_lastError = 0;

struct Filter {
    std::u16string name;
    std::vector<std::u16string> patterns;
};

// Pairs of NUL-terminated texts, ended by an empty one.
std::vector<Filter> ParseFilters(LPCWSTR filter) {
    std::vector<Filter> out;
    if (!filter)
        return out;
    const char16_t* p = filter;
    // Example: "Text", NUL, "*.txt;*.log", NUL, NUL gives one filter named Text with patterns
    // *.txt and *.log; blanks around each pattern are trimmed, and a pair with no patterns gets
    // "*".
    while (*p) {
        Filter f;
        f.name = p;
        p += f.name.size() + 1;
        const std::u16string patterns = p;
        p += patterns.size() + 1;
        size_t start = 0;
        // The <= lets the piece after the last ';' be taken; start passes the size only after that
        // piece.
        while (start <= patterns.size()) {
            const size_t end = std::min(patterns.find(u';', start), patterns.size());
            const std::u16string_view one =
                TrimBlanks(std::u16string_view(patterns).substr(start, end - start));
            if (!one.empty())
                f.patterns.emplace_back(one);
            start = end + 1;
        }
        if (f.patterns.empty())
            f.patterns.push_back(u"*");
        out.push_back(std::move(f));
        if (patterns.empty() && !*p)
            break;
    }
    return out;
}

// Folder paths here end with a backslash, so a name can be appended directly.
std::u16string WithSlash(std::u16string folder) {
    if (folder.empty() || folder.back() != u'\\')
        folder += u'\\';
    return folder;
}

bool IsFolder(const std::u16string& path) {
    const DWORD attributes = GetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string ParentOf(const std::u16string& folder) {
    std::u16string f = folder;
    if (f.size() > 1 && f.back() == u'\\')
        f.pop_back();
    const size_t slash = f.find_last_of(u'\\');
    return slash == std::u16string::npos || slash == 0 ? u"\\" : f.substr(0, slash + 1);
}

// Icons of the list, drawn here: 0 a folder, 1 a file, 2 the way up.
HIMAGELIST MakeIcons() {
    using namespace controls;
    const int size = Scale(32);
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32, 3, 0);
    // The three icons are drawn side by side in one strip three icons wide, cleared to zero first;
    // ImageList_Add then splits it into images 0, 1 and 2.
    HBITMAP strip = CreateCompatibleBitmap(nullptr, 3 * size, size);
    std::memset(strip->Bits(), 0, static_cast<size_t>(3 * size * size) * 4);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, strip);
    // One sixteenth of the icon size, at least 1: the grid the shapes below are placed on.
    const int u = std::max(1, size / 16);
    // Folder: a tab and a body.
    RoundBox(dc, RECT{u, 3 * u, 7 * u, 7 * u}, u, RGB(214, 160, 40), RGB(214, 160, 40), 1);
    RoundBox(dc, RECT{u, 5 * u, 15 * u, 14 * u}, u, RGB(242, 190, 64), RGB(214, 160, 40), 1);
    // File: a page with lines.
    const int x = size;
    RoundBox(dc, RECT{x + 3 * u, u, x + 13 * u, 15 * u}, u / 2 + 1, RGB(255, 255, 255), RGB(120, 130, 142),
             1);
    for (int line = 0; line < 4; ++line)
        FillSolid(
            dc, RECT{x + 5 * u, 5 * u + line * 2 * u, x + 11 * u, 5 * u + line * 2 * u + std::max(1, u / 2)},
            RGB(150, 160, 172));
    // Up: an arrow over a folder.
    const int y = 2 * size;
    RoundBox(dc, RECT{y + u, 7 * u, y + 15 * u, 14 * u}, u, RGB(242, 190, 64), RGB(214, 160, 40), 1);
    DrawArrow(dc, RECT{y + 3 * u, 0, y + 13 * u, 9 * u}, Arrow::Up, kAccent);
    SelectObject(dc, old);
    DeleteDC(dc);
    ImageList_Add(list, strip, nullptr);
    DeleteObject(strip);
    return list;
}

// Holds a reference to the caller's OPENFILENAME, which must outlive it; OK writes nFilterIndex
// back into it and stores the path in chosen.
class FileChooser : public CDialog {
public:
    FileChooser(OPENFILENAME& ofn, bool save)
        : CDialog(MakeTemplate(ofn, save), nullptr), ofn_(ofn), save_(save),
          filters_(ParseFilters(ofn.lpstrFilter)) {
        if (ofn.hwndOwner)
            owner_ = ofn.hwndOwner;
    }
    // The image list is made in OnInitDialog, so a dialog never initialised has none to free.
    ~FileChooser() override {
        if (icons_)
            ImageList_Destroy(icons_);
    }

    // Full path accepted by OnOK; it stays empty when the dialog is cancelled.
    std::u16string chosen;

protected:
    BOOL OnInitDialog() override {
        SendDlgItemMessage(m_hWnd, kTitle, WM_SETFONT,
                           reinterpret_cast<WPARAM>(controls::ControlFont(controls::FontKind::Title)), 0);
        SendDlgItemMessage(m_hWnd, kFolder, WM_SETFONT,
                           reinterpret_cast<WPARAM>(controls::ControlFont(controls::FontKind::Small)), 0);
        icons_ = MakeIcons();
        TreeView_SetImageList(GetDlgItem(kList), icons_, TVSIL_NORMAL);
        HWND type = GetDlgItem(kType);
        for (const Filter& f : filters_)
            ::SendMessage(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name.c_str()));
        if (filters_.empty())
            ::SendMessage(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"*"));
        // nFilterIndex counts from 1; 0 or a value past the last filter selects the first entry.
        const int index = ofn_.nFilterIndex > 0 && ofn_.nFilterIndex <= filters_.size()
                              ? static_cast<int>(ofn_.nFilterIndex) - 1
                              : 0;
        ::SendMessage(type, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // The name to start with, and the folder: the given one, the name's own, My Documents, the root.
        std::u16string name = ofn_.lpstrFile ? ofn_.lpstrFile : u"";
        std::u16string folder;
        // A path in lpstrFile is split into its folder, used as the start folder, and the name put
        // in the Name field.
        if (const size_t slash = name.find_last_of(u'\\'); slash != std::u16string::npos) {
            folder = name.substr(0, slash + 1);
            name = name.substr(slash + 1);
        }
        // An existing lpstrInitialDir overrides the folder taken from lpstrFile.
        if (ofn_.lpstrInitialDir && IsFolder(ofn_.lpstrInitialDir))
            folder = ofn_.lpstrInitialDir;
        if (folder.empty() || !IsFolder(folder))
            folder = IsFolder(u"\\My Documents") ? u"\\My Documents" : u"\\";
        SetDlgItemText(kName, name.c_str());
        // The softkey bar carries Cancel and Open or Save with the ids IDCANCEL and IDOK, so they
        // reach the dialog as those commands; OnDestroy frees the menu.
        HMENU menu = CreateMenu();
        AppendMenu(menu, MF_STRING, kCommandCancel, u"Cancel");
        AppendMenu(menu, MF_STRING, kCommandOk, save_ ? u"Save" : u"Open");
        SHMENUBARINFO mbi;
        mbi.hwndParent = m_hWnd;
        mbi.dwFlags = SHCMBF_HMENU;
        mbi.nToolBarId = reinterpret_cast<UINT_PTR>(menu);
        SHCreateMenuBar(&mbi);
        menu_ = menu;
        Show(WithSlash(folder));
        return TRUE;
    }

    void OnDestroy() override {
        if (menu_)
            DestroyMenu(menu_);
        menu_ = nullptr;
        CDialog::OnDestroy();
    }

    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT*) override {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // A click on the list acts on the tree's selected item; FALSE lets the default handling go
        // on.
        if (header->idFrom == kList && header->code == NM_CLICK)
            Picked();
        return FALSE;
    }

    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        // A change of filter lists the current folder again with the new patterns.
        if (LOWORD(wParam) == kType && HIWORD(wParam) == CBN_SELCHANGE) {
            Show(folder_);
            return TRUE;
        }
        return FALSE;
    }

    void OnOK() override {
        const std::u16string typed(TrimBlanks(GetDlgItemText(kName)));
        if (typed.empty())
            return;
        // A name starting with a backslash is a full path; any other name is relative to the
        // folder shown.
        std::u16string path = typed[0] == u'\\' ? typed : folder_ + typed;
        // Typing a folder's name opens that folder instead of ending the dialog.
        if (IsFolder(path)) {
            SetDlgItemText(kName, u"");
            Show(WithSlash(path));
            return;
        }
        // Only the last path component is checked for a dot: when saving, "report" under the *.txt
        // filter becomes "report.txt", while "report.old" is kept.
        if (save_ && path.substr(path.find_last_of(u'\\') + 1).find(u'.') == std::u16string::npos) {
            const std::u16string ext = DefaultExtension();
            if (!ext.empty())
                path += u"." + ext;
        }
        const std::u16string name = path.substr(path.find_last_of(u'\\') + 1);
        const bool exists = GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
        // Open needs an existing path. Save needs an existing parent folder and, with
        // OFN_OVERWRITEPROMPT, replaces a file only after Yes (No is the default button).
        if (!save_ && !exists) {
            MessageBox(m_hWnd, (name + u"\nThe file cannot be found.").c_str(), u"Open",
                       MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        if (save_ && !IsFolder(ParentOf(path))) {
            MessageBox(m_hWnd, u"The folder cannot be found.", u"Save As", MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        if (save_ && exists && (ofn_.Flags & OFN_OVERWRITEPROMPT) &&
            MessageBox(m_hWnd, (name + u" already exists.\nDo you want to replace it?").c_str(), u"Save As",
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
        chosen = path;
        // The filter index is stored back, counting from 1, for the caller.
        ofn_.nFilterIndex = static_cast<DWORD>(SendDlgItemMessage(m_hWnd, kType, CB_GETCURSEL, 0, 0) + 1);
        EndDialog(IDOK);
    }

private:
    static DialogTemplate MakeTemplate(const OPENFILENAME& ofn, bool save) {
        DialogTemplate t;
        // Item rectangles are design pixels of a layout 480 wide, scaled when the dialog is
        // created.
        t.title = ofn.lpstrTitle ? ofn.lpstrTitle : (save ? u"Save As" : u"Open");
        t.items = {
            DialogItem(WC_STATIC, kTitle, t.title.c_str(), RECT{16, 10, 464, 50}, SS_LEFTNOWORDWRAP),
            DialogItem(WC_STATIC, kFolder, u"", RECT{16, 52, 464, 84}, SS_LEFTNOWORDWRAP),
            DialogItem(WC_TREEVIEW, kList, u"", RECT{0, 90, 480, 436},
                       TVS_SHOWSELALWAYS | TVS_FULLROWSELECT | WS_TABSTOP),
            DialogItem(WC_STATIC, kNameLabel, u"Name:", RECT{16, 452, 110, 496},
                       SS_LEFTNOWORDWRAP | SS_CENTERIMAGE),
            DialogItem(WC_EDIT, kName, u"", RECT{116, 450, 464, 498}, WS_TABSTOP),
            DialogItem(WC_STATIC, kTypeLabel, u"Type:", RECT{16, 514, 110, 558},
                       SS_LEFTNOWORDWRAP | SS_CENTERIMAGE),
            DialogItem(WC_COMBOBOX, kType, u"", RECT{116, 512, 464, 560}, CBS_DROPDOWNLIST | WS_TABSTOP)};
        return t;
    }

    std::vector<std::u16string> Patterns() const {
        const LRESULT index = SendDlgItemMessage(m_hWnd, kType, CB_GETCURSEL, 0, 0);
        // Without a valid selection every file matches.
        if (index < 0 || index >= static_cast<LRESULT>(filters_.size()))
            return {u"*"};
        return filters_[static_cast<size_t>(index)].patterns;
    }

    // The extension a saved name gets when it has none: the caller's, else the chosen filter's.
    std::u16string DefaultExtension() const {
        // The caller's default extension wins. Otherwise the first pattern of the form *.ext with
        // no further wildcard gives ext, so *.txt gives txt and *.* gives nothing.
        if (ofn_.lpstrDefExt && *ofn_.lpstrDefExt)
            return ofn_.lpstrDefExt;
        for (const std::u16string& p : Patterns())
            if (p.size() > 2 && p.compare(0, 2, u"*.") == 0 &&
                p.find_first_of(u"*?", 2) == std::u16string::npos)
                return p.substr(2);
        return {};
    }

    void Add(HWND list, const std::u16string& text, int image, LPARAM kind) {
        TVINSERTSTRUCT insert;
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        insert.item.pszText = const_cast<LPWSTR>(text.c_str());
        insert.item.iImage = insert.item.iSelectedImage = image;
        insert.item.lParam = kind;
        TreeView_InsertItem(list, &insert);
    }

    // Rebuilds the list for a folder that must end with a backslash. The list holds a way-up row
    // except at the root, then visible sub-folders not starting with a dot, then non-hidden files
    // matching any pattern of the filter.
    void Show(const std::u16string& folder) {
        folder_ = folder;
        SetDlgItemText(kFolder, folder_.c_str());
        HWND list = GetDlgItem(kList);
        TreeView_DeleteAllItems(list);
        entries_.clear();
        // The way-up row, when present, is always entries_[0], so its lParam 0 names "..".
        if (folder_ != u"\\") {
            entries_.push_back(u"..");
            Add(list, u"..", 2, 0);
        }
        for (const WIN32_FIND_DATA& f : FindAllFiles(folder_ + u"*"))
            if (f.IsDirectory() && !(f.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) &&
                f.cFileName.front() != u'.') {
                entries_.push_back(f.cFileName + u"\\");
                Add(list, f.cFileName, 0, static_cast<LPARAM>(entries_.size() - 1));
            }
        std::vector<std::u16string> files;
        // The folder is enumerated a second time so that every folder row comes before any file
        // row.
        for (const WIN32_FIND_DATA& f : FindAllFiles(folder_ + u"*"))
            if (!f.IsDirectory() && !(f.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
                for (const std::u16string& pattern : Patterns())
                    if (MatchesFilePattern(f.cFileName, pattern)) {
                        files.push_back(f.cFileName);
                        break;
                    }
        for (const std::u16string& name : files) {
            entries_.push_back(name);
            Add(list, name, 1, static_cast<LPARAM>(entries_.size() - 1));
        }
    }

    void Picked() {
        HWND list = GetDlgItem(kList);
        HTREEITEM item = TreeView_GetSelection(list);
        if (!item)
            return;
        TVITEM it;
        it.mask = TVIF_PARAM | TVIF_HANDLE;
        it.hItem = item;
        TreeView_GetItem(list, &it);
        // The item's lParam indexes entries_, and out-of-range indexes are ignored; folder entries
        // end with a backslash, which tells them from files.
        if (it.lParam < 0 || it.lParam >= static_cast<LPARAM>(entries_.size()))
            return;
        const std::u16string entry = entries_[static_cast<size_t>(it.lParam)];
        if (entry == u"..")
            Show(ParentOf(folder_));
        else if (entry.back() == u'\\')
            Show(folder_ + entry);
        else
            SetDlgItemText(kName, entry.c_str());
    }

    OPENFILENAME& ofn_;
    bool save_;
    std::vector<Filter> filters_;
    std::u16string folder_;
    std::vector<std::u16string> entries_;
    HIMAGELIST icons_ = nullptr;
    HMENU menu_ = nullptr;
};

BOOL RunChooser(OPENFILENAME* ofn, bool save) {
    t_lastError = 0;
    // Without a result buffer nothing is shown, and the call fails with no extended error.
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0)
        return FALSE;
    FileChooser chooser(*ofn, save);
    if (chooser.DoModal() != IDOK)
        return FALSE;
    const std::u16string& path = chooser.chosen;
    // The path and its terminating NUL must fit, else the call fails with FNERR_BUFFERTOOSMALL.
    if (path.size() + 1 > ofn->nMaxFile) {
        t_lastError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::copy(path.begin(), path.end(), ofn->lpstrFile);
    ofn->lpstrFile[path.size()] = 0;
    const size_t slash = path.find_last_of(u'\\');
    const std::u16string name = path.substr(slash + 1);
    // Example: \Docs\a.txt gives slash 5, nFileOffset 6 at the a, dot 1 in the name, and
    // nFileExtension 8 at the t after the dot; a name without a dot gives 0.
    ofn->nFileOffset = static_cast<WORD>(slash + 1);
    const size_t dot = name.find_last_of(u'.');
    ofn->nFileExtension = dot == std::u16string::npos ? 0 : static_cast<WORD>(slash + 2 + dot);
    // The bare name goes to lpstrFileTitle only when it fits with its NUL.
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > name.size()) {
        std::copy(name.begin(), name.end(), ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[name.size()] = 0;
    }
    return TRUE;
}

} // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) {
    return RunChooser(ofn, false);
}

BOOL GetSaveFileName(OPENFILENAME* ofn) {
    return RunChooser(ofn, true);
}

DWORD CommDlgExtendedError() {
    return t_lastError;
}

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defaultExt, LPCWSTR fileName, DWORD flags,
                         LPCWSTR filter, CWnd* owner)
    : open_(openFileDialog != FALSE) {
    // "a|*.a|b|*.b||" becomes the platform's NUL-separated pairs.
    if (filter) {
        filter_ = filter;
        std::replace(filter_.begin(), filter_.end(), u'|', u'\0');
    }
    // Two NULs appended after the converted text make the list end with an empty text even when
    // the filter lacks a trailing "||".
    filter_.push_back(u'\0');
    filter_.push_back(u'\0');
    if (defaultExt)
        defaultExt_ = defaultExt;
    // A 1024-unit result buffer; a longer starting name is cut to 1023 units so the buffer stays
    // terminated.
    buffer_.assign(1024, u'\0');
    if (fileName)
        std::copy_n(fileName, std::min<size_t>(std::u16string_view(fileName).size(), 1023), buffer_.begin());
    m_ofn.hwndOwner = owner ? owner->m_hWnd : nullptr;
    // Without a filter the chooser gets null and offers the single type *.
    m_ofn.lpstrFilter = filter ? filter_.c_str() : nullptr;
    m_ofn.lpstrFile = buffer_.data();
    m_ofn.nMaxFile = static_cast<DWORD>(buffer_.size());
    m_ofn.lpstrDefExt = defaultExt ? defaultExt_.c_str() : nullptr;
    m_ofn.Flags = flags;
}

INT_PTR CFileDialog::DoModal() {
    const BOOL ok = open_ ? GetOpenFileName(&m_ofn) : GetSaveFileName(&m_ofn);
    // The path is read from the buffer only on success, so the getters answer empty after a
    // cancel.
    path_ = ok ? std::u16string(m_ofn.lpstrFile) : std::u16string();
    return ok ? IDOK : IDCANCEL;
}

std::u16string CFileDialog::GetFileName() const {
    // The part after the last backslash, or the whole path when it has none.
    const size_t slash = path_.find_last_of(u'\\');
    return slash == std::u16string::npos ? path_ : path_.substr(slash + 1);
}

std::u16string CFileDialog::GetFileExt() const {
    const std::u16string name = GetFileName();
    // The text after the name's last dot; empty when the name has no dot.
    const size_t dot = name.find_last_of(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}
