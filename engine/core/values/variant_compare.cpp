// The common-type table and the comparison of raw typed values: every
// comparison of values in the engine (expressions, constraints, B-tree keys)
// ends here, so the order defined below is the order of stored index keys.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/base/raw_values.h"
#include "engine/core/values/value_convert.h"
#include "engine/core/values/variant.h"
#include "platform/rtl/collation.h"

namespace vrd {
namespace {

using B = vrd::BaseType;

// Rows: the left base type 1 to 24; columns: the right base type 1 to 24;
// 0: the two do not combine. For arithmetic (forComparison false).
constexpr uint8_t kResultType[24][24] = {
    /*  1 CHAR       */ {1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 2, 1, 1, 0, 0},
    /*  2 WIDECHAR   */ {2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0, 0},
    /*  3 STRING     */ {3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 4, 3, 3, 0, 0},
    /*  4 WIDESTRING */ {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 0, 0},
    /*  5 SHORTINT   */ {1, 2, 3, 4, 5, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 5, 22, 0, 0},
    /*  6 SMALLINT   */ {1, 2, 3, 4, 6, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 6, 22, 0, 0},
    /*  7 INTEGER    */ {1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 7, 22, 0, 0},
    /*  8 LARGEINT   */ {1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 8, 22, 0, 0},
    /*  9 BYTE       */ {1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 9, 22, 0, 0},
    /* 10 WORD       */ {1, 2, 3, 4, 7, 7, 7, 8, 10, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 10, 22, 0, 0},
    /* 11 CARDINAL   */ {1, 2, 3, 4, 8, 8, 8, 8, 11, 11, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 11, 22, 0, 0},
    /* 12 SINGLE     */ {1, 2, 3, 4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17, 0, 0, 0, 12, 22, 0, 0},
    /* 13 FLOAT      */ {1, 2, 3, 4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17, 0, 0, 0, 13, 22, 0, 0},
    /* 14 EXTENDED   */ {1, 2, 3, 4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17, 0, 0, 0, 14, 22, 0, 0},
    /* 15 DATE       */ {1, 2, 3, 4, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 17, 0, 0, 0, 0, 0, 0, 0},
    /* 16 TIME       */ {1, 2, 3, 4, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 0, 0, 0, 0, 0, 0, 0},
    /* 17 DATETIME   */ {1, 2, 3, 4, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 0, 0, 0, 0, 0, 0, 0},
    /* 18 BLOB       */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* 19 MEMO       */ {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0},
    /* 20 WIDEMEMO   */ {2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0},
    /* 21 LOGICAL    */ {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0},
    /* 22 CURRENCY   */ {1, 2, 3, 4, 22, 22, 22, 22, 22, 22, 22, 12, 13, 14, 0, 0, 0, 0, 0, 0, 0, 22, 0, 0},
    /* 23 BYTES      */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* 24 VARBYTES   */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

int Ord(B t) { return static_cast<int>(t); }
// Only codes 1 to 4 count as text here. Memo and WideMemo (19 and 20) do not, so a memo against a
// date finds 0 in the table and is refused, while a String against a date is compared as a date.
bool IsText(B t) { return Ord(t) >= 1 && Ord(t) <= 4; }
bool IsDateKind(B t) { return Ord(t) >= 15 && Ord(t) <= 17; }

// A side converted to the common type, freed on every exit.
class Converted {
public:
    // Takes the buffer pointer and the size by reference, so the variables of CompareValues
    // afterwards describe the converted value. When the types are equal nothing is allocated, and
    // the pointer stays the caller's own buffer, which this class must not free.
    Converted(const void*& data, int32_t& size, B from, B to) {
        if (from == to) return;
        block_ = ConvertValue(data, size, from, size, to);
        data = block_;
    }
    ~Converted() {
        // Null when no conversion was needed. An exception from the release must stay inside,
        // because one that leaves a destructor ends the program.
        if (!block_) return;
        try {
            MemoryManager().FreeAndNillMem(block_);
        } catch (...) {
            // Freed all the same.
        }
    }
    // A copy would hold the same block and free it a second time.
    Converted(const Converted&) = delete;
    Converted& operator=(const Converted&) = delete;

private:
    void* block_ = nullptr;
};

// Turns a signed result into the codes CompareValues returns: 0 equal, 1 left smaller, 2 left
// greater. A raw compare result of -7 and one of -1 both become 1.
uint8_t FromSign(int sign) { return sign < 0 ? 1 : sign > 0 ? 2 : 0; }

// A text of at most `length` characters (-1: no limit) and within `size`
// bytes when known.
std::string_view AnsiText(const void* p, int32_t size, int32_t length) {
    const char* s = static_cast<const char*>(p);
    // The smaller of the two limits wins: size 10 with length 4 reads at most 4 bytes. A size of 0
    // or less means unknown and sets no limit, whereas a length of 0 does limit and gives an empty
    // text.
    size_t limit = SIZE_MAX;
    if (size > 0) limit = static_cast<size_t>(size);
    if (length >= 0) limit = std::min(limit, static_cast<size_t>(length));
    // With a limit, a text that fills its whole buffer needs no terminator. Without one the text
    // must be zero-terminated, since nothing else stops strlen.
    return std::string_view(s, limit == SIZE_MAX ? std::strlen(s) : strnlen(s, limit));
}

// Size counts bytes and length counts characters, so the size is halved first: 7 bytes hold 3
// whole units, and the odd byte is not read. The text ends at the limit or at the first zero unit,
// whichever comes first.
std::u16string WideText(const void* p, int32_t size, int32_t length) {
    const unsigned char* s = static_cast<const unsigned char*>(p);
    int64_t limit = INT64_MAX;
    if (size > 0) limit = size / 2;
    if (length >= 0) limit = std::min<int64_t>(limit, length);
    std::u16string out;
    for (int64_t i = 0; i < limit; ++i) {
        const char16_t unit = LoadRaw<char16_t>(s + 2 * i);
        if (unit == 0) break;
        out.push_back(unit);
    }
    return out;
}

// Widens every real type to long double, so that CompareValues needs a single branch for them.
// Currency has no case of its own: like Float it is read as a double.
long double Real(const void* p, B t) {
    switch (t) {
        case B::Single: return LoadRaw<float>(p);
        case B::Extended: {
            long double v = 0;
            // The stored value has ten bytes, while a long double on x86 usually occupies 12 or
            // 16. Loading the full object would read past the stored value, so ten bytes are
            // copied over a zeroed variable.
            std::memcpy(&v, p, 10);
            return v;
        }
        default: return LoadRaw<double>(p);
    }
}

}  // namespace

// Arithmetic and comparison differ for a text with a date. By the table String with Date gives
// String, but for a comparison the date type wins on either side, so the text is converted and the
// two are ordered as dates, not as strings of characters.
vrd::BaseType ResultBaseType(vrd::BaseType left, vrd::BaseType right, bool forComparison) {
    const int l = Ord(left), r = Ord(right);
    // The table covers codes 1 to 24 only. Anything else must be turned away here, or the lookup
    // below would read outside the array.
    if (l < 1 || l > 24 || r < 1 || r > 24) return B::None;
    if (forComparison) {
        if (IsText(left) && IsDateKind(right)) return right;
        if (IsDateKind(left) && IsText(right)) return left;
    }
    // Codes start at 1 and array indexes at 0. Integer (7) with Cardinal (11) reads row 6, column
    // 10 and gives 8, LargeInt, which can hold every value of both.
    return static_cast<B>(kResultType[l - 1][r - 1]);
}

// Keeps the data type of an operand whose base type is already the result, the left one first.
// Only when neither side fits, as with Date and Time giving DateTime, is the data type derived
// from the base type.
DataType ResultDataType(DataType left, DataType right, bool forComparison) {
    const B result = ResultBaseType(DataTypeToBaseType(left), DataTypeToBaseType(right), forComparison);
    if (DataTypeToBaseType(left) == result) return left;
    if (DataTypeToBaseType(right) == result) return right;
    return BaseTypeToDataType(result);
}

// Returns 0 for equal, 1 for left smaller, 2 for left greater, 3 when only the left is null, 4
// when only the right is null and 5 when both are. CompareValuesSign reduces these codes to a
// sign, so a new code must be added there too.
uint8_t CompareValues(const void* left, const void* right, vrd::BaseType leftType, vrd::BaseType rightType,
                      bool leftNull, bool rightNull, int32_t length, bool caseInsensitive, int32_t locale,
                      int32_t leftSize, int32_t rightSize) {
    // Nulls are settled before the pointers are looked at, so a null value may come without a
    // buffer.
    if (leftNull && rightNull) return 5;
    if (leftNull) return 3;
    if (rightNull) return 4;
    // A missing buffer is refused before anything tries to read it.
    if (!left || !right) throw EVRDException(30140, "Value is Null");
    // Equal types skip the table. This matters for Bytes, whose cell with itself is 0: through the
    // table two Bytes values would be refused, here they are compared.
    B common = leftType;
    // Memos go through the table even when both sides are alike: Memo with Memo gives Char and
    // WideMemo with WideMemo gives WideChar. The switch below therefore needs no memo case.
    if (leftType != rightType || leftType == B::Memo || leftType == B::WideMemo) {
        common = ResultBaseType(leftType, rightType, true);
        if (common == B::None)
            throw EVRDException(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                                {BaseTypeToName(leftType), BaseTypeToName(rightType)});
    }
    // Both objects live until the return, so the converted buffers outlast the comparison that
    // reads them. If the second conversion throws, the first block is still freed.
    Converted leftConverted(left, leftSize, leftType, common);
    Converted rightConverted(right, rightSize, rightType, common);
    switch (common) {
        case B::Char:
        case B::String:
        case B::Bytes:
            return FromSign(rtl::CompareStringAnsiQuick(AnsiText(left, leftSize, length),
                                                        AnsiText(right, rightSize, length), caseInsensitive));
        case B::WideChar:
        case B::WideString: {
            const std::u16string a = WideText(left, leftSize, length), b = WideText(right, rightSize, length);
            return FromSign(rtl::CompareStringWideQuick(a.data(), a.size(), b.data(), b.size(), caseInsensitive));
        }
        case B::ShortInt: return OrderOf(LoadRaw<int8_t>(left), LoadRaw<int8_t>(right));
        case B::SmallInt: return OrderOf(LoadRaw<int16_t>(left), LoadRaw<int16_t>(right));
        // Date and Time are plain 32-bit integers in storage, so the integer order is also their
        // order in time.
        case B::Integer:
        case B::Date:
        case B::Time: return OrderOf(LoadRaw<int32_t>(left), LoadRaw<int32_t>(right));
        case B::LargeInt: return OrderOf(LoadRaw<int64_t>(left), LoadRaw<int64_t>(right));
        case B::Byte: return OrderOf(LoadRaw<uint8_t>(left), LoadRaw<uint8_t>(right));
        case B::Word: return OrderOf(LoadRaw<uint16_t>(left), LoadRaw<uint16_t>(right));
        case B::Cardinal: return OrderOf(LoadRaw<uint32_t>(left), LoadRaw<uint32_t>(right));
        case B::Single:
        case B::Float:
        case B::Extended:
        case B::Currency: return OrderOf(Real(left, common), Real(right, common));
        // The milliseconds decide only when the days are equal. Day 10 with 5 ms comes after day 9
        // with 80000 ms, because the day comparison already gives 2.
        case B::DateTime: {
            const auto a = LoadRaw<TVRDDateTimeStamp>(left), b = LoadRaw<TVRDDateTimeStamp>(right);
            const uint8_t byDay = OrderOf(a.Day, b.Day);
            return byDay ? byDay : OrderOf(a.MSecs, b.MSecs);
        }
        // Every nonzero value counts as true, so 1 and -1 are equal, and false comes before true.
        case B::Logical: return OrderOf(LoadRaw<int16_t>(left) != 0, LoadRaw<int16_t>(right) != 0);
        default: break;
    }
    // Reached by types that skipped the table because both sides were alike but that have no order
    // here, such as Blob with Blob.
    throw EVRDException(30047, "Unknown DataType: '%s'", {BaseTypeToName(common)});
}

namespace {

// Uses only the less-than operator. When one side is NaN both tests fail and the result is 0.
template <typename T>
int SignOrder(T a, T b) {
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

// The unnamed parameters are length, size and case flag. Fixed-size types do not need them, but
// every function here must share the signature that ChooseTypedCompare returns.
template <typename T>
int CompareLoaded(const void* left, const void* right, int32_t, int32_t, bool) {
    return SignOrder(LoadRaw<T>(left), LoadRaw<T>(right));
}

// Goes through Real for its ten-byte copy, which CompareLoaded with a long double would not make.
int CompareExtended(const void* left, const void* right, int32_t, int32_t, bool) {
    return SignOrder(Real(left, B::Extended), Real(right, B::Extended));
}

int CompareDateTime(const void* left, const void* right, int32_t, int32_t, bool) {
    const auto a = LoadRaw<TVRDDateTimeStamp>(left), b = LoadRaw<TVRDDateTimeStamp>(right);
    const int byDay = SignOrder(a.Day, b.Day);
    return byDay != 0 ? byDay : SignOrder(a.MSecs, b.MSecs);
}

int CompareLogical(const void* left, const void* right, int32_t, int32_t, bool) {
    return SignOrder(LoadRaw<int16_t>(left) != 0, LoadRaw<int16_t>(right) != 0);
}

// One size serves both sides, unlike in CompareValues. The result comes straight from the runtime
// routine, so callers should rely on its sign and not on -1 or 1.
int CompareAnsi(const void* left, const void* right, int32_t length, int32_t size, bool caseInsensitive) {
    return rtl::CompareStringAnsiQuick(AnsiText(left, size, length), AnsiText(right, size, length), caseInsensitive);
}

// The units of a wide text up to its terminator, as WideText reads them.
size_t WideUnits(const void* p, int32_t size, int32_t length) {
    // Must keep the same limits as WideText. If the two differed, CompareWide and CompareValues
    // could order the same pair differently.
    int64_t limit = INT64_MAX;
    if (size > 0) limit = size / 2;
    if (length >= 0) limit = std::min<int64_t>(limit, length);
    const unsigned char* s = static_cast<const unsigned char*>(p);
    size_t n = 0;
    while (static_cast<int64_t>(n) < limit && LoadRaw<char16_t>(s + 2 * n) != 0) ++n;
    return n;
}

// Compares the texts where they lie, after counting their units, and so avoids the two string
// copies that CompareValues makes.
int CompareWide(const void* left, const void* right, int32_t length, int32_t size, bool caseInsensitive) {
    return rtl::CompareStringWideQuick(left, WideUnits(left, size, length), right, WideUnits(right, size, length),
                                       caseInsensitive);
}

}  // namespace

// Lets a caller pick the routine once per type and then call it for many pairs. The routines know
// nothing of nulls or missing buffers, so the caller must settle those first. Memo, WideMemo, Blob
// and VarBytes give nullptr, which has to be checked before the call.
TVRDTypedCompare ChooseTypedCompare(vrd::BaseType type) {
    // Each the same-type branch of CompareValues.
    switch (type) {
        case B::Char:
        case B::String:
        case B::Bytes: return CompareAnsi;
        case B::WideChar:
        case B::WideString: return CompareWide;
        case B::ShortInt: return CompareLoaded<int8_t>;
        case B::SmallInt: return CompareLoaded<int16_t>;
        case B::Integer:
        case B::Date:
        case B::Time: return CompareLoaded<int32_t>;
        case B::LargeInt: return CompareLoaded<int64_t>;
        case B::Byte: return CompareLoaded<uint8_t>;
        case B::Word: return CompareLoaded<uint16_t>;
        case B::Cardinal: return CompareLoaded<uint32_t>;
        // A float or double widens to long double exactly: comparing them
        // as they are gives the same order (and NaN the same 0).
        case B::Single: return CompareLoaded<float>;
        case B::Float:
        case B::Currency: return CompareLoaded<double>;
        case B::Extended: return CompareExtended;
        case B::DateTime: return CompareDateTime;
        case B::Logical: return CompareLogical;
        default: return nullptr;
    }
}

int CompareValuesSign(const void* left, const void* right, vrd::BaseType leftType, vrd::BaseType rightType,
                      bool leftNull, bool rightNull, int32_t length, bool caseInsensitive, int32_t locale,
                      int32_t leftSize, int32_t rightSize) {
    switch (CompareValues(left, right, leftType, rightType, leftNull, rightNull, length, caseInsensitive, locale,
                          leftSize, rightSize)) {
        // A null sorts before every value, so a null on the left alone counts as smaller and a
        // null on the right alone makes the left greater.
        case 1:
        case 3: return -1;
        case 2:
        case 4: return 1;
        // Covers 0 and also 5: two nulls are equal in this order.
        default: return 0;
    }
}

}  // namespace vrd
