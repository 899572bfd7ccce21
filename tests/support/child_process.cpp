/*
 * Runs a helper over two pipes using POSIX calls. The constructor forks and execs, Send writes a
 * line, and Reply collects output in pending_ until a newline arrives. pid_ is above zero only
 * while a child remains to be reaped.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace vrd::test {
namespace {

// Monotonic, so setting the system clock does not move a deadline.
int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    // Process-wide: writing to an ended helper then fails in Send instead of killing the test.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec keeps the test's pipe ends out of the helper, which would otherwise never see
    // its input end; dup2's copies lack the flag.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        execv(program.c_str(), argv.data());
        // Skips the exit handlers and buffers copied from the test.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
}

ChildProcess::~ChildProcess() {
    if (in_ >= 0) close(in_);
    in_ = -1;
    // Waits about one second, 100 times 10 ms.
    if (pid_ > 0) {
        // Closing its input ends the helper; give it a moment, then force it.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(10000);
        }
        if (pid_ > 0) Kill();
    }
    if (out_ >= 0) close(out_);
}

std::string ChildProcess::Call(const std::string& line, int timeoutMs) {
    if (!Send(line)) return "eof";
    return Reply(timeoutMs);
}

bool ChildProcess::Send(const std::string& line) {
    std::string request = line + "\n";
    return in_ >= 0 && write(in_, request.data(), request.size()) == ssize_t(request.size());
}

std::string ChildProcess::Reply(int timeoutMs) {
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        // After reading "a\nb", this returns "a" and keeps "b" for the next call.
        if (auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string reply = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return reply;
        }
        int64_t left = deadline - NowMs();
        if (left <= 0) return "timeout";
        pollfd p = {out_, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return "eof";
        pending_.append(buf, size_t(n));
    }
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Prevents signalling a reused pid later.
    pid_ = -1;
}

}  // namespace vrd::test
