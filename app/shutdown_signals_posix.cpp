/*
 * Turns the signals that end the program into reads from a descriptor.
 */
#include "app/shutdown_signals_posix.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

int OpenShutdownSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t shutdown;
    sigemptyset(&shutdown);
    sigaddset(&shutdown, SIGINT);
    sigaddset(&shutdown, SIGTERM);
    sigaddset(&shutdown, SIGHUP);
    sigaddset(&shutdown, SIGQUIT);
    // An unblocked signal would take its default action and end the process instead of waiting for
    // the descriptor.
    if (pthread_sigmask(SIG_BLOCK, &shutdown, nullptr) != 0) {
        return -1;
    }
    return signalfd(-1, &shutdown, SFD_CLOEXEC | SFD_NONBLOCK);
}

int TakeShutdownSignal(int descriptor) {
    signalfd_siginfo arrived{};
    // The descriptor is non-blocking: with nothing pending, read fails at once.
    if (read(descriptor, &arrived, sizeof arrived) != static_cast<ssize_t>(sizeof arrived)) {
        return 0;
    }
    return static_cast<int>(arrived.ssi_signo);
}
