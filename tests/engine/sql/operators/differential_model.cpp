/*
 * A small reference model of relational operations, written as plain loops over rows in memory so
 * that results can be checked against it. The generator draws tables and condition trees;
 * PredicateText turns a tree into SQL and Evaluate computes the same tree on a row, so the two
 * must change together. Filter, Join, SetOperation and the others return new row lists and leave
 * their inputs alone. Values are compared through TVRDVariant, so collation and null order come
 * from the engine and are not modelled here. The checks at the end return an empty string when
 * they find no difference.
 */
#include "tests/engine/sql/operators/differential_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "engine/core/base/day_numbers.h"
#include "engine/core/values/variant.h"
#include "platform/rtl/date_time.h"

namespace vrd::test::model {

// A date travels as its day number in the number field, the same field that holds plain integers;
// kind alone tells them apart.
void ToVariant(const Value& value, TVRDVariant& variant) {
    switch (value.kind) {
        case Value::Kind::Null:
            variant.Clear();
            variant.SetNull();
            break;
        case Value::Kind::Number:
            variant.SetAsLargeInt(value.number);
            break;
        case Value::Kind::Text:
            variant.SetAsString(value.text);
            break;
        case Value::Kind::Date:
            variant.SetAsDayNumber(static_cast<int32_t>(value.number));
            break;
    }
}

// Folds the many engine types into the four kinds of the model, so that results of different
// integer or string types can be compared with expected values.
Value FromVariant(const TVRDVariant& variant) {
    if (variant.IsNull()) return Value::Null();
    switch (variant.BaseType()) {
        case BaseType::Char:
        case BaseType::String:
        case BaseType::WideChar:
        case BaseType::WideString:
        case BaseType::Memo:
            return Value::Text(variant.GetAsString());
        case BaseType::Date:
            return Value::Date(variant.GetAsDayNumber());
        case BaseType::Single:
        case BaseType::Float:
        case BaseType::Extended:
        case BaseType::Currency: {
            const double d = variant.GetAsDouble();
            // A whole floating value becomes a Number, so a sum returned as 6.0 equals the
            // expected 6. A fractional one becomes a marked text such as 'float 2.500000', which
            // stays visible in a failure message instead of being rounded to an integer.
            if (d == std::floor(d)) return Value::Number(static_cast<int64_t>(d));
            return Value::Text("float " + std::to_string(d));
        }
        default:
            return Value::Number(variant.GetAsLargeInt());
    }
}

// Returns 0 for equal, 1 when a sorts before b and 2 when it sorts after. These are not the usual
// negative and positive results, so callers must test for the exact number.
int Compare(const Value& a, const Value& b, bool noCase) {
    TVRDVariant x, y;
    ToVariant(a, x);
    ToVariant(b, y);
    return x.Compare(y, false, noCase, false);
}

// Equality is that of Compare, so two nulls match, as DISTINCT and the set operations need. Join
// keys must not use it, because there a null matches nothing.
bool SameRow(const Row& a, const Row& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Compare(a[i], b[i]) != 0) return false;
    return true;
}

std::string Show(const Value& value) {
    switch (value.kind) {
        case Value::Kind::Null:
            return "null";
        case Value::Kind::Number:
            return std::to_string(value.number);
        case Value::Kind::Text: {
            // Bytes above 127 as \xNN, so that a failure reads the same in
            // any terminal.
            std::string out = "'";
            // The unsigned type matters: where plain char is signed, a byte such as 0xE3 would be
            // negative, pass the test below 128 and be written raw.
            for (unsigned char ch : value.text) {
                if (ch < 128) {
                    out += static_cast<char>(ch);
                } else {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", ch);
                    out += buf;
                }
            }
            return out + "'";
        }
        case Value::Kind::Date: {
            uint16_t y, m, d;
            // The year-month-day form is also what Literal puts into a DATE constant, so changing
            // it changes the generated SQL.
            rtl::DecodeDate(DayNumberToDate(static_cast<int32_t>(value.number)), y, m, d);
            char buf[32];
            std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", y, m, d);
            return buf;
        }
    }
    return "?";
}

std::string Show(const Row& row) {
    std::string out = "(";
    for (size_t i = 0; i < row.size(); ++i) out += (i > 0 ? ", " : "") + Show(row[i]);
    return out + ")";
}

// An empty list gets a line of its own, so that a failure message does not just end in nothing.
std::string Show(const RowList& rows) {
    std::string out;
    for (const Row& r : rows) out += "  " + Show(r) + "\n";
    return out.empty() ? "  (no rows)\n" : out;
}

// ---- tables

namespace {

// Texts that differ only in letter case or accents (Windows-1252), and some
// that do not; no empty text, which a field stores as null.
const std::vector<std::string>& TextPool() {
    // Keep apostrophes out of these texts, since Literal quotes them without doubling. A hex
    // escape takes in every hex digit that follows, so a text where a letter from a to f or a
    // digit comes after one has to be split into two literals.
    static const std::vector<std::string> pool = {
        "Ana", "ana", "ANA", "\xC1na", "\xE1na", "Jo\xE3o", "joao", "JO\xC3O", "Andr\xE9", "andre", "Andre",
        "\xC9rica", "erica", "Zo\xEB", "zoe", "b", "B", "a\xE7\xE3o", "acao", "A\xC7\xC3O",
    };
    return pool;
}

int32_t Day(uint16_t y, uint16_t m, uint16_t d) { return DateToDayNumber(rtl::EncodeDate(y, m, d)); }

const std::vector<int32_t>& DatePool() {
    // Chosen around calendar edges: the last day of 1999 and the first of 2000, and the leap day
    // of 2024 with the days on both sides of it.
    static const std::vector<int32_t> pool = {Day(1999, 12, 31), Day(2000, 1, 1),  Day(2024, 2, 28),
                                              Day(2024, 2, 29),  Day(2024, 3, 1),  Day(1900, 1, 1),
                                              Day(2031, 7, 15)};
    return pool;
}

}  // namespace

// Both ends are included, and lo must not exceed hi. All draws advance the one engine, so adding
// or reordering a call changes everything generated after it.
int Generator::Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }

Value Generator::RandomValue(ColumnType type) {
    if (Chance(20)) return Value::Null();
    switch (type) {
        case ColumnType::Number:
            // Only seven different numbers, so that duplicates, equal join keys and groups of
            // several rows turn up even in small tables.
            return Value::Number(Int(-1, 5));
        case ColumnType::Text:
            return Value::Text(Pick(TextPool()));
        case ColumnType::Date:
            return Value::Date(Pick(DatePool()));
    }
    return Value::Null();
}

// A column named ID is special: it gets 1, 2, 3 and so on, never null, and so identifies the row.
// Other columns are drawn by type and may be null.
Table Generator::RandomTable(std::string name, std::vector<Column> columns, int maxRows) {
    Table t{std::move(name), std::move(columns), {}};
    // Now and then the size is drawn from 0 to 2, so empty and single-row tables occur even when
    // maxRows is large. This branch does not look at maxRows.
    const int count = Chance(10) ? Int(0, 2) : Int(0, maxRows);
    for (int i = 0; i < count; ++i) {
        Row r;
        for (const Column& c : t.columns)
            r.push_back(c.name == "ID" ? Value::Number(i + 1) : RandomValue(c.type));
        t.rows.push_back(std::move(r));
    }
    return t;
}

// Returns between one and count different column numbers in random order, by shuffling all of them
// and keeping the front. With count 4, a shuffle to 2, 0, 3, 1 and a drawn length of 2 gives 2, 0.
// The count must be at least 1.
std::vector<int> Generator::SomeColumns(int count) {
    std::vector<int> all;
    for (int i = 0; i < count; ++i) all.push_back(i);
    std::shuffle(all.begin(), all.end(), engine_);
    all.resize(static_cast<size_t>(Int(1, count)));
    return all;
}

// ---- conditions

std::unique_ptr<Predicate> RandomPredicate(Generator& g, const std::vector<Column>& columns, int depth,
                                           bool columnPairs) {
    auto c = std::make_unique<Predicate>();
    // At depth 0 only 0 to 5 can be drawn, which are the leaf conditions, so the recursion ends.
    // Above that, 6 to 9 add the connectives, and each of them passes depth - 1 down.
    const int pick = g.Int(0, depth > 0 ? 9 : 5);
    if (pick <= 4) {
        c->op = Predicate::Op::Compare;
        c->column = g.Int(0, static_cast<int>(columns.size()) - 1);
        // Copied into the node because Evaluate sees only the row, not the columns, and treats a
        // date constant differently for a computed column.
        c->computed = columns[static_cast<size_t>(c->column)].computed;
        static const std::vector<std::string> comparisons = {"=", "<>", "<", ">", "<=", ">="};
        c->comparison = g.Pick(comparisons);
        if (columnPairs && g.Chance(40)) {
            // Only columns of the same type qualify, so no pair mixes, say, a text with a date. If
            // there is none, the condition falls through to a constant.
            std::vector<int> sameType;
            for (size_t i = 0; i < columns.size(); ++i)
                if (static_cast<int>(i) != c->column && columns[i].type == columns[static_cast<size_t>(c->column)].type)
                    sameType.push_back(static_cast<int>(i));
            if (!sameType.empty()) {
                c->otherColumn = g.Pick(sameType);
                return c;
            }
        }
        // Draws again until the constant is not null; null tests have their own node kinds.
        do {
            c->literal = g.RandomValue(columns[static_cast<size_t>(c->column)].type);
        } while (c->literal.IsNull());
        return c;
    }
    if (pick == 5) {
        c->op = g.Chance(50) ? Predicate::Op::IsNull : Predicate::Op::IsNotNull;
        c->column = g.Int(0, static_cast<int>(columns.size()) - 1);
        return c;
    }
    // 6 and 7 give AND, 8 gives OR and 9 gives NOT. NOT uses the left child alone and leaves the
    // right one unset.
    c->op = pick == 9 ? Predicate::Op::Not : (pick <= 7 ? Predicate::Op::And : Predicate::Op::Or);
    c->left = RandomPredicate(g, columns, depth - 1, columnPairs);
    if (c->op != Predicate::Op::Not) c->right = RandomPredicate(g, columns, depth - 1, columnPairs);
    return c;
}

namespace {

std::string Literal(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Number:
            return std::to_string(v.number);
        case Value::Kind::Text:
            return "'" + v.text + "'";
        case Value::Kind::Date: {
            std::string shown = Show(v);
            return "DATE '" + shown + "'";
        }
        case Value::Kind::Null:
            break;
    }
    return "NULL";
}

}  // namespace

// The names are looked up by column position, so one tree can be written for differently named or
// qualified columns. The parentheses keep the grouping of the tree, whatever precedence the parser
// applies.
std::string PredicateText(const Predicate& c, const std::vector<std::string>& names) {
    const auto name = [&](int column) { return names[static_cast<size_t>(column)]; };
    switch (c.op) {
        case Predicate::Op::Compare:
            return name(c.column) + " " + c.comparison + " " +
                   (c.otherColumn >= 0 ? name(c.otherColumn) : Literal(c.literal));
        case Predicate::Op::IsNull:
            return name(c.column) + " IS NULL";
        case Predicate::Op::IsNotNull:
            return name(c.column) + " IS NOT NULL";
        case Predicate::Op::And:
            return "(" + PredicateText(*c.left, names) + " AND " + PredicateText(*c.right, names) + ")";
        case Predicate::Op::Or:
            return "(" + PredicateText(*c.left, names) + " OR " + PredicateText(*c.right, names) + ")";
        case Predicate::Op::Not:
            return "NOT (" + PredicateText(*c.left, names) + ")";
    }
    return "";
}

// An empty optional stands for unknown. Column numbers index the row given, so the row must have
// the layout the condition was drawn for.
std::optional<bool> Evaluate(const Predicate& c, const Row& row) {
    switch (c.op) {
        case Predicate::Op::Compare: {
            const Value& a = row[static_cast<size_t>(c.column)];
            const Value& b = c.otherColumn >= 0 ? row[static_cast<size_t>(c.otherColumn)] : c.literal;
            // A comparison is never unknown. Against a text constant, or a
            // field against a date constant, it runs in ordering mode (a
            // null sorts first and equals null); otherwise a null operand
            // makes it false, <> included.
            const bool orderingMode = c.otherColumn < 0 && (b.kind == Value::Kind::Text ||
                                                            (b.kind == Value::Kind::Date && !c.computed));
            // For a null column, <> 3 is false here and NOT (column = 3) is therefore true. With
            // the text constant 'b' the test goes on: null sorts first, r is 1, and both <> and <
            // are true.
            if (!orderingMode && (a.IsNull() || b.IsNull())) return false;
            const int r = Compare(a, b);
            if (c.comparison == "=") return r == 0;
            if (c.comparison == "<>") return r != 0;
            if (c.comparison == "<") return r == 1;
            if (c.comparison == ">") return r == 2;
            if (c.comparison == "<=") return r != 2;
            return r != 1;
        }
        case Predicate::Op::IsNull:
            return row[static_cast<size_t>(c.column)].IsNull();
        case Predicate::Op::IsNotNull:
            return !row[static_cast<size_t>(c.column)].IsNull();
        case Predicate::Op::And: {
            const auto a = Evaluate(*c.left, row), b = Evaluate(*c.right, row);
            // An empty optional equals neither false nor true, so this fires only on a known
            // false, which settles AND whatever the other side is. OR below does the same with a
            // known true.
            if (a == false || b == false) return false;
            if (a && b) return true;
            return std::nullopt;
        }
        case Predicate::Op::Or: {
            const auto a = Evaluate(*c.left, row), b = Evaluate(*c.right, row);
            if (a == true || b == true) return true;
            if (a && b) return false;
            return std::nullopt;
        }
        case Predicate::Op::Not: {
            const auto a = Evaluate(*c.left, row);
            if (!a) return std::nullopt;
            return !*a;
        }
    }
    return std::nullopt;
}

// ---- brute-force operations

RowList Filter(const RowList& rows, const Predicate* condition) {
    // No condition keeps every row. Otherwise only a known true keeps one; false and unknown both
    // drop it.
    if (condition == nullptr) return rows;
    RowList out;
    for (const Row& r : rows)
        if (Evaluate(*condition, r) == true) out.push_back(r);
    return out;
}

// The list sets the output order and may name a column more than once.
RowList Project(const RowList& rows, const std::vector<int>& columns) {
    RowList out;
    for (const Row& r : rows) {
        Row p;
        for (int c : columns) p.push_back(r[static_cast<size_t>(c)]);
        out.push_back(std::move(p));
    }
    return out;
}

// Keeps the first of equal rows in input order. The pairwise search is quadratic but needs only
// equality, no sort order or hash that would have to agree with Compare.
RowList DistinctRows(const RowList& rows) {
    RowList out;
    for (const Row& r : rows)
        if (std::none_of(out.begin(), out.end(), [&](const Row& kept) { return SameRow(kept, r); }))
            out.push_back(r);
    return out;
}

// The first row is number 1, and smaller values count as 1. A negative count means no limit, while
// 0 returns nothing. With first 3 and count 2, the loop starts at index 2 and returns the third
// and fourth rows.
RowList Slice(const RowList& rows, int64_t first, int64_t count) {
    RowList out;
    for (int64_t i = std::max<int64_t>(first, 1) - 1; i < static_cast<int64_t>(rows.size()); ++i) {
        if (count >= 0 && static_cast<int64_t>(out.size()) >= count) break;
        out.push_back(rows[static_cast<size_t>(i)]);
    }
    return out;
}

int CompareByKeys(const Row& a, const Row& b, const std::vector<OrderKey>& keys) {
    for (const OrderKey& k : keys) {
        int r = Compare(a[static_cast<size_t>(k.column)], b[static_cast<size_t>(k.column)], k.noCase);
        if (r == 0) continue;
        // Swaps 1 and 2. Equal keys have to be skipped before this, since 0 would turn into 3.
        if (k.descending) r = 3 - r;
        return r;
    }
    return 0;
}

// The sort is stable, so rows with equal keys stay in input order. An engine may order such ties
// differently, which OrderFault accepts.
RowList Sorted(RowList rows, const std::vector<OrderKey>& keys) {
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& a, const Row& b) { return CompareByKeys(a, b, keys) == 1; });
    return rows;
}

// Checking neighbours is enough, because the order is transitive. Only a pair in the wrong order
// is a fault, ties are not; the number reported is that of the earlier row, counted from 1.
std::string OrderFault(const RowList& rows, const std::vector<OrderKey>& keys) {
    for (size_t i = 1; i < rows.size(); ++i)
        if (CompareByKeys(rows[i - 1], rows[i], keys) == 2)
            return "row " + std::to_string(i) + " " + Show(rows[i - 1]) + " comes before " + Show(rows[i]);
    return "";
}

RowList Join(const RowList& left, size_t leftWidth, const RowList& right, size_t rightWidth, const JoinSpec& joinPlan) {
    const auto joined = [](const Row& l, const Row& r) {
        Row j = l;
        j.insert(j.end(), r.begin(), r.end());
        return j;
    };
    // The widths are passed in because a side without rows has none to measure, yet the outer rows
    // must still be filled to full width.
    const Row leftNulls(leftWidth), rightNulls(rightWidth);
    const auto matches = [&](const Row& l, const Row& r) {
        for (const auto& [lc, rc] : joinPlan.keys) {
            const Value& a = l[static_cast<size_t>(lc)];
            const Value& b = r[static_cast<size_t>(rc)];
            // Compare would call two nulls equal, so they are ruled out first: a null key joins
            // with nothing.
            if (a.IsNull() || b.IsNull() || Compare(a, b) != 0) return false;
        }
        // The extra condition sees the joined row, so column c of the right side is leftWidth + c
        // there, while each key pair uses the numbering of its own side.
        return joinPlan.on == nullptr || Evaluate(*joinPlan.on, joined(l, r)) == true;
    };
    RowList out;
    // Remembers matches over all left rows, as a right row is known to be unmatched only after the
    // last of them. A full join of keys 1, 2 with 2, 3 gives (1, null), (2, 2) and finally (null,
    // 3).
    std::vector<bool> rightMatched(right.size(), false);
    for (const Row& l : left) {
        bool matched = false;
        for (size_t i = 0; i < right.size(); ++i) {
            if (joinPlan.kind != JoinKind::Cross && !matches(l, right[i])) continue;
            matched = true;
            rightMatched[i] = true;
            out.push_back(joined(l, right[i]));
        }
        if (!matched && (joinPlan.kind == JoinKind::Left || joinPlan.kind == JoinKind::Full))
            out.push_back(joined(l, rightNulls));
    }
    if (joinPlan.kind == JoinKind::Right || joinPlan.kind == JoinKind::Full)
        for (size_t i = 0; i < right.size(); ++i)
            if (!rightMatched[i]) out.push_back(joined(leftNulls, right[i]));
    return out;
}

// Without all, duplicates are removed at the end. With all, copies are not paired off: for left 1,
// 1, 2 and right 1, Intersect keeps 1, 1 and the difference keeps only 2.
RowList SetOperation(const RowList& left, const RowList& right, SetKind kind, bool all) {
    RowList out;
    if (kind == SetKind::Union) {
        out = left;
        out.insert(out.end(), right.begin(), right.end());
    } else {
        for (const Row& l : left) {
            const bool inRight =
                std::any_of(right.begin(), right.end(), [&](const Row& r) { return SameRow(l, r); });
            if (inRight == (kind == SetKind::Intersect)) out.push_back(l);
        }
    }
    return all ? out : DistinctRows(out);
}

Value AggregateOf(const RowList& rows, Aggregate kind, int column) {
    // Counts rows, nulls included, and returns before column is used.
    if (kind == Aggregate::CountAll) return Value::Number(static_cast<int64_t>(rows.size()));
    // Starts as null and stays so if no value is found, so Sum, Min and Max of an empty or
    // all-null group are null while Count gives 0.
    Value result;
    int64_t count = 0;
    for (const Row& r : rows) {
        const Value& v = r[static_cast<size_t>(column)];
        if (v.IsNull()) continue;
        ++count;
        if (kind == Aggregate::Sum) {
            result = Value::Number((result.IsNull() ? 0 : result.number) + v.number);
        } else if (kind == Aggregate::Min || kind == Aggregate::Max) {
            // Letter case is ignored: the first of equal values stays.
            if (result.IsNull() || Compare(v, result, true) == (kind == Aggregate::Min ? 1 : 2)) result = v;
        }
    }
    return kind == Aggregate::Count ? Value::Number(count) : result;
}

namespace {

// Exact identity (texts byte for byte), as a key for counting.
std::string Identity(const Row& row) {
    std::string key;
    for (const Value& v : row) {
        // The kind comes first so that the number 5 and the text '5' get different keys; the
        // closing byte keeps ('ab', 'c') apart from ('a', 'bc').
        key += static_cast<char>('0' + static_cast<int>(v.kind));
        key += v.kind == Value::Kind::Text ? v.text : std::to_string(v.number);
        key += '\x01';
    }
    return key;
}

// Keeps one row beside each count, because the key is not fit for display. The map is sorted by
// key, so reports do not depend on the order of the rows.
std::map<std::string, std::pair<int, Row>> Count(const RowList& rows) {
    std::map<std::string, std::pair<int, Row>> counts;
    for (const Row& r : rows) {
        auto& entry = counts[Identity(r)];
        ++entry.first;
        entry.second = r;
    }
    return counts;
}

}  // namespace

// Ignores row order but not the number of copies. Actual A, A, B against expected A, C reports one
// A and one B as unexpected and one C as missing. Texts that Compare finds equal but whose bytes
// differ count as different rows.
std::string MultisetDifference(const RowList& actual, const RowList& expected) {
    auto a = Count(actual), e = Count(expected);
    std::string out;
    for (const auto& [key, entry] : a) {
        const int other = e.count(key) ? e[key].first : 0;
        if (entry.first > other)
            out += "  unexpected " + std::to_string(entry.first - other) + " x " + Show(entry.second) + "\n";
    }
    for (const auto& [key, entry] : e) {
        const int other = a.count(key) ? a[key].first : 0;
        if (entry.first > other)
            out += "  missing " + std::to_string(entry.first - other) + " x " + Show(entry.second) + "\n";
    }
    return out;
}

// Each row found uses up one copy, so a row that occurs twice in part needs two in whole. Stops at
// the first row that cannot be covered.
std::string NotContained(const RowList& part, const RowList& whole) {
    auto w = Count(whole);
    for (const Row& r : part) {
        auto it = w.find(Identity(r));
        if (it == w.end() || it->second.first == 0) return "  not in the input: " + Show(r) + "\n";
        --it->second.first;
    }
    return "";
}

}  // namespace vrd::test::model
