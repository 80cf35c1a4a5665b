// Joins the database agent to the task engine: database operations reach the agent on the
// database worker, the agent's blocking maintenance calls run as urgent operations there, and
// the stores find their files in the data folders of the settings.
#pragma once

#include "runtime/AccessDB.h"

class DBAgentProcessor : public IDBProcessor {
public:
    // Copies the operation into the agent's record and its result and handles back.
    bool Process(AccessDB& operation) override;

    // Installs the agent as AccessDB's processor, its maintenance runner and the data-folder
    // provider (CRegData's paths). Start-up calls it before the first database operation.
    static void Install();
    static void Uninstall();
};
