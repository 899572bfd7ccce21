// Search planning and scans: how Search finds the next qualifying record
// (or every one, for the bitmap) once the bitmap cannot answer.
//
//   BuildConditions     the cursor's and the search's restrictions as scan
//                       search conditions; the filters' nodes add the key
//                       conditions they can serve (BindExpressions)
//   CombineConditions   conditions on one index intersected: one replaces
//                       another, or together they cannot hold ("scan none",
//                       no record read)
//   ChooseIndex         an equality on a unique one-column index at once;
//                       else the cheapest condition (or pair on one index)
//                       by estimated pages, unless a full scan is cheaper
//   Scan                one of four walks:
//                         storage    the cursor's own order, every record
//                         range      the chosen index is the cursor's: its
//                                    range in order, records read only when
//                                    something is left to test
//                         record-id  cursor in storage order: the range's
//                                    records, nearest by record id
//                         key-path   cursor on another index: the range's
//                                    records, nearest by their position in
//                                    the cursor's index
//
// The nodes the chosen conditions cover are taken out of their expressions
// for the scan and put back on every exit (TVRDCoveredNodesGuard).
// Costs are doubles in pages; only their order matters.

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/base/raw_values.h"
#include "engine/core/pages/page_manager.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/expression.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/table/scratch_buffer.h"
#include "engine/core/table/search_plan.h"
#include "engine/core/table/table_data.h"

namespace vrd {

// ---------------------------------------------------------------- the rules

TVRDIntersectResult IntersectKinds(uint8_t p, int32_t pFields, uint8_t q, int32_t qFields, int r) {
    using I = TVRDIntersection;
    const int32_t m = std::min(pFields, qFields);
    const int32_t M = std::max(pFields, qFields);
    const I fewer = qFields < pFields ? I::TakeSecond : I::KeepFirst;
    const I more = qFields > pFields ? I::TakeSecond : I::KeepFirst;
    const bool pHasM = pFields == M, qHasM = qFields == M, pHasm = pFields == m, qHasm = qFields == m;
    auto is = [](I outcome) { return TVRDIntersectResult{outcome, false}; };
    switch (p * 10 + q) {
        case 11: return is(r == 0 ? more : I::Impossible);
        case 12: return is(r < 0 ? I::KeepFirst : I::Impossible);
        case 13: return is(r > 0 ? I::KeepFirst : I::Impossible);
        case 14: return is(r < 0 ? I::KeepFirst : r == 0 ? (pHasM ? I::KeepFirst : I::KeepBoth) : I::Impossible);
        case 15: return is(r > 0 ? I::KeepFirst : r == 0 ? (pHasM ? I::KeepFirst : I::KeepBoth) : I::Impossible);
        case 21: return is(r > 0 ? I::TakeSecond : I::Impossible);
        case 22: return is(r < 0 ? I::KeepFirst : r == 0 ? fewer : I::TakeSecond);
        case 23: return is(r <= 0 ? I::Impossible : I::KeepBoth);
        case 24: return is(r <= 0 ? I::KeepFirst : I::TakeSecond);
        case 25: return is(r < 0 || (r == 0 && pHasm) ? I::Impossible : I::KeepBoth);
        case 31: return is(r < 0 ? I::TakeSecond : I::Impossible);
        case 32: return is(r >= 0 ? I::Impossible : I::KeepBoth);
        case 33: return is(r > 0 ? I::KeepFirst : r < 0 ? I::TakeSecond : fewer);
        case 34: return is(r > 0 || (r == 0 && pHasm) ? I::Impossible : I::KeepBoth);
        case 35: return is(r >= 0 ? I::KeepFirst : I::TakeSecond);
        case 41: return is(r < 0 ? I::Impossible : r > 0 ? I::TakeSecond : (qHasM ? I::TakeSecond : I::KeepBoth));
        case 42: return is(r < 0 ? I::KeepFirst : I::TakeSecond);
        case 43: return is(r < 0 || (r == 0 && qHasm) ? I::Impossible : I::KeepBoth);
        case 44: return is(r < 0 ? I::KeepFirst : r == 0 ? more : I::TakeSecond);
        case 45:
            if (r < 0) return is(I::Impossible);
            if (r == 0 && m == M) return {more, true};
            return is(I::KeepBoth);
        case 51: return is(r > 0 ? I::Impossible : r < 0 ? I::TakeSecond : (qHasM ? I::TakeSecond : I::KeepBoth));
        case 52: return is(r > 0 || (r == 0 && qHasm) ? I::Impossible : I::KeepBoth);
        case 53: return is(r <= 0 ? I::TakeSecond : I::KeepFirst);
        case 54:
            if (r > 0) return is(I::Impossible);
            if (r == 0 && m == M) return {more, true};
            return is(I::KeepBoth);
        case 55: return is(r > 0 ? I::KeepFirst : r < 0 ? I::TakeSecond : more);
        default: return is(I::KeepBoth);
    }
}

bool CanCombineKinds(uint8_t e, int32_t eFields, uint8_t c, int32_t cFields) {
    auto strict = [](uint8_t kind) { return kind == kCmpLess || kind == kCmpGreater; };
    if (e == kCmpEqual && strict(c)) return eFields >= cFields;
    if (c == kCmpEqual && strict(e)) return cFields >= eFields;
    return true;
}

void SetScanPlanName(std::string& plan, TVRDScanKind kind, std::string_view indexName) {
    std::string_view prefix;
    switch (kind) {
        case TVRDScanKind::None: prefix = "scan none"; indexName = {}; break;
        case TVRDScanKind::Storage: prefix = "scan storage"; indexName = {}; break;
        case TVRDScanKind::Range: prefix = "scan range "; break;
        case TVRDScanKind::RecordId: prefix = "scan record-id "; break;
        case TVRDScanKind::KeyPath: prefix = "scan key-path "; break;
    }
    // The plan of the cursor's last search, as a join's seek has it at every
    // outer row: nothing to write again.
    if (plan.size() == prefix.size() + indexName.size() && plan.starts_with(prefix) && plan.ends_with(indexName))
        return;
    plan.assign(prefix);
    plan.append(indexName);
}

namespace {

bool MeetsKind(uint8_t kind, int32_t r) {
    switch (kind) {
        case kCmpEqual: return r == 0;
        case kCmpLess: return r < 0;
        case kCmpGreater: return r > 0;
        case kCmpLessOrEqual: return r <= 0;
        case kCmpGreaterOrEqual: return r >= 0;
        default: return false;
    }
}

bool IsKeyCondition(const TVRDScanSearchCondition* c) { return c != nullptr && c->Expression == nullptr; }

}  // namespace

// What one scan works with.
struct TVRDTableData::ScanContext {
    TVRDCursor* cursor;
    TVRDScanSearchConditionArray& conditions;
    int32_t main;
    int32_t second;
    bool filling;  // every qualifying record goes into the bitmap
    TVRDRecordBitmap* bitmap;
    bool forward;
    bool fromEdge;
    int32_t sessionId;
    uint8_t* boundBuffer = nullptr;  // the buffer the expressions are bound to
    // With only expressions left to test and no filter callback, the
    // non-empty ones in their order, found when they are bound: a record's
    // test is then these alone.
    std::vector<TVRDBaseExpression*> tests{};
    bool onlyTests = false;

    // Binds the expressions to the buffer, every one of them (an
    // evaluation stops at the first that fails). A filter callback may move
    // the cursor, which binds its filter to the cursor's own buffer: with
    // one they are bound again for every record.
    void Bind(uint8_t* buffer) {
        if (boundBuffer == buffer && cursor->FilterCallback == nullptr) return;
        tests.clear();
        onlyTests = cursor->FilterCallback == nullptr;
        for (int32_t i = 0; i < conditions.GetCount(); ++i) {
            if (i == main || i == second) continue;
            TVRDBaseExpression* expression = conditions.Get(i)->Expression;
            if (expression == nullptr) {
                onlyTests = false;
            } else if (!expression->IsEmpty()) {
                expression->AssignRecordBuffer(buffer, false);
                tests.push_back(expression);
            }
        }
        boundBuffer = buffer;
    }
};

namespace {

// The first test of a scan read from a stored record, where the field's
// null flag and bytes lie as TVRDBaseFieldManager::ConvertRecordToStorage
// puts them: a record that fails it fails the scan's conditions.
struct StoredNullTest {
    int32_t flagByte = 0;
    uint8_t flagBit = 0;
    int32_t at = 0;  // the field's first stored byte
    int32_t charBytes = 0;
    bool null = true;

    // From the expression's test, when the field's stored bytes hold the
    // characters it reads.
    bool Make(const TVRDFieldDefs& defs, const TVRDNullTest& test) {
        if (test.FieldNo < 0 || test.FieldNo >= defs.GetCount()) return false;
        const TVRDFieldDef* def = defs.GetFieldDef(test.FieldNo);
        if (def == nullptr || def->MemoryOffset != test.Offset || def->StoredSize < test.CharBytes) return false;
        flagByte = test.FieldNo / 8;
        flagBit = static_cast<uint8_t>(1u << (test.FieldNo % 8));
        at = def->StoredOffset;
        charBytes = test.CharBytes;
        null = test.Null;
        return true;
    }
    bool Passes(const uint8_t* stored) const {
        bool isNull = (stored[flagByte] & flagBit) != 0;
        if (!isNull && charBytes > 0) isNull = stored[at] == 0 && (charBytes == 1 || stored[at + 1] == 0);
        return isNull == null;
    }
};

// The first test of a scan that compares an integer field with a constant,
// read from a stored record as StoredNullTest reads its null flag.
struct StoredIntegerTest {
    int32_t flagByte = 0;
    uint8_t flagBit = 0;
    int32_t at = 0;  // the field's first stored byte
    TVRDIntegerTest test;

    // From the expression's test, when the field is stored as its bytes in
    // memory are.
    bool Make(const TVRDFieldDefs& defs, const TVRDIntegerTest& from) {
        if (from.FieldNo < 0 || from.FieldNo >= defs.GetCount() || (from.Bytes != 4 && from.Bytes != 8)) return false;
        const TVRDFieldDef* def = defs.GetFieldDef(from.FieldNo);
        if (def == nullptr || def->MemoryOffset != from.Offset || def->StoredSize != from.Bytes) return false;
        flagByte = from.FieldNo / 8;
        flagBit = static_cast<uint8_t>(1u << (from.FieldNo % 8));
        at = def->StoredOffset;
        test = from;
        return true;
    }
    bool Passes(const uint8_t* stored) const {
        if ((stored[flagByte] & flagBit) != 0) return test.WhenNull;
        const int64_t v = test.Bytes == 4 ? int64_t{LoadRaw<int32_t>(stored + at)} : LoadRaw<int64_t>(stored + at);
        return v < test.Constant ? test.Below : v == test.Constant ? test.Equal : test.Above;
    }
};

}  // namespace

// ---------------------------------------------------------------- conditions

void TVRDTableData::BuildConditions(TVRDCursor* cursor, TVRDScanSearchConditionArray& conditions, bool forward,
                                    TVRDBaseExpression* keyExpression, const TVRDScanSearchCondition* keyCondition) {
    if (keyCondition != nullptr) {
        if (keyCondition->IndexId == -1) {
            throw EVRDException(
                20258,
                "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
        }
        conditions.AddCondition(*keyCondition);
    }
    for (TVRDBaseExpression* expression : {keyExpression, cursor->FilterExpression1.get(), cursor->FilterExpression2}) {
        if (expression != nullptr) conditions.AddExpression(expression);
    }
    auto addKey = [&](uint8_t* key, uint8_t kind, int32_t size, int32_t fieldCount) {
        TVRDScanSearchCondition condition(true);
        condition.KeyBuffer = key;
        condition.KeyBufferSize = size;
        condition.KeyFieldCount = fieldCount;
        condition.ComparisonKind = kind;
        condition.IndexId = cursor->CurrentIndexId;
        conditions.AddCondition(condition);
    };
    if (cursor->RangeStartKey != nullptr) {
        addKey(cursor->RangeStartKey, cursor->StartExclusive ? kCmpGreater : kCmpGreaterOrEqual,
               cursor->KeyBufferSize, cursor->StartKeyFieldCount);
    }
    if (cursor->RangeEndKey != nullptr) {
        addKey(cursor->RangeEndKey, cursor->EndExclusive ? kCmpLess : kCmpLessOrEqual, cursor->KeyBufferSize,
               cursor->EndKeyFieldCount);
    }
    if (cursor->ScanKeyFieldCount > 0 && cursor->ScanKeyBuffer != nullptr && !cursor->BeforeFirst &&
        !cursor->AfterLast) {
        addKey(cursor->ScanKeyBuffer, forward ? kCmpGreater : kCmpLess, cursor->RecordBufferSize,
               cursor->ScanKeyFieldCount);
    }
}

bool TVRDTableData::CombineConditions(TVRDScanSearchConditionArray& conditions) {
    // A condition that absorbed another may now be narrower than one met
    // before it (A < 5, its "not null" bound, then A = 3 makes the first
    // A = 3, which the bound no longer limits): passes repeat until one
    // absorbs nothing, so that no pair is left whose start is an equality
    // and whose end lies beyond it.
    for (;;) {
        const int32_t before = conditions.GetCount();
        if (!CombinePass(conditions)) return false;
        if (conditions.GetCount() == before) return true;
    }
}

bool TVRDTableData::CombinePass(TVRDScanSearchConditionArray& conditions) {
    // One key condition or none (a lookup by key) has nothing to combine
    // with: the pass would only put it first, ahead of the expressions. A
    // key borrowed from the cursor is copied by the pass, as the cursor may
    // write its buffer during the scan.
    int32_t keys = 0, key = -1;
    for (int32_t i = 0; i < conditions.GetCount() && keys < 2; ++i) {
        if (!IsKeyCondition(conditions.Get(i))) continue;
        ++keys;
        key = i;
    }
    if (keys == 0 || (keys == 1 && !conditions.Get(key)->BorrowedBuffer)) {
        if (key > 0) conditions.MoveToFront(key);
        return true;
    }
    // What the pass keeps moves into the new array; only a borrowed key is
    // copied. A slot left empty by a move is passed over from then on.
    TVRDScanSearchConditionArray combined;
    combined.Reserve(conditions.GetCount());
    std::vector<int32_t> indexIds;
    for (int32_t i = 0; i < conditions.GetCount(); ++i) {
        const TVRDScanSearchCondition* c = conditions.Get(i);
        if (IsKeyCondition(c) && std::find(indexIds.begin(), indexIds.end(), c->IndexId) == indexIds.end())
            indexIds.push_back(c->IndexId);
    }
    for (int32_t indexId : indexIds) {
        TVRDIndex* index = RequireIndex(indexId);
        for (int32_t i = 0; i < conditions.GetCount(); ++i) {
            const TVRDScanSearchCondition* item = conditions.Get(i);
            if (!IsKeyCondition(item) || item->IndexId != indexId) continue;
            const TVRDScanSearchCondition& c = *item;
            bool absorbed = false;
            for (int32_t k = 0; k < combined.GetCount() && !absorbed; ++k) {
                TVRDScanSearchCondition& e = *combined.Get(k);
                if (e.IndexId != indexId) continue;
                if (!CanCombineKinds(e.ComparisonKind, e.KeyFieldCount, c.ComparisonKind, c.KeyFieldCount)) continue;
                const int32_t m = std::min(e.KeyFieldCount, c.KeyFieldCount);
                const int32_t r = index->CompareRecordKeys(e.KeyBuffer, c.KeyBuffer, m);
                const TVRDIntersectResult result =
                    IntersectKinds(e.ComparisonKind, e.KeyFieldCount, c.ComparisonKind, c.KeyFieldCount, r);
                switch (result.Outcome) {
                    case TVRDIntersection::Impossible: return false;
                    case TVRDIntersection::KeepFirst:
                        // e alone is the intersection: what c's nodes test
                        // holds in e's range, so e answers them too.
                        for (size_t n = 0; n < c.CoveredNodes.size(); ++n)
                            e.AddCovered(c.CoveredExpressions[n], c.CoveredNodes[n]);
                        absorbed = true;
                        break;
                    case TVRDIntersection::TakeSecond: {
                        TVRDScanSearchCondition kept;
                        kept.Assign(e);
                        e.Assign(c);
                        for (size_t n = 0; n < kept.CoveredNodes.size(); ++n)
                            e.AddCovered(kept.CoveredExpressions[n], kept.CoveredNodes[n]);
                        absorbed = true;
                        break;
                    }
                    case TVRDIntersection::KeepBoth: break;
                }
                if (absorbed && result.BecomesEqual) e.ComparisonKind = kCmpEqual;
            }
            if (absorbed) continue;
            if (c.BorrowedBuffer)
                combined.AddCondition(c);
            else
                combined.AddCondition(conditions.Take(i));
        }
    }
    RemoveDuplicateConditions(combined);
    for (int32_t i = 0; i < conditions.GetCount(); ++i) {
        const TVRDScanSearchCondition* c = conditions.Get(i);
        if (c != nullptr && !IsKeyCondition(c)) combined.AddCondition(conditions.Take(i));
    }
    conditions.Swap(combined);
    return true;
}

void TVRDTableData::RemoveDuplicateConditions(TVRDScanSearchConditionArray& conditions) {
    for (int32_t i = 0; i < conditions.GetCount() && conditions.GetCount() > 1; ++i) {
        for (int32_t k = i + 1; k < conditions.GetCount();) {
            const TVRDScanSearchCondition& a = *conditions.Get(i);
            const TVRDScanSearchCondition& b = *conditions.Get(k);
            const bool same = IsKeyCondition(&a) && IsKeyCondition(&b) && a.IndexId == b.IndexId &&
                              a.ComparisonKind != kCmpNone && a.ComparisonKind == b.ComparisonKind &&
                              a.KeyFieldCount == b.KeyFieldCount &&
                              RequireIndex(a.IndexId)->CompareRecordKeys(a.KeyBuffer, b.KeyBuffer, a.KeyFieldCount) == 0;
            if (same)
                conditions.Delete(k);
            else
                ++k;
        }
    }
}

// ---------------------------------------------------------------- choosing

bool TVRDTableData::NeedsRecordCheck(const TVRDCursor* cursor, const TVRDScanSearchConditionArray& conditions,
                                     int32_t main, int32_t second) const {
    if (cursor->FilterCallback != nullptr) return true;
    for (int32_t i = 0; i < conditions.GetCount(); ++i) {
        if (i == main || i == second) continue;
        const TVRDScanSearchCondition* c = conditions.Get(i);
        if (c->Expression != nullptr) {
            if (!c->Expression->IsEmpty()) return true;
        } else if (!c->BuiltFromExpression) {
            return true;
        }
    }
    return false;
}

double TVRDTableData::EstimateCost(TVRDCursor* cursor, TVRDScanSearchConditionArray& conditions, int32_t i, int32_t j,
                                   bool everyRecord) {
    const TVRDScanSearchCondition* ci = conditions.Get(i);
    TVRDIndex* index = indexManager_ ? indexManager_->GetIndex(ci->IndexId) : nullptr;
    if (index == nullptr) throw EVRDException(20058, "Pointer is nil");
    const int64_t total = GetRecordManager()->GetRecordCount();
    const double n = static_cast<double>(
        everyRecord ? std::max<int64_t>(total, 0)
                    : index->EstimateRecordCount(SessionIdOf(cursor), ci, j >= 0 ? conditions.Get(j) : nullptr, total));
    const double entriesPerPage = std::max(index->GetEntriesPerPage(), 1);
    double cost = n / entriesPerPage;
    const bool otherIndex = cursor->CurrentIndexId != -1 && cursor->CurrentIndexId != ci->IndexId;
    bool needsRecords;
    {
        TVRDCoveredNodesGuard detached(conditions, i, j);
        needsRecords = NeedsRecordCheck(cursor, conditions, i, j);
        detached.Reattach();
    }
    if (needsRecords || otherIndex) cost += n * RecordPagesPerRecord();
    if (otherIndex) cost += n / entriesPerPage;
    return cost;
}

double TVRDTableData::RecordPagesPerRecord() const {
    const int32_t pageDataSize = PageDataSize();
    if (pageDataSize <= 0) return 1.0;
    return static_cast<double>(std::max(GetRecordManager()->GetRecordSize(), 1)) / pageDataSize;
}

int32_t TVRDTableData::PageDataSize() const {
    TVRDPageManager* pages = GetPageManager();
    return pages != nullptr ? pages->GetPageDataSize() : 0;
}

double TVRDTableData::FullScanCost(TVRDCursor* cursor, bool forward, bool fromEdge) {
    const int64_t total = GetRecordManager()->GetRecordCount();
    int64_t remaining = total;
    if (!fromEdge) {
        const int64_t at = GetRecordManager()->GetApproximateRecNo(SessionIdOf(cursor), cursor->CurrentRecordId);
        remaining = std::clamp<int64_t>(forward ? total - at : at, 0, total);
    }
    const double records = static_cast<double>(remaining);
    return cursor->CurrentIndexId == -1 ? records * RecordPagesPerRecord() : records;
}

void TVRDTableData::ChooseIndex(TVRDCursor* cursor, TVRDScanSearchConditionArray& conditions, int32_t& main,
                                int32_t& second, bool forward, bool fromEdge) {
    main = -1;
    second = -1;
    const TVRDIndexDefs& defs = indexManager_->GetIndexDefs();
    // Quick: an equality that names one record of a unique one-column index.
    int32_t keyConditions = 0, onlyKey = -1;
    for (int32_t i = 0; i < conditions.GetCount(); ++i) {
        const TVRDScanSearchCondition* c = conditions.Get(i);
        if (!IsKeyCondition(c)) continue;
        ++keyConditions;
        onlyKey = i;
        if (main != -1 || c->ComparisonKind != kCmpEqual) continue;
        const auto* def = static_cast<const TVRDIndexDef*>(defs.FindByObjectId(c->IndexId));
        if (def == nullptr || def->GetColumnCount() != 1) continue;
        const TVRDFieldDef* field = cursor->FieldDefs.FindFieldDef(def->GetColumn(0)->FieldName());
        const bool autoinc = field != nullptr && IsAutoincDataType(field->DataType);
        if (def->Unique || def->Primary || autoinc) main = i;
    }
    if (main != -1) return;
    if (keyConditions == 1 && conditions.Get(onlyKey)->IndexId == cursor->CurrentIndexId) {
        main = onlyKey;
        return;
    }
    // By cost, from the record count down.
    double best = static_cast<double>(GetRecordManager()->GetRecordCount());
    bool chosen = false;
    // Two conditions on one index bound a range together only from its two
    // sides (or an equality and a side of a longer key): two bounds of one
    // side taken as a range's ends would let the looser one decide alone.
    auto partnerOf = [&](int32_t i) {
        if (i + 1 >= conditions.GetCount() || !IsKeyCondition(conditions.Get(i + 1)) ||
            conditions.Get(i + 1)->IndexId != conditions.Get(i)->IndexId)
            return -1;
        TVRDIndex* index = RequireIndex(conditions.Get(i)->IndexId);
        const int32_t side = index->GetBoundSide(conditions.Get(i));
        return side != 0 && side == index->GetBoundSide(conditions.Get(i + 1)) ? -1 : i + 1;
    };
    // A lone candidate (one key condition, or a pair on one index) is
    // chosen whatever its estimate when even every record in its range
    // would cost less than the record count and no more than a full scan:
    // the cost grows with the estimate, which is at most the record count.
    // The index is then not searched for an estimate.
    const int32_t firstKey = keyConditions > 0 ? onlyKey - (keyConditions - 1) : -1;
    if (keyConditions == 1 || (keyConditions == 2 && firstKey >= 0 && IsKeyCondition(conditions.Get(firstKey)) &&
                               partnerOf(firstKey) == onlyKey)) {
        const int32_t i = keyConditions == 1 ? onlyKey : firstKey;
        const int32_t j = keyConditions == 1 ? -1 : onlyKey;
        const double most = EstimateCost(cursor, conditions, i, j, true);
        if (most < best && (PageDataSize() == 0 || !(FullScanCost(cursor, forward, fromEdge) < most))) {
            main = i;
            second = j;
            OrderBounds(conditions, main, second, forward);
            return;
        }
    }
    for (int32_t i = 0; i < conditions.GetCount(); ++i) {
        const TVRDScanSearchCondition* c = conditions.Get(i);
        if (!IsKeyCondition(c)) continue;
        const int32_t j = partnerOf(i);
        const double cost = EstimateCost(cursor, conditions, i, j);
        if (cost < best) {
            best = cost;
            main = i;
            second = j;
            chosen = true;
        }
        if (j != -1) ++i;
    }
    if (chosen && PageDataSize() != 0 && FullScanCost(cursor, forward, fromEdge) < best) {
        main = -1;
        second = -1;
        return;
    }
    OrderBounds(conditions, main, second, forward);
}

void TVRDTableData::OrderBounds(TVRDScanSearchConditionArray& conditions, int32_t& main, int32_t& second,
                                bool forward) {
    if (main == -1 || second == -1) return;
    // The walk starts at the bound in its direction: the lower one forward,
    // the upper one backward.
    TVRDIndex* index = RequireIndex(conditions.Get(main)->IndexId);
    const int32_t sideMain = index->GetBoundSide(conditions.Get(main));
    const int32_t sideSecond = index->GetBoundSide(conditions.Get(second));
    const bool swap = forward ? (sideSecond == -1 && sideMain != -1) : (sideSecond == 1 && sideMain != 1) ||
                                                                         (sideMain == -1 && sideSecond == 0);
    if (swap) std::swap(main, second);
}

// ---------------------------------------------------------------- scans

bool TVRDTableData::EvaluateConditions(TVRDCursor* cursor, TVRDScanSearchConditionArray& conditions,
                                       uint8_t* recordBuffer, const TVRDRecordId& recordId, int32_t main,
                                       int32_t second, bool bindBuffer) {
    for (int32_t i = 0; i < conditions.GetCount(); ++i) {
        if (i == main || i == second) continue;
        const TVRDScanSearchCondition* condition = conditions.Get(i);
        if (condition->Expression != nullptr) {
            if (condition->Expression->IsEmpty()) continue;
            if (bindBuffer) condition->Expression->AssignRecordBuffer(recordBuffer, false);
            if (!condition->Expression->IsTrue()) return false;
            continue;
        }
        const int32_t r = RequireIndex(condition->IndexId)
                              ->CompareRecordKeys(recordBuffer, condition->KeyBuffer, condition->KeyFieldCount);
        if (!MeetsKind(condition->ComparisonKind, r)) return false;
    }
    if (cursor->FilterCallback == nullptr) return true;
    // The callback gets a record buffer of the cursor's own, with the
    // record id behind the record data.
    uint8_t* candidate = cursor->AllocRecordBuffer();
    bool accepted = false;
    try {
        const int32_t size = std::min(GetRecordManager()->GetRecordSize(), cursor->RecordDataSize);
        if (size > 0) std::memcpy(candidate, recordBuffer, static_cast<size_t>(size));
        cursor->SetBufferRecordId(candidate, recordId);
        accepted = cursor->FilterCallback(candidate, cursor->CallbackData);
    } catch (...) {
        ReleaseRecordBuffer(candidate);
        cursor->FreeRecordBuffer(candidate);
        throw;
    }
    ReleaseRecordBuffer(candidate);
    cursor->FreeRecordBuffer(candidate);
    return accepted;
}

bool TVRDTableData::Qualifies(ScanContext& s, uint8_t* buffer, const TVRDRecordId& recordId) {
    s.Bind(buffer);
    if (s.onlyTests) {
        for (TVRDBaseExpression* expression : s.tests)
            if (!expression->IsTrue()) return false;
        return true;
    }
    return EvaluateConditions(s.cursor, s.conditions, buffer, recordId, s.main, s.second, false);
}

bool TVRDTableData::ReadStored(int32_t sessionId, const TVRDRecordId& recordId, uint8_t* buffer) {
    TVRDNavigationRequest request;
    request.Kind = kNavCurrent;
    request.RecordId = recordId;
    request.Buffer = buffer;
    GetRecordManager()->GetRecord(sessionId, request);
    return request.Result == kNavFound;
}

void TVRDTableData::IncludeInBitmap(ScanContext& s, const TVRDRecordId& recordId) {
    if (!s.bitmap->IsIndexOrdered()) {
        s.bitmap->IncludeRecord(recordId);
        return;
    }
    TVRDKeyPath path;
    if (FindRecordPath(s.sessionId, s.cursor->CurrentIndexId, path, recordId))
        s.bitmap->IncludeRecordByPath(s.cursor->CurrentIndexId, path);
}

bool TVRDTableData::Scan(ScanContext& s, TVRDRecordId& recordId) {
    TVRDScanKind kind = TVRDScanKind::Storage;
    std::string_view indexName;
    if (s.main != -1) {
        if (s.main >= s.conditions.GetCount()) {
            throw EVRDException(10382, "Invalid condition number = %d, count = %d", {s.main, s.conditions.GetCount()});
        }
        const int32_t indexId = s.conditions.Get(s.main)->IndexId;
        if (s.cursor->CurrentIndexId == -1)
            kind = TVRDScanKind::RecordId;
        else if (indexId == s.cursor->CurrentIndexId)
            kind = TVRDScanKind::Range;
        else
            kind = TVRDScanKind::KeyPath;
        if (const auto* def = indexManager_->GetIndexDefs().FindByObjectId(indexId)) indexName = def->Name();
    }
    SetScanPlanName(s.cursor->LastSearchPlan, kind, indexName);
    switch (kind) {
        case TVRDScanKind::Range: return ScanIndexRange(s, recordId);
        case TVRDScanKind::RecordId: return ScanByRecordId(s, recordId);
        case TVRDScanKind::KeyPath: return ScanByKeyPath(s, recordId);
        default: return ScanStorageOrder(s, recordId);
    }
}

bool TVRDTableData::ScanStorageOrder(ScanContext& s, TVRDRecordId& recordId) {
    TVRDBaseRecordManager* recordManager = GetRecordManager();
    const int32_t indexId = s.cursor->CurrentIndexId;
    // Only where record numbers run without gaps is every number a record.
    if (s.filling && indexId == -1 && s.conditions.GetCount() == 0 && s.cursor->FilterCallback == nullptr &&
        RecordNumbersHaveNoGaps()) {
        s.bitmap->SetAll();
        return false;
    }
    TVRDScratchBuffer buffer(std::max(recordManager->GetRecordSize(), s.cursor->RecordBufferSize));
    TVRDIndexPositionCache cache;
    TVRDNavigationRequest request;
    request.Kind = s.forward ? kNavNext : kNavPrior;
    request.IndexId = indexId;
    request.RecordId = s.cursor->CurrentRecordId;
    request.Buffer = buffer.Get();
    request.BeforeFirst = s.fromEdge && s.forward;
    request.AfterLast = s.fromEdge && !s.forward;
    const bool walkedByManager = indexId == -1 && s.cursor->FilterCallback == nullptr;
    // The step after a walk's first record reads the rest of the walk at
    // once: every qualifying record of the table goes into the cursor's
    // bitmap in one walk from the edge, and this step and the next ones
    // answer from the bitmap instead of planning and walking a step at a
    // time. The first step does not: a reader of one record (EXISTS, a
    // lookup) stops there.
    const bool collect = walkedByManager && !s.filling && !s.fromEdge && s.bitmap != nullptr &&
                         s.bitmap->IsWalkStarted() && !s.cursor->HasScanKeyFields();
    if (collect) {
        PrepareBitmap(s.bitmap, -1);
        s.bitmap->SetSize(GetMaxRecordNo(s.sessionId));
        request.Kind = kNavNext;
        request.BeforeFirst = true;
        request.AfterLast = false;
    }
    // Answers for one record read: true ends the walk there.
    bool found = false;
    auto visit = [&](const TVRDRecordId& id) {
        if (!Qualifies(s, buffer.Get(), id)) return false;
        if (!s.filling && !collect) {
            recordId = id;
            found = true;
            return true;
        }
        IncludeInBitmap(s, id);
        return false;
    };
    // In storage order the record manager walks its records itself; a
    // filter callback (which may move the cursor, and so the table's
    // records under the walk) keeps the walk a step at a time.
    if (walkedByManager) {
        // A first test that the null flag, or an integer field's bytes
        // beside a constant, decide is asked of the stored bytes: a record
        // that fails it is neither copied nor evaluated.
        s.Bind(buffer.Get());
        const bool first = s.onlyTests && !s.tests.empty();
        TVRDNullTest test;
        StoredNullTest stored;
        TVRDIntegerTest integerTest;
        StoredIntegerTest storedInteger;
        if (first && s.tests.front()->GetNullTest(buffer.Get(), test) &&
            stored.Make(fieldManager_->GetFieldDefs(), test)) {
            auto wants = [&stored](const uint8_t* record) { return stored.Passes(record); };
            recordManager->VisitRecords(s.sessionId, request, TVRDRecordVisitor(visit, wants));
        } else if (first && s.tests.front()->GetIntegerTest(buffer.Get(), integerTest) &&
                   storedInteger.Make(fieldManager_->GetFieldDefs(), integerTest)) {
            auto wants = [&storedInteger](const uint8_t* record) { return storedInteger.Passes(record); };
            recordManager->VisitRecords(s.sessionId, request, TVRDRecordVisitor(visit, wants));
        } else {
            recordManager->VisitRecords(s.sessionId, request, visit);
        }
        if (collect) {
            s.bitmap->SetBuilt(true);
            return s.bitmap->GetNextRecord(false, s.forward, recordId, s.cursor->CurrentRecordId);
        }
        if (found && s.fromEdge && s.bitmap != nullptr) s.bitmap->SetWalkStarted(true);
        return found;
    }
    for (;;) {
        ReadRecord(s.sessionId, request, recordManager->GetChangeCounter(), &cache);
        if (request.Result != kNavFound) return false;
        if (visit(request.RecordId)) return true;
    }
}

bool TVRDTableData::ScanIndexRange(ScanContext& s, TVRDRecordId& recordId) {
    TVRDIndex* index = RequireIndex(s.conditions.Get(s.main)->IndexId);
    TVRDScratchBuffer buffer(std::max(GetRecordManager()->GetRecordSize(), s.cursor->RecordBufferSize));
    TVRDRecordId id = s.cursor->CurrentRecordId;
    // A current record that is gone (another cursor deleted it) has no
    // place in the range: the cursor's own order finds its neighbours.
    if (!s.fromEdge && !ReadStored(s.sessionId, id, buffer.Get())) return ScanStorageOrder(s, recordId);
    const bool check = NeedsRecordCheck(s.cursor, s.conditions, s.main, s.second);
    // From the edge the walk goes on through the whole range, filling the
    // cursor's bitmap, so that the next steps of a walk read the bitmap
    // instead of planning and placing the range again; the first record
    // found stays the answer.
    const bool collect = CollectsOnTheWay(s);
    if (collect) PrepareBitmap(s.bitmap, s.cursor->CurrentIndexId);
    std::unique_ptr<TVRDSearchPosition> position = index->CreateSearchPosition();
    const TVRDScanSearchCondition* start = s.conditions.Get(s.main);
    const TVRDScanSearchCondition* end = s.second >= 0 ? s.conditions.Get(s.second) : nullptr;
    bool found = false;
    int64_t firstPosition = -1;
    bool restart = s.fromEdge;
    while (index->GetNextRecordInRange(s.sessionId, restart, position.get(), id, buffer.Get(), end, start, s.forward)) {
        restart = false;
        if (check) {
            if (!ReadStored(s.sessionId, id, buffer.Get())) continue;
            if (!Qualifies(s, buffer.Get(), id)) continue;
        }
        if (!s.filling && !collect) {
            recordId = id;
            return true;
        }
        // The walk is on the cursor's own index: where it stands is the
        // record's place in the bitmap.
        const TVRDKeyPath* path = position->GetCurrentPath();
        if (path != nullptr)
            s.bitmap->IncludeRecordByPath(s.cursor->CurrentIndexId, *path);
        else
            IncludeInBitmap(s, id);
        if (collect && !found) {
            recordId = id;
            found = true;
            if (path != nullptr) firstPosition = GetPathPosition(s.cursor->CurrentIndexId, *path);
        }
    }
    if (collect) {
        s.bitmap->SetBuilt(true);
        if (found) s.bitmap->RememberAnswer(recordId, firstPosition);
    }
    return found;
}

bool TVRDTableData::ScanByRecordId(ScanContext& s, TVRDRecordId& recordId) {
    TVRDBaseRecordManager* recordManager = GetRecordManager();
    TVRDIndex* index = RequireIndex(s.conditions.Get(s.main)->IndexId);
    const bool check = NeedsRecordCheck(s.cursor, s.conditions, s.main, s.second);
    const TVRDScanSearchCondition* start = s.conditions.Get(s.main);
    const TVRDScanSearchCondition* end = s.second >= 0 ? s.conditions.Get(s.second) : nullptr;
    const TVRDRecordId current = s.cursor->CurrentRecordId;
    // From the edge the walk meets every qualifying record anyway: they go
    // into the cursor's bitmap, so that the next steps read it.
    const bool collect = CollectsOnTheWay(s);
    if (collect) PrepareBitmap(s.bitmap, -1);
    bool found = false;
    TVRDRecordId best;
    TVRDRecordId id;
    if ((s.filling || collect) && !check && !s.bitmap->IsIndexOrdered()) {
        // Every entry of the range counts, none needs its record and the
        // bitmap takes record ids as they are: the index hands them over a
        // leaf at a time.
        index->CollectRecordsInRange(s.sessionId, end, start, s.forward, [&](const TVRDRecordId& taken) {
            IncludeInBitmap(s, taken);
            if (s.filling) return;
            if (found) {
                const int32_t order = recordManager->CompareRecordIds(taken, best);
                if (s.forward ? order >= 0 : order <= 0) return;
            }
            best = taken;
            found = true;
        });
        if (collect) s.bitmap->SetBuilt(true);
        if (found) recordId = best;
        return found;
    }
    // Entries one at a time: a record buffer for the checks and the walk's
    // own position, which the gathering above does without.
    TVRDScratchBuffer buffer(std::max(recordManager->GetRecordSize(), s.cursor->RecordBufferSize));
    std::unique_ptr<TVRDSearchPosition> position = index->CreateSearchPosition();
    bool restart = true;
    // The whole range: the nearest record id in the search's direction wins.
    while (index->GetNextRecordInRange(s.sessionId, restart, position.get(), id, buffer.Get(), end, start, s.forward)) {
        restart = false;
        if (!s.filling && !collect) {
            if (!s.fromEdge) {
                const int32_t order = recordManager->CompareRecordIds(id, current);
                if (s.forward ? order <= 0 : order >= 0) continue;
            }
            if (found) {
                const int32_t order = recordManager->CompareRecordIds(id, best);
                if (s.forward ? order >= 0 : order <= 0) continue;
            }
        }
        if (check) {
            if (!ReadStored(s.sessionId, id, buffer.Get())) continue;
            if (!Qualifies(s, buffer.Get(), id)) continue;
        }
        if (s.filling || collect) IncludeInBitmap(s, id);
        if (s.filling) continue;
        if (found) {
            const int32_t order = recordManager->CompareRecordIds(id, best);
            if (s.forward ? order >= 0 : order <= 0) continue;
        }
        best = id;
        found = true;
    }
    if (collect) s.bitmap->SetBuilt(true);
    if (found) recordId = best;
    return found;
}

bool TVRDTableData::ScanByKeyPath(ScanContext& s, TVRDRecordId& recordId) {
    TVRDIndex* index = RequireIndex(s.conditions.Get(s.main)->IndexId);
    const int32_t cursorIndexId = s.cursor->CurrentIndexId;
    TVRDIndex* cursorIndex = RequireIndex(cursorIndexId);
    TVRDScratchBuffer buffer(std::max(GetRecordManager()->GetRecordSize(), s.cursor->RecordBufferSize));
    TVRDKeyPath current;
    if (!s.fromEdge && !FindRecordPath(s.sessionId, cursorIndexId, current, s.cursor->CurrentRecordId)) {
        // The current record is gone: its neighbours come from the cursor's
        // own order.
        return ScanStorageOrder(s, recordId);
    }
    const bool check = NeedsRecordCheck(s.cursor, s.conditions, s.main, s.second);
    // As in ScanByRecordId: from the edge every qualifying record is met.
    const bool collect = CollectsOnTheWay(s);
    if (collect) PrepareBitmap(s.bitmap, cursorIndexId);
    std::unique_ptr<TVRDSearchPosition> position = index->CreateSearchPosition();
    const TVRDScanSearchCondition* start = s.conditions.Get(s.main);
    const TVRDScanSearchCondition* end = s.second >= 0 ? s.conditions.Get(s.second) : nullptr;
    bool found = false;
    TVRDKeyPath best;
    TVRDRecordId bestId;
    TVRDRecordId id;
    bool restart = true;
    while (index->GetNextRecordInRange(s.sessionId, restart, position.get(), id, buffer.Get(), end, start, s.forward)) {
        restart = false;
        if (!ReadStored(s.sessionId, id, buffer.Get())) continue;
        if (check && !Qualifies(s, buffer.Get(), id)) continue;
        TVRDKeyPath path;
        if (!cursorIndex->FindRecordPath(s.sessionId, id, path, buffer.Get())) {
            throw EVRDException(10387, "Cannot find record position in index %d, RecordID = %d %d",
                                {cursorIndexId, id.Number, static_cast<int32_t>(id.SubNumber)});
        }
        if (s.filling || collect) s.bitmap->IncludeRecordByPath(cursorIndexId, path);
        if (s.filling) continue;
        if (!s.fromEdge) {
            const int32_t order = cursorIndex->CompareKeyPaths(&path, &current);
            if (s.forward ? order <= 0 : order >= 0) continue;
        }
        if (found) {
            const int32_t order = cursorIndex->CompareKeyPaths(&path, &best);
            if (s.forward ? order >= 0 : order <= 0) continue;
        }
        best.Assign(path);
        bestId = id;
        found = true;
    }
    if (collect) {
        s.bitmap->SetBuilt(true);
        if (found) s.bitmap->RememberAnswer(bestId, GetPathPosition(cursorIndexId, best));
    }
    if (found) recordId = bestId;
    return found;
}

bool TVRDTableData::CollectsOnTheWay(const ScanContext& s) const {
    // A cursor with scan key fields keeps one record per key: its bitmap is
    // thinned by the rebuild alone, so a walk leaves it to the rebuild.
    return !s.filling && s.fromEdge && s.bitmap != nullptr && !s.cursor->HasScanKeyFields();
}

// ---------------------------------------------------------------- the plan

TVRDKeptScanPlan TVRDTableData::ScanPlanKey(const TVRDCursor* cursor, const TVRDScanSearchConditionArray& conditions,
                                            bool forward, bool fromEdge) const {
    TVRDKeptScanPlan key;
    key.Table = this;
    key.DefinitionsVersion = definitionsVersion_;
    key.CursorIndexId = cursor->CurrentIndexId;
    key.Forward = forward;
    key.FromEdge = fromEdge;
    key.Callback = cursor->FilterCallback != nullptr;
    key.Shape.reserve(static_cast<size_t>(conditions.GetCount()));
    for (int32_t i = 0; i < conditions.GetCount(); ++i) {
        const TVRDScanSearchCondition* c = conditions.Get(i);
        key.Shape.push_back({c->Expression, c->IndexId, c->KeyFieldCount, c->ComparisonKind, c->BuiltFromExpression,
                             c->PartialKey});
    }
    return key;
}

bool TVRDTableData::KeptPlanAnswers(const TVRDKeptScanPlan& kept, const TVRDKeptScanPlan& key) const {
    // The choice rests on the shape alone once the estimates are left out:
    // the pairs ChooseIndex may take and the order of their bounds follow
    // the kinds, key lengths and indexes at each place.
    const auto count = static_cast<int32_t>(key.Shape.size());
    return !kept.Empty() && kept.Table == key.Table && kept.DefinitionsVersion == key.DefinitionsVersion &&
           kept.CursorIndexId == key.CursorIndexId && kept.Forward == key.Forward && kept.FromEdge == key.FromEdge &&
           kept.Callback == key.Callback && kept.Shape == key.Shape && kept.Main >= 0 && kept.Main < count &&
           kept.Second < count && indexManager_->GetIndex(key.Shape[static_cast<size_t>(kept.Main)].IndexId) != nullptr;
}

bool TVRDTableData::PlanAndScan(TVRDCursor* cursor, TVRDScanSearchConditionArray& conditions, bool rebuild,
                                TVRDRecordBitmap* bitmap, TVRDRecordId& recordId, bool forward, bool fromEdge) {
    const int32_t sessionId = SessionIdOf(cursor);
    if (indexManager_) conditions.BindExpressions(indexManager_->GetIndexDefs(), sessionId);
    if (!CombineConditions(conditions)) {
        SetScanPlanName(cursor->LastSearchPlan, TVRDScanKind::None, "");
        return false;
    }
    int32_t main = -1, second = -1;
    if (indexManager_) {
        TVRDKeptScanPlan kept;
        if (cursor->KeepsScanPlan) kept = ScanPlanKey(cursor, conditions, forward, fromEdge);
        if (cursor->KeepsScanPlan && KeptPlanAnswers(cursor->KeptScanPlan, kept)) {
            main = cursor->KeptScanPlan.Main;
            second = cursor->KeptScanPlan.Second;
        } else {
            ChooseIndex(cursor, conditions, main, second, forward, fromEdge);
            if (cursor->KeepsScanPlan && main != -1) {
                kept.Main = main;
                kept.Second = second;
                cursor->KeptScanPlan = std::move(kept);
            }
        }
    }
    conditions.RemoveUnchosen(main, second);
    TVRDCoveredNodesGuard detached(conditions, main, second);
    ScanContext s{cursor, conditions, main, second, rebuild && bitmap != nullptr, bitmap, forward, fromEdge,
                  sessionId};
    const bool found = Scan(s, recordId);
    detached.Reattach();
    return found;
}

}  // namespace vrd
