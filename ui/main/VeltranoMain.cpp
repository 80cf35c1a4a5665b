// Entry point of the reader.
#include "runtime/NuvraApp.h"
#include "ui/AuthQueryDialog.h"

int main(int argc, char** argv) {
    InstallLoginPrompt(); // a feed site's 401 asks the user
    return RunNuvraApp(argc, argv);
}
