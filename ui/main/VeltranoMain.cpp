// Entry point of the reader.
#include <cstdio>

int main(int, char**) {
    std::fprintf(stderr, "veltrano: the reader cannot start yet: its start-up and screens are not built.\n");
    return 1;
}
