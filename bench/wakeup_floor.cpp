// wakeup_floor PERIOD_MS...: a process that does nothing but wake up, one thread per period,
// each on a timer of its own. Run beside the Linux program with its periods (the 100 ms cycle,
// and the reader's 20 ms while bytes flow), it shows what the wake-ups alone cost on this
// machine, the floor under the program's own figure.
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

void WakeEvery(long milliseconds) {
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const timespec period{milliseconds / 1000, (milliseconds % 1000) * 1000L * 1000};
    const itimerspec schedule{period, period};
    if (timer < 0 || timerfd_settime(timer, 0, &schedule, nullptr) != 0) {
        std::perror("wakeup_floor: timer");
        std::exit(1);
    }
    for (;;) {
        pollfd watched{timer, POLLIN, 0};
        poll(&watched, 1, -1);
        uint64_t expirations = 0;
        if (read(timer, &expirations, sizeof expirations) < 0) std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wakeup_floor PERIOD_MS...\n");
        return 2;
    }
    std::vector<long> periods;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const long milliseconds = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || milliseconds < 1 || milliseconds > 60000) {
            std::fprintf(stderr, "wakeup_floor: not a period from 1 to 60000 ms: %s\n", argv[i]);
            return 2;
        }
        periods.push_back(milliseconds);
    }
    std::vector<std::thread> threads;
    for (const long milliseconds : periods) threads.emplace_back(WakeEvery, milliseconds);
    for (std::thread& thread : threads) thread.join();
}
