#include "runtime/DBAgentProcessor.h"

#include "runtime/MainWindow.h"
#include "runtime/RegData.h"
#include "storage/DBAgent.h"

namespace {

DBAgentProcessor g_processor;

// Submits a maintenance operation and waits for it without a time limit.
bool RunOnDatabaseWorker(int32_t opCode) {
    auto operation = std::make_unique<AccessDB>(opCode, 0);
    operation->SetPriority(TASK_PRIORITY_URGENT);
    const int state = operation->SubmitAndWait(INFINITE);
    // From Release on the scheduler deletes the task.
    operation.release()->Release();
    return state == TASK_STATE_DONE;
}

std::u16string SettingsFolder(DataFolder folder) {
    const CRegData& settings = CRegData::GetInstance();
    switch (folder) {
    case DataFolder::Rss:
        return settings.GetRssPath();
    case DataFolder::Podcast:
        return settings.GetPodcastPath();
    case DataFolder::Scrapbook:
        return settings.GetScrapbookPath();
    }
    return {};
}

} // namespace

bool DBAgentProcessor::Process(AccessDB& operation) {
    DBRequest request(operation.GetHandles());
    request.opCode = operation.GetOpCode();
    request.categoryMask = operation.GetCategoryMask();
    request.target = operation.GetTarget();
    request.arg1 = operation.GetArg1();
    request.arg2 = operation.GetArg2();
    request.result = operation.GetResult();
    const bool ok = DBAgent::GetInstance().Process(request);
    operation.SetResult(request.result);
    return ok;
}

void DBAgentProcessor::Install() {
    SetDataFolderProvider(SettingsFolder);
    DBAgent& agent = DBAgent::GetInstance();
    agent.SetOperationRunner(RunOnDatabaseWorker);
    agent.SetOwnerWindowProvider(GetMainWindowHandle);
    AccessDB::SetProcessor(&g_processor);
}

void DBAgentProcessor::Uninstall() {
    AccessDB::SetProcessor(nullptr);
    DBAgent& agent = DBAgent::GetInstance();
    agent.SetOperationRunner(nullptr);
    agent.SetOwnerWindowProvider(nullptr);
    SetDataFolderProvider(nullptr);
}
