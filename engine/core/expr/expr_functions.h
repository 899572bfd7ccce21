#pragma once
// The SQL functions that are not arithmetic: text (concatenation, UPPER,
// LOWER, TRIM, LTRIM, RTRIM, LENGTH, POS, SUBSTRING), date and time
// (CURRENT_TIMESTAMP, CURRENT_DATE, CURRENT_TIME, TODATE, TOSTRING,
// EXTRACT), system (LASTAUTOINC, ROWNUM) and BLOB (MIMETOBIN).
//
// "Now" is the clock of platform/rtl (local time, fixed in tests). A text
// function reads its operand as text: a value of another type is converted
// to STRING first (WIDEMEMO to WIDESTRING), and a null stays a null STRING.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/expr/expr_node.h"
#include "engine/core/values/date_formater.h"

namespace vrd {

class TVRDBaseTable;

// Codes 25..33.
class TVRDExprNodeStringFunction : public TVRDExprNode {
public:
    explicit TVRDExprNodeStringFunction(uint8_t op) : TVRDExprNode(op) {}

    TVRDVariant& GetValue() override;
    DataType GetDataType() override;
    int32_t GetDataSize() override;
    TVRDExprNodePtr Clone() const override;

private:
    // Operand i's value as text (converted to STRING when it is none).
    void ReadText(size_t i, TVRDVariant& text);
    TVRDVariant scratch_;
};

// Codes 40..45.
class TVRDExprNodeDateFunction : public TVRDExprNode {
public:
    enum : uint8_t { kYear = 0, kMonth = 1, kDay = 2, kHour = 3, kMinute = 4, kSecond = 5 };

    explicit TVRDExprNodeDateFunction(uint8_t op) : TVRDExprNode(op) {}
    // TODATE and TOSTRING: the pattern of their format literal.
    void SetFormat(const std::string& pattern);

    std::unique_ptr<TDateFormater> Formatter;
    std::string FormatText;
    uint8_t DatePart = kYear;

    TVRDVariant& GetValue() override;
    DataType GetDataType() override;
    int32_t GetDataSize() override;
    TVRDExprNodePtr Clone() const override;
};

// Codes 47 LASTAUTOINC and 49 ROWNUM.
class TVRDExprNodeSystem : public TVRDExprNode {
public:
    explicit TVRDExprNodeSystem(uint8_t op) : TVRDExprNode(op) {}
    // LASTAUTOINC: opens the table read-only through the table dataset
    // factory (30901 without one) and finds the field ("Field '%s' not
    // found", 30337).
    void OpenTable(const std::string& sessionName, const std::string& databaseName);

    std::string TableName;
    std::string FieldName;
    uint8_t InMemory = 0;
    vrd::DataType FieldDataType = vrd::DataType::None;
    int32_t RowCounter = 0;

    TVRDVariant& GetValue() override;
    DataType GetDataType() override;
    int32_t GetDataSize() override { return 0; }
    void ResetForExecution() override { RowCounter = 0; }
    TVRDExprNodePtr Clone() const override;

private:
    // Shared by the copies of the node; closed when the last one goes.
    std::shared_ptr<TVRDBaseTable> table_;
};

// Code 48: MIMETOBIN over a text literal. Its value is bytes, and a
// result column of it a BLOB, so that no byte is cut or read as text.
class TVRDExprNodeBlob : public TVRDExprNode {
public:
    TVRDExprNodeBlob() : TVRDExprNode(kOpMimeToBin) {}
    TVRDVariant& GetValue() override;
    DataType GetDataType() override { return DataType::Blob; }
    int32_t GetDataSize() override { return 0; }
    TVRDExprNodePtr Clone() const override;
};

}  // namespace vrd
