#pragma once
// A helper program run as a separate process and talked to line by line:
// each request is one line on its standard input, each reply one line on its
// standard output. The program is started with exec, so it shares no open
// file description (and no lock) with the test. Every wait is bounded; the
// destructor ends the process.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vrd::test {

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sends one request and returns the reply line, or "timeout" when none
    // came within timeoutMs, or "eof" when the program ended.
    std::string Call(const std::string& line, int timeoutMs = 10000);
    // The two halves of Call, for a request the program works on while the
    // test goes on: Send returns false when the program is gone; Reply
    // gives the oldest reply not yet read, as Call does.
    bool Send(const std::string& line);
    std::string Reply(int timeoutMs = 10000);
    // Ends the program at once (SIGKILL) and waits for it.
    void Kill();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
};

}  // namespace vrd::test
