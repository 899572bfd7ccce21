#pragma once
// Search planning: how the key conditions of one search on the same index
// combine. Two conditions on one index either prove that no record can
// qualify, or one of them alone says what both say (it replaces the other),
// or both stay. The table storage combines a search's conditions this way
// before it chooses an index (table_search.cpp); the rules are kept here as
// plain functions of the kinds, so that they can be checked against a model.
//
// Kinds are those of the scan search conditions (1 =, 2 <, 3 >, 4 <=,
// 5 >=), in the index's key order; r is the comparison of the first
// condition's key with the second's over the smaller key field count.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrd {

enum class TVRDIntersection : uint8_t {
    Impossible = 0,  // no record meets both
    KeepFirst = 1,   // the first one alone says what both say
    TakeSecond = 2,  // the second one does (it replaces the first)
    KeepBoth = 3,
};

struct TVRDIntersectResult {
    TVRDIntersection Outcome = TVRDIntersection::KeepBoth;
    // The kept condition becomes an equality (A >= 5 and A <= 5).
    bool BecomesEqual = false;
};

// p and q with their key field counts; r < 0, 0 or > 0.
TVRDIntersectResult IntersectKinds(uint8_t p, int32_t pFields, uint8_t q, int32_t qFields, int r);

// Whether two conditions are worth intersecting: not an equality against a
// strict range whose key is longer than the equality's.
bool CanCombineKinds(uint8_t e, int32_t eFields, uint8_t c, int32_t cFields);

// The plan a search chose, as tests and tools show it: "scan none" (the
// conditions cannot hold together), "scan storage", "scan range INDEX",
// "scan record-id INDEX" or "scan key-path INDEX".
enum class TVRDScanKind : uint8_t { None = 0, Storage = 1, Range = 2, RecordId = 3, KeyPath = 4 };
// Writes the plan's name into plan, which keeps its storage from one search
// to the next.
void SetScanPlanName(std::string& plan, TVRDScanKind kind, std::string_view indexName);

// The index a search chose, kept on a cursor whose searches run again with
// new values in the same expressions (a prepared statement's table): the
// next search with conditions of the same shape, on the same definitions of
// the same table and in the same direction, walks the same conditions
// without estimating again. Only the choice is kept: the conditions are
// bound and combined from the values of each search, so whichever of them
// the walk uses, it answers the rows those values ask for. A choice of the
// whole storage is not kept, so that a first wide range does not make every
// later search of a narrow one read the whole table.
struct TVRDKeptScanPlan {
    struct Condition {
        const void* Expression = nullptr;
        int32_t IndexId = -1;
        int32_t KeyFieldCount = 0;
        uint8_t ComparisonKind = 0;
        bool BuiltFromExpression = false;
        bool PartialKey = false;
        bool operator==(const Condition&) const = default;
    };
    const void* Table = nullptr;
    uint64_t DefinitionsVersion = 0;
    int32_t CursorIndexId = -1;
    bool Forward = true;
    bool FromEdge = true;
    bool Callback = false;
    std::vector<Condition> Shape;
    int32_t Main = -1;
    int32_t Second = -1;

    bool Empty() const { return Table == nullptr; }
};

}  // namespace vrd
