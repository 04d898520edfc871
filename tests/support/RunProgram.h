#pragma once
// Running a program under test as a child process, without a shell: its arguments reach it as
// they are.

#include <string>
#include <sys/types.h>
#include <vector>

namespace mc::test {

/// Where a started program runs and where its output goes.
struct ProgramIo {
    std::string folder;                ///< working folder; empty: the test's own
    std::string outFile = "/dev/null"; ///< standard output, replaced
    std::string errFile = "/dev/null"; ///< standard error, replaced
};

/// Starts `program` with `args` (argv[1] on); a `program` without a slash is looked up in PATH.
/// Returns the child's process id, -1 when no child could be made. A child that cannot change to
/// the folder or start the program exits with 127.
pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const ProgramIo& io);

/// Replaces the calling (child) process by `program` (looked up in PATH when it has no slash)
/// with `args`; exits with 127 when it cannot.
[[noreturn]] void execProgram(const std::string& program, const std::vector<std::string>& args);

/// The exit status in a wait status: -1 when a signal ended the process.
int exitStatus(int waitStatus);

/// Waits for the child `pid` to end and returns exitStatus() of it.
int waitForExit(pid_t pid);

/// What a finished run left.
struct ProgramResult {
    int status = -1; ///< exit status; -1 when a signal ended it
    std::string out, err;
};

/// Runs `program` with `args` in `folder` (empty: the test's own) to its end and returns its exit
/// status, standard output and standard error.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder = {});

} // namespace mc::test
