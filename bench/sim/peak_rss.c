/* peak_rss PROGRAM ARG...: runs the program and prints its peak resident memory in
 * KiB. The kernel carries the peak of the process that forks over exec, so the
 * program is started from this small process, not from the measuring script, whose
 * memory would show instead (a program that does nothing reads about 1 MiB here).
 * The program's standard output is discarded; its exit status is this one's. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: peak_rss PROGRAM ARG...\n");
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0) {
        perror("peak_rss: fork");
        return 2;
    }
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0) {
            perror("peak_rss: /dev/null");
            _exit(127);
        }
        execv(argv[1], argv + 1);
        perror("peak_rss: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage child;
    if (wait4(pid, &status, 0, &child) < 0) {
        perror("peak_rss: wait4");
        return 2;
    }
    printf("%ld\n", child.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
