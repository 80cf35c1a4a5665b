// Joins the lower layers to the runtime: every hook that storage/ and acquisition/ define is
// installed here, so start-up and tests set up the same program.
#pragma once

#include <string_view>

// Installs the database agent (DBAgentProcessor), the credential store, the podcast entries'
// file-name rule, the HTTP client's providers (data folder, main window, file-write runner), the
// feed and podcast services' task makers, the media player's start, the sync manager as the gate
// of sync commands and the pump that keeps a listener's removal from blocking the thread its
// notification waits on. Call after CRegData::Load.
void InstallRuntimeHooks();
// Puts every hook back to its default (tests, exit).
void UninstallRuntimeHooks();

// Starts one of the platform's programs ("wmplayer.exe", "iexplore.exe") with its command line;
// false when it could not start.
bool StartPlatformProgram(std::u16string_view program, std::u16string_view commandLine);
// Shows a link from a feed or a page in the browser: web addresses only, anything else starts
// nothing.
bool OpenLinkInBrowser(std::u16string_view link);
