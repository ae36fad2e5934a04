/*
 * Starts a program in a forked child whose standard error is a pseudo-terminal, with standard
 * output on a pipe or on that same terminal. The parent polls both reading ends, gathering pipe
 * bytes in out and terminal bytes in err, until both have ended or the time limit passes. It then
 * collects the exit status.
 */
#include "tests/support/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace hostsim {

ProcessResult runWithTerminal(const std::string &path, const std::vector<std::string> &argv,
                              const std::string &workDir, const Environment &extra, int timeLimitSeconds,
                              OnTerminal streams) {
    int terminal = -1, side = -1;
    if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    termios settings{};
    tcgetattr(side, &settings);
    // With output processing left on, the terminal would turn each \n into \r\n.
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as written
    tcsetattr(side, TCSANOW, &settings);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The program must not inherit the parent's ends. Descriptors made by dup2 do not carry the
    // close-on-exec flag, so 0, 1 and 2 survive execv.
    fcntl(terminal, F_SETFD, FD_CLOEXEC);

    // execv wants writable, null-terminated pointers. They point into args, which therefore must
    // not change after this.
    std::vector<std::string> args = argv;
    std::vector<char *> argp;
    for (std::string &a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(streams == OnTerminal::outputAndError ? side : out[1], 1);
        dup2(side, 2);
        if (side > 2) close(side);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
        // Runs in the child only, so the test's own environment is untouched.
        for (const auto &[name, value] : extra) setenv(name.c_str(), value.c_str(), 1);
        execv(path.c_str(), argp.data());
        _exit(127);
    }
    // While the parent held these open, neither reading end would ever report its end.
    close(side);
    close(out[1]);

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {terminal, POLLIN, 0}};
    std::string *texts[2] = {&result.out, &result.err};
    // Counts the streams that have not ended yet.
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is worked out afresh on each pass, so steady output cannot extend the
        // limit.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.hung = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // The terminal reads EIO once no process holds it open: its end.
                fds[i].fd = -1;
                // poll skips an entry with a negative descriptor, so a finished stream no longer
                // wakes the loop.
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    close(terminal);
    // A program killed at the time limit ends by signal 9 and so reports 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace hostsim
