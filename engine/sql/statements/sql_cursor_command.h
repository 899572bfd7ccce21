#pragma once
// TVRDSQLCursorCommand: the base of the statements that produce rows (a
// SELECT, and a query of SELECTs combined by set operations). It keeps what
// they share: the ORDER BY entries and the INTO target, parsed once and used
// by every execution.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/statements/sql_command.h"

namespace vrd {

// One ORDER BY entry.
struct TVRDSortSpecification {
    std::string TableName;  // the qualifier, or empty
    std::string FieldName;  // a column name, or a column number written as digits
    bool Descending = false;
};

class TVRDSQLCursorCommand : public TVRDSQLCommand {
public:
    using TVRDSQLCommand::TVRDSQLCommand;

    // The database (a database component's name) to hold the INTO table,
    // or empty; the INTO table, or empty; IMMEDIATE after INTO MEMORY. The
    // MEMORY flag of INTO is InMemory.
    std::string IntoDatabaseName;
    std::string IntoTableName;
    bool IntoImmediate = false;
    std::vector<TVRDSortSpecification> SortSpecs;

    // Running a query needs the relational operators; until they exist it
    // raises "SQL layer service not available" (30901).
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;

protected:
    // ORDER BY entry {, entry} at the current token, appended to SortSpecs;
    // false, reading nothing, when the current token is not ORDER.
    bool ParseOrderBy();
};

}  // namespace vrd
