#pragma once
// A plain model of query results for the differential test of operator
// trees: random tables, conditions with three-valued logic, and the
// relational operations done by brute force over rows held in vectors.
//
// Values compare as the engine compares them (TVRDVariant::Compare: the
// locale collation for texts, case-sensitive unless asked otherwise, a null
// first and two nulls equal), so that DISTINCT, ORDER BY and the set
// operations of the model agree with the engine's indexes, not with byte
// order. Multisets are compared exactly (texts byte for byte).

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vrd {
class TVRDVariant;
}

namespace vrd::test::model {

struct Value {
    enum class Kind : uint8_t { Null, Number, Text, Date };
    Kind kind = Kind::Null;
    int64_t number = 0;  // a number, or the day number of a date
    std::string text;    // Windows-1252

    static Value Null() { return {}; }
    static Value Number(int64_t n) { return {Kind::Number, n, {}}; }
    static Value Text(std::string t) { return {Kind::Text, 0, std::move(t)}; }
    static Value Date(int32_t day) { return {Kind::Date, day, {}}; }
    bool IsNull() const { return kind == Kind::Null; }
};
using Row = std::vector<Value>;
using RowList = std::vector<Row>;

void ToVariant(const Value& value, TVRDVariant& variant);
Value FromVariant(const TVRDVariant& variant);

// 0 equal, 1 less, 2 greater, as the engine compares (nulls first).
int Compare(const Value& a, const Value& b, bool noCase = false);
// Every column compares equal.
bool SameRow(const Row& a, const Row& b);

std::string Show(const Value& value);
std::string Show(const Row& row);
std::string Show(const RowList& rows);

// ---- tables

enum class ColumnType { Number, Text, Date };
struct Column {
    std::string name;
    ColumnType type;
    // An aggregate or other computed value rather than a field: compared
    // with a date constant it is in SQL mode (see Evaluate).
    bool computed = false;
};
struct Table {
    std::string name;
    std::vector<Column> columns;
    RowList rows;
};

// Draws everything from one seeded generator, so that a case is replayed
// from its seed alone.
class Generator {
public:
    explicit Generator(uint64_t seed) : engine_(seed) {}
    int Int(int lo, int hi);  // both included
    bool Chance(int percent) { return Int(1, 100) <= percent; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[static_cast<size_t>(Int(0, static_cast<int>(items.size()) - 1))];
    }
    // A value of a small pool: repeats, nulls (one in five), texts that
    // differ only in letter case or accents, dates a day apart.
    Value RandomValue(ColumnType type);
    // 0 to maxRows rows; a Number column named "ID" numbers the rows from 1.
    Table RandomTable(std::string name, std::vector<Column> columns, int maxRows = 30);
    // Some of the columns 0 .. count-1, in random order, at least one.
    std::vector<int> SomeColumns(int count);

private:
    std::mt19937_64 engine_;
};

// ---- conditions

struct Predicate {
    enum class Op { Compare, IsNull, IsNotNull, And, Or, Not };
    Op op = Op::Compare;
    int column = -1;
    std::string comparison;  // =, <>, <, >, <=, >=
    Value literal;           // compared with when otherColumn is -1
    int otherColumn = -1;
    bool computed = false;  // the column is not a field
    std::unique_ptr<Predicate> left, right;
};

// A condition over the columns (comparisons with literals of the column's
// pool, IS [NOT] NULL, AND, OR, NOT), at most depth levels of connectives.
// With columnPairs some comparisons are between two columns of one type.
std::unique_ptr<Predicate> RandomPredicate(Generator& g, const std::vector<Column>& columns, int depth,
                                           bool columnPairs = false);
// The SQL text, each column written as names[column].
std::string PredicateText(const Predicate& c, const std::vector<std::string>& names);
// As the engine evaluates it: comparisons are true or false (see the
// modes in Evaluate), AND, OR and NOT carry the unknown (no value) on.
std::optional<bool> Evaluate(const Predicate& c, const Row& row);

// ---- brute-force operations

RowList Filter(const RowList& rows, const Predicate* condition);
RowList Project(const RowList& rows, const std::vector<int>& columns);
// The first row of each combination, in input order.
RowList DistinctRows(const RowList& rows);
// RowList first .. first + count - 1 (from 1); count below 0 means all.
RowList Slice(const RowList& rows, int64_t first, int64_t count);

struct OrderKey {
    int column;
    bool descending = false;
    bool noCase = false;
};
// 0 equal, 1 a first, 2 b first under the keys.
int CompareByKeys(const Row& a, const Row& b, const std::vector<OrderKey>& keys);
// A stable sort under the keys.
RowList Sorted(RowList rows, const std::vector<OrderKey>& keys);
// Empty when every row is in order under the keys, else where it is not.
std::string OrderFault(const RowList& rows, const std::vector<OrderKey>& keys);

// Joins. keys pair a left column with a right column (numbered in the
// right row); on is over the joined row (left columns, then right ones).
// A key matches only when both values are present and compare equal; a
// pair of null keys does not match. Without keys and ON every pair joins.
enum class JoinKind { Cross, Inner, Left, Right, Full };
struct JoinSpec {
    JoinKind kind = JoinKind::Inner;
    std::vector<std::pair<int, int>> keys;
    const Predicate* on = nullptr;
};
RowList Join(const RowList& left, size_t leftWidth, const RowList& right, size_t rightWidth, const JoinSpec& joinPlan);

// Set operations over rows of equal width, as the engine defines them:
// INTERSECT keeps every left row that has an equal right row and EXCEPT
// every left row that has none (ALL keeps the left rows' repeats; without
// ALL one row per combination remains). Nulls compare equal.
enum class SetKind { Union, Intersect, Except };
RowList SetOperation(const RowList& left, const RowList& right, SetKind kind, bool all);

// Aggregates of a group's rows: COUNT(*) is the row count; the others
// skip nulls and give null without values. MIN and MAX ignore letter case
// and keep the first of equal values.
enum class Aggregate { CountAll, Count, Sum, Min, Max };
Value AggregateOf(const RowList& rows, Aggregate kind, int column);

// Empty when both hold the same rows as many times each, else the rows
// one has more often than the other.
std::string MultisetDifference(const RowList& actual, const RowList& expected);
// Empty when every row of part is in whole (as many times), else the first
// that is not.
std::string NotContained(const RowList& part, const RowList& whole);

}  // namespace vrd::test::model
