/*
 * Runs a program without a shell and collects its exit status and output. runProgram chains the
 * steps: fork, redirect both streams to files, exec, wait, then read the files. Files, unlike
 * pipes, cannot fill up and block the child while the parent waits.
 */
#include "RunProgram.h"

#include "TestFolder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mc::test {

void execProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    _exit(127);
}

pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const ProgramIo& io) {
    const pid_t pid = fork();
    // The parent leaves here, also with -1 when fork failed, which waitForExit turns into status
    // -1.
    if (pid != 0)
        return pid;
    // Opened before chdir, so relative output paths still refer to the caller's folder.
    const int out = open(io.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(io.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
        _exit(127);
    if (!io.folder.empty() && chdir(io.folder.c_str()) != 0)
        _exit(127);
    execProgram(program, args);
}

int exitStatus(int waitStatus) {
    // A program ended by a signal has no exit code and gives -1.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

int waitForExit(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return exitStatus(status);
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder) {
    TempFolder streams;
    ProgramIo io{folder, streams.file("out"), streams.file("err")};
    ProgramResult r;
    r.status = waitForExit(startProgram(program, args, io));
    r.out = readFile(io.outFile);
    r.err = readFile(io.errFile);
    return r;
}

} // namespace mc::test
