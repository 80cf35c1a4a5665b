// List figures at 480x640: one animation frame of a fling over a 5,000-entry list (the visible rows
// drawn and presented), filling a 5,000-entry list from a list manager, and the floor of copying a
// screen's pixels with memcpy.
#include "platform/kernel/Kernel.h"
#include "platform/window/Screen.h"
#include "platform/window/Window.h"
#include "runtime/ListHandleManager.h"
#include "storage/Item.h"
#include "storage/ResourcePool.h"
#include "ui/screens/CViewNewsList.h"
#include "ui/screens/DDAnimation.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewManager.h"
#include "ui/screens/DDWindow.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 480, kHeight = 640, kEntries = 5000;

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The DirectDraw window on a frame, the view manager and a news list showing 5,000 entries, the
// way the reader shows an entry list.
class ListScreen {
public:
    ListScreen() {
        Screen& s = Screen::Instance();
        if (s.Width() != kWidth || s.Height() != kHeight || s.Dpi() != 192)
            s.Resize(ScreenMode{kWidth, kHeight, 192});
        s.UseMemoryPresenter();
        EnsureThreadQueue();
        WNDCLASS wc;
        wc.lpfnWndProc = &FrameProc;
        wc.lpszClassName = u"ListBenchFrame";
        RegisterClass(&wc);
        frame_ = CreateWindowEx(0, u"ListBenchFrame", u"", WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                nullptr, nullptr, nullptr);
        window_.Create(frame_, RECT{0, 0, kWidth, kHeight}, 1);
        vm_ = DDViewManager::Instance();
        vm_->SetInputBlocked(false);
        list_ = static_cast<CViewNewsList*>(vm_->AddPanel(std::make_unique<CViewNewsList>()));
        list_->Create(0, 50, kWidth, kHeight);
        vm_->SetViewMode(VIEW_NEWS);
        vm_->SetActiveView(list_);
        vm_->SetShownPanels({list_});
        HandleList handles;
        for (int i = 0; i < kEntries; ++i) {
            auto item = std::make_unique<Item>(); // released with the handles
            item->SetTitle(u"Entry " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                           u" with a headline long enough to wrap onto its second line and end in dots");
            item->SetId(i + 1);
            item->SetRead(i % 3 == 0);
            item->SetLastUpdateTime(1'700'000'000 - static_cast<int64_t>(i) * 3600);
            handles.push_back(item.release()->GetHandle());
        }
        manager_.OpenItems(handles);
        handles_ = handles;
    }
    ~ListScreen() {
        window_.Destroy();
        DestroyWindow(frame_);
        DDViewManager::DeleteInstance();
        ResourcePool::GetInstance().ReleaseHandles(handles_);
    }

    // What filling the entry list does: one row per entry handle of the manager that names an entry,
    // built from its object, then the rows set as a reload.
    void Fill() {
        HandleList handles;
        manager_.GetItemHandles(handles);
        std::vector<ListRow> rows;
        rows.reserve(handles.size());
        ResourcePool& pool = ResourcePool::GetInstance();
        for (uint32_t h : handles) {
            Data* data = pool.GetDataByHandle(h);
            if (!data || !IsItemKind(data->GetKind()))
                continue;
            ListRow row;
            row.handle = h;
            RefreshRowFromObject(row);
            rows.push_back(std::move(row));
        }
        list_->SetRows(std::move(rows), ROWS_RELOAD, SLIDE_NONE, manager_.GetCurrentItemIndex());
        vm_->StopAnimations(list_);
    }

    CViewNewsList* List() const { return list_; }
    DDViewManager* Manager() const { return vm_; }

private:
    HWND frame_ = nullptr;
    DDWindow window_;
    DDViewManager* vm_ = nullptr;
    CViewNewsList* list_ = nullptr;
    ListHandleManager manager_;
    HandleList handles_;
};

void BM_FillList5000(benchmark::State& state) {
    ListScreen screen;
    screen.Fill();
    for (auto _ : state)
        screen.Fill();
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_FillList5000)->Unit(benchmark::kMillisecond);

// One frame of a fling through the middle of the list: the scroll position, every visible row drawn
// and the panel presented to the screen, then the screen shown by the in-memory presenter.
void BM_FlingFrame5000(benchmark::State& state) {
    ListScreen screen;
    screen.Fill();
    CViewNewsList* list = screen.List();
    const int start = kEntries / 2;
    list->SetRows(std::vector<ListRow>(list->GetRows()), ROWS_SELECT_QUIET, SLIDE_NONE,
                  start + list->GetVisibleLines() - 1);
    // The drag starts from the middle line: press there (no release: the fling is driven here).
    list->OnLButtonDown(100, 300);
    DDAnimation fling(list, 60, ANIM_LIST_FLING);
    auto arm = [&] {
        fling.Init(60, ANIM_LIST_FLING);
        fling.SetVariance(0.5);
        fling.SetHalfBell();
        fling.SetDistance(-300 * list->GetLinePitch());
        fling.SetStartValue(0);
    };
    arm();
    for (int i = 0; i < 60; ++i) // warm the glyphs of the rows it passes
        fling.Advance();
    arm();
    for (auto _ : state) {
        if (fling.GetRemaining() <= 1)
            arm();
        fling.Advance();
        Screen::Instance().Present();
    }
    state.counters["top"] = list->GetTopLine();
}
BENCHMARK(BM_FlingFrame5000)->Unit(benchmark::kMicrosecond);

void BM_MemcpyScreenFloor(benchmark::State& state) {
    std::vector<uint16_t> a(static_cast<size_t>(kWidth) * kHeight, 0x1234), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(uint16_t));
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size() * sizeof(uint16_t)));
}
BENCHMARK(BM_MemcpyScreenFloor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
