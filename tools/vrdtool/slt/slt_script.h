#pragma once
// The reader of sqllogictest scripts: the text of a .test file becomes its
// list of records, checked before anything runs.
//
// The format, as this reader takes it:
//   - Lines end in LF or CR LF. A line whose first character is '#' is a
//     comment and is dropped wherever it stands. Records are separated by
//     blank lines (empty, or spaces and tabs only).
//   - A record may open with any number of `skipif NAME` and `onlyif NAME`
//     lines (words after NAME are a comment); then its header line:
//       statement ok | statement error      SQL lines follow
//       query TYPES [SORT [LABEL]]          SQL lines, then `----` and the
//                                           expected lines (none without `----`)
//       hash-threshold N                    nothing follows
//       halt                                nothing follows; stops the script
//     TYPES holds one letter per column (I, R or T); SORT is nosort (the
//     default), rowsort or valuesort.
//   - A record's SQL is its lines joined by line feeds.
// Anything else is a format error naming its line; no record of a faulty
// file runs.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vrdtool::slt {

enum class RecordKind { StatementOk, StatementError, Query, HashThreshold, Halt };

enum class SortMode { NoSort, RowSort, ValueSort };

// The expected lines of a query in their short form "N values hashing to H".
struct ExpectedHash {
    size_t valueCount = 0;
    std::string md5;  // 32 lowercase hexadecimal digits
};

struct Record {
    int line = 0;  // the record's first line (1-based), conditions included
    RecordKind kind = RecordKind::StatementOk;
    std::vector<std::string> skipIf;
    std::vector<std::string> onlyIf;
    std::string sql;
    // Queries only.
    std::string types;
    SortMode sort = SortMode::NoSort;
    std::string label;
    std::vector<std::string> expected;
    // Hash-threshold only.
    long long threshold = 0;

    // Whether the conditions let the record run on the engine with this label.
    bool RunsOn(std::string_view engineLabel) const;
    // The expected lines as a hash, when they are one line of that form.
    std::optional<ExpectedHash> Hash() const;
};

// A script that does not follow the format; what() names the line.
class FormatError : public std::runtime_error {
public:
    FormatError(int line, const std::string& message);
    int line;
};

std::vector<Record> ReadScript(std::string_view text);

}  // namespace vrdtool::slt
