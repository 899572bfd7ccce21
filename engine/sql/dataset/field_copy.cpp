/*
 * Copies one field's value into another by a chain of type tests in which the first match ends the
 * choice, so their order is part of the behaviour. The VarBytes and 64-bit source tests stand
 * ahead of the BLOB tests and therefore also decide copies into a BLOB. Between two BLOBs the
 * whole value is read into memory, stripped of a recognised header and written back.
 */
#include "engine/sql/dataset/field_copy.h"

#include <cstdint>
#include <string>

#include "platform/data/field.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/variant.h"

namespace vrd {

using data::TField;
using rtl::TVariant;

namespace {

// A BLOB field's bytes as stored (none when it is null), whatever text
// they hold.
std::string BlobBytes(const TField& field) {
    return field.BlobBytes();
}

void WriteBlob(TField& field, const std::string& bytes) {
    field.SetBlobBytes(bytes);
}

// Little-endian, built from the highest byte down: 01 02 00 00 gives 513. The caller must ensure
// that four bytes exist from `at`.
int32_t ReadInt32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

// Some writers put a header in front of the data: the 16-bit words 1 and 256,
// then the size of what follows.
bool HasBlobHeader(const std::string& bytes) {
    if (bytes.size() < 8) return false;
    const auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    // The size must fit exactly: 12 bytes starting 01 00 00 01 04 00 00 00 match, since 12 - 8 =
    // 4. With 05 in place of 04 the value is copied whole.
    return b(0) == 1 && b(1) == 0 && b(2) == 0 && b(3) == 1 &&
           static_cast<int64_t>(ReadInt32(bytes, 4)) == static_cast<int64_t>(bytes.size()) - 8;
}

bool SameBytes(const TVariant& a, const TVariant& b) {
    // Two nulls are equal, a null and a value are not. Values that are not byte strings or byte
    // arrays count as different, so they get written.
    if (a.IsEmptyOrNull() || b.IsEmptyOrNull()) return a.IsEmptyOrNull() && b.IsEmptyOrNull();
    const auto isBytes = [](const TVariant& v) {
        return v.VarType() == rtl::varString || v.VarType() == (rtl::varArray | rtl::varByte);
    };
    return isBytes(a) && isBytes(b) && rtl::VarToBytes(a) == rtl::VarToBytes(b);
}

}  // namespace

void CopyFieldValue(const TField& source, TField& destination) {
    const rtl::TFieldType from = source.DataType();
    const rtl::TFieldType to = destination.DataType();

    if (from == rtl::ftVarBytes) {
        const TVariant value = source.Value();
        if (SameBytes(value, destination.Value())) return;
        if (value.IsEmptyOrNull())
            destination.Clear();
        else
            destination.SetValue(value);
    } else if (from == rtl::ftLargeint) {
        if (source.IsNull())
            destination.Clear();
        else if (to == rtl::ftLargeint)
            destination.SetAsLargeInt(source.AsLargeInt());
        else
            destination.Assign(source);
    } else if (source.IsBlob() && destination.IsBlob()) {
        std::string bytes = BlobBytes(source);
        if (HasBlobHeader(bytes)) bytes.erase(0, 8);
        WriteBlob(destination, bytes);
    } else if (from == rtl::ftWideString && destination.IsBlob()) {
        WriteBlob(destination, rtl::WideToUtf16Bytes(source.AsWideString()));
    } else if (to == rtl::ftWideString && source.IsBlob()) {
        destination.SetAsWideString(rtl::Utf16BytesToWide(BlobBytes(source)));
    } else if (to == rtl::ftLargeint) {
        if (source.IsNull())
            destination.Clear();
        else
            destination.SetAsLargeInt(source.AsInteger());
    } else {
        destination.Assign(source);
    }
}

}  // namespace vrd
