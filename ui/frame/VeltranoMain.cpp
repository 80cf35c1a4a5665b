// Entry point of the reader.
#include "runtime/LanguageManger.h"
#include "runtime/NuvraApp.h"
#include "ui/dialogs/AuthQueryDialog.h"
#include "ui/frame/CMainFrame.h"

int main(int argc, char** argv) {
    InstallLoginPrompt(); // a feed site's 401 asks the user
    InstallLanguageStartup();
    SetMainFrameFactory(&MakeMainFrame);
    return RunNuvraApp(argc, argv);
}
