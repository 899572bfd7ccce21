/*
 * Pins the output of "vrdtool types" to a catalogue written out in full, and checks how the
 * subcommand treats surplus arguments and appears in the general help. The catalogue is compared
 * as one string, so an added, moved or altered row fails the test and has to be changed here on
 * purpose.
 */
#include <gtest/gtest.h>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"

namespace {

// The whole catalogue as published: row order and every field are stable.
const char* const kCatalogue =
    "CHAR 1 1 23 ftFixedChar\n"
    "FIXEDCHAR 1 1 23 ftFixedChar\n"
    "STRING 2 3 1 ftString\n"
    "VARCHAR 2 3 1 ftString\n"
    "VARCHAR2 2 3 1 ftString\n"
    "WIDECHAR 3 2 24 ftWideString\n"
    "FIXEDWIDECHAR 3 2 24 ftWideString\n"
    "WIDESTRING 4 4 24 ftWideString\n"
    "WIDEVARCHAR 4 4 24 ftWideString\n"
    "SMALLINT 6 6 2 ftSmallint\n"
    "SIGNEDINT16 6 6 2 ftSmallint\n"
    "SHORTINT 5 5 2 ftSmallint\n"
    "SIGNEDINT8 5 5 2 ftSmallint\n"
    "INTEGER 7 7 3 ftInteger\n"
    "SIGNEDINT32 7 7 3 ftInteger\n"
    "LARGEINT 8 8 25 ftLargeint\n"
    "INT64 8 8 25 ftLargeint\n"
    "SIGNEDINT64 8 8 25 ftLargeint\n"
    "WORD 10 10 4 ftWord\n"
    "UNSIGNEDINT16 10 10 4 ftWord\n"
    "BYTE 9 9 4 ftWord\n"
    "UNSIGNEDINT8 9 9 4 ftWord\n"
    "CARDINAL 11 11 25 ftLargeint\n"
    "UNSIGNEDINT32 11 11 25 ftLargeint\n"
    "AUTOINC 12 7 14 ftAutoInc\n"
    "AUTOINCSHORTINT 13 5 14 ftAutoInc\n"
    "AUTOINCSMALLINT 14 6 14 ftAutoInc\n"
    "AUTOINCINTEGER 15 7 14 ftAutoInc\n"
    "AUTOINCLARGEINT 16 8 25 ftLargeint\n"
    "AUTOINCBYTE 17 9 14 ftAutoInc\n"
    "AUTOINCWORD 18 10 14 ftAutoInc\n"
    "AUTOINCCARDINAL 19 11 14 ftAutoInc\n"
    "FLOAT 21 13 6 ftFloat\n"
    "FLOAT 21 13 8 ftBCD\n"
    "SINGLE 20 12 6 ftFloat\n"
    "DOUBLE 21 13 6 ftFloat\n"
    "EXTENDED 22 14 6 ftFloat\n"
    "LOGICAL 23 21 5 ftBoolean\n"
    "BOOLEAN 23 21 5 ftBoolean\n"
    "BOOL 23 21 5 ftBoolean\n"
    "BIT 23 21 5 ftBoolean\n"
    "CURRENCY 24 22 7 ftCurrency\n"
    "MONEY 24 22 7 ftCurrency\n"
    "DATE 25 15 9 ftDate\n"
    "TIME 26 16 10 ftTime\n"
    "DATETIME 27 17 11 ftDateTime\n"
    "TIMESTAMP 28 17 36 ftTimeStamp\n"
    "BYTES 29 23 12 ftBytes\n"
    "VARBYTES 30 24 13 ftVarBytes\n"
    "BLOB 31 18 15 ftBlob\n"
    "BLOB 31 18 19 ftParadoxOle\n"
    "BLOB 31 18 21 ftTypedBinary\n"
    "BLOB 31 18 20 ftDBaseOle\n"
    "BLOB 31 18 30 ftOraBlob\n"
    "BLOB 31 18 31 ftOraClob\n"
    "GRAPHIC 32 18 17 ftGraphic\n"
    "MEMO 33 19 16 ftMemo\n"
    "CLOB 33 19 16 ftMemo\n"
    "FORMATTEDMEMO 34 19 18 ftFmtMemo\n"
    "WIDEMEMO 35 20 15 ftBlob\n"
    "WIDECLOB 35 20 15 ftBlob\n"
    "GUID 36 1 35 ftGuid\n";

// Names are not unique keys in this list: FLOAT has two rows and BLOB six, which differ only in
// the last two fields. Code that looks a type up by name therefore depends on the row order too.
TEST(VrdtoolTypes, PrintsTheWholeCatalogueInOrder) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"types"});
    // ASSERT stops the test here, so a failed run shows its error text and not a mismatch against
    // the whole catalogue.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kCatalogue);
    EXPECT_EQ(r.err, "");
}

// The usage text must go to standard error and leave standard output empty, so that a script
// reading the catalogue never takes it for rows.
TEST(VrdtoolTypes, ArgumentsAreAUsageError) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"types", "extra"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: vrdtool types"), std::string::npos);
}

TEST(VrdtoolTypes, HelpListsTypes) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"--help"});
    // The spaces around the name tie the match to an indented entry in the list, not to the word
    // "types" inside some description.
    EXPECT_NE(r.out.find("  types "), std::string::npos);
}

}  // namespace
