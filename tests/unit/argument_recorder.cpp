// A program for the process start's test: writes the arguments it was started with, each
// ended by a NUL byte, into the file its first argument names, argv[0] included.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::FILE* record = std::fopen(argv[1], "wb");
    if (record == nullptr) return 1;
    for (int i = 0; i < argc; ++i) {
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, record);
    }
    return std::fclose(record) == 0 ? 0 : 1;
}
