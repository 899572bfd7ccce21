#pragma once
// A fake SQL engine for the script runner: each SQL text it knows has a
// fixed answer (rows of typed values or an engine error, given at once or
// only once the run has given up on it); any other text is a fault of the
// test. It logs every SQL text it is given.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/base/exception.h"
#include "tools/vrdtool/slt/slt_command.h"
#include "tools/vrdtool/slt/slt_executor.h"

namespace vrdtool::slt::test {

// A value as the engine would type it; the empty text is null. Non-text
// types are set from the text by the engine's own conversion.
struct FakeValue {
    vrd::BaseType type;
    std::string text;
};

struct FakeAnswer {
    int columns = 0;
    std::vector<FakeValue> values;  // row-major
    std::string error;              // when set, the engine error raised
    bool slow = false;              // answers only once the gate opens
};

using FakeAnswers = std::map<std::string, FakeAnswer>;

inline FakeAnswer Rows(int columns, std::vector<FakeValue> values, bool slow = false) {
    FakeAnswer a;
    a.columns = columns;
    a.values = std::move(values);
    a.slow = slow;
    return a;
}

// Holds slow answers back until the runner abandons them (or a minute
// passes, so that a broken runner cannot hang the suite).
struct FakeGate {
    void Open() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex);
        opened.wait_for(lock, std::chrono::minutes(1), [&] { return open; });
    }
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

class FakeExecutor : public Executor {
public:
    FakeExecutor(std::shared_ptr<const FakeAnswers> answers, std::shared_ptr<std::vector<std::string>> log,
                 std::shared_ptr<FakeGate> gate)
        : answers_(std::move(answers)), log_(std::move(log)), gate_(std::move(gate)) {}

    void Execute(const std::string& sql) override { Answer(sql); }

    void Query(const std::string& sql, ResultRows& rows) override {
        const FakeAnswer& a = Answer(sql);
        rows.SetColumns(a.columns);
        for (const auto& v : a.values) rows.Add(v.type).SetAsString(v.text);
    }

private:
    const FakeAnswer& Answer(const std::string& sql) {
        log_->push_back(sql);
        const auto it = answers_->find(sql);
        if (it == answers_->end()) throw std::logic_error("the fake has no answer for: " + sql);
        const FakeAnswer& a = it->second;
        if (a.slow) gate_->Wait();
        if (!a.error.empty()) throw vrd::EVRDException(99999, a.error);
        return a;
    }

    std::shared_ptr<const FakeAnswers> answers_;
    std::shared_ptr<std::vector<std::string>> log_;
    std::shared_ptr<FakeGate> gate_;
};

// An engine binding over a fresh fake per run; the log outlives the run.
struct FakeEngine {
    explicit FakeEngine(FakeAnswers answers) : answers(std::make_shared<const FakeAnswers>(std::move(answers))) {}

    SltEngine Binding() {
        SltEngine engine;
        engine.open = [this](bool inMemory) {
            openedInMemory = inMemory;
            return std::make_unique<FakeExecutor>(answers, log, gate);
        };
        engine.abandon = [this](int code) {
            abandonedWith = code;
            gate->Open();
        };
        return engine;
    }

    std::shared_ptr<const FakeAnswers> answers;
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeGate> gate = std::make_shared<FakeGate>();
    bool openedInMemory = false;
    int abandonedWith = -1;
};

}  // namespace vrdtool::slt::test
