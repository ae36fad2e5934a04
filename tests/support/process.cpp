/*
 * Runs a program with fork and execve and gathers its two output streams through pipes.
 * startProcess prepares the arguments, environment and standard input, then hands the process id
 * and the read ends of the pipes to its caller. finishProcess reads both pipes until they end or
 * the time runs out, closes them, reaps the child and resets the record, so a started process must
 * be finished once. runProcess does both steps in a row.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace hostsim {

namespace {

std::vector<std::string> environmentWith(const Environment &extra) {
    std::vector<std::string> entries;
    for (char **e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        // The "=" is part of the comparison, so an extra PATH replaces PATH=... but leaves
        // PATHEXT=... alone.
        for (const auto &[name, value] : extra)
            replaced = replaced || std::strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0;
        if (!replaced) entries.emplace_back(*e);
    }
    for (const auto &[name, value] : extra) entries.push_back(name + "=" + value);
    return entries;
}

// The result points into the strings of texts, which must outlive it and stay unchanged. execve
// finds the end of the list by the null pointer.
std::vector<char *> pointers(std::vector<std::string> &texts) {
    std::vector<char *> result;
    for (std::string &t : texts) result.push_back(t.data());
    result.push_back(nullptr);
    return result;
}

// A file in memory that holds the text and is read from its start: a standard input
// that no write of the caller has to wait on, however long the text.
int inputFile(const std::string &text) {
    const int fd = memfd_create("input", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("memfd_create failed");
    for (std::size_t done = 0; done < text.size();) {
        // write may accept only part of the text, so the loop goes on from where it stopped.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) throw std::runtime_error("cannot write the standard input");
        done += static_cast<std::size_t>(n);
    }
    // The child shares this file offset. Without the rewind it would start at the end and read
    // nothing.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

RunningProcess startProcess(const std::string &path, const std::vector<std::string> &argv,
                            const std::string &workDir, const Environment &extra, const std::string &input) {
    // All allocation happens before the fork, because the child of a threaded process may only
    // make async-signal-safe calls until it runs execve.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWith(extra);
    std::vector<char *> argp = pointers(args);
    std::vector<char *> envp = pointers(env);

    const int in = inputFile(input);
    // Closed on exec: the program keeps only its standard streams, and a program
    // started meanwhile on another thread does not hold these pipes open.
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The copies made by dup2 do not inherit close-on-exec, so these three survive execve.
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        execve(path.c_str(), argp.data(), envp.data());
        // A program that cannot be executed shows up as status 127, not as an exception. _exit
        // keeps the child from flushing stdio buffers copied from the parent.
        _exit(127);
    }
    close(in);
    // The parent must give up its write ends, or the pipes would never report their end to
    // finishProcess.
    close(out[1]);
    close(err[1]);
    return {static_cast<int>(pid), out[0], err[0]};
}

ProcessResult finishProcess(RunningProcess &process, int timeLimitSeconds) {
    const pid_t pid = process.pid;
    ProcessResult result;
    pollfd fds[2] = {{process.out, POLLIN, 0}, {process.err, POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    int open = 2;
    while (open > 0) {
        int waitMs = -1;
        if (timeLimitSeconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                result.hung = true;
                kill(pid, SIGKILL);
                break;
            }
            waitMs = static_cast<int>(left.count());
        }
        if (poll(fds, 2, waitMs) < 0) {
            // After a signal the loop starts again and works out the remaining time afresh.
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writer has gone may report POLLHUP without POLLIN; the read then
            // returns 0 and the stream is closed.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so a finished stream no longer wakes the
                // loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed at its time limit by SIGKILL, signal 9, gets status 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    process = {};
    return result;
}

ProcessResult runProcess(const std::string &path, const std::vector<std::string> &argv,
                         const std::string &workDir, const Environment &extra, const std::string &input,
                         int timeLimitSeconds) {
    RunningProcess process = startProcess(path, argv, workDir, extra, input);
    return finishProcess(process, timeLimitSeconds);
}

}  // namespace hostsim
