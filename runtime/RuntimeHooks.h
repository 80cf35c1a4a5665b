// Joins the lower layers to the runtime: every hook that storage/ and acquisition/ define is
// installed here, so start-up and tests set up the same program.
#pragma once

// Installs the database agent (DBAgentProcessor), the credential store, the podcast entries' file-name rule
// the HTTP client's providers (data folder, main window, file-write runner) and the feed and podcast
// services' task makers. Call after CRegData::Load.
void InstallRuntimeHooks();
// Puts every hook back to its default (tests, exit).
void UninstallRuntimeHooks();
