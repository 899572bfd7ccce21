/*
 * Passes tasks one at a time to a single thread that owns the executor from opening to
 * destruction. One mutex guards the flags, the task slot and the open error, and one condition
 * variable signals in both directions, so each wait tests a condition of its own.
 */
#include "tools/vrdtool/slt/slt_worker.h"

#include <chrono>
#include <stdexcept>

namespace vrdtool::slt {

Worker::Worker(Open open) {
    thread_ = std::thread([this, open = std::move(open)] { Loop(open); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return opened_; });
    if (openError_) {
        lock.unlock();
        // The destructor does not run when a constructor throws, and destroying a joinable
        // std::thread terminates the process.
        thread_.join();
        std::rethrow_exception(openError_);
    }
}

Worker::~Worker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Worker::Loop(const Open& open) {
    std::unique_ptr<Executor> executor;
    try {
        executor = open();
        if (!executor) throw std::logic_error("no executor was opened");
    } catch (...) {
        std::lock_guard lock(mutex_);
        openError_ = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        opened_ = true;
    }
    changed_.notify_all();
    if (!executor) return;

    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || task_; });
            // Stopping takes effect only with the slot empty, so a task already posted still runs.
            if (!task_) break;
            task = std::move(task_);
            task_ = nullptr;
        }
        try {
            task(*executor);
        } catch (...) {
            // Tasks report their own failures; nothing may end the thread.
        }
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        changed_.notify_all();
    }
    executor.reset();
}

bool Worker::Run(Task task, std::optional<double> timeoutSeconds) {
    std::unique_lock lock(mutex_);
    if (running_) throw std::logic_error("the worker is still busy with a task that outlived its wait");
    task_ = std::move(task);
    running_ = true;
    changed_.notify_all();
    const auto finished = [&] { return !running_; };
    if (!timeoutSeconds) {
        changed_.wait(lock, finished);
        return true;
    }
    // The result is the condition's value at the end of the wait, so a task that finishes right at
    // the deadline counts as finished.
    return changed_.wait_for(lock, std::chrono::duration<double>(*timeoutSeconds), finished);
}

bool Worker::Busy() {
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace vrdtool::slt
