// The package installer's setup-library calling form: the four hooks it calls around installing
// and uninstalling, with their result codes.
#pragma once

#include "platform/kernel/Types.h"
#include "platform/window/Window.h"

enum codeINSTALL_INIT { codeINSTALL_INIT_CONTINUE = 0, codeINSTALL_INIT_CANCEL };
enum codeINSTALL_EXIT { codeINSTALL_EXIT_DONE = 0, codeINSTALL_EXIT_UNINSTALL };
enum codeUNINSTALL_INIT { codeUNINSTALL_INIT_CONTINUE = 0, codeUNINSTALL_INIT_CANCEL };
enum codeUNINSTALL_EXIT { codeUNINSTALL_EXIT_DONE = 0 };

using InstallInitFn = codeINSTALL_INIT (*)(HWND parent, BOOL firstCall, BOOL previouslyInstalled,
                                          LPCWSTR installDir);
using InstallExitFn = codeINSTALL_EXIT (*)(HWND parent, LPCWSTR installDir, WORD failedDirs, WORD failedFiles,
                                          WORD failedRegKeys, WORD failedRegValues, WORD failedShortcuts);
using UninstallInitFn = codeUNINSTALL_INIT (*)(HWND parent, LPCWSTR installDir);
using UninstallExitFn = codeUNINSTALL_EXIT (*)(HWND parent);
