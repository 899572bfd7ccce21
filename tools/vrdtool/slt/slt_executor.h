#pragma once
// The runner's view of an SQL engine: run a statement, run a query and hand
// back its rows of typed values. The tool binds it to the SQL layer; tests
// bind it to a fake.
//
// A failure is an exception: an engine error is a vrd::rtl::Exception (an
// EVRDException among them), whose message is Windows-1252 text. Anything
// else thrown is a fault of the engine or the binding, never the error a
// `statement error` record expects.
//
// Every call, and the executor's construction and destruction, happen on
// one thread, the runner's worker: engine objects never cross threads.

#include <cstddef>
#include <deque>
#include <string>

#include "engine/core/base/data_types.h"
#include "engine/core/values/variant.h"

namespace vrdtool::slt {

// A query's result: its column count and its values, row after row.
class ResultRows {
public:
    explicit ResultRows(int columns = 0) : columns_(columns) {}

    void SetColumns(int columns) { columns_ = columns; }
    int Columns() const { return columns_; }
    size_t ValueCount() const { return values_.size(); }
    // The value at a position, row-major.
    const vrd::TVRDVariant& Value(size_t index) const { return values_[index]; }
    // A new null value of the type at the end; the caller sets it.
    vrd::TVRDVariant& Add(vrd::BaseType type) { return values_.emplace_back(type); }

private:
    int columns_;
    std::deque<vrd::TVRDVariant> values_;  // values do not move: a deque keeps them in place
};

class Executor {
public:
    virtual ~Executor() = default;
    // Runs one command that returns no rows.
    virtual void Execute(const std::string& sql) = 0;
    // Runs one query; rows receives its column count and all its values.
    virtual void Query(const std::string& sql, ResultRows& rows) = 0;
};

}  // namespace vrdtool::slt
