#pragma once
// The order in which the entries of a FROM list are joined.
//
// Entries separated by commas join as inner joins (on the WHERE's
// equalities between them) or cross joins, whose result does not depend on
// their order: written in an order where the next entry shares no equality
// with those before it, the written order makes a cross product of
// everything in between before the condition that links them applies.
// JoinOrder weighs each entry by its own WHERE conditions and each join by
// the equalities between the entries:
//
//   the first entry     the most narrowed by its own conditions (equality
//                       of a whole unique key, then of an index's leading
//                       column, then of any column, then any condition);
//                       ties go to the one written first
//   each next entry     one linked to those joined by an equality (an
//                       entry narrowed to one row by a unique key counts
//                       as linked: its cross join is one row), the most
//                       narrowed first, then the one whose linking column
//                       leads one of its indexes (the join can look its
//                       rows up); without any linked entry, the most
//                       narrowed of the rest (a cross join)
//
// Each condition is still applied by the lowest join that holds all its
// entries (the WHERE is pushed into the tree afterwards), so only the cost
// changes, never the rows. Planning is linear in the conditions and
// quadratic at most in the entries.

#include <cstddef>
#include <vector>

namespace vrd {

class TVRDExpression;
class TVRDRelationalAO;

// The positions of entries in the order to join them; where is the WHERE
// condition (or null), read and left unchanged.
std::vector<size_t> JoinOrder(const std::vector<TVRDRelationalAO*>& entries, TVRDExpression* where);

}  // namespace vrd
