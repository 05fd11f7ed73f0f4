// Drives a running program's main window from outside for the fault tests:
//
//   fault_probe wait SECONDS      wait until the main window exists (exit 1 if none came)
//   fault_probe close SECONDS     ask it to close, as its close box does; print "closed_ms N",
//                                 exit 1 if it is still there after SECONDS
//   fault_probe forward SEED N    send the edge-case remote-command messages, then N random
//                                 ones; print each result as "KIND result" and, at the end,
//                                 "responsive 1" when the window still answers
//   fault_probe hold FILE MS      open FILE shared with nobody, as a rename or a virus scanner
//                                 does for a moment; print "held", keep it MS ms, close it
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr const char* kClassName = "VELMAR";
constexpr ULONG_PTR kRemoteCommandTag = 0x64646D63;

bool WaitForWindow(bool present, DWORD milliseconds) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    do {
        if ((FindWindowA(kClassName, nullptr) != nullptr) == present) return true;
        Sleep(20);
    } while (GetTickCount64() < deadline);
    return false;
}

int CloseWindow(HWND window, double seconds) {
    const ULONGLONG start = GetTickCount64();
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    const bool gone = WaitForWindow(false, static_cast<DWORD>(seconds * 1000.0));
    std::printf("closed_ms %llu\n", static_cast<unsigned long long>(GetTickCount64() - start));
    return gone ? 0 : 1;
}

// The result the window returns, or -1 when it did not answer within two seconds.
long long Send(HWND window, ULONG_PTR tag, DWORD byteCount, const void* data) {
    COPYDATASTRUCT message{};
    message.dwData = tag;
    message.cbData = byteCount;
    message.lpData = const_cast<void*>(data);
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message), SMTO_NORMAL, 2000,
                             &result)) {
        return -1;
    }
    return static_cast<long long>(result);
}

// Option words and their pieces for the random messages; "/fs" and "/quit" are left out,
// since they end the program on purpose.
const char* const kWords[] = {"/show",    "/display",   "/sr",   "/dec",        "/fc",   "/chunk", "/ch",
                              "/dt",      "/signed",    "/gain", "/testsig",    "/of",   "/port",  "/minsize",
                              "/maxsize", "/dc_reject", "=",     "\"",          " ",     "k",      "1e308",
                              "-1",       "nan",        "inf",   "99999999999", "0x1p99"};

std::string RandomCommand(std::mt19937& random, size_t length) {
    std::string text;
    while (text.size() < length) {
        if (random() % 3 == 0) {
            text += kWords[random() % (sizeof kWords / sizeof *kWords)];
        } else {
            text += static_cast<char>(random() % 256);
        }
    }
    text.resize(length);
    // Keep the program running: neutralise any word that would end it.
    for (const char* ending : {"/fs", "/quit"}) {
        for (size_t at = text.find(ending); at != std::string::npos; at = text.find(ending, at)) {
            text[at] = '_';
        }
    }
    return text;
}

int Forward(HWND window, unsigned seed, int count) {
    const std::string unterminated(255, 'u');
    const std::string oversized = "/gain=1" + std::string(100000, ' ') + "/ch=9";
    const std::string plain = "/gain=1";
    std::printf("foreign_tag %lld\n",
                Send(window, 0x12345678, static_cast<DWORD>(plain.size()), plain.data()));
    std::printf("zero_tag %lld\n", Send(window, 0, static_cast<DWORD>(plain.size()), plain.data()));
    std::printf("no_data %lld\n", Send(window, kRemoteCommandTag, 0, nullptr));
    std::printf("empty %lld\n", Send(window, kRemoteCommandTag, 0, plain.data()));
    std::printf("unterminated %lld\n", Send(window, kRemoteCommandTag,
                                            static_cast<DWORD>(unterminated.size()), unterminated.data()));
    std::printf("oversized %lld\n",
                Send(window, kRemoteCommandTag, static_cast<DWORD>(oversized.size()), oversized.data()));

    std::mt19937 random(seed);
    int refused = 0;
    int parsed = 0;
    int unanswered = 0;
    for (int i = 0; i < count; ++i) {
        const bool ownTag = random() % 8 != 0;
        const ULONG_PTR tag = ownTag ? kRemoteCommandTag : static_cast<ULONG_PTR>(random());
        const std::string text = RandomCommand(random, random() % 600);
        const long long result = Send(window, tag, static_cast<DWORD>(text.size()), text.data());
        if (result < 0)
            ++unanswered;
        else if (result == 0)
            ++refused;
        else
            ++parsed;
    }
    std::printf("random_parsed %d\nrandom_refused %d\nrandom_unanswered %d\n", parsed, refused, unanswered);
    DWORD_PTR ignored = 0;
    const bool answers = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &ignored) != 0;
    std::printf("responsive %d\n", answers ? 1 : 0);
    return 0;
}

}  // namespace

int HoldFile(const char* path, DWORD milliseconds) {
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "fault_probe: cannot open %s (error %lu)\n", path, GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(milliseconds);
    CloseHandle(file);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "hold") == 0) {
        return HoldFile(argv[2], static_cast<DWORD>(std::atoi(argv[3])));
    }
    if (argc >= 3 && std::strcmp(argv[1], "wait") == 0) {
        return WaitForWindow(true, static_cast<DWORD>(std::atof(argv[2]) * 1000.0)) ? 0 : 1;
    }
    HWND window = FindWindowA(kClassName, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "fault_probe: no main window\n");
        return 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "close") == 0) return CloseWindow(window, std::atof(argv[2]));
    if (argc >= 4 && std::strcmp(argv[1], "forward") == 0) {
        return Forward(window, static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]));
    }
    std::fprintf(stderr, "usage: fault_probe wait S | close S | forward SEED N | hold FILE MS\n");
    return 2;
}
