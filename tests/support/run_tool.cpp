/*
 * Runs a child process with its three standard streams on pipes. One poll loop feeds the input and
 * collects both outputs until all three streams are finished, and then the child is reaped for its
 * exit code.
 */
#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace vrd::test {

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
    std::signal(SIGPIPE, SIG_IGN);  // a program that exits early must not kill the test
    int in[2], out[2], err[2];
    // O_CLOEXEC closes these descriptors at exec; the copies dup2 makes on 0, 1 and 2 do not carry
    // the flag and stay open.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffers copied from the
        // parent.
        _exit(127);
    }
    // The parent must drop the child's ends, or its reads would never see end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    ToolResult r;
    size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen || in[1] >= 0) {
        pollfd fds[3];
        int nfds = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) { fds[nfds] = {out[0], POLLIN, 0}; outIdx = nfds++; }
        if (errOpen) { fds[nfds] = {err[0], POLLIN, 0}; errIdx = nfds++; }
        if (in[1] >= 0) { fds[nfds] = {in[1], POLLOUT, 0}; inIdx = nfds++; }
        if (poll(fds, nfds, -1) < 0) break;
        char buf[65536];
        // A hang-up also sets revents, and the read that follows then returns 0 and ends the
        // stream.
        if (outIdx >= 0 && fds[outIdx].revents) {
            ssize_t k = read(out[0], buf, sizeof buf);
            if (k <= 0) outOpen = false; else r.out.append(buf, k);
        }
        if (errIdx >= 0 && fds[errIdx].revents) {
            ssize_t k = read(err[0], buf, sizeof buf);
            if (k <= 0) errOpen = false; else r.err.append(buf, k);
        }
        if (inIdx >= 0 && fds[inIdx].revents) {
            ssize_t k = write(in[1], input.data() + written, input.size() - written);
            if (k > 0) written += k;
            if (k <= 0 || written == input.size()) { close(in[1]); in[1] = -1; }
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 9 gives 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace vrd::test
