/*
 * Joins AccessDB operations to the database agent: Process copies an operation's fields into a
 * DBRequest, runs it and copies the result back. Install sets the agent's runner, owner-window and
 * data-folder hooks before AccessDB can see the processor; Uninstall removes the processor first,
 * then the hooks.
 */
#include "runtime/DBAgentProcessor.h"

#include "runtime/MainWindow.h"
#include "runtime/RegData.h"
#include "storage/DBAgent.h"

namespace {

DBAgentProcessor g_processor;

// A maintenance operation, urgent, waited for without a time limit.
bool RunOnDatabaseWorker(int32_t opCode) {
    // RunAndWait must not be called from the database worker, so the agent may call this runner
    // only from other threads.
    return AccessDB::RunAndWait(opCode, 0, 0, TASK_PRIORITY_URGENT);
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
    // A value outside the three listed gives an empty path.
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
    // The operation's current result goes in as well, so the agent starts from it.
    request.result = operation.GetResult();
    request.merge = operation.GetMerge();
    request.add = operation.GetAdd();
    const bool ok = DBAgent::GetInstance().Process(request);
    // The result is copied back even when the agent reports failure.
    operation.SetResult(request.result);
    return ok;
}

void DBAgentProcessor::Install() {
    SetDataFolderProvider(SettingsFolder);
    DBAgent& agent = DBAgent::GetInstance();
    agent.SetOperationRunner(RunOnDatabaseWorker);
    agent.SetOwnerWindowProvider(GetMainWindowHandle);
    // Installed last, so no operation reaches the agent before its hooks exist.
    AccessDB::SetProcessor(&g_processor);
}

void DBAgentProcessor::Uninstall() {
    AccessDB::SetProcessor(nullptr);
    DBAgent& agent = DBAgent::GetInstance();
    agent.SetOperationRunner(nullptr);
    agent.SetOwnerWindowProvider(nullptr);
    SetDataFolderProvider(nullptr);
}
