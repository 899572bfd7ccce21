/*
 * Runs a script's records in order and counts the results. For each record that applies, RunSql
 * hands the SQL to the worker thread and waits; the worker fills an Outcome, which Judge then
 * compares with what the record expects. All value formatting happens on the worker, so engine
 * values stay on their thread and only texts come back. A timeout ends the run, and ExitCode turns
 * the final tally into the process result.
 */
#include "tools/vrdtool/slt/slt_runner.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/codepage.h"
#include "platform/rtl/errors.h"
#include "tools/vrdtool/slt/slt_compare.h"
#include "tools/vrdtool/slt/slt_format.h"

namespace vrdtool::slt {

namespace {

// What running one record's SQL gave, filled on the worker thread.
struct Outcome {
    // EngineError is the one status that satisfies a `statement error` record. Fault is any other
    // exception, and BadValue means that the query ran but one of its values could not be turned
    // into text.
    enum class Status { Done, EngineError, Fault, BadValue };
    Status status = Status::Done;
    std::string message;  // UTF-8, one line
    size_t columns = 0;
    std::vector<std::string> texts;
};

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// Runs the record's SQL on the worker; nothing when the wait timed out.
std::shared_ptr<const Outcome> RunSql(const Record& record, Worker& worker, std::optional<double> timeout) {
    // The task owns all it touches: after a timeout it outlives this call.
    auto outcome = std::make_shared<Outcome>();
    const bool query = record.kind == RecordKind::Query;
    Worker::Task task = [outcome, query, sql = record.sql, types = record.types](Executor& executor) {
        try {
            if (!query) {
                executor.Execute(sql);
                return;
            }
            ResultRows rows;
            executor.Query(sql, rows);
            // A negative count becomes 0 here; converted directly to size_t it would be huge.
            outcome->columns = size_t(std::max(rows.Columns(), 0));
            // The status stays Done and texts stays empty; Judge reports the wrong count from
            // columns.
            if (outcome->columns != types.size()) return;
            outcome->texts.reserve(rows.ValueCount());
            for (size_t i = 0; i < rows.ValueCount(); ++i) {
                try {
                    // The column letters repeat for each row: with types "IT" the value at index 3
                    // uses types[3 % 2], 'T'.
                    outcome->texts.push_back(FormatValue(rows.Value(i), types[i % types.size()]));
                } catch (const vrd::rtl::Exception& e) {
                    // Caught inside the loop to name the value; the outer handler would report the
                    // same exception as a failure of the SQL.
                    outcome->status = Outcome::Status::BadValue;
                    outcome->message = "value " + std::to_string(i + 1) +
                                       " cannot be shown: " + OneLine(vrd::rtl::AnsiToUtf8(e.what()));
                    return;
                }
            }
        } catch (const vrd::rtl::Exception& e) {
            outcome->status = Outcome::Status::EngineError;
            outcome->message = OneLine(vrd::rtl::AnsiToUtf8(e.what()));
        } catch (const std::exception& e) {
            outcome->status = Outcome::Status::Fault;
            outcome->message = OneLine(e.what());
        } catch (...) {
            outcome->status = Outcome::Status::Fault;
            outcome->message = "an unknown exception";
        }
    };
    // After a timeout the worker may still be writing to outcome, so the caller gets nullptr
    // instead of a look at it.
    if (!worker.Run(std::move(task), timeout)) return nullptr;
    return outcome;
}

// Why the record failed, or nothing when it passed.
std::optional<std::string> Judge(const Record& record, const Outcome& outcome) {
    using S = Outcome::Status;
    // The switch settles the statement records. RunScript has filtered out Halt and HashThreshold,
    // so what goes on below is a query.
    switch (record.kind) {
        case RecordKind::StatementOk:
            if (outcome.status == S::Done) return std::nullopt;
            return "SQL failed: " + outcome.message;
        case RecordKind::StatementError:
            if (outcome.status == S::EngineError) return std::nullopt;
            if (outcome.status == S::Done) return std::string("statement succeeded, expected an error");
            return "SQL failed, but not with an engine error: " + outcome.message;
        default:
            break;
    }
    if (outcome.status == S::BadValue) return outcome.message;
    if (outcome.status != S::Done) return "SQL failed: " + outcome.message;
    // Checked before the values are compared, because texts was left empty when the counts differ.
    if (outcome.columns != record.types.size())
        return "column count " + std::to_string(outcome.columns) + ", expected " + std::to_string(record.types.size());
    std::vector<std::string> texts = outcome.texts;
    SortValues(texts, outcome.columns, record.sort);
    if (auto mismatch = ValuesMismatch(record, texts)) return "values differ: " + *mismatch;
    return std::nullopt;
}

}  // namespace

Tally RunScript(const std::vector<Record>& records, Worker& worker, const RunOptions& options, std::ostream& out) {
    Tally tally;
    for (const Record& record : records) {
        // Comes before the halt test, so a halt meant for another engine does not stop this run.
        if (!record.RunsOn(options.engineLabel)) continue;
        if (record.kind == RecordKind::Halt) break;
        // The threshold only told the scripts' writer when to hash; the
        // expected lines show which form each query has.
        if (record.kind == RecordKind::HashThreshold) continue;
        const bool replay = record.line < options.fromLine;
        if (replay && record.kind == RecordKind::Query) continue;

        const auto outcome = RunSql(record, worker, options.timeoutSeconds);
        if (!outcome) {
            out << "failed at line " << record.line << ": timeout\n";
            ++tally.failed;
            tally.timedOut = true;
            // The worker is still occupied by this record, so later ones cannot be run.
            break;
        }
        // Statements before the first line are run again only to rebuild the
        // database; an earlier run has counted them.
        if (replay) continue;
        if (const auto reason = Judge(record, *outcome)) {
            out << "failed at line " << record.line << ": " << *reason << '\n';
            ++tally.failed;
            // These records are already in failed; precedence counts a part of them, not extra
            // failures.
            if (record.kind == RecordKind::Query && HasIntersectAfterUnion(record.sql)) ++tally.precedence;
        } else {
            ++tally.passed;
            if (options.verbose) out << "ok at line " << record.line << '\n';
        }
    }
    return tally;
}

void PrintTally(const Tally& tally, std::ostream& out) {
    if (tally.precedence > 0) out << "# precedence " << tally.precedence << '\n';
    out << tally.passed << " passed, " << tally.failed << " failed\n";
}

int ExitCode(const Tally& tally) {
    // Tested first because a timeout also raises failed, which alone would give 1. A run in which
    // nothing was counted gives 0.
    if (tally.timedOut) return 3;
    return tally.failed == 0 ? 0 : 1;
}

}  // namespace vrdtool::slt
