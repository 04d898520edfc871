#pragma once
// StopSignals: SIGINT, SIGTERM, SIGHUP and a SIGPIPE sent by another process ask mediaconv-cli to
// stop. main() installs the handlers before it does anything else, so a signal that comes while
// the program starts (reading the preset file, probing the sources) is never met by the default
// action: the run then starts no conversion and ends with the status of a stopped run. The first
// signal asks for a clean stop; a third one ends the program at once, its unfinished outputs
// removed. A SIGPIPE that the process raises itself (by writing to a closed standard output) is
// no reason to stop.

namespace mc::cli {

/// Installs the handlers (system calls they interrupt are restarted). Call once, first in main().
void InstallStopSignals();

/// The first stop signal received, 0 while none came. Safe from any thread.
int StopSignal();

/// How long a stop may take before the program gives up waiting for it (a conversion held in a
/// call that no stop reaches), removes its unfinished outputs and ends.
constexpr int kStopGraceSeconds = 10;

/// Removes the unfinished outputs, says why on standard error and ends the process at once with
/// `status`. Meant for a stop that did not end within kStopGraceSeconds.
[[noreturn]] void EndAtOnce(const char* why, int status);

} // namespace mc::cli
