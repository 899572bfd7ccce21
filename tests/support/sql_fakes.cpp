#include "tests/support/sql_fakes.h"

#include "engine/core/base/exception.h"
#include "engine/core/sqltext/lexer.h"
#include "engine/core/values/variant.h"
#include "platform/rtl/collation.h"

namespace vrd::test {

// ---------------------------------------------------------------- relational operator

int32_t FakeAO::FindFields(std::string_view fieldName, std::string_view tableName, bool, bool,
                           std::vector<int32_t>* fieldNos, bool) {
    const std::string name = rtl::AnsiUpperCase(fieldName);
    const std::string table = rtl::AnsiUpperCase(tableName);
    int32_t count = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const bool nameMatches = name == "*" || rtl::AnsiUpperCase(fields_[i].Name) == name;
        const bool tableMatches = table.empty() || rtl::AnsiUpperCase(fields_[i].Table) == table;
        if (!nameMatches || !tableMatches) continue;
        ++count;
        if (fieldNos != nullptr) fieldNos->push_back(static_cast<int32_t>(i));
    }
    return count;
}

void FakeAO::GetFieldValue(TVRDVariant& value, int32_t fieldNo) {
    const BaseType type = DataTypeToBaseType(fields_.at(static_cast<size_t>(fieldNo)).Type);
    value.Clear(type);
    const std::optional<std::string>& text = rows_.at(current_).at(static_cast<size_t>(fieldNo));
    if (text) value.SetAsString(*text);
}

// ---------------------------------------------------------------- table dataset

std::map<std::string, FakeTable>& FakeTableDataset::Tables() {
    static std::map<std::string, FakeTable> tables;
    return tables;
}

FakeTableOpen& FakeTableDataset::LastOpen() {
    static FakeTableOpen last;
    return last;
}

int32_t& FakeTableDataset::OpenCount() {
    static int32_t count = 0;
    return count;
}

void FakeTableDataset::Open() {
    auto it = Tables().find(rtl::AnsiUpperCase(open_.TableName));
    if (it == Tables().end()) throw EVRDException(99997, "Table '%s' does not exist", {open_.TableName});
    table_ = &it->second;
    LastOpen() = open_;
    ++OpenCount();
}

void FakeTableDataset::Close() {
    if (table_ != nullptr) --OpenCount();
    table_ = nullptr;
}

DataType FakeTableDataset::FindFieldDataType(std::string_view fieldName) {
    if (table_ == nullptr) return DataType::None;
    auto it = table_->Fields.find(rtl::AnsiUpperCase(fieldName));
    return it == table_->Fields.end() ? DataType::None : it->second;
}

int64_t FakeTableDataset::GetLastAutoincValue(std::string_view) { return table_ != nullptr ? table_->LastAutoinc : 0; }

// ---------------------------------------------------------------- subquery statement

int32_t& FakeSQLUnion::CreateCount() {
    static int32_t count = 0;
    return count;
}

std::unique_ptr<TVRDBaseSQLUnion> FakeSQLUnion::Create(TVRDLexer& lexer, TVRDBaseQuery*) {
    TToken token;
    int32_t depth = 0;
    for (bool more = lexer.GetCurrentToken(token); more; more = lexer.GetNextToken(token)) {
        if (token.TokenType == tktLeftParenthesis) ++depth;
        if (token.TokenType == tktRightParenthesis && --depth < 0) break;
    }
    ++CreateCount();
    return std::make_unique<FakeSQLUnion>();
}

}  // namespace vrd::test
