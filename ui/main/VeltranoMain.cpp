// Entry point of the reader.
#include "runtime/NuvraApp.h"

int main(int argc, char** argv) {
    return RunNuvraApp(argc, argv);
}
