/*
 * Plans a join sequence greedily from the WHERE condition. JoinOrder splits the condition into
 * conjuncts and passes each to Weigh, which uses OwnerOf to find the entries its columns belong
 * to. It then records either how far one entry is narrowed or a link between two, graded by
 * IndexUseOf. These results gather in one Weights record, which must be complete before the first
 * pick, because the selection loop ranks the remaining entries from it at each step.
 */
#include "engine/sql/statements/join_order.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/relational_ao.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {

// How much an entry's own conditions narrow it, least first.
enum Narrowing : int { kNotNarrowed = 0, kFiltered = 1, kEqual = 2, kIndexedEqual = 3, kKeyEqual = 4 };

// How an entry's indexes serve an equality on one of its columns.
enum IndexUse : int { kNoIndex = 0, kLeadingColumn = 1, kWholeUniqueKey = 2 };

// Grades an equality on one column by the best index that serves it. Anything but a table leaf
// with a cursor has no definitions to read and gets kNoIndex.
IndexUse IndexUseOf(TVRDRelationalAO& entry, const std::string& fieldName) {
    if (!entry.IsTableLeaf || entry.DataSet == nullptr || entry.DataSet->Cursor() == nullptr) return kNoIndex;
    // The definitions the leaf's cursor read at its open, in this build.
    const TVRDIndexDefs& defs = entry.DataSet->Cursor()->IndexDefs;
    // Both names are upper-cased before comparing, so the match ignores case.
    const std::string name = rtl::AnsiUpperCase(fieldName);
    IndexUse use = kNoIndex;
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        const auto* def = static_cast<const TVRDIndexDef*>(defs.GetItem(i));
        if (def == nullptr || def->GetColumnCount() == 0 ||
            rtl::AnsiUpperCase(def->GetColumn(0)->FieldName()) != name)
            continue;
        // A unique index counts as a whole key only when this column is all of it. With a unique
        // index on (A, B), A = 5 may still match many rows, so it ranks as kLeadingColumn and the
        // scan goes on for something better.
        if ((def->Unique || def->Primary) && def->GetColumnCount() == 1) return kWholeUniqueKey;
        use = kLeadingColumn;
    }
    return use;
}

// Appends the field nodes under a node in operand order, keeping repeats. Null nodes are skipped.
void CollectFields(TVRDExprNode* node, std::vector<TVRDExprNodeField*>& fields) {
    if (node == nullptr) return;
    if (TVRDExprNodeField* field = node->AsFieldNode()) {
        fields.push_back(field);
        return;
    }
    for (const TVRDExprNodePtr& operand : node->Operands) CollectFields(operand.get(), fields);
}

// The entry whose column the reference names, in the qualifier pass the
// statement binds it in; -1 for a name of no entry (an enclosing query's)
// or of several (refused later, when the condition is bound).
int32_t OwnerOf(const std::vector<TVRDRelationalAO*>& entries, const TVRDExprNodeField& field) {
    auto answers = [&](TVRDRelationalAO* entry, TVRDQualifierPass pass) {
        return entry->FindFieldsInPass(pass, field.FieldName, field.TableName, false, false, nullptr, false) > 0;
    };
    // One pass is chosen for the whole list: the second is tried only for a qualified name that no
    // entry answers in the first.
    TVRDQualifierPass pass = TVRDQualifierPass::AliasOrPlainName;
    if (!field.TableName.empty() && std::none_of(entries.begin(), entries.end(), [&](TVRDRelationalAO* entry) {
            return answers(entry, TVRDQualifierPass::AliasOrPlainName);
        }))
        pass = TVRDQualifierPass::AliasedTableName;
    int32_t owner = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!answers(entries[i], pass)) continue;
        if (owner >= 0) return -1;
        owner = static_cast<int32_t>(i);
    }
    return owner;
}

// A comparison with a quantifier, such as = ANY, does not qualify. The operand count check lets
// Weigh read operands 0 and 1 freely.
bool IsPlainEquality(const TVRDExprNode& node) {
    const auto* comparison = dynamic_cast<const TVRDExprNodeComparison*>(&node);
    return comparison != nullptr && node.Operator == kOpEqual &&
           comparison->Quantifier == TVRDExprNodeComparison::kQuantifierNone && node.OperandCount() == 2;
}

// One end of an equality between two entries: the other entry, and how
// this entry's indexes serve its own column.
struct Link {
    size_t other;
    IndexUse use;
};

// Both vectors are indexed by position in the FROM list and sized before the first Weigh.
struct Weights {
    std::vector<int> narrowing;
    std::vector<std::vector<Link>> links;
};

// Weighs one conjunct of the WHERE condition.
void Weigh(TVRDExprNode& conjunct, const std::vector<TVRDRelationalAO*>& entries, Weights& weights) {
    std::vector<TVRDExprNodeField*> fields;
    CollectFields(&conjunct, fields);
    std::vector<int32_t> owners;
    for (TVRDExprNodeField* field : fields) {
        const int32_t owner = OwnerOf(entries, *field);
        // Each owner is kept once, so a.x = a.y concerns one entry. Columns with no owner are left
        // out and so weigh like values.
        if (owner >= 0 && std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
    }
    const bool equality = IsPlainEquality(conjunct);
    if (owners.size() == 1) {
        const auto entry = static_cast<size_t>(owners.front());
        int narrowing = kFiltered;
        // column = a value of no entry (a constant, a parameter, an
        // enclosing query's column).
        for (size_t side = 0; equality && side < 2; ++side) {
            // Both sides are tried, so 5 = a.Id ranks like a.Id = 5. For a.x = a.y neither side is
            // a value, and the conjunct stays at kFiltered.
            TVRDExprNodeField* field = conjunct.Operand(side)->AsFieldNode();
            std::vector<TVRDExprNodeField*> others;
            CollectFields(conjunct.Operand(1 - side), others);
            const bool otherIsValue = std::none_of(others.begin(), others.end(), [&](TVRDExprNodeField* other) {
                return OwnerOf(entries, *other) >= 0;
            });
            if (field == nullptr || !otherIsValue || OwnerOf(entries, *field) < 0) continue;
            const IndexUse use = IndexUseOf(*entries[entry], field->FieldName);
            narrowing = std::max(narrowing, use == kWholeUniqueKey  ? int{kKeyEqual}
                                            : use == kLeadingColumn ? int{kIndexedEqual}
                                                                    : int{kEqual});
        }
        // Conditions do not add up: the strongest one decides the rank, whatever order they come
        // in.
        weights.narrowing[entry] = std::max(weights.narrowing[entry], narrowing);
        return;
    }
    // Conjuncts over three or more entries, and comparisons other than equality between two, leave
    // no weight.
    if (owners.size() != 2 || !equality) return;
    TVRDExprNodeField* first = conjunct.Operand(0)->AsFieldNode();
    TVRDExprNodeField* second = conjunct.Operand(1)->AsFieldNode();
    // Both ends must be bare columns: a.x + 1 = b.y makes no link.
    if (first == nullptr || second == nullptr) return;
    const int32_t a = OwnerOf(entries, *first), b = OwnerOf(entries, *second);
    if (a < 0 || b < 0 || a == b) return;
    const auto left = static_cast<size_t>(a), right = static_cast<size_t>(b);
    // The link is stored at both ends, each with its own index use. For o.CustId = c.Id with a
    // unique index on c.Id alone, c records kWholeUniqueKey, while o records whatever serves
    // CustId.
    weights.links[left].push_back({right, IndexUseOf(*entries[left], first->FieldName)});
    weights.links[right].push_back({left, IndexUseOf(*entries[right], second->FieldName)});
}

}  // namespace

// Returns each position exactly once. Without a condition every key is equal and the written order
// comes back.
std::vector<size_t> JoinOrder(const std::vector<TVRDRelationalAO*>& entries, TVRDExpression* where) {
    const size_t count = entries.size();
    std::vector<size_t> order;
    order.reserve(count);
    Weights weights{std::vector<int>(count, kNotNarrowed), std::vector<std::vector<Link>>(count)};
    if (where != nullptr && where->Root != nullptr) {
        TVRDExprNode& root = *where->Root;
        // Only operands directly under a root AND are weighed separately. Any other root counts as
        // one conjunct, so a.x = 1 OR a.x = 2 only reaches kFiltered.
        if (root.Operator == kOpAnd && dynamic_cast<TVRDExprNodeBoolean*>(&root) != nullptr) {
            for (const TVRDExprNodePtr& conjunct : root.Operands)
                if (conjunct != nullptr) Weigh(*conjunct, entries, weights);
        } else {
            Weigh(root, entries, weights);
        }
    }
    std::vector<bool> joined(count, false);
    for (size_t step = 0; step < count; ++step) {
        // (linked, narrowing, index use of the link): the greatest wins, the
        // first written among equals.
        size_t best = count;
        std::tuple<bool, int, int> bestKey{};
        for (size_t candidate = 0; candidate < count; ++candidate) {
            if (joined[candidate]) continue;
            bool linked = weights.narrowing[candidate] == kKeyEqual;
            int use = kNoIndex;
            for (const Link& link : weights.links[candidate]) {
                // A link counts only once its other end is joined, so the keys are worked out
                // again at each step.
                if (!joined[link.other]) continue;
                linked = true;
                use = std::max(use, int{link.use});
            }
            // Tuples compare from left to right, so a linked entry with (true, 0, 0) beats an
            // unlinked one with (false, 3, 0). For entries a, b, c with a.x = c.x AND c.id = 5,
            // where c.id is a unique key, c goes first, then the linked a, then b: {2, 0, 1}.
            const std::tuple<bool, int, int> key{linked && step > 0, weights.narrowing[candidate], use};
            // The strict comparison keeps the earlier entry on a tie. The test for count takes the
            // first free candidate whatever its key.
            if (best == count || key > bestKey) {
                best = candidate;
                bestKey = key;
            }
        }
        joined[best] = true;
        order.push_back(best);
    }
    return order;
}

}  // namespace vrd
