/*
 * Stop signals are noted in two atomics by the handler and polled through StopSignal, so ordinary
 * code decides when to stop.
 */
#include "StopSignals.h"

#include "OutputFile.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace mc::cli {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_signalCount{0};

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void writeError(const char* text) {
    ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)n;
}

extern "C" void onStopSignal(int sig, siginfo_t* info, void*) {
    // A SIGPIPE from our own write is neither recorded nor counted.
    if (sig == SIGPIPE && info && info->si_pid == getpid())
        return;
    int none = 0;
    // Succeeds only while the value is 0: SIGINT followed by SIGTERM leaves SIGINT.
    g_signal.compare_exchange_strong(none, sig);
    // The first signal stops the run cleanly; should that hang, the third one ends the program
    // at once.
    if (g_signalCount.fetch_add(1) + 1 >= 3) {
        writeError("mediaconv-cli: interrupted three times, ending at once\n");
        engine::RemoveUnfinishedOutputs();
        // Follows the shell convention: SIGINT, number 2, gives 130. _exit skips exit handlers and
        // stream flushing, which must not run inside a signal handler.
        _exit(128 + sig);
    }
}

} // namespace

void InstallStopSignals() {
    struct sigaction sa {};
    sa.sa_sigaction = onStopSignal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals)
        sigaction(sig, &sa, nullptr);
}

int StopSignal() {
    return g_signal;
}

void EndAtOnce(const char* why, int status) {
    writeError("mediaconv-cli: ");
    writeError(why);
    writeError("\n");
    engine::RemoveUnfinishedOutputs();
    _exit(status);
}

} // namespace mc::cli
