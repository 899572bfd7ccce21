/*
 * Cuts the text into groups of numbered lines, then turns each group into one record: leading
 * conditions first, then a header line that selects the kind and how the rest is read. The first
 * fault throws FormatError out of ReadScript, so a caller gets either a complete list or nothing.
 * Lines and words are views into the caller's text, while what a Record keeps is copied into
 * strings of its own.
 */
#include "tools/vrdtool/slt/slt_script.h"

#include <algorithm>
#include <charconv>

namespace vrdtool::slt {

namespace {

// Valid only while the script text lives, since text is a view into it. The number counts dropped
// lines too, so it matches the file.
struct Line {
    int number;
    std::string_view text;
};

bool IsBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Runs of spaces and tabs separate words and never yield an empty one. The views share the storage
// behind s.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// Lines of the text without their ends, comments dropped, grouped into the
// blank-separated records.
std::vector<std::vector<Line>> Groups(std::string_view text) {
    // One group is open from the start, so groups.back() is valid on every pass of the loop.
    std::vector<std::vector<Line>> groups(1);
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Without a final line feed, end is text.size() and this step moves pos past it, which
        // ends the loop.
        pos = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Dropped before the blank test, so a comment between two SQL lines does not split their
        // record.
        if (!line.empty() && line.front() == '#') continue;
        if (IsBlank(line)) {
            // Only a group with lines in it is closed, so repeated or leading blank lines make no
            // empty group. ReadRecord relies on that when it takes front().
            if (!groups.back().empty()) groups.emplace_back();
            continue;
        }
        groups.back().push_back({number, line});
    }
    // Blank lines at the end, or a text without records, leave the last group empty.
    if (groups.back().empty()) groups.pop_back();
    return groups;
}

std::string JoinLines(const std::vector<Line>& lines, size_t from, size_t to) {
    std::string joined;
    for (size_t i = from; i < to; ++i) {
        if (i > from) joined += '\n';
        joined += lines[i].text;
    }
    return joined;
}

// header is the index of the query line within lines, not a line number; it is above 0 when
// conditions precede it.
void ReadQuery(Record& record, const std::vector<std::string_view>& words, const std::vector<Line>& lines,
               size_t header) {
    const int line = lines[header].number;
    if (words.size() < 2) throw FormatError(line, "query without column types");
    if (words.size() > 4) throw FormatError(line, "too many words after query");
    record.types = std::string(words[1]);
    for (char c : record.types)
        if (c != 'I' && c != 'R' && c != 'T')
            throw FormatError(line, "column type '" + std::string(1, c) + "' is not I, R or T");
    if (words.size() >= 3) {
        if (words[2] == "nosort")
            record.sort = SortMode::NoSort;
        else if (words[2] == "rowsort")
            record.sort = SortMode::RowSort;
        else if (words[2] == "valuesort")
            record.sort = SortMode::ValueSort;
        else
            throw FormatError(line, "sort mode '" + std::string(words[2]) + "' is not nosort, rowsort or valuesort");
    }
    if (words.size() == 4) record.label = std::string(words[3]);

    size_t separator = header + 1;
    while (separator < lines.size() && lines[separator].text != "----") ++separator;
    // Holds both when nothing follows the header and when the dashes follow it at once.
    if (separator == header + 1) throw FormatError(line, "query without SQL");
    record.sql = JoinLines(lines, header + 1, separator);
    for (size_t i = separator + 1; i < lines.size(); ++i) record.expected.emplace_back(lines[i].text);
}

Record ReadRecord(const std::vector<Line>& lines) {
    Record record;
    record.line = lines.front().number;
    size_t header = 0;
    for (;; ++header) {
        // Tested before lines[header] is read, as a group of conditions alone runs off its end.
        if (header == lines.size()) throw FormatError(lines.back().number, "conditions without a record");
        // words[0] exists because Groups keeps no blank line, and IsBlank and Words agree on what
        // a blank is.
        const auto words = Words(lines[header].text);
        if (words[0] != "skipif" && words[0] != "onlyif") break;
        // Words after the engine name are a comment ("onlyif mysql # aggregate syntax:").
        if (words.size() < 2)
            throw FormatError(lines[header].number, std::string(words[0]) + " needs an engine name");
        (words[0] == "skipif" ? record.skipIf : record.onlyIf).emplace_back(words[1]);
    }

    const int line = lines[header].number;
    const auto words = Words(lines[header].text);
    const auto nothingFollows = [&] {
        if (header + 1 != lines.size())
            throw FormatError(lines[header + 1].number, "unexpected line after " + std::string(words[0]));
    };
    if (words[0] == "statement") {
        if (words.size() != 2 || (words[1] != "ok" && words[1] != "error"))
            throw FormatError(line, "statement must be followed by ok or error");
        record.kind = words[1] == "ok" ? RecordKind::StatementOk : RecordKind::StatementError;
        if (header + 1 == lines.size()) throw FormatError(line, "statement without SQL");
        record.sql = JoinLines(lines, header + 1, lines.size());
    } else if (words[0] == "query") {
        record.kind = RecordKind::Query;
        ReadQuery(record, words, lines, header);
    } else if (words[0] == "hash-threshold") {
        record.kind = RecordKind::HashThreshold;
        // -1 stands for every failure: a wrong number of words, a negative count, one too large
        // for long long, or trailing characters, as in "8x", where from_chars stops before the end
        // of the word.
        long long n = -1;
        if (words.size() == 2) {
            auto [end, ec] = std::from_chars(words[1].data(), words[1].data() + words[1].size(), n);
            if (ec != std::errc() || end != words[1].data() + words[1].size()) n = -1;
        }
        if (n < 0) throw FormatError(line, "hash-threshold needs a count");
        record.threshold = n;
        nothingFollows();
    } else if (words[0] == "halt") {
        if (words.size() != 1) throw FormatError(line, "halt takes no arguments");
        record.kind = RecordKind::Halt;
        nothingFollows();
    } else {
        throw FormatError(line, "unknown record '" + std::string(words[0]) + "'");
    }
    return record;
}

}  // namespace

FormatError::FormatError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message), line(line) {}

// A matching skipif wins over any onlyif. Without onlyif lines all_of holds and the record runs;
// two onlyif lines with different names let it run nowhere. Names are compared with case.
bool Record::RunsOn(std::string_view engineLabel) const {
    if (std::find(skipIf.begin(), skipIf.end(), engineLabel) != skipIf.end()) return false;
    return std::all_of(onlyIf.begin(), onlyIf.end(), [&](const std::string& name) { return name == engineLabel; });
}

// Any departure from the form gives nullopt, and the line stays an ordinary expected value. A
// first word of 30 gives a valueCount of 30; "-30" is refused, since from_chars takes no minus
// sign for an unsigned type.
std::optional<ExpectedHash> Record::Hash() const {
    if (expected.size() != 1) return std::nullopt;
    const std::string_view s = expected[0];
    const auto words = Words(s);
    if (words.size() != 5 || words[1] != "values" || words[2] != "hashing" || words[3] != "to") return std::nullopt;
    ExpectedHash hash;
    auto [end, ec] = std::from_chars(words[0].data(), words[0].data() + words[0].size(), hash.valueCount);
    if (ec != std::errc() || end != words[0].data() + words[0].size()) return std::nullopt;
    if (words[4].size() != 32 || !std::all_of(words[4].begin(), words[4].end(),
                                              [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    hash.md5 = std::string(words[4]);
    return hash;
}

std::vector<Record> ReadScript(std::string_view text) {
    std::vector<Record> records;
    for (const auto& group : Groups(text)) {
        records.push_back(ReadRecord(group));
        // What follows a halt that holds for every engine is never read.
        const Record& last = records.back();
        // A halt with conditions stays in the list and reading goes on, because it may not apply
        // to the engine in use.
        if (last.kind == RecordKind::Halt && last.skipIf.empty() && last.onlyIf.empty()) break;
    }
    return records;
}

}  // namespace vrdtool::slt
