/*
 * Reads CREATE, DROP, TRUNCATE, ALTER and RENAME TABLE into fields that the Execute methods later
 * work from. Each statement takes its table through ParseTableName, which leaves the token after
 * the name current; CREATE and the ADD and MODIFY actions then hand over to ParseColumnList. The
 * order matters, since these calls share the one current Token and start from where the last one
 * stopped.
 */
#include "engine/sql/statements/ddl_table.h"

#include "engine/core/base/exception.h"

namespace vrd {

namespace {
constexpr int32_t kAddWord = 2;  // ADD, by its reserved-word number
constexpr std::string_view kBlank = "Blank SQL command";
constexpr std::string_view kActionExpected = "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";
}  // namespace

void TVRDDDLTableManipulation::Parse() {
    TToken next;
    // Looks past the current token without testing it, so the ")" that ParseColumnList leaves
    // current is not taken as excess text.
    if (Lexer->LookNextToken(next)) RaiseAt(30246, sqlmsg::kUnexpectedToken, next);
}

void TVRDDDLCreateTable::Parse() {
    if (!NextToken()) throw EVRDException(30249, kBlank);
    if (IsWord(sqlword::kIf)) {
        ExpectAnyNextToken();
        if (!IsWord(sqlword::kNot)) RaiseExpected(30486, "NOT", Token);
        ExpectAnyNextToken();
        if (!IsWord(sqlword::kExists)) RaiseExpected(30487, "EXISTS", Token);
        NextToken();
        IfNotExists = true;
    }
    ParseTableName(DatabaseName, TableName, InMemory, Password, Alias);
    ParseColumnList();
    TVRDDDLTableManipulation::Parse();
}

void TVRDDDLDropTable::Parse() {
    if (!NextToken()) throw EVRDException(30251, kBlank);
    // IF EXISTS leaves no flag behind, because Execute treats a missing table as no error either
    // way.
    if (IsWord(sqlword::kIf)) {
        ExpectAnyNextToken();
        if (!IsWord(sqlword::kExists)) RaiseExpected(30485, "EXISTS", Token);
        NextToken();
    }
    ParseTableName(DatabaseName, TableName, InMemory, Password, Alias);
    TVRDDDLTableManipulation::Parse();
}

void TVRDDDLTruncateTable::Parse() {
    if (!NextToken()) throw EVRDException(30490, kBlank);
    if (IsWord(sqlword::kTable)) NextToken();
    ParseTableName(DatabaseName, TableName, InMemory, Password, Alias);
    TVRDDDLTableManipulation::Parse();
}

void TVRDDDLAlterTable::Parse() {
    if (!NextToken()) throw EVRDException(30261, kBlank);
    ParseTableName(DatabaseName, TableName, InMemory, Password, Alias);
    if (!IsAnyWord()) RaiseAt(30253, kActionExpected, Token);
    if (IsWord(kAddWord) || IsWord(sqlword::kModify)) {
        Action = IsWord(kAddWord) ? TVRDAlterAction::Add : TVRDAlterAction::Modify;
        NextToken();
        ParseColumnList();
    } else if (IsWord(sqlword::kDrop)) {
        Action = TVRDAlterAction::Drop;
        NextToken();  // the word after DROP (COLUMN) is passed over, whatever it is
        NextToken();
        // In DROP COLUMN A, B the two reads above land on COLUMN and then on A, where the name
        // list starts.
        ParseNameList(DropColumns);
    } else if (IsWord(sqlword::kRename)) {
        NextToken();
        // TO is tested first, so RENAME TO X renames the table; a column called TO needs COLUMN
        // before it.
        if (IsWord(sqlword::kTo)) {
            Action = TVRDAlterAction::RenameTable;
            ExpectAnyNextToken();
            NewTableName = TokenName();
            return;
        }
        Action = TVRDAlterAction::RenameColumn;
        if (IsWord(sqlword::kColumn)) NextToken();
        RenameFrom.push_back(Token.Text);
        NextToken();
        if (!IsWord(sqlword::kTo)) RaiseExpected(30352, "TO", Token);
        ExpectAnyNextToken();
        RenameTo.push_back(Token.Text);
    } else {
        RaiseAt(30252, kActionExpected, Token);
    }
}

void TVRDDDLRenameTable::Parse() {
    // The table name is already current here, so CurrentToken loads it; NextToken would skip it.
    if (!CurrentToken()) throw EVRDException(30354, kBlank);
    Action = TVRDAlterAction::RenameTable;
    ParseTableName(DatabaseName, TableName, InMemory, Password, Alias);
    if (!IsWord(sqlword::kTo)) RaiseExpected(30355, "TO", Token);
    ExpectAnyNextToken();
    NewTableName = TokenName();
}

}  // namespace vrd
