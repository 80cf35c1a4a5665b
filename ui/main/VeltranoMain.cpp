// Entry point of the reader.
#include "runtime/LanguageManger.h"
#include "runtime/NuvraApp.h"
#include "ui/CMainFrame.h"

int main(int argc, char** argv) {
    InstallLanguageStartup();
    SetMainFrameFactory(&MakeMainFrame);
    return RunNuvraApp(argc, argv);
}
