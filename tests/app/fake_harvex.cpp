// Stands in for harvex.exe in the launch test: writes the directory it was started in to
// launched.txt there, and ends.
#include <cstdio>

#include "util/win32.h"

int main() {
    char directory[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof directory, directory);
    if (std::FILE* out = std::fopen("launched.txt", "wb")) {
        std::fputs(directory, out);
        std::fclose(out);
    }
    return 0;
}
