// The child window of the main frame that shows the DirectDraw screen: it sets up the view manager,
// passes stylus input to it and drives redraws and animations with one timer (100 ms while idle,
// 33 ms while something moves).
#pragma once

#include "platform/window/Window.h"

class CRegData;

class DDWindow {
public:
    static constexpr UINT_PTR ID_TIMER_DDWINDOW = 101;
    static constexpr UINT kSlowTimerMs = 100;
    static constexpr UINT kFastTimerMs = 33;
    static constexpr char16_t kClassName[] = u"DDWindow";

    DDWindow() = default;
    ~DDWindow();
    DDWindow(const DDWindow&) = delete;
    DDWindow& operator=(const DDWindow&) = delete;

    // Handed in by the frame before creation.
    void SetSettings(CRegData* settings) { settings_ = settings; }
    // A visible child of `parent` at `rect` (parent coordinates) with control id `id`.
    bool Create(HWND parent, const RECT& rect, UINT id, HINSTANCE instance = nullptr);
    void Destroy();
    HWND GetSafeHwnd() const { return hwnd_; }
    HWND GetParentWindow() const { return parent_; }

    bool IsTimerRunning() const { return timerRunning_; }
    // The redraw timer's period, 0 while it is stopped.
    UINT GetTimerPeriod() const { return timerRunning_ ? timerPeriod_ : 0; }
    bool IsRedrawPending() const { return redrawPending_; }
    void SetEraseBackground(bool erase) { erase_ = erase; }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnCreate(const CREATESTRUCT* cs);
    void OnDestroy();
    void OnLButtonDown(int x, int y);
    void OnMouseMove(WPARAM keys, int x, int y);
    void OnLButtonUp(int x, int y);
    void OnCaptureChanged();
    void OnTimer();
    void OnPaint();
    void StartTimer(UINT periodMs);
    void StopTimer();

    HWND hwnd_ = nullptr;
    HWND parent_ = nullptr;
    CRegData* settings_ = nullptr;
    bool redrawPending_ = false;
    bool erase_ = false;
    // A press of this window holds the pen until its release.
    bool pressing_ = false;
    bool timerRunning_ = false;
    UINT timerPeriod_ = 0;
};
