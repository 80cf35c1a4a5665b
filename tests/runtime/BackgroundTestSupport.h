// The set-up of the background task tests: the real task engine and stores in a data folder of
// the test's own, the runtime's hooks, a recording UI listener and recorded message boxes.
#pragma once

#include "DataFoldersTestSupport.h"
#include "MessageBoxRecorder.h"
#include "TaskTestSupport.h"
#include "TestSupport.h"

#include "platform/text/Text.h"
#include "runtime/IShell.h"
#include "runtime/RegData.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/ServiceAgent.h"
#include "runtime/ShellListenerList.h"
#include "runtime/ShellNotify.h"
#include "storage/DBAgent.h"
#include "storage/ResourcePool.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bgtest {

// What the UI would have seen: every notification with the state of its object at delivery.
class RecordingShell : public IShell {
public:
    struct Seen {
        int kind;
        DWORD target;
        int32_t state;
    };

    void Notify(ShellNotify& n) override {
        int32_t state = -1;
        {
            // As the UI reads it: under the lists lock of the object's service.
            std::optional<CSingleLock> guard;
            if (Service* service = ServiceAgent::GetInstance().GetService(n.GetServiceId()))
                guard.emplace(service->GetListHandleManager().GetLock());
            if (Data* data = ResourcePool::GetInstance().GetDataByHandle(n.GetTarget()))
                state = data->GetStateField();
        }
        std::lock_guard lock(mutex_);
        seen_.push_back({n.GetKind(), n.GetTarget(), state});
    }

    // The states that NOTIFY_OBJECT_STATE showed for the object, in delivery order.
    std::vector<int32_t> States(DWORD target) {
        std::lock_guard lock(mutex_);
        std::vector<int32_t> states;
        for (const Seen& s : seen_)
            if (s.kind == NOTIFY_OBJECT_STATE && s.target == target)
                states.push_back(s.state);
        return states;
    }
    size_t Count() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// The host path of a device path.
inline std::filesystem::path HostPath(const std::u16string& devicePath) {
    std::string path = WideToUtf8(devicePath);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return nztest::DeviceRoot() / std::filesystem::path(path).relative_path();
}

// Every regular file under a host folder, relative to it.
inline std::vector<std::string> FilesUnder(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    if (!std::filesystem::exists(folder))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

class BackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_.emplace();
        CRegData& settings = CRegData::GetInstance();
        // A data root of each test's own, so files and databases never carry over.
        static int counter = 0;
        root_ = FormatW(u"\\BgData%d\\", ++counter);
        std::filesystem::remove_all(HostPath(root_));
        settings.SetDataRoot(root_);
        InstallRuntimeHooks();
        ASSERT_TRUE(DBAgent::GetInstance().CheckDatabases());
        ASSERT_TRUE(DBAgent::GetInstance().UpgradeDatabases());
        ShellListenerList::GetInstance().AddListener(&shell_);
    }

    void TearDown() override {
        ShellListenerList::GetInstance().RemoveListener(&shell_);
        DBAgent::GetInstance().CloseDatabases();
        CTaskAgent::DestroyInstance();
        // The channels listed came from this test's data folder: the next test of this process
        // finds the services' lists as empty as a fresh start does.
        for (uint32_t kind : {KIND_RSS, KIND_WATCH, KIND_PODCAST, KIND_PLAYLIST, KIND_LIBRARY})
            if (Service* service = ServiceAgent::GetInstance().GetService(kind))
                service->GetListHandleManager().SetChannels({});
        UninstallRuntimeHooks();
        saved_.reset();
    }

    // Waits until the object's notifications show an end state (7 and up, or 0 after a stop).
    bool WaitForEndState(DWORD target, bool idleEnds = false) {
        return tasktest::WaitUntil([&] {
            for (int32_t s : shell_.States(target))
                if (s >= DATA_STATE_FINISHED_MIN || (idleEnds && s == DATA_STATE_IDLE))
                    return true;
            return false;
        });
    }

    std::u16string root_;
    std::optional<datafolders::SavedDataFolders> saved_;
    RecordingShell shell_;
    nztest::MessageBoxRecorder boxes_;
};

} // namespace bgtest
