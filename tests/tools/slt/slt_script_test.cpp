// The reader of script files: what each record kind becomes, and the
// faults it refuses before anything runs.

#include "tools/vrdtool/slt/slt_script.h"

#include <gtest/gtest.h>

namespace vrdtool::slt {
namespace {

// The script mixes CR LF and LF endings, and a line of only blanks and a tab ends a record just as
// an empty one does. Neither ending may leave a trace in the parsed texts.
TEST(SltScript, ReadsEveryRecordKind) {
    const auto records = ReadScript(
        "# comment\r\n"
        "hash-threshold 8\r\n"
        "\r\n"
        "skipif mysql # aggregate syntax:\n"
        "onlyif vrd\n"
        "statement ok\n"
        "CREATE TABLE t(\n"
        "# a comment inside the record\n"
        "  x INTEGER)\n"
        "  \t\n"
        "statement error\n"
        "DROP TABLE nothing\n"
        "\n\n\n"
        "query ITR rowsort label-7\n"
        "SELECT x, 'a', 1.5\n"
        "FROM t\n"
        "----\n"
        "1\n"
        "a\n"
        "1.500\n"
        "\n"
        "query T\n"
        "SELECT 'no expected lines'\n"
        "\n"
        "halt\n");
    // Comments and blank lines make no record. The check is an ASSERT because the lines below
    // index up to records[5].
    ASSERT_EQ(records.size(), 6u);

    EXPECT_EQ(records[0].kind, RecordKind::HashThreshold);
    EXPECT_EQ(records[0].line, 2);
    EXPECT_EQ(records[0].threshold, 8);

    EXPECT_EQ(records[1].kind, RecordKind::StatementOk);
    EXPECT_EQ(records[1].line, 4);
    // The text after # on the skipif line is dropped; only the engine name is kept.
    EXPECT_EQ(records[1].skipIf, std::vector<std::string>{"mysql"});
    EXPECT_EQ(records[1].onlyIf, std::vector<std::string>{"vrd"});
    // The comment line inside the record is left out of the SQL, the indentation stays, and no
    // line feed follows the last line.
    EXPECT_EQ(records[1].sql, "CREATE TABLE t(\n  x INTEGER)");

    EXPECT_EQ(records[2].kind, RecordKind::StatementError);
    EXPECT_EQ(records[2].sql, "DROP TABLE nothing");

    EXPECT_EQ(records[3].kind, RecordKind::Query);
    EXPECT_EQ(records[3].line, 16);
    EXPECT_EQ(records[3].types, "ITR");
    EXPECT_EQ(records[3].sort, SortMode::RowSort);
    EXPECT_EQ(records[3].label, "label-7");
    EXPECT_EQ(records[3].sql, "SELECT x, 'a', 1.5\nFROM t");
    // The ---- line parts SQL from expected values and belongs to neither.
    EXPECT_EQ(records[3].expected, (std::vector<std::string>{"1", "a", "1.500"}));
    EXPECT_FALSE(records[3].Hash());

    // A query line with only column types gets NoSort.
    EXPECT_EQ(records[4].sort, SortMode::NoSort);
    EXPECT_EQ(records[4].sql, "SELECT 'no expected lines'");
    // Without a ---- line the record expects nothing listed, which is not a fault in the script.
    EXPECT_TRUE(records[4].expected.empty());

    EXPECT_EQ(records[5].kind, RecordKind::Halt);
}

// With both lists empty a record runs on every engine. One match anywhere in skipIf is enough to
// keep it off, and a filled onlyIf keeps it off every engine it does not name.
TEST(SltScript, ConditionsAgainstTheEngineLabel) {
    Record r;
    EXPECT_TRUE(r.RunsOn("vrd"));
    r.skipIf = {"mysql", "vrd"};
    EXPECT_FALSE(r.RunsOn("vrd"));
    EXPECT_TRUE(r.RunsOn("sqlite"));
    r.skipIf.clear();
    r.onlyIf = {"mssql"};
    EXPECT_FALSE(r.RunsOn("vrd"));
    EXPECT_TRUE(r.RunsOn("mssql"));
}

// The hash form needs exactly one expected line with a count and 32 lowercase hex digits. Anything
// else is taken as plain values, so a near miss is no error. A count of 0 is still a hash, which
// is why Hash() gives an optional and not a bare count.
TEST(SltScript, HashFormOfExpectedLines) {
    const struct {
        std::vector<std::string> expected;
        bool isHash;
        size_t count;
    } cases[] = {
        {{"30 values hashing to 3c13dee48d9356ae19af2515e05e6b54"}, true, 30},
        {{"0 values hashing to d41d8cd98f00b204e9800998ecf8427e"}, true, 0},
        {{"30 values hashing to 3C13DEE48D9356AE19AF2515E05E6B54"}, false, 0},  // not lowercase
        {{"30 values hashing to 3c13dee48d9356ae19af2515e05e6b5"}, false, 0},   // 31 digits
        {{"x values hashing to 3c13dee48d9356ae19af2515e05e6b54"}, false, 0},
        {{"30 values hashing to 3c13dee48d9356ae19af2515e05e6b54", "1"}, false, 0},
        {{"1"}, false, 0},
    };
    for (const auto& c : cases) {
        Record r;
        r.expected = c.expected;
        const auto hash = r.Hash();
        // The message prints expected[0], so every case needs at least one line.
        ASSERT_EQ(hash.has_value(), c.isHash) << c.expected[0];
        if (hash) {
            EXPECT_EQ(hash->valueCount, c.count);
        }
    }
}

// A halt under a condition is an ordinary record, since another engine may read on past it. The
// halt without conditions ends the reading, so the last line, which would otherwise be refused as
// an unknown record, is never parsed.
TEST(SltScript, HaltForEveryEngineEndsReading) {
    const auto records = ReadScript("onlyif other\nhalt\n\nhalt\n\nnot a record at all\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].onlyIf, std::vector<std::string>{"other"});
}

TEST(SltScript, RefusesFaultsNamingTheirLine) {
    const struct {
        const char* text;
        int line;
        const char* message;
    } cases[] = {
        {"statement ok\nSELECT 1\n\nstatement maybe\nSELECT 1\n", 4, "statement must be followed by ok or error"},
        {"statement ok\n", 1, "statement without SQL"},
        {"query I nosort\n----\n1\n", 1, "query without SQL"},
        {"query\nSELECT 1\n", 1, "query without column types"},
        {"query IX nosort\nSELECT 1, 2\n", 1, "column type 'X' is not I, R or T"},
        {"query I upsidedown\nSELECT 1\n", 1, "sort mode 'upsidedown'"},
        {"query I nosort label extra\nSELECT 1\n", 1, "too many words after query"},
        {"hash-threshold many\n", 1, "hash-threshold needs a count"},
        {"hash-threshold 8\nSELECT 1\n", 2, "unexpected line after hash-threshold"},
        {"halt now\n", 1, "halt takes no arguments"},
        {"skipif\nstatement ok\nSELECT 1\n", 1, "skipif needs an engine name"},
        {"\n\nonlyif vrd\n", 3, "conditions without a record"},
        {"select 1\n", 1, "unknown record 'select'"},
    };
    for (const auto& c : cases) {
        try {
            // Only FormatError is caught; any other exception leaves the loop and fails the test.
            ReadScript(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.line, c.line) << c.text;
            // The message is searched for and not compared whole, so what() may carry more text
            // around it.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace vrdtool::slt
