#pragma once
// The thread on which the executor lives and every record runs, so that the
// runner can stop waiting for a record that takes too long.
//
// Engine work cannot be cancelled: a task that outlives its wait goes on
// running, and the worker can take no other. Whoever gives up on it either
// waits for it (the destructor does) or ends the process without running
// destructors (the tool, after a timeout), never leaves it running beside
// code that tears the engine down.
//
// The executor is made, used and destroyed on the worker thread only.

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tools/vrdtool/slt/slt_executor.h"

namespace vrdtool::slt {

class Worker {
public:
    using Open = std::function<std::unique_ptr<Executor>()>;
    using Task = std::function<void(Executor&)>;

    // Starts the thread and makes the executor there; what open throws is
    // thrown here.
    explicit Worker(Open open);
    // Waits for the task under way, then destroys the executor on its thread.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs task on the worker thread and waits for it, at most timeoutSeconds
    // when given. False when the wait ended first: the task goes on, and
    // the worker takes no further task (std::logic_error).
    bool Run(Task task, std::optional<double> timeoutSeconds);
    // Whether a task that outlived its wait is still running.
    bool Busy();

private:
    void Loop(const Open& open);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool opened_ = false;
    std::exception_ptr openError_;
    Task task_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace vrdtool::slt
