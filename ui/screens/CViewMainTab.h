// The tab bar above the channel list: the main row (news, podcast, synched folder) and the
// synched-folder row (back, watch, playlist, library), each with a pin that folds the bar to a
// title line; while a button is held, the section tooltip below the bar names it.
#pragma once

#include "ui/screens/CBarMainTab.h"
#include "ui/screens/CBarSyncTab.h"
#include "ui/screens/CViewTip.h"
#include "ui/screens/DDrawPanel.h"

#include <memory>

class CViewChannelList;

class CViewMainTab : public DDrawPanel {
public:
    static constexpr int kMainStripId = 2024;
    static constexpr char16_t kMainStripName[] = u"MainFunction.png";
    static constexpr int kSyncStripId = 2025;
    static constexpr char16_t kSyncStripName[] = u"MainSyncPanel.png";
    static constexpr WORD kBackground = 0x3166;
    // Animation kinds of the bar (the fold is DDToolbar::kKindFold).
    static constexpr int kKindSelect = DDToolbar::kKindShow;
    static constexpr int kKindSwitch = 2;
    static constexpr int kFoldFrames = 30;
    // Tab codes that fold or unfold the bar (the "Hide" and "Show" commands).
    static constexpr int kToggleCode = 3;
    static constexpr int kToggleCodeSync = 4;

    explicit CViewMainTab(DDViewHost* owner = nullptr);
    ~CViewMainTab() override;

    // Loads the strips and makes both rows; the saved tab's button is selected.
    bool Create(int left, int top, int right, int bottom) override;
    void ReleaseSurfaces() override;
    bool RestoreSurfaces() override;
    void Draw() override;
    void OnAnimationStep(DDAnimation* animation) override;
    void OnLButtonDown(int x, int y) override;
    void OnMouseMove(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnPressCancelled() override;
    void ResetState() override;
    // Wider or narrower only: the bar keeps its height. The tooltip follows once, here.
    void Resize(DDSurfacePtr shared, int dx, int dy) override;

    // Codes 3 and 4 fold or unfold; any other selects that button, switching rows when needed.
    void SelectTab(int code);
    int GetSelectedTab() const;
    void SetSavedTab(int id) { savedTab_ = id; }
    bool IsCollapsed() const;

    // The tooltip is the tab bar's: it is resized, restored and deleted with it.
    void SetSectionTip(std::unique_ptr<CViewTip> tip);
    CViewTip* GetSectionTip() const { return tip_.get(); }
    void SetChannelList(CViewChannelList* list) { channelList_ = list; }

    DDToolbar* GetCurrentBar() const { return current_; }
    CBarMainTab& GetMainBar() { return mainBar_; }
    CBarSyncTab& GetSyncBar() { return syncBar_; }
    bool IsSyncBarShown() const { return syncShown_; }
    bool IsPressed() const { return pressed_; }

private:
    bool Inside(int x, int y) const;
    bool IsShownNow() const;
    // The button the tooltip and the folded title name.
    int SectionId() const;
    // The end of a press at (x, y): its holds let go; the button under it clicks when `counts`.
    void Release(int x, int y, bool counts);
    // Starts the bar's animation for a click on `id` (the pin case without a click too).
    void Act(int id);
    void StartBarAnimation(int frames, int kind);
    void SetFolded(bool folded);
    void MoveChannelList(bool folded);
    void SendToFrame(UINT message, WPARAM wParam) const;
    void FillBackground();

    CBarMainTab mainBar_;
    CBarSyncTab syncBar_;
    DDToolbar* current_ = &mainBar_;
    std::unique_ptr<CViewTip> tip_;
    CViewChannelList* channelList_ = nullptr;
    bool pressed_ = false;
    bool syncShown_ = false;
    bool pressInside_ = false;
    DDSurfacePtr mainStrip_;
    DDSurfacePtr syncStrip_;
    DDSurfacePtr loading_;
    int savedTab_ = 0;
};
