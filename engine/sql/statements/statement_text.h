#pragma once
// A parsed query as one line of text, for inspection and for tests that pin
// what a statement parses to. Conditions and expressions are written as
// ExprTreeText writes them (engine/core/expr/expr_text.h); names are quoted
// as written, with the same escapes.
//
//   query      (query NODE [(order SORTITEM, ...)])
//   NODE       SELECT | (union|except|intersect [all] [corresponding [(by "A" ...)]] NODE NODE)
//   SELECT     (select [distinct] [(top N [M])] (items ITEM ...|*)
//                [(into [memory] [immediate] ["DB"] "T")] (from REF ...)
//                [(where TREE)] [(group FIELD ...)] [(having TREE)] [(order SORTITEM, ...)])
//   ITEM       (field ["T"] "A" [as "X"]) | (all ["T"] [as "X"])
//              | (expr TREE [as "X"]) | (dup TREE as "X")
//   REF        (table ["DB"] "T" [as "X"] [password "P"] [memory])
//              | (join cross|inner|left|right|full [natural] REF REF [(on TREE)] [(using "A" ...)])
//              | (derived QUERY [as "X"])
//   SORTITEM   ["T".]"A" [desc]

#include <string>

namespace vrd {

class TVRDSQLSelect;
class TVRDSQLUnion;

std::string QueryText(const TVRDSQLUnion& query);
std::string SelectText(const TVRDSQLSelect& select);

}  // namespace vrd
