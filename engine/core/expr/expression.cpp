/*
 * Builds expression trees from text or from field and value pairs, binds them to a cursor or
 * record buffer, and forwards evaluation to the root node. The parsing entry points clear the old
 * tree, set the lexer that the parser reads through this object, and store the new root; the
 * Locate and field condition builders first try to refill the tree they built last. Binding passes
 * the new source to the nodes and then prepares them. Search planning can take top-level conjuncts
 * out by raw pointer and later put them back, and a tree with a conjunct out is not refilled. The
 * functions at the end deal with default value texts, type names and field name lists.
 */
#include "engine/core/expr/expression.h"

#include <algorithm>
#include <typeinfo>

#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expr_parser.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/table/cursor.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {

using B = vrd::BaseType;

// The lexer's current token into the expression; false at the end.
bool ReadCurrentToken(TVRDExpression& e) { return e.Lexer->GetCurrentToken(e.CurrentToken); }

// A kind that is not listed, such as a string, is no number here, and SetLocateKey then hands the
// key to the constant as it came.
bool IsPlatformNumber(rtl::TVarType kind) {
    switch (kind) {
        case rtl::varSmallint:
        case rtl::varInteger:
        case rtl::varSingle:
        case rtl::varDouble:
        case rtl::varShortInt:
        case rtl::varByte:
        case rtl::varWord:
        case rtl::varLongWord:
        case rtl::varInt64: return true;
        default: return false;
    }
}

// Expects a kind that IsPlatformNumber accepts. Integers go through 64 bits into a double, so
// beyond 2^53 they may be rounded.
double PlatformNumber(const rtl::TVariant& v) {
    return v.VarType() == rtl::varSingle || v.VarType() == rtl::varDouble ? v.AsDouble()
                                                                          : static_cast<double>(v.AsInt64());
}

}  // namespace

TVRDExpression::~TVRDExpression() = default;

// ---------------------------------------------------------------- entry points

void TVRDExpression::ParseCondition(TVRDBaseQuery* query, TVRDLexer* lexer) {
    // The tree goes first, so a throw while parsing leaves none. Cursor is left alone, because
    // PrepareFilter sets it before it calls in.
    Clear();
    Query = query;
    Lexer = lexer;
    if (!ReadCurrentToken(*this)) {
        throw EVRDException(30118, "Unexpected end of SQL command found at line %d, column %d",
                            {CurrentToken.Line, CurrentToken.Column});
    }
    TVRDExprParser parser(*this);
    TVRDExprNodePtr root = parser.ParseCondition();
    // The parser reports that no rule matched by an empty root, and CurrentToken then supplies the
    // text and position for the message.
    if (!root) {
        throw EVRDException(30066, "Boolean expression expected, but '%s' found at line %d, column %d",
                            {CurrentToken.Text, CurrentToken.Line, CurrentToken.Column});
    }
    Root = std::move(root);
    FlattenAnd();
    // Without a cursor the tree stays unprepared until AssignCursor, AssignAO or
    // AssignRecordBuffer binds it.
    if (Cursor != nullptr) Prepare();
}

void TVRDExpression::StartValueParse(TVRDBaseQuery* query, TVRDLexer* lexer, int32_t endOfCommandCode) {
    Clear();
    Query = query;
    Lexer = lexer;
    // A value text parsed by TryParseValueText has no query; the two names then keep what they
    // held.
    if (query != nullptr) {
        DatabaseName = query->GetDatabaseName();
        SessionName = query->GetSessionName();
    }
    if (!ReadCurrentToken(*this)) {
        throw EVRDException(endOfCommandCode, "Unexpected end of SQL command found at line %d, column %d",
                            {CurrentToken.Line, CurrentToken.Column});
    }
}

void TVRDExpression::ParseValueExpression(TVRDBaseQuery* query, TVRDLexer* lexer) {
    StartValueParse(query, lexer, 30136);
    TVRDExprParser parser(*this);
    Root = parser.ParseValue();
}

void TVRDExpression::ParseSubquery(TVRDBaseQuery* query, TVRDLexer* lexer) {
    StartValueParse(query, lexer, 30497);
    TVRDExprParser parser(*this);
    Root = parser.ParseSubquery();
}

void TVRDExpression::PrepareFilter(TVRDCursor* cursor, std::string_view filterText, bool partialCompare,
                                   bool caseInsensitive) {
    // The old tree goes before its lexer is replaced below, since its subqueries read from that
    // lexer. Cursor must be set before ParseCondition, which prepares the tree only when there is
    // one.
    Clear();
    Cursor = cursor;
    PartialCompare = partialCompare ? 1 : 0;
    CaseInsensitive = caseInsensitive ? 1 : 0;
    // The lexer stays with the expression: a subquery parses its SELECT
    // from it again whenever it runs.
    privateLexer_ = std::make_unique<TVRDLexer>(std::string(filterText), false, nullptr);
    // The guard resets Lexer on a normal return and on a throw alike, while privateLexer_ lives on
    // for the subqueries.
    struct Release {
        TVRDExpression& e;
        ~Release() { e.Lexer = nullptr; }
    } release{*this};
    if (privateLexer_->CommandCount() == 0) throw EVRDException(30119, "Blank SQL command");
    // Moves to the first command, so that ParseCondition finds a current token to start from.
    privateLexer_->NextCommand();
    ParseCondition(nullptr, privateLexer_.get());
}

namespace {

// A Locate key into a constant of the field's comparison: a number given
// for a date and time field is a date and time.
void SetLocateKey(TVRDExprNodeConst& constant, const TVRDExprNodeField& field, const rtl::TVariant& key) {
    // The field must be bound before this runs, because its base type decides the case. A key of
    // 45000.5 for a date field becomes a DateTime constant and not a plain number; the same key
    // for a numeric field is stored as given.
    if (IsDateTimeBaseType(field.BaseType) && IsPlatformNumber(key.VarType())) {
        constant.Value.Clear(B::DateTime);
        constant.Value.SetAsDateTime(PlatformNumber(key));
    } else {
        constant.Value.SetAsVariant(key);
    }
}

// The comma ends each number; without it 1 followed by 23 would give the same shape as 12 followed
// by 3.
void AppendShapeNumber(std::string& shape, int64_t n) {
    shape += std::to_string(n);
    shape += ',';
}

}  // namespace

// Works in two passes: the first collects the comparisons and checks their form without writing
// anything, the second binds and fills them. That is why a false answer can promise an untouched
// tree.
bool TVRDExpression::RefillBuiltTerms(
    const std::string& shape, TVRDCursor* cursor, size_t count, bool conjunction, bool partial, bool caseInsensitive,
    const std::function<void(size_t, TVRDExprNodeField&, TVRDExprNodeConst&)>& setValue) {
    // Root is public and may have been replaced, so its address is compared with the root that was
    // remembered. With a conjunct detached the operands no longer match the terms by position.
    if (termShape_.empty() || termShape_ != shape || Cursor != cursor || !Root || Root.get() != termRoot_ ||
        detachedCount_ != 0)
        return false;
    std::vector<TVRDExprNodeComparison*> comparisons;
    // The static_casts in the second pass rely on these checks: operand 0 is a field node and
    // operand 1 a constant node.
    auto take = [&](TVRDExprNode* node) {
        auto* comparison = dynamic_cast<TVRDExprNodeComparison*>(node);
        if (comparison == nullptr || comparison->OperandCount() != 2 || comparison->Operand(0) == nullptr ||
            comparison->Operand(1) == nullptr || comparison->Operand(0)->AsFieldNode() == nullptr ||
            comparison->Operand(1)->AsConstNode() == nullptr)
            return false;
        comparisons.push_back(comparison);
        return true;
    };
    bool whole;
    // A conjunction keeps its AND even around one term, as for an array of one key. Otherwise
    // KeepBuiltTerms stripped the AND and the root is the comparison itself.
    if (conjunction) {
        whole = Root->Operator == kOpAnd && dynamic_cast<TVRDExprNodeBoolean*>(Root.get()) != nullptr &&
                Root->OperandCount() == count && count > 0;
        for (size_t i = 0; whole && i < count; ++i) whole = take(Root->Operand(i));
    } else {
        whole = count == 1 && take(Root.get());
    }
    if (!whole) return false;
    try {
        for (size_t i = 0; i < comparisons.size(); ++i) {
            TVRDExprNodeComparison& comparison = *comparisons[i];
            auto& field = static_cast<TVRDExprNodeField&>(*comparison.Operand(0));
            // As a new field node binds: an inner field, found in the cursor.
            field.IsOuter = 0;
            field.LookupFlag = 0;
            // Must come before setValue, since SetLocateKey chooses the constant's type by the
            // base type of the bound field.
            field.AssignCursor(cursor, nullptr, nullptr);
            comparison.PartialCompare = partial ? 1 : 0;
            comparison.CaseInsensitive = caseInsensitive ? 1 : 0;
            comparison.SqlNullMode = 0;
            auto& constant = static_cast<TVRDExprNodeConst&>(*comparison.Operand(1));
            constant.Value.Clear();
            setValue(i, field, constant);
        }
        SqlNullMode = 0;
        Prepare();
    } catch (...) {
        // A failure midway leaves new values in some terms and old ones in others, so the tree is
        // dropped. Clear also empties the shape, and the next call builds anew.
        Clear();
        throw;
    }
    return true;
}

void TVRDExpression::KeepBuiltTerms(TVRDExprNodePtr conjunction, bool asConjunction, TVRDCursor* cursor,
                                    std::string shape) {
    // Without asConjunction the AND must hold an operand, as front() needs one. Both callers pass
    // false only for a single term.
    if (asConjunction)
        Root = std::move(conjunction);
    else
        Root = std::move(conjunction->Operands.front());
    // Without a cursor nothing is bound, and there is nothing to bind again.
    if (cursor == nullptr) return;
    // Prepare runs before the shape is remembered, so if it throws, no later call takes this tree
    // for a reusable one.
    Prepare();
    termShape_ = std::move(shape);
    termRoot_ = Root.get();
}

void TVRDExpression::PrepareLocate(TVRDCursor* cursor, std::string_view fieldNames, bool partialKey,
                                   bool caseInsensitive, const rtl::TVariant& keyValues) {
    // A byte array is one value (of a BYTES field), not a list of keys.
    const bool isArray = keyValues.VarType() == (rtl::varArray | rtl::varVariant);
    // A lone value becomes a list of one, so the code below treats both forms alike.
    const std::vector<rtl::TVariant> single = isArray ? std::vector<rtl::TVariant>{} : std::vector{keyValues};
    const std::vector<rtl::TVariant>& keys = isArray ? keyValues.Items() : single;
    // The letter keeps these shapes apart from those of PrepareFieldConditions, which share
    // termShape_ and start with "F". The flags add up to one number: a partial key given as an
    // array is 1 + 4, so the shape starts with "L5,". The kinds of the keys follow, then the names
    // as written; a different spelling of the names merely causes a new build.
    std::string shape = "L";
    AppendShapeNumber(shape, (partialKey ? 1 : 0) + (caseInsensitive ? 2 : 0) + (isArray ? 4 : 0));
    for (const rtl::TVariant& key : keys) AppendShapeNumber(shape, key.VarType());
    shape += fieldNames;
    // The same names, flags and kinds of value as the tree built last: only
    // the values change. The counts agreed when it was built.
    if (RefillBuiltTerms(shape, cursor, keys.size(), isArray, partialKey, caseInsensitive,
                         [&keys](size_t i, TVRDExprNodeField& field, TVRDExprNodeConst& constant) {
                             SetLocateKey(constant, field, keys[i]);
                         }))
        return;
    Clear();
    Cursor = cursor;
    SqlNullMode = 0;
    TStringList names;
    ParseFieldNameList(names, fieldNames);
    // The names "A;B" with one plain value raise this with 2 and 1. An empty name text gives no
    // names, so one plain value does not fit it either.
    if (names.size() != keys.size()) {
        throw EVRDException(30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                            {static_cast<int32_t>(names.size()), static_cast<int32_t>(keys.size())});
    }
    auto root = std::make_unique<TVRDExprNodeBoolean>(kOpAnd);
    TVRDExprParser parser(*this);
    for (size_t i = 0; i < names.size(); ++i) {
        auto field = std::make_unique<TVRDExprNodeField>(cursor, std::string(), names[i]);
        auto constant = std::make_unique<TVRDExprNodeConst>();
        // The key is set while the field is still held here; the next line moves both nodes away.
        SetLocateKey(*constant, *field, keys[i]);
        TVRDExprNodePtr comparison = parser.MakeComparison(kOpEqual, std::move(field), std::move(constant));
        comparison->PartialCompare = partialKey ? 1 : 0;
        comparison->CaseInsensitive = caseInsensitive ? 1 : 0;
        // The cast relies on MakeComparison returning a comparison node for kOpEqual.
        static_cast<TVRDExprNodeComparison*>(comparison.get())->SqlNullMode = 0;
        root->AddOperand(std::move(comparison));
    }
    KeepBuiltTerms(std::move(root), isArray, cursor, std::move(shape));
}

void TVRDExpression::PrepareFieldCondition(TVRDCursor* cursor, std::string_view fieldName, const TVRDVariant& value,
                                           uint8_t op) {
    // The term only refers to the name and the value, which is enough because the call below is
    // done with it before this function returns.
    const FieldTerm term{fieldName, op, value};
    PrepareFieldConditions(cursor, std::span<const FieldTerm>(&term, 1));
}

void TVRDExpression::PrepareFieldConditions(TVRDCursor* cursor, std::span<const FieldTerm> terms) {
    // Each name is preceded by its length, so AB enters as "2,AB" and the end of one term cannot
    // be taken for the start of the next. Of the value only the base type counts, so a new value
    // of the same type can reuse the tree.
    std::string shape = "F";
    for (const FieldTerm& term : terms) {
        AppendShapeNumber(shape, term.Op);
        AppendShapeNumber(shape, static_cast<int64_t>(term.Value.BaseType()));
        AppendShapeNumber(shape, static_cast<int64_t>(term.FieldName.size()));
        shape += term.FieldName;
    }
    // No terms at all also counts as a conjunction: the result is an AND without operands, which
    // IsEmpty reports as empty, and KeepBuiltTerms never asks an empty list for its first operand.
    const bool conjunction = terms.size() != 1;
    if (RefillBuiltTerms(shape, cursor, terms.size(), conjunction, false, false,
                         [terms](size_t i, TVRDExprNodeField&, TVRDExprNodeConst& constant) {
                             constant.Value.Assign(terms[i].Value, true);
                         }))
        return;
    Clear();
    Cursor = cursor;
    SqlNullMode = 0;
    auto root = std::make_unique<TVRDExprNodeBoolean>(kOpAnd);
    for (const FieldTerm& term : terms) {
        auto field = std::make_unique<TVRDExprNodeField>(cursor, std::string(), std::string(term.FieldName));
        auto constant = std::make_unique<TVRDExprNodeConst>();
        constant->Value.Assign(term.Value, true);
        auto comparison = std::make_unique<TVRDExprNodeComparison>(term.Op, std::move(field), std::move(constant));
        // These settings must agree with the two false arguments given to RefillBuiltTerms above,
        // or a refilled tree would compare differently from a new one.
        comparison->PartialCompare = 0;
        comparison->CaseInsensitive = 0;
        comparison->SqlNullMode = 0;
        root->AddOperand(std::move(comparison));
    }
    KeepBuiltTerms(std::move(root), conjunction, cursor, std::move(shape));
}

bool TVRDExpression::TryParseValueText(std::string_view text) {
    Clear();
    bool parsed = false;
    // Any error from the lexer or the parser only means that the text is not a value, so it ends
    // here as false.
    try {
        privateLexer_ = std::make_unique<TVRDLexer>(std::string(text), true, nullptr);
        if (privateLexer_->CommandCount() >= 1) {
            privateLexer_->NextCommand();
            ParseValueExpression(nullptr, privateLexer_.get());
            TToken after;
            // Three things must hold: a value was parsed, the text has one command, and no token
            // is left. For "1 2" the value 1 parses but the 2 remains, so the answer is false.
            parsed = Root != nullptr && privateLexer_->CommandCount() == 1 && !privateLexer_->GetCurrentToken(after);
        }
    } catch (...) {
        parsed = false;
    }
    Lexer = nullptr;
    // On failure both the tree and its lexer are dropped, the tree first. On success the lexer
    // stays, as subqueries in the tree still read from it.
    if (!parsed) {
        Clear();
        privateLexer_.reset();
    }
    return parsed;
}

// ---------------------------------------------------------------- evaluation

TVRDVariant* TVRDExpression::GetValue(bool allowNull) {
    if (!Root) return nullptr;
    TVRDVariant& value = Root->GetValue();
    if (value.IsNull() && !allowNull) SetLogical(value, false);
    return &value;
}

bool TVRDExpression::IsTrue() {
    if (!Root) throw EVRDException(30110, "Value is Null");
    // A condition answers without writing its value: the root is left as
    // GetValue(false) leaves it (its truth value, False for null).
    const int truth = Root->Truth();
    // The value is written in two cases: a null becomes False, and a condition root gets the truth
    // just computed. A root that is a plain value and not null keeps its own value.
    if (truth == kTruthNull || Root->IsCondition()) SetLogical(Root->Value, truth == kTruthTrue);
    return truth == kTruthTrue;
}

TVRDVariant* TVRDExpression::EvaluateRow() {
    if (!Root) return nullptr;
    // Unlike GetValue, this leaves a null root value as it is.
    Root->EvaluateRow();
    return &Root->Value;
}

TVRDVariant* TVRDExpression::GetRowValue(int32_t index) { return Root ? Root->GetRowValue(index) : nullptr; }

bool TVRDExpression::IsAggregated() { return Root && Root->IsAggregated(); }

bool TVRDExpression::IsCountAll() { return Root && Root->IsCountAll(); }

void TVRDExpression::InitAggregates() {
    if (Root) Root->InitAggregate();
}

void TVRDExpression::AccumulateAggregates() {
    if (Root) Root->Accumulate();
}

void TVRDExpression::SetAggregateCount(int64_t count) {
    if (Root) Root->SetAggregateCount(count);
}

void TVRDExpression::Prepare() {
    // The flag is set only after the root was prepared, so an error in the first preparation
    // leaves it unset and AssignRecordBuffer tries again.
    if (Root) Root->Prepare();
    prepared_ = true;
}

void TVRDExpression::AssignAO(TVRDAO* ao, TVRDAO* secondAO, TVRDCursor* cursor) {
    if (!Root) return;
    // A new source can give the fields other types, so preparation is repeated here even when the
    // tree was prepared before.
    Root->AssignAO(ao, secondAO, cursor);
    Prepare();
}

void TVRDExpression::AssignCursor(TVRDCursor* cursor, TVRDAO* ao, TVRDCursor* secondCursor) {
    if (!Root) return;
    Root->AssignCursor(cursor, ao, secondCursor);
    Prepare();
}

void TVRDExpression::AssignRecordBuffer(uint8_t* recordBuffer, bool outer) {
    if (!Root) return;
    Root->AssignRecordBuffer(recordBuffer, outer);
    // Called once per record by filters: what Prepare does depends on the
    // field and constant types only, which a buffer does not change.
    if (!prepared_) Prepare();
}

void TVRDExpression::RebindToSameCursor(TVRDCursor& cursor) {
    if (!Root) return;
    Root->AssignRecordBuffer(cursor.CurrentBuffer, false);
    Prepare();
}

DataType TVRDExpression::GetDataType() { return Root ? Root->GetDataType() : DataType::None; }

int32_t TVRDExpression::GetDataSize() { return Root ? Root->GetDataSize() : 0; }

int32_t TVRDExpression::GetPrecision() { return Root ? Root->GetPrecision() : 0; }

bool TVRDExpression::IsEmpty() const {
    // An AND left without operands holds no condition, so it counts as empty just like a missing
    // tree.
    if (!Root) return true;
    // The operand count first: it rules out nearly every tree without a cast.
    return Root->OperandCount() == 0 && dynamic_cast<const TVRDExprNodeBoolean*>(Root.get()) != nullptr;
}

bool TVRDExpression::GetNullTest(const uint8_t* recordBuffer, TVRDNullTest& test) {
    if (!Root) return false;
    // A root AND evaluates its operands in order and answers False at the
    // first that is false.
    TVRDExprNode& root = *Root;
    // Testing the first operand is enough to reject a record: in A IS NULL AND B = 1, a record
    // that fails the first test fails the whole. The exact type is compared, so a class derived
    // from the boolean node, which might evaluate differently, is not treated as a plain AND.
    if (root.Operator == kOpAnd && root.OperandCount() > 0 && typeid(root) == typeid(TVRDExprNodeBoolean))
        return NullTestOf(*root.Operand(0), recordBuffer, test);
    return NullTestOf(root, recordBuffer, test);
}

bool TVRDExpression::GetIntegerTest(const uint8_t* recordBuffer, TVRDIntegerTest& test) {
    if (!Root) return false;
    // As GetNullTest: the root, or the first operand of a root AND.
    TVRDExprNode* node = Root.get();
    if (node->Operator == kOpAnd && node->OperandCount() > 0 && typeid(*node) == typeid(TVRDExprNodeBoolean))
        node = node->Operand(0);
    // Only a node of exactly the comparison class can offer the test. False here says that no such
    // test is available, not that the condition is false.
    if (node == nullptr || typeid(*node) != typeid(TVRDExprNodeComparison)) return false;
    return static_cast<const TVRDExprNodeComparison*>(node)->IntegerTest(recordBuffer, test);
}

// The cast of a null pointer yields null, so without a tree the answer is false.
bool TVRDExpression::IsField() const { return dynamic_cast<const TVRDExprNodeField*>(Root.get()) != nullptr; }

void TVRDExpression::GetFieldReference(std::string& tableName, std::string& fieldName) const {
    const auto* field = dynamic_cast<const TVRDExprNodeField*>(Root.get());
    // Raised for a missing tree as well, and before either output is written.
    if (field == nullptr) throw EVRDException(30198, "Node is not a field");
    tableName = field->TableName;
    fieldName = field->FieldName;
}

// Looks at the root and its direct operands only: the field in A + 1 is found, while in (A + 1) *
// 2 it lies one level too deep to be seen.
bool TVRDExpression::HasFieldReference() const {
    if (!Root) return false;
    if (IsField()) return true;
    return std::any_of(Root->Operands.begin(), Root->Operands.end(), [](const TVRDExprNodePtr& o) {
        return dynamic_cast<const TVRDExprNodeField*>(o.get()) != nullptr;
    });
}

// Does nothing unless the root is an AND. A nested AND is removed and its operands go to the end
// of the list, so the operands [X AND Y, Z] become [Z, X, Y], and evaluation follows that order.
void TVRDExpression::FlattenAnd() {
    if (!Root || Root->Operator != kOpAnd || dynamic_cast<TVRDExprNodeBoolean*>(Root.get()) == nullptr) return;
    auto& operands = Root->Operands;
    for (size_t i = 0; i < operands.size();) {
        TVRDExprNode* node = operands[i].get();
        if (node == nullptr || node->Operator != kOpAnd || dynamic_cast<TVRDExprNodeBoolean*>(node) == nullptr) {
            ++i;
            continue;
        }
        // The node is moved out before its slot is erased, so it lives until its operands have
        // been taken. The index does not advance, because the next operand slides into this slot;
        // the appended operands are visited later, which flattens ANDs at any depth.
        TVRDExprNodePtr inner = std::move(operands[i]);
        operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& o : inner->Operands) operands.push_back(std::move(o));
    }
}

void TVRDExpression::BeginExecution() {
    if (Root) Root->ResetForExecution();
}

// ---------------------------------------------------------------- search planning

void TVRDExpression::DetachCoveredNode(TVRDExprNode* node) {
    // Release gives up ownership without deleting, so from here on the node belongs to the caller
    // until ReattachCoveredNode takes it back. Taking out the root leaves an empty tree and does
    // not count as a detached operand.
    if (Root.get() == node) {
        (void)Root.release();
        return;
    }
    if (!Root) return;
    // Only direct operands of the root are searched; a node that is not among them changes
    // nothing.
    auto& operands = Root->Operands;
    for (auto it = operands.begin(); it != operands.end(); ++it) {
        if (it->get() != node) continue;
        // The first node taken out notes the conjuncts' order, so that they
        // go back where they stood.
        if (detachedCount_++ == 0) {
            originalOrder_.clear();
            for (auto& o : operands) originalOrder_.push_back(o.get());
        }
        (void)it->release();
        // The slot was emptied by the release above, so erasing it does not delete the node.
        operands.erase(it);
        return;
    }
}

void TVRDExpression::ReattachCoveredNode(TVRDExprNode* node) {
    // An empty tree means that the root itself was taken out, so the node becomes the root again.
    if (!Root) {
        Root.reset(node);
        return;
    }
    auto& operands = Root->Operands;
    // The rank is the node's place in the order noted by DetachCoveredNode; an unknown node ranks
    // just past the end.
    auto rank = [&](const TVRDExprNode* n) {
        return static_cast<size_t>(std::find(originalOrder_.begin(), originalOrder_.end(), n) - originalOrder_.begin());
    };
    const size_t mine = rank(node);
    // The node goes before the first operand that ranks higher, so nodes may return in any order.
    // With [A, B, C] and A and B out, B (rank 1) goes before C (rank 2), then A (rank 0) before B.
    // A node of unknown rank goes to the end.
    auto at = std::find_if(operands.begin(), operands.end(),
                           [&](const TVRDExprNodePtr& o) { return mine < originalOrder_.size() && rank(o.get()) > mine; });
    operands.insert(at, TVRDExprNodePtr(node));
    // Once the last node is back the order is dropped, and RefillBuiltTerms can use the tree
    // again.
    if (detachedCount_ > 0 && --detachedCount_ == 0) originalOrder_.clear();
}

// ---------------------------------------------------------------- default values and names

bool IsDefaultValueExpression(const TVRDVariant& value) {
    if (value.IsNull() || !value.IsString()) return false;
    const std::u16string own = value.GetAsWideString();
    if (own.empty()) return false;
    TVRDExpression expression;
    if (!expression.TryParseValueText(value.GetAsString())) return false;
    // No cursor is bound here, so a field would have nothing to read; the text is refused before
    // it is evaluated.
    if (expression.HasFieldReference()) return false;
    // Null is allowed so that a null result is not turned into LOGICAL False before the
    // comparison.
    const TVRDVariant* result = expression.GetValue(true);
    if (result == nullptr) return false;
    return result->GetAsWideString() != own;
}

std::unique_ptr<TVRDDefaultExpression> ParseDefaultValueText(const std::string& text) {
    auto expression = std::make_unique<TVRDExpression>();
    // The tree comes back neither bound nor prepared, and the caller owns it.
    if (!expression->TryParseValueText(text)) return nullptr;
    return expression;
}

void InstallDefaultExpressionHook() {
    TDefaultExpressionHook hook;
    hook.IsDefaultValueExpression = &IsDefaultValueExpression;
    hook.TryParseValueText = &ParseDefaultValueText;
    SetDefaultExpressionHook(hook);
}

DataType DataTypeByName(std::string_view name) {
    std::string upper(name);
    // Only a to z are raised, independent of any locale. The names in the type table are compared
    // as they stand, so they have to be in upper case to be found.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const TSQLFieldType& row : SQLFieldTypes())
        if (upper == row.Name) return row.DataType;
    return DataType::None;
}

void ParseFieldNameList(TStringList& list, std::string_view text) {
    list.clear();
    auto add = [&](std::string_view piece, bool last) {
        // The bytes are compared as unsigned, since with a signed char those above 127 would be
        // negative and be trimmed like blanks.
        size_t begin = 0, end = piece.size();
        while (begin < end && static_cast<unsigned char>(piece[begin]) <= 32) ++begin;
        while (end > begin && static_cast<unsigned char>(piece[end - 1]) <= 32) --end;
        // Only the piece after the last semicolon may vanish: "a; b;" gives A and B, while "a;;b"
        // gives A, an empty name and B. An empty text gives no names.
        if (last && begin == end) return;
        list.push_back(rtl::AnsiUpperCase(piece.substr(begin, end - begin)));
    };
    size_t start = 0;
    for (size_t semicolon = text.find(';'); semicolon != std::string_view::npos; semicolon = text.find(';', start)) {
        add(text.substr(start, semicolon - start), false);
        start = semicolon + 1;
    }
    // After a trailing semicolon start equals the length of the text, which substr accepts and
    // answers with an empty piece.
    add(text.substr(start), true);
}

}  // namespace vrd
