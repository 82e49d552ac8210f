// A test's body run in a child process of its own (a role as another user, a mount
// namespace of its own), with what it writes to its standard error caught.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

namespace orv::test {

// Runs `body` in a child process: its exit code (what `body` answers, unless it ends the
// process itself; -1 when the child did not end by exiting) and what it wrote to stderr.
inline std::pair<int, std::string> InChild(const std::function<int()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        _exit(body());
    }
    close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

}  // namespace orv::test
