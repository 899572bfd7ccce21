#pragma once
// TVRDExpression: a parsed condition or value. The same parser serves SQL
// statements (read from the statement's lexer), dataset filters (a private
// lexer over the filter text), default values of fields, and trees built
// without text (Locate conditions, single field conditions). The tree is
// then bound to where field values come from (a cursor and its record
// buffer, a record buffer given directly, or relational operators) and
// evaluated any number of times.
//
// Invariants:
//  1. The expression owns its tree (Root); every entry point frees the old
//     tree first, and a failed parse leaves no tree.
//  2. Parsing walks the lexer's tokens with back-tracking and leaves the
//     lexer on the first token after what it parsed; the caller checks what
//     follows (a filter ignores it).
//  3. Parse time is polynomial in the length of the text: a rule that
//     failed at a token never runs there again, and a sub-tree that several
//     alternatives start with is parsed once and copied.
//  4. Nesting deeper than kMaxExpressionNesting raises "Expression is nested
//     too deeply" (30902) instead of exhausting the stack; chains that the
//     tree nests (OR, *, /, signs) count as nesting.
//
// The grammar, its alternatives and their order are in expr_parser.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/expr/expr_node.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/sqltext/lexer.h"
#include "engine/core/table/expression.h"
#include "platform/rtl/variant.h"

namespace vrd {

class TVRDBaseQuery;
class TVRDFields;

inline constexpr int32_t kMaxExpressionNesting = 1000;

class TVRDExpression final : public TVRDBaseExpression {
public:
    TVRDExpression() = default;
    // An expression that takes over an existing node as its root.
    explicit TVRDExpression(TVRDExprNodePtr root) : Root(std::move(root)) {}
    ~TVRDExpression() override;

    // ---- parser state
    TVRDLexer* Lexer = nullptr;
    TToken CurrentToken;
    TVRDCursor* Cursor = nullptr;
    TVRDBaseQuery* Query = nullptr;
    TVRDExprNodePtr Root;
    uint8_t CaseInsensitive = 0;
    uint8_t PartialCompare = 0;
    uint8_t SqlNullMode = 1;
    uint8_t InMemory = 0;
    std::string DatabaseName;
    std::string SessionName;

    // ---- entry points (each frees the old tree first)

    // An OR-condition from the lexer's current token; nothing parsed raises
    // "Boolean expression expected" (30066). The top AND is flattened and,
    // with a cursor set, the tree prepared.
    void ParseCondition(TVRDBaseQuery* query, TVRDLexer* lexer);
    // One value expression; the root may stay empty (the caller reports it).
    void ParseValueExpression(TVRDBaseQuery* query, TVRDLexer* lexer);
    // A subquery in parentheses (the row value of UPDATE ... SET (a, b) = ...).
    void ParseSubquery(TVRDBaseQuery* query, TVRDLexer* lexer);
    // A dataset filter: the first command of the text, bound to the cursor;
    // the empty text raises "Blank SQL command" (30119).
    void PrepareFilter(TVRDCursor* cursor, std::string_view filterText, bool partialCompare, bool caseInsensitive);
    // Locate: field = key value for each ";"-separated name: an array of
    // variants gives one value per name (AND-ed), any other variant the one
    // value of a single name.
    // This and PrepareFieldCondition remember the shape of what they built
    // (cursor, names, operators, flags and the types of the values): called
    // again with the same shape they bind the fields again and put the new
    // values into the tree they built, instead of building it anew. A caller
    // that keeps the expression between searches saves the building.
    void PrepareLocate(TVRDCursor* cursor, std::string_view fieldNames, bool partialKey, bool caseInsensitive,
                       const rtl::TVariant& keyValues);
    // fieldName op value, in ordering null mode.
    void PrepareFieldCondition(TVRDCursor* cursor, std::string_view fieldName, const TVRDVariant& value, uint8_t op);
    // Field conditions AND-ed, each as PrepareFieldCondition builds it (one
    // term: its comparison alone): a search condition built without text.
    struct FieldTerm {
        std::string_view FieldName;
        uint8_t Op;
        const TVRDVariant& Value;
    };
    void PrepareFieldConditions(TVRDCursor* cursor, std::span<const FieldTerm> terms);
    // Whether the text is exactly one value expression; never raises.
    bool TryParseValueText(std::string_view text);

    // ---- evaluation
    void Clear() {
        Root.reset();
        prepared_ = false;
        termShape_.clear();
    }
    // Nothing, or the root's value; a null root value is set to the LOGICAL
    // False in place unless allowNull.
    TVRDVariant* GetValue(bool allowNull) override;
    // Without a tree "Value is Null" (30110).
    bool IsTrue() override;
    TVRDVariant* EvaluateRow();
    TVRDVariant* GetRowValue(int32_t index);
    bool IsAggregated();
    bool IsCountAll();
    void InitAggregates();
    void AccumulateAggregates();
    void SetAggregateCount(int64_t count);
    // Each binds the tree, then prepares it.
    void AssignAO(TVRDAO* ao, TVRDAO* secondAO, TVRDCursor* cursor);
    void AssignCursor(TVRDCursor* cursor, TVRDAO* ao, TVRDCursor* secondCursor) override;
    void AssignRecordBuffer(uint8_t* recordBuffer, bool outer) override;
    // What AssignCursor(cursor, nullptr, nullptr) does for a tree without
    // outer references that AssignCursor bound to cursor before, while
    // cursor's fields stay as they were: only the record buffer is the
    // cursor's current one again, and the tree prepares again (its
    // constants may hold new values).
    void RebindToSameCursor(TVRDCursor& cursor);
    DataType GetDataType();
    int32_t GetDataSize();
    int32_t GetPrecision();
    bool IsEmpty() const override;
    bool GetNullTest(const uint8_t* recordBuffer, TVRDNullTest& test) override;
    bool GetIntegerTest(const uint8_t* recordBuffer, TVRDIntegerTest& test) override;
    bool IsField() const;
    // "Node is not a field" (30198) when the root is none.
    void GetFieldReference(std::string& tableName, std::string& fieldName) const;
    bool HasFieldReference() const;
    // The root AND takes the operands of its AND operands in their place.
    void FlattenAnd();
    // Called by the SQL layer at the start of every execution of its
    // statement: ROWNUM numbers the rows of each execution from 1.
    void BeginExecution();

    // ---- condition analysis (expr_analysis.cpp)

    // Moves every top-level conjunct that the operator can evaluate into it
    // (AddCondition); with recurse, first into the operands of an inner
    // join, so a conjunct reaches the deepest operator that can take it.
    // What no operator took stays here.
    void PushConditionsToAO(TVRDAO* ao, TVRDAO* outerAO, bool lookupFlag, bool recurse, TVRDCursor* cursor);
    // Whether every field reference names one of the ";"-separated names
    // (qualifiers not compared; aggregates always pass); True without a tree.
    bool UsesOnlyFields(std::string_view fieldNames);
    // This condition AND the other one (flattened); the other is left
    // without a tree.
    void MergeWithAnd(TVRDExpression& other);
    // Takes the top-level conjuncts field = field whose fields belong one to
    // each operator out of the condition: for each, the first field (as
    // written) is appended to first and the second to second. The number of
    // pairs. An ambiguous field raises 10404 / 10405 and leaves the pairs
    // appended so far in the lists and every conjunct in the condition.
    int32_t ExtractJoinEqualities(TVRDAO* ao, TVRDAO* secondAO, TVRDFields& first, TVRDFields& second);

    // ---- search planning (covered nodes go back where they stood)
    void BindExpressionConditions(const TVRDIndexDefs& indexDefs, TVRDScanSearchConditionArray& array,
                                  int32_t sessionId) override;
    bool ExtendConditionKey(TVRDScanSearchCondition& condition, const TVRDIndexDef& indexDef) override;
    TVRDExprNode* AddColumnBound(TVRDScanSearchCondition& condition, const TVRDIndexDef& indexDef, bool lower,
                                 bool& bothSides) override;
    void DetachCoveredNode(TVRDExprNode* node) override;
    void ReattachCoveredNode(TVRDExprNode* node) override;

private:
    void Prepare();
    // Frees the tree, takes query and lexer (and the query's names) and
    // reads the current token; none raises endOfCommandCode.
    void StartValueParse(TVRDBaseQuery* query, TVRDLexer* lexer, int32_t endOfCommandCode);
    // The lexer of a filter or value text; kept as long as the tree, whose
    // subqueries read their SELECT from it.
    std::unique_ptr<TVRDLexer> privateLexer_;
    // The tree has been prepared for its present binding: a new record
    // buffer alone changes nothing Prepare looks at.
    bool prepared_ = false;
    // The root AND's operands as they stood before covered nodes were taken
    // out, while any is out.
    std::vector<TVRDExprNode*> originalOrder_;
    int32_t detachedCount_ = 0;
    // The shape of the tree that PrepareLocate or PrepareFieldCondition
    // built last (empty: none, or the tree was replaced since).
    std::string termShape_;
    const TVRDExprNode* termRoot_ = nullptr;
    // Puts new values into the tree built last when it was built for shape
    // and still has the form built (count field-op-constant comparisons:
    // the root, or the operands of a root AND): each field is bound to the
    // cursor again, each comparison's flags set as the build sets them, and
    // setValue (term number, field, constant) gives the constant its value;
    // then the tree is prepared. False, with nothing changed, when it cannot.
    // An error clears the tree.
    bool RefillBuiltTerms(const std::string& shape, TVRDCursor* cursor, size_t count, bool conjunction, bool partial,
                          bool caseInsensitive,
                          const std::function<void(size_t, TVRDExprNodeField&, TVRDExprNodeConst&)>& setValue);
    // Makes the built comparisons the tree (the AND, or its one operand),
    // prepares it and remembers its shape where it is bound to a cursor.
    void KeepBuiltTerms(TVRDExprNodePtr conjunction, bool asConjunction, TVRDCursor* cursor, std::string shape);
};

// Whether a default value is an expression to evaluate rather than a
// literal: a non-empty text that parses as one value, refers to no field at
// its top, and evaluates to something other than its own text ('abc' with
// its quotes is one; 123 and abc are not).
bool IsDefaultValueExpression(const TVRDVariant& value);
// The parsed default of a text: a TVRDExpression, or nullptr.
std::unique_ptr<TVRDDefaultExpression> ParseDefaultValueText(const std::string& text);
// Installs the two above as the metadata's default-expression hook. The
// engine's start-up calls it before any metadata is loaded; tests and
// vrdtool call it themselves.
void InstallDefaultExpressionHook();

// The engine data type of a catalogue name, in any case; None when unknown.
DataType DataTypeByName(std::string_view name);
// The names of a ";"-separated text, trimmed of blanks and control
// characters and upper-cased; an empty piece between two ";" is an empty
// name; the text after the last ";" counts when not empty.
void ParseFieldNameList(TStringList& list, std::string_view text);

}  // namespace vrd
