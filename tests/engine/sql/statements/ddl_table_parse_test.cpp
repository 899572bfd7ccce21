// What the table definition statements parse to: column definitions with
// their types, auto-increment settings, options and defaults, the index
// clauses and the names they give, the ALTER TABLE actions, and every parse
// error with its position.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/sql/defs/adv_defs.h"
#include "engine/sql/statements/ddl_table.h"
#include "platform/rtl/codepage.h"
#include "tests/engine/sql/statements/ddl_test_support.h"

namespace vrd {
namespace {

// Puts the base type in front of the text, because a default can be kept as a number or as its
// text and the two would otherwise print alike: DEFAULT 5 gives LARGEINT:5, while DEFAULT 2 + 3
// gives WIDESTRING:5.
std::string ValueText(const TVRDVariant& value) {
    // Null prints without a type, so a column written with DEFAULT NULL shows "default=null" and
    // stays distinct from a column with no default, which shows nothing.
    if (value.IsNull()) return "null";
    return BaseTypeToName(value.BaseType()) + ":" + rtl::WideToAnsi(value.GetAsWideString());
}

// The written attributes of a column, in a fixed order.
std::string ColumnForm(const TSQLFieldDef& d) {
    std::string s = d.IfNotExists ? "if-not-exists " + d.Name : d.Name;
    // From here on an attribute appears only when its Given flag is set. An expected form
    // therefore also asserts what the parser must leave unmarked: a flag set by mistake adds a
    // word and breaks the comparison.
    if (d.DataTypeGiven) s += " " + DataTypeToName(d.DataType);
    if (d.SizeGiven) s += "(" + std::to_string(d.Size) + ")";
    // Three outcomes are kept apart: NOT NULL written, NULL written, and neither. Required alone
    // could not tell the last two apart.
    if (d.RequiredGiven) s += d.Required ? " notnull" : " null";
    // The order is that of this function, not of the text: AUTOINCWORD(INCREMENT
    // 9223372036854775807) NOT NULL prints notnull ahead of inc.
    if (d.IncrementGiven) s += " inc=" + std::to_string(d.Increment);
    if (d.InitialValueGiven) s += " init=" + std::to_string(d.InitialValue);
    if (d.AutoincMinGiven) s += " amin=" + std::to_string(d.AutoincMin);
    if (d.AutoincMaxGiven) s += " amax=" + std::to_string(d.AutoincMax);
    if (d.CycledGiven) s += d.Cycled ? " cycled" : " nocycled";
    if (d.BlobBlockSizeGiven) s += " block=" + std::to_string(d.BlobBlockSize);
    if (d.BlobAlgorithmGiven) s += " alg=" + std::to_string(d.BlobAlgorithm);
    if (d.BlobModeGiven) s += " mode=" + std::to_string(d.BlobMode);
    // The value is reached through a pointer, and is read only after the Given flag says that the
    // column wrote one. The same holds for the two bounds below.
    if (d.DefaultGiven) s += " default=" + ValueText(*d.DefaultValue);
    if (d.MinValueGiven) s += " min=" + ValueText(*d.MinValue);
    if (d.MaxValueGiven) s += " max=" + ValueText(*d.MaxValue);
    return s;
}

// An index clause as the advanced definition it becomes.
std::string IndexForm(const TSQLIndexClause& clause) {
    // The clause goes through FillIndexClauseDef instead of being read directly, so the expected
    // strings also pin down the names made for unnamed clauses and the joining of columns into
    // comma-separated lists. In the expectations Options is 1 for a primary key, 2 for a unique
    // index and 0 for a plain one.
    TVRDAdvIndexDef def;
    FillIndexClauseDef(def, clause);
    return def.Name + " [" + def.Fields + "] desc[" + def.DescFields + "] nocase[" + def.CaseInsFields +
           "] options=" + std::to_string(def.Options);
}

// Takes the common base of the create and alter statements, so both kinds of statement print
// through it. Columns come first and index clauses after them, wherever they were written: "(A
// INTEGER PRIMARY KEY, B CHAR(5) UNIQUE)" lists A and B before C_PK$A and C_Unique$B.
std::string ListForm(const TVRDDDLTableManipulation& s) {
    std::string form;
    // The separator depends on whether anything has been printed yet, not on the index. The loop
    // below can therefore use the same test, and a statement with index clauses but no columns
    // would not begin with "; ".
    for (int32_t i = 0; i < s.ColumnDefs.Count(); ++i) form += (form.empty() ? "" : "; ") + ColumnForm(*s.ColumnDefs.Items(i));
    for (const TSQLIndexClause& c : s.IndexClauses) form += (form.empty() ? "" : "; ") + IndexForm(c);
    return form;
}

// A table definition and its expected ListForm output. The text starts at the opening parenthesis,
// since the caller of the parser puts "CREATE TABLE T " in front of it.
struct FormCase {
    std::string text;
    std::string form;
};

// One parser serves all the cases, so settings that leaked from one statement into the next would
// show as a mismatch. A definition that fails to parse does not end the loop: FormOf returns the
// error message as the form, which then appears in the failure next to the text of the case.
void ExpectCreateForms(const std::vector<FormCase>& cases) {
    test::CommandParser parser;
    for (const FormCase& c : cases) {
        EXPECT_EQ(test::FormOf<TVRDDDLCreateTable>(parser, "CREATE TABLE T " + c.text,
                                                    [](const TVRDDDLTableManipulation& s) { return ListForm(s); }),
                  c.form)
            << c.text;
    }
}

// Shows that VARCHAR is stored as STRING and INT64 as LARGEINT, and that an index written on a
// column or as a clause of its own ends up in the same list. Generated names join a prefix and the
// columns with "$": C_PK$ID for a primary key, C_Unique$A$B for a unique index and i$A$B for a
// plain one.
TEST(TableDefinitionParse, ColumnTypesSizesAndIndexClauses) {
    // In the PK_T clause, "B NOCASE CASE" leaves B case-sensitive, so its nocase list is empty,
    // and "A DESC" puts A in the desc list. UX writes ASC and then NOCASE; these belong to
    // different pairs, so neither cancels the other.
    ExpectCreateForms({
        {"(ID AUTOINC, NAME VARCHAR(40) NOT NULL, PRIMARY KEY (ID))",
         "ID AUTOINC; NAME STRING(40) notnull; C_PK$ID [ID] desc[] nocase[] options=1"},
        {"(A INTEGER PRIMARY KEY, B CHAR(5) UNIQUE)",
         "A INTEGER; B CHAR(5); C_PK$A [A] desc[] nocase[] options=1; C_Unique$B [B] desc[] nocase[] options=2"},
        // Type names in any case, their other names, GUID and the BLOB kinds
        // without a size; the byte types with one.
        {"(a int64, b Double, c guid, d memo, e bytes(16), f widestring(3), g Logical)",
         "a LARGEINT; b FLOAT; c GUID; d MEMO; e BYTES(16); f WIDESTRING(3); g LOGICAL"},
        // Named clauses, KEY left out, modifiers in any order (the last of a
        // pair wins), and unnamed plain and unique indexes over two columns.
        {"(A INTEGER, B VARCHAR(9), PRIMARY PK_T (A DESC, B NOCASE CASE), UNIQUE INDEX UX (B ASC NOCASE), "
         "INDEX (A, B DESC NOCASE), UNIQUE INDEX (A, B), INDEX [I X] (B))",
         "A INTEGER; B STRING(9); PK_T [A,B] desc[A] nocase[] options=1; UX [B] desc[] nocase[B] options=2; "
         "i$A$B [A,B] desc[B] nocase[B] options=0; C_Unique$A$B [A,B] desc[] nocase[] options=2; "
         "I X [B] desc[] nocase[] options=0"},
        // Names that are reserved words or quoted.
        {"(\"Date\" DATE, [Key] TIME, Value DATETIME NULL)", "Date DATE; Key TIME; Value DATETIME null"},
    });
}

// The options in parentheses may be separated by commas or by spaces, and a trailing comma is
// accepted. A width option changes the column's type itself, so SMALLINT yields AUTOINCSMALLINT,
// while INTEGER leaves plain AUTOINC.
TEST(TableDefinitionParse, AutoincOptionsChooseWidthAndCounting) {
    // STARTVALUE fills the same field as INITIALVALUE and prints as init. NOMINVALUE and
    // NOMAXVALUE do not clear a bound but write one, 0 and 9223372036854775807, the largest signed
    // 64-bit number; the same number as an increment shows that the whole range is read without
    // loss.
    ExpectCreateForms({
        {"(A AUTOINC(SMALLINT, INCREMENT 2, INITIALVALUE 10, CYCLED))", "A AUTOINCSMALLINT inc=2 init=10 cycled"},
        {"(A AUTOINC(LARGEINT MINVALUE 5 MAXVALUE 100 NOCYCLED))", "A AUTOINCLARGEINT amin=5 amax=100 nocycled"},
        {"(A AUTOINC(STARTVALUE 3, NOMINVALUE, NOMAXVALUE,))",
         "A AUTOINC init=3 amin=0 amax=9223372036854775807"},
        {"(A AUTOINC(INT64), B AUTOINC(UNSIGNEDINT16), C AUTOINC(INTEGER), D AUTOINC(AUTOINCBYTE))",
         "A AUTOINCLARGEINT; B AUTOINCWORD; C AUTOINC; D AUTOINCBYTE"},
        {"(A AUTOINCWORD(INCREMENT 9223372036854775807) NOT NULL)", "A AUTOINCWORD notnull inc=9223372036854775807"},
        // The options of the column follow a type written without "(".
        {"(A AUTOINC NOT NULL)", "A AUTOINC notnull"},
    });
}

// When an option is repeated or contradicted, the later one wins: NOT NULL NULL ends as null, and
// MINVALUE 1 NOMINVALUE ends with a null minimum that still counts as given, so it prints min=null
// instead of vanishing.
TEST(TableDefinitionParse, ColumnOptions) {
    // Compression algorithms are kept as numbers: zlib is 1, ppm is 3 and LZMA gives 0, with the
    // names read in any case. A quoted bound such as '99' is stored as the number 99. PRIMARY
    // works without KEY, and the options after UNIQUE still apply to the column, so B is both
    // notnull and indexed.
    ExpectCreateForms({
        // A word the grammar does not know is passed over, word by word.
        {"(A INTEGER CONSTRAINT X NOT NULL)", "A INTEGER notnull"},
        {"(A INTEGER NOT NULL NULL)", "A INTEGER null"},
        {"(B BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM zlib BLOBCOMPRESSIONMODE 6)",
         "B BLOB block=4096 alg=1 mode=6"},
        {"(B BLOB BLOBCOMPRESSIONALGORITHM ppm, C MEMO BLOBCOMPRESSIONALGORITHM LZMA)", "B BLOB alg=3; C MEMO alg=0"},
        {"(A INTEGER MINVALUE 1 MAXVALUE '99')", "A INTEGER min=LARGEINT:1 max=LARGEINT:99"},
        {"(A INTEGER MINVALUE 1 NOMINVALUE NOMAXVALUE)", "A INTEGER min=null max=null"},
        {"(A INTEGER PRIMARY, B INTEGER UNIQUE NOT NULL)",
         "A INTEGER; B INTEGER notnull; C_PK$A [A] desc[] nocase[] options=1; C_Unique$B [B] desc[] nocase[] "
         "options=2"},
    });
}

// A default takes one of several paths. A date word such as NOW is kept as an upper-case STRING,
// even when it was quoted; other quoted text is kept inside double quotes; a lone number stays a
// number; and an expression is evaluated and its result kept as text without quotes.
TEST(TableDefinitionParse, DefaultsAreKeptAsTheTableReadsThemBack) {
    // The minus sign makes -1 an expression, so it is kept as the text WIDESTRING:-1, while 5
    // stays LARGEINT:5. Likewise UPPER('x') || 'y' is stored as Xy with no quotes around it,
    // unlike the literal 'abc'. The value 2.5 prints as 2,5 because the conversion to text writes
    // a decimal comma.
    ExpectCreateForms({
        {"(A VARCHAR(9) DEFAULT 'abc')", "A STRING(9) default=WIDESTRING:\"abc\""},
        // Quotes inside the text are doubled, so that the kept text reads
        // back as one quoted text.
        {"(A VARCHAR(9) DEFAULT 'say \"hi\"')", "A STRING(9) default=WIDESTRING:\"say \"\"hi\"\"\""},
        {"(A DATETIME DEFAULT NOW, B DATE DEFAULT 'current_date', C TIME DEFAULT Current_Time)",
         "A DATETIME default=STRING:NOW; B DATE default=STRING:CURRENT_DATE; C TIME default=STRING:CURRENT_TIME"},
        {"(A DATETIME DEFAULT SYSDATE NOT NULL, B DATETIME DEFAULT CURRENT_TIMESTAMP)",
         "A DATETIME notnull default=STRING:SYSDATE; B DATETIME default=STRING:CURRENT_TIMESTAMP"},
        // A literal number keeps its kind; any other value is computed now
        // and kept as its text.
        {"(A INTEGER DEFAULT 5, B FLOAT DEFAULT 2.5, C INTEGER DEFAULT 2 + 3, D INTEGER DEFAULT -1)",
         "A INTEGER default=LARGEINT:5; B FLOAT default=FLOAT:2,5; C INTEGER default=WIDESTRING:5; "
         "D INTEGER default=WIDESTRING:-1"},
        {"(A VARCHAR(9) DEFAULT UPPER('x') || 'y' NOT NULL)", "A STRING(9) notnull default=WIDESTRING:Xy"},
        // A quoted text first is the whole default: what follows it is
        // passed over as an unknown option.
        {"(A VARCHAR(9) DEFAULT 'a' + 'b')", "A STRING(9) default=WIDESTRING:\"a\""},
        // NULL right after DEFAULT is the default; after a value it is the
        // column's NULL option.
        {"(A INTEGER DEFAULT NULL, B INTEGER DEFAULT 5 NULL)", "A INTEGER default=null; B INTEGER null default=LARGEINT:5"},
        // A word default may follow another default; a computed one may not
        // (see the errors).
        {"(A DATE DEFAULT 1 DEFAULT NOW)", "A DATE default=STRING:NOW"},
    });
}

// ApplyColumnDef merges a parsed column into a field definition. The first half applies a column
// that writes little to a definition that is already filled; the second applies a column that
// writes a great deal to an empty one.
TEST(TableDefinitionParse, ApplyingAModifiedColumnKeepsWhatItDoesNotWrite) {
    test::CommandParser parser;
    auto& alter = parser.ParseAs<TVRDDDLAlterTable>("ALTER TABLE T MODIFY (C VARCHAR(80))");
    // Stands for the column as the table already has it. Each value set here differs from what an
    // overwrite by an unwritten attribute would probably leave, such as false, null or zero, so a
    // merge that ignored the Given flags would show up.
    TVRDAdvFieldDef stored;
    stored.Name = "c";
    stored.DataType = DataType::String;
    stored.Size = 40;
    stored.Required = true;
    // The definition creates its own variants, so they can be filled right after construction
    // without being allocated here.
    stored.DefaultValue->SetAsString("x");
    stored.MinValue->SetAsLargeInt(1);
    stored.BlobBlockSize = 4096;
    ApplyColumnDef(stored, *alter.ColumnDefs.Items(0));
    // The name is taken over in the spelling of the statement, so the stored "c" becomes "C".
    EXPECT_EQ(stored.Name, "C");
    // VARCHAR(80) writes a size, so 80 replaces the stored 40. The checks below cover attributes
    // the statement leaves out; NOT NULL is one of them, and its absence must not make the column
    // nullable.
    EXPECT_EQ(stored.Size, 80);
    EXPECT_TRUE(stored.Required);
    EXPECT_EQ(stored.DefaultValue->GetAsString(), "x");
    EXPECT_EQ(stored.MinValue->GetAsLargeInt(), 1);
    EXPECT_EQ(stored.BlobBlockSize, 4096);

    // Everything a column writes reaches the field definition.
    auto& create = parser.ParseAs<TVRDDDLCreateTable>(
        "CREATE TABLE T (A AUTOINC(SMALLINT INCREMENT 2 INITIALVALUE 10 MINVALUE 3 MAXVALUE 90 CYCLED) NOT NULL "
        "DEFAULT 7 MINVALUE 1 MAXVALUE 99 BLOBBLOCKSIZE 512 BLOBCOMPRESSIONALGORITHM BZIP BLOBCOMPRESSIONMODE 9)");
    // MINVALUE and MAXVALUE occur twice in the column. Inside the parentheses they limit the
    // counter (3 to 90), outside they limit the column's values (1 to 99). The numbers differ so
    // that filling the wrong pair is noticed.
    TVRDAdvFieldDef fresh;
    ApplyColumnDef(fresh, *create.ColumnDefs.Items(0));
    // The width option inside the parentheses must reach the data type, not just the options:
    // AUTOINC with SMALLINT arrives as AutoIncSmallInt.
    EXPECT_EQ(fresh.DataType, DataType::AutoIncSmallInt);
    EXPECT_TRUE(fresh.Required && fresh.AutoincCycled);
    EXPECT_EQ(fresh.AutoincIncrement, 2);
    EXPECT_EQ(fresh.AutoincInitialValue, 10);
    EXPECT_EQ(fresh.AutoincMinValue, 3);
    EXPECT_EQ(fresh.AutoincMaxValue, 90);
    EXPECT_EQ(fresh.DefaultValue->GetAsLargeInt(), 7);
    EXPECT_EQ(fresh.MinValue->GetAsLargeInt(), 1);
    EXPECT_EQ(fresh.MaxValue->GetAsLargeInt(), 99);
    EXPECT_EQ(fresh.BlobBlockSize, 512);
    // BZIP is algorithm number 2; the mode beside it is stored as the number written.
    EXPECT_EQ(fresh.BlobCompressionAlgorithm, 2);
    EXPECT_EQ(fresh.BlobCompressionMode, 9);
}

// Covers the words around the table name and the shape of each ALTER action. The parser is reused
// throughout, but every returned statement is checked before the next text is parsed, so no check
// depends on a reference outliving a later parse.
TEST(TableDefinitionParse, TableNamesAndStatementForms) {
    test::CommandParser parser;
    auto& create = parser.ParseAs<TVRDDDLCreateTable>(
        "create table if not exists MEMORY F.T PASSWORD 'pw' (A INTEGER)");
    // MEMORY comes after IF NOT EXISTS and before the name. The part ahead of the dot in F.T is
    // the database, and the password stands between the name and the column list.
    EXPECT_TRUE(create.IfNotExists && create.InMemory);
    EXPECT_EQ(create.DatabaseName + "|" + create.TableName + "|" + create.Password, "F|T|pw");

    auto& drop = parser.ParseAs<TVRDDDLDropTable>("DROP TABLE IF EXISTS T");
    EXPECT_EQ(drop.TableName, "T");
    // What follows the table is read as its alias.
    EXPECT_EQ(parser.ParseAs<TVRDDDLDropTable>("DROP TABLE T X").Alias, "X");
    // TABLE is optional after TRUNCATE, as the second statement shows.
    auto& truncate = parser.ParseAs<TVRDDDLTruncateTable>("TRUNCATE TABLE MEMORY T");
    EXPECT_TRUE(truncate.InMemory);
    EXPECT_EQ(parser.ParseAs<TVRDDDLTruncateTable>("TRUNCATE T").TableName, "T");

    // COLUMN may be left out. Both spellings must give the same action, with the old and new names
    // in lists that each hold one entry.
    for (const char* text : {"ALTER TABLE T RENAME COLUMN A TO B", "ALTER TABLE T RENAME A TO B"}) {
        auto& alter = parser.ParseAs<TVRDDDLAlterTable>(text);
        EXPECT_EQ(alter.Action, TVRDAlterAction::RenameColumn) << text;
        EXPECT_EQ(alter.RenameFrom, std::vector<std::string>{"A"}) << text;
        EXPECT_EQ(alter.RenameTo, std::vector<std::string>{"B"}) << text;
    }
    // A TO directly after RENAME means that the table itself is renamed; a name in that place
    // means a column. The RENAME statement has no class of its own here: with or without TABLE it
    // parses to an ALTER TABLE with the RenameTable action.
    for (const char* text : {"ALTER TABLE T RENAME TO U", "RENAME TABLE T TO U", "RENAME T TO U"}) {
        auto& alter = parser.ParseAs<TVRDDDLAlterTable>(text);
        EXPECT_EQ(alter.Action, TVRDAlterAction::RenameTable) << text;
        EXPECT_EQ(alter.TableName + ">" + alter.NewTableName, "T>U") << text;
    }
    // One DROP COLUMN takes several names separated by commas, without parentheses.
    auto& dropColumns = parser.ParseAs<TVRDDDLAlterTable>("ALTER TABLE T DROP COLUMN C, D");
    EXPECT_EQ(dropColumns.Action, TVRDAlterAction::Drop);
    EXPECT_EQ(dropColumns.DropColumns, (std::vector<std::string>{"C", "D"}));

    // ADD takes the same list as CREATE TABLE, index clauses included. IF NOT EXISTS may stand
    // before a single column, so D carries the mark and C does not.
    auto& add = parser.ParseAs<TVRDDDLAlterTable>(
        "ALTER TABLE T ADD (C INTEGER, IF NOT EXISTS D VARCHAR(10) NOT NULL, INDEX IX_C (C))");
    EXPECT_EQ(add.Action, TVRDAlterAction::Add);
    EXPECT_EQ(ListForm(add), "C INTEGER; if-not-exists D STRING(10) notnull; IX_C [C] desc[] nocase[] options=0");
    // A modified column may leave NOT NULL unsaid, as C does here. The form then shows neither
    // null nor notnull, which is what lets ApplyColumnDef keep the stored setting.
    auto& modify = parser.ParseAs<TVRDDDLAlterTable>("ALTER TABLE T MODIFY (C VARCHAR(80), D FLOAT NULL)");
    EXPECT_EQ(modify.Action, TVRDAlterAction::Modify);
    EXPECT_EQ(ListForm(modify), "C STRING(80); D FLOAT null");
}

// A schema in the manner of the application's own scripts.
TEST(TableDefinitionParse, TheApplicationsCreateScript) {
    // A definition spread over several lines, with two columns on one line in places, parses like
    // a single-line one.
    test::CommandParser parser;
    auto& create = parser.ParseAs<TVRDDDLCreateTable>(
        "CREATE TABLE ENTRAHOSPEDE (\n"
        "  CODIGO AUTOINC,\n"
        "  APTO VARCHAR(10) NOT NULL,\n"
        "  ENTRADA DATETIME,\n"
        "  DIA DATE, HORA TIME,\n"
        "  VALOR CURRENCY DEFAULT 0,\n"
        "  TAXA FLOAT,\n"
        "  PESSOAS INTEGER DEFAULT 1,\n"
        "  FECHADO LOGICAL DEFAULT False,\n"
        "  OBS MEMO, FOTO BLOB,\n"
        "  PRIMARY KEY PK_ENTRA (CODIGO),\n"
        "  INDEX IDX_APTO (APTO, ENTRADA DESC)\n"
        ")");
    // DEFAULT 0 and DEFAULT 1 are lone numbers and stay LARGEINT, also for the CURRENCY column.
    // False is not a number, so it is computed and kept as the text WIDESTRING:False. DESC after
    // ENTRADA affects that column alone, not APTO before it.
    EXPECT_EQ(ListForm(create),
              "CODIGO AUTOINC; APTO STRING(10) notnull; ENTRADA DATETIME; DIA DATE; HORA TIME; "
              "VALOR CURRENCY default=LARGEINT:0; TAXA FLOAT; PESSOAS INTEGER default=LARGEINT:1; "
              "FECHADO LOGICAL default=WIDESTRING:False; OBS MEMO; FOTO BLOB; "
              "PK_ENTRA [CODIGO] desc[] nocase[] options=1; IDX_APTO [APTO,ENTRADA] desc[ENTRADA] nocase[] options=0");
}

// A complete statement and the whole message expected for it, with position and error number, or
// "ok" when the text must parse.
struct ErrorCase {
    std::string text;
    std::string message;
};

// ParseErrorOf makes a new parser for each text, so a failed parse cannot influence the case after
// it.
void ExpectErrors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) EXPECT_EQ(test::ParseErrorOf(c.text), c.message) << c.text;
}

TEST(TableDefinitionParse, ParseErrorsWithTheirPositions) {
    const std::string end = " - Native error: ";
    // Similar failures can carry different numbers. A number out of range gives 30291 and a token
    // that is no number 30292; UNIQUE followed by a plain name gives 30267 and by a keyword 30268.
    // A default that cannot be computed is reported at its first token, so "1 / 0" names the '1'
    // at column 35. Blank commands and doubled defaults have no position. Error numbers are padded
    // to five places, hence the two spaces before 2011.
    ExpectErrors({
        {"CREATE TABLE", "Blank SQL command - Native error: 30249"},
        {"DROP TABLE", "Blank SQL command - Native error: 30251"},
        {"TRUNCATE", "Blank SQL command - Native error: 30490"},
        {"ALTER TABLE", "Blank SQL command - Native error: 30261"},
        {"RENAME TABLE", "Blank SQL command - Native error: 30354"},
        {"CREATE TABLE T (A INTEGER) X", "Unexpected token 'X' found at line 1, column 28 - Native error: 30246"},
        // Only a token after the current one fails the end check.
        {"DROP TABLE T X Y", "ok"},
        {"DROP TABLE T X Y Z", "Unexpected token 'Z' found at line 1, column 18 - Native error: 30246"},
        {"TRUNCATE T, U", "Unexpected token 'U' found at line 1, column 13 - Native error: 30246"},
        {"CREATE TABLE T X Y",
         "Token '(' expected, but 'Y' found at line 1, column 18 - Native error: 30226"},
        {"CREATE TABLE T (PRIMARY KEY PK A)",
         "Token '(' expected, but 'A' found at line 1, column 32 - Native error: 30226"},
        {"ALTER TABLE T RENAME A B", "Token 'TO' expected, but 'B' found at line 1, column 24 - Native error: 30352"},
        {"RENAME TABLE T (U)", "Token 'TO' expected, but '(' found at line 1, column 16 - Native error: 30355"},
        {"DROP TABLE IF T", "Token 'EXISTS' expected, but 'T' found at line 1, column 15 - Native error: 30485"},
        {"CREATE TABLE IF EXISTS T (A INTEGER)",
         "Token 'NOT' expected, but 'EXISTS' found at line 1, column 17 - Native error: 30486"},
        {"CREATE TABLE IF NOT T (A INTEGER)",
         "Token 'EXISTS' expected, but 'T' found at line 1, column 21 - Native error: 30487"},
        {"ALTER TABLE T ADD (IF EXISTS C INTEGER)",
         "Token 'NOT' expected, but 'EXISTS' found at line 1, column 23 - Native error: 30488"},
        {"ALTER TABLE T ADD (IF NOT C INTEGER)",
         "Token 'EXISTS' expected, but 'C' found at line 1, column 27 - Native error: 30489"},
        {"CREATE TABLE T ()", "Field name expected, but ')' found at line 1, column 17 - Native error: 30227"},
        {"CREATE TABLE T (A INTEGER,\n 5 INTEGER)",
         "Field name expected, but '5' found at line 2, column 2 - Native error: 30227"},
        {"CREATE TABLE T (A INTEGER, PRIMARY KEY (5))",
         "Field name expected, but '5' found at line 1, column 41 - Native error: 30274"},
        {"CREATE TABLE T (A 5)", "Field type expected, but '5' found at line 1, column 19 - Native error: 30228"},
        {"CREATE TABLE T (A INTEGER DEFAULT 'x' 5)",
         "')' or ',' symbol expected, but '5' found at line 1, column 39 - Native error: 30229"},
        {"CREATE TABLE T (A INTEGER, INDEX I (A B))",
         "')' or ',' symbol expected, but 'B' found at line 1, column 39 - Native error: 30229"},
        {"CREATE TABLE T (A VARCHAR(10, 2))",
         "')' or ',' symbol expected, but ',' found at line 1, column 29 - Native error: 30236"},
        {"CREATE TABLE T (A NUMBER)", "Unknown field type 'NUMBER' at line 1, column 19 - Native error: 30232"},
        {"CREATE TABLE T (A VARCHAR)", "'(' symbol expected, but ')' found at line 1, column 26 - Native error: 30233"},
        {"CREATE TABLE T (A CHAR(X))", "Decimal constant expected, but 'X' found at line 1, column 24 - Native error: 30235"},
        {"CREATE TABLE T (A CHAR(4294967296))",
         "Decimal constant expected, but '4294967296' found at line 1, column 24 - Native error: 30235"},
        {"CREATE TABLE T (A INTEGER, UNIQUE X (A))",
         "'INDEX' keyword expected, but 'X' found at line 1, column 35 - Native error: 30267"},
        {"CREATE TABLE T (A INTEGER, UNIQUE KEY (A))",
         "'INDEX' keyword expected, but 'KEY' found at line 1, column 35 - Native error: 30268"},
        {"CREATE TABLE T (A INTEGER, INDEX 5 (A))",
         "index name expected, but '5' found at line 1, column 34 - Native error: 30269"},
        {"CREATE TABLE T (A AUTOINC(INCREMENT 99999999999999999999))",
         "Integer expected, but '99999999999999999999' found at line 1, column 37 - Native error: 30291"},
        {"CREATE TABLE T (B BLOB BLOBCOMPRESSIONMODE 300)",
         "Integer expected, but '300' found at line 1, column 44 - Native error: 30291"},
        {"CREATE TABLE T (A AUTOINC(INCREMENT X))",
         "Integer expected, but 'X' found at line 1, column 37 - Native error: 30292"},
        {"CREATE TABLE T (B BLOB BLOBBLOCKSIZE 'big')",
         "Integer expected, but 'big' found at line 1, column 38 - Native error: 30292"},
        {"CREATE TABLE T (A AUTOINC(STEP 2))", "Unexpected token 'STEP' found at line 1, column 27 - Native error: 30294"},
        // A width is chosen once, and only for plain AUTOINC.
        {"CREATE TABLE T (A AUTOINC(SMALLINT, INTEGER))",
         "Unexpected token 'INTEGER' found at line 1, column 37 - Native error: 30294"},
        {"CREATE TABLE T (A AUTOINC(INTEGER, SMALLINT))",
         "Unexpected token 'SMALLINT' found at line 1, column 36 - Native error: 30294"},
        {"CREATE TABLE T (A AUTOINC(DOUBLE))",
         "Unsupported Autoinc DataType (DOUBLE) found at line 1, column 27 - Native error: 30295"},
        {"CREATE TABLE T (A INTEGER NOT DEFAULT)",
         "'NULL' expected (for NOT NULL), but 'DEFAULT' found at line 1, column 31 - Native error:  2011"},
        {"CREATE TABLE T (A INTEGER NOT X)",
         "Unexpected end of SQL command found at line 1, column 31 - Native error: 30237"},
        {"CREATE TABLE T (A INTEGER DEFAULT ,)",
         "Error parsing parameter ',' at line 1, column 35 - Native error: 30297"},
        // A default is computed at once, where there is no row to read.
        {"CREATE TABLE T (A INTEGER DEFAULT B + 1)",
         "Error parsing parameter 'B' at line 1, column 35 - Native error: 30297"},
        {"CREATE TABLE T (A INTEGER DEFAULT 1 / 0)",
         "Error parsing parameter '1' at line 1, column 35 - Native error: 30297"},
        {"CREATE TABLE T (A INTEGER DEFAULT 1 DEFAULT 2)",
         "default value for column 'A' declared twice - Native error: 30299"},
        {"CREATE TABLE T (A DATE DEFAULT NOW DEFAULT NULL)",
         "default value for column 'A' declared twice - Native error: 30299"},
        {"ALTER TABLE T SET X",
         "ADD, DROP or MODIFY keyword expected, but 'SET' found at line 1, column 15 - Native error: 30252"},
        {"ALTER TABLE T 5",
         "ADD, DROP or MODIFY keyword expected, but '5' found at line 1, column 15 - Native error: 30253"},
        {"ALTER TABLE T RENAME TO", "Unexpected end of SQL command found at line 1, column 22 - Native error: 30161"},
        // The word after DROP is passed over, whatever it is.
        {"ALTER TABLE T DROP C",
         "Field name expected, but expression '...' found at line 1, column 20 - Native error: 10408"},
        {"ALTER TABLE T DROP COLUMN C, 5", "Unexpected token '5' found at line 1, column 30 - Native error: 10406"},
        {"DROP TABLE 5", "Table name expected, but '5' found at line 1, column 12 - Native error: 30230"},
    });
}

}  // namespace
}  // namespace vrd
