/*
 * Keeps one typed value in an engine memory block, together with its type, byte size, null flag
 * and a mark telling whether the block is owned or merely referenced. The typed setters lead to
 * SetValue, which converts to the type the value already has, and the getters lead to GetValue,
 * which converts to the type asked for; both use ConvertValue when the types differ. Frequent
 * cases avoid new blocks by overwriting an owned block of the right size or by reading numbers
 * directly. Referenced blocks are never freed here, so their owner must outlive the reference.
 */
#include "engine/core/values/variant.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/base/streams.h"
#include "engine/core/values/value_convert.h"
#include "platform/rtl/errors.h"

namespace vrd {
namespace {

using B = vrd::BaseType;

// A temporary engine block, freed when it goes out of scope.
struct TempBlock {
    // Null until a conversion result is stored here; the destructor then has nothing to free.
    void* p = nullptr;
    TempBlock() = default;
    TempBlock(const TempBlock&) = delete;
    TempBlock& operator=(const TempBlock&) = delete;
    // Destructors are noexcept by default, so an exception leaving this one would end the program,
    // and it may already run during the unwinding of another.
    ~TempBlock() {
        if (!p) return;
        try {
            MemoryManager().FreeAndNillMem(p);
        } catch (...) {
            // A damaged temporary block is freed all the same; nothing to report.
        }
    }
};

bool IsAnsi(B t) { return t == B::Char || t == B::String; }
bool IsWide(B t) { return t == B::WideChar || t == B::WideString; }

// The size normally includes the terminator, so the text ends at the first zero byte. A negative
// size counts as 0, because as a size_t it would be a huge limit.
std::string AnsiFrom(const void* p, int32_t size) {
    const char* s = static_cast<const char*>(p);
    return std::string(s, strnlen(s, static_cast<size_t>(std::max(size, 0))));
}

std::u16string WideFrom(const void* p, int32_t size) {
    const unsigned char* s = static_cast<const unsigned char*>(p);
    std::u16string out;
    // Requires both bytes of a unit to lie inside the size: five bytes yield at most the units at
    // offsets 0 and 2.
    for (int32_t i = 0; i + 1 < size; i += 2) {
        char16_t unit;
        std::memcpy(&unit, s + i, 2);
        if (unit == 0) break;
        out.push_back(unit);
    }
    return out;
}

// Called before any byte of the block is read, so the position is where the block would begin and
// the count of bytes read is 0.
[[noreturn]] void ShortRead(rtl::TStream& stream, int32_t wanted) {
    const int64_t position = stream.GetPosition();
    throw EVRDException(10186, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {position, stream.GetSize(), wanted, 0});
}

}  // namespace

TVRDVariant::~TVRDVariant() {
    try {
        Clear();
    } catch (...) {
        // The block is freed even when its guard was damaged.
    }
}

// Releases the block if it is owned, otherwise just forgets it. Type, size and null flag stay as
// they were, so the caller must set them straight afterwards, as ConvertTo does.
void TVRDVariant::FreeData() {
    if (data_ && !referenced_) MemoryManager().FreeAndNillMem(data_);
    data_ = nullptr;
}

void TVRDVariant::Clear(vrd::BaseType type) {
    // The old block is set aside and freed last. If freeing throws, the fields already describe an
    // empty value and no longer point to that block.
    void* old = referenced_ ? nullptr : data_;
    data_ = nullptr;
    type_ = type;
    size_ = 0;
    referenced_ = false;
    nullFlag_ = 255;
    if (old) MemoryManager().FreeAndNillMem(old);
}

void TVRDVariant::CheckNotNull() const {
    if (IsNull()) throw EVRDException(30016, "Value is Null");
}

void TVRDVariant::SetDataType(vrd::BaseType type) {
    if (IsNull()) {
        // A null value can still hold a block, which must be released before the type changes.
        if (data_)
            Clear(type);
        else
            type_ = type;
        return;
    }
    try {
        // A value that cannot be converted is given up: the handler leaves a null of the new type.
        // Call ConvertTo instead where the failure must reach the caller.
        ConvertTo(type);
    } catch (const rtl::Exception&) {
        Clear(type);
    }
}

void TVRDVariant::ConvertTo(vrd::BaseType type) {
    if (type_ == type) return;
    if (IsNull()) {
        Clear(type);
        return;
    }
    // Handled without ConvertValue, so an owned block is merely grown by one byte instead of being
    // converted into a second one.
    if (type_ == B::Memo && type == B::String) {
        // The text only needs its terminator.
        if (referenced_) {
            // A referenced block belongs to someone else and cannot be resized, so the value moves
            // to a block of its own.
            void* p = MemoryManager().GetMem(static_cast<int64_t>(size_) + 1);
            std::memcpy(p, data_, static_cast<size_t>(size_));
            data_ = p;
            referenced_ = false;
        } else {
            MemoryManager().ReallocMem(data_, false, static_cast<int64_t>(size_) + 1);
        }
        // The old size is the index of the added byte: a memo of 3 bytes gets its zero at index 3
        // and then has size 4.
        static_cast<char*>(data_)[size_] = '\0';
        ++size_;
        type_ = B::String;
        return;
    }
    int32_t newSize = 0;
    // The conversion reads from data_, so the old block may be released only after it. If the
    // conversion throws, the value is still what it was.
    void* p = ConvertValue(data_, size_, type_, newSize, type);
    FreeData();
    data_ = p;
    size_ = newSize;
    type_ = type;
    nullFlag_ = 0;
    referenced_ = false;
}

void TVRDVariant::Assign(const TVRDVariant& source, bool copyData) {
    // Without this test the Clear below would destroy the source before it is copied.
    if (&source == this) return;
    // Expression nodes copy a value of the same size for every record: the
    // block this value owns takes it in place.
    if (copyData && !source.IsNull() && data_ && !referenced_ && size_ == source.size_) {
        // A number's eight or four bytes are copied without a call; a
        // source referencing this very block has nothing to copy.
        if (source.data_ == data_) {
        } else if (size_ == 8) {
            // A constant length lets the compiler replace the call with a plain load and store.
            std::memcpy(data_, source.data_, 8);
        } else if (size_ == 4) {
            std::memcpy(data_, source.data_, 4);
        } else {
            // The source may reference bytes inside this block, and overlapping ranges need
            // memmove.
            std::memmove(data_, source.data_, static_cast<size_t>(size_));
        }
        // Equal size does not mean equal type: a block that held an INTEGER may now hold a SINGLE.
        type_ = source.type_;
        nullFlag_ = 0;
        return;
    }
    Clear();
    type_ = source.type_;
    size_ = source.size_;
    nullFlag_ = source.nullFlag_;
    referenced_ = !copyData;
    // A null source passes on its type but no block.
    if (source.IsNull()) return;
    if (copyData) {
        void* p = MemoryManager().GetMem(source.size_);
        std::memcpy(p, source.data_, static_cast<size_t>(source.size_));
        data_ = p;
    } else {
        // The block is shared from here on, so the source must neither be destroyed nor release
        // its block while this value still refers to it.
        data_ = source.data_;
    }
}

void TVRDVariant::SetData(const void* buffer, int32_t size, bool copyData, vrd::BaseType type) {
    if (!copyData) {
        Clear();
        // The const is dropped just to fit the field. The in-place writes in this code test
        // referenced_ first, and new ones must do the same.
        data_ = const_cast<void*>(buffer);
    } else if (data_ && !referenced_ && size_ == size) {
        // An owned block of the same size is reused, with memmove because buffer may point into
        // it.
        std::memmove(data_, buffer, static_cast<size_t>(size));
    } else {
        // The new block first: buffer may lie in the block being replaced.
        void* p = MemoryManager().GetMem(size);
        std::memcpy(p, buffer, static_cast<size_t>(size));
        Clear();
        data_ = p;
    }
    // Set after both branches, since Clear resets these fields.
    type_ = type;
    size_ = size;
    nullFlag_ = 0;
    referenced_ = !copyData;
}

// False means that nothing was copied, which is the case for a null and for a text holding no more
// than one byte, its terminator.
bool TVRDVariant::GetData(void* buffer, int32_t bufferSize) const {
    if (IsNull()) return false;
    // A size of -1 switches the check off, and the caller then vouches for the room. Otherwise a
    // 4-byte value with a 3-byte buffer raises 20056.
    if (bufferSize != -1 && bufferSize < size_) throw EVRDException(20056, "Buffer size exceeded");
    if (IsStringBaseType(type_) && size_ <= 1) return false;
    std::memcpy(buffer, data_, static_cast<size_t>(size_));
    return true;
}

// Writes the type byte, the flag byte, a 4-byte size and the data, in the order LoadFromStream
// reads them. An INTEGER takes 1 + 1 + 4 + 4 = 10 bytes; a null ends after the first two. Each
// part has its own error code.
void TVRDVariant::SaveToStream(rtl::TStream& stream) const {
    const uint8_t type = static_cast<uint8_t>(type_);
    const uint8_t flag = IsNull() ? 255 : 0;
    SaveDataToStream(&type, 1, stream, 10179);
    SaveDataToStream(&flag, 1, stream, 10180);
    if (flag != 0) return;
    SaveDataToStream(&size_, 4, stream, 10181);
    SaveDataToStream(data_, size_, stream, 10182);
}

void TVRDVariant::LoadFromStream(rtl::TStream& stream) {
    // The old value goes first, so a read that fails later leaves a null and not the previous
    // content.
    Clear();
    uint8_t type = 0, flag = 0;
    LoadDataFromStream(&type, 1, stream, 10183);
    type_ = static_cast<vrd::BaseType>(type);
    LoadDataFromStream(&flag, 1, stream, 10184);
    if (flag != 0) return;
    int32_t size = 0;
    LoadDataFromStream(&size, 4, stream, 10185);
    // A damaged size must not become a huge block: only the bytes present count.
    if (size < 0 || size > stream.GetSize() - stream.GetPosition()) ShortRead(stream, size);
    if (size > 0) {
        void* p = MemoryManager().GetMem(size);
        // The block does not belong to the value yet, so a failed read has to free it here or it
        // would leak.
        try {
            LoadDataFromStream(p, size, stream, 10186);
        } catch (...) {
            MemoryManager().FreeAndNillMem(p);
            throw;
        }
        data_ = p;
    }
    // Size and null flag come last: the value stops being null once its bytes are completely
    // loaded.
    size_ = size;
    nullFlag_ = 0;
}

void TVRDVariant::SetValue(const void* source, vrd::BaseType type) {
    // A fixed-size value of the same type overwrites the owned block without an allocation. Text
    // is excluded because its length changes from value to value.
    if (type_ == type && data_ && !IsStringBaseType(type) && !referenced_ && size_ == GetValueSize(type, 0)) {
        std::memcpy(data_, source, static_cast<size_t>(size_));
        nullFlag_ = 0;
        return;
    }
    // The old block is freed before source is read, so source must not point into it. The type
    // survives: the text "12" set into an INTEGER value is stored as the integer 12.
    if (data_) Clear(type_);
    // A value without a type takes that of its first source.
    if (type_ == B::None) type_ = type;
    // An empty text is stored as null, whatever type the value has.
    if (IsAnsi(type) && (!source || *static_cast<const char*>(source) == '\0')) return;
    if (IsWide(type)) {
        char16_t first = 0;
        // Copied rather than dereferenced, because source need not be aligned for a two-byte unit.
        if (source) std::memcpy(&first, source, 2);
        if (first == 0) return;
    }
    // No source size is known here, so ConvertValue gets -1 and reads text up to its terminator.
    // Memo sources need a size and are refused on that path. A failed conversion leaves the value
    // null.
    int32_t size = 0;
    void* p;
    if (type_ == type)
        CopyValueToNewBuffer(type, source, p, size);
    else
        p = ConvertValue(source, -1, type, size, type_);
    data_ = p;
    size_ = size;
    nullFlag_ = 0;
    referenced_ = false;
}

namespace {

// A whole number read as LARGEINT without a conversion block: every one
// of these sources widens to it exactly.
bool ReadAsLargeInt(const void* data, vrd::BaseType from, int64_t& out) {
    // Other types, LARGEINT and reals among them, return false with out untouched, and the caller
    // goes on to its general path.
    switch (from) {
        case B::ShortInt: out = *static_cast<const int8_t*>(data); return true;
        case B::Byte: out = *static_cast<const uint8_t*>(data); return true;
        case B::SmallInt: {
            int16_t v;
            std::memcpy(&v, data, sizeof v);
            out = v;
            return true;
        }
        case B::Word: {
            uint16_t v;
            std::memcpy(&v, data, sizeof v);
            out = v;
            return true;
        }
        case B::Integer: {
            int32_t v;
            std::memcpy(&v, data, sizeof v);
            out = v;
            return true;
        }
        case B::Cardinal: {
            uint32_t v;
            std::memcpy(&v, data, sizeof v);
            out = v;
            return true;
        }
        default: return false;
    }
}

// A number read as FLOAT without a conversion block: what ConvertValue
// gives for these sources, which every FLOAT holds exactly or rounds once.
bool ReadAsFloat(const void* data, vrd::BaseType from, double& out) {
    int64_t whole = 0;
    if (ReadAsLargeInt(data, from, whole)) {
        // Up to 32 bits: exact.
        out = static_cast<double>(whole);
        return true;
    }
    switch (from) {
        // The one integer source that may lose digits: beyond 2 to the power of 53 a double cannot
        // hold every integer, so 9007199254740993 becomes 9007199254740992.
        case B::LargeInt: {
            int64_t v;
            std::memcpy(&v, data, sizeof v);
            out = static_cast<double>(v);
            return true;
        }
        case B::Single: {
            float v;
            std::memcpy(&v, data, sizeof v);
            out = v;
            return true;
        }
        // CURRENCY is stored as a double already, so its bytes are the result.
        case B::Currency: std::memcpy(&out, data, sizeof out); return true;
        default: return false;
    }
}

}  // namespace

// The requested type fixes what destination must be: a std::string for CHAR, STRING and BLOB, a
// std::u16string for the wide types, otherwise a raw buffer of the type's size. A null reads as an
// empty text but raises 30016 for the other types. BLOB results leave out the last byte of the
// block.
void TVRDVariant::GetValue(void* destination, vrd::BaseType type) const {
    const bool text = IsStringBaseType(type);
    if (!text) CheckNotNull();
    // Numeric sources are read straight from the block here. EXTENDED, texts and dates are not
    // handled by ReadAsFloat and continue to ConvertValue.
    if (type == B::Float && type_ != B::Float) {
        double v;
        if (ReadAsFloat(data_, type_, v)) {
            std::memcpy(destination, &v, sizeof v);
            return;
        }
    }
    if (type == B::LargeInt && type_ != B::LargeInt && data_ != nullptr) {
        int64_t v;
        if (ReadAsLargeInt(data_, type_, v)) {
            std::memcpy(destination, &v, sizeof v);
            return;
        }
    }
    if (text && IsNull()) {
        if (IsWide(type))
            static_cast<std::u16string*>(destination)->clear();
        else
            static_cast<std::string*>(destination)->clear();
        return;
    }
    const void* bytes = data_;
    int32_t size = size_;
    // Declared outside the condition below because the converted bytes must live until they have
    // been copied to destination.
    TempBlock converted;
    if (type_ != type) {
        converted.p = ConvertValue(data_, size_, type_, size, type);
        bytes = converted.p;
    }
    if (IsAnsi(type)) {
        *static_cast<std::string*>(destination) = AnsiFrom(bytes, size);
    } else if (IsWide(type)) {
        *static_cast<std::u16string*>(destination) = WideFrom(bytes, size);
    } else if (type == B::Blob) {
        *static_cast<std::string*>(destination) =
            std::string(static_cast<const char*>(bytes), static_cast<size_t>(std::max(size - 1, 0)));
    } else {
        // The destination holds exactly one value of the type: never copy
        // more, and never leave part of it unset.
        const int32_t want = GetValueSize(type, 0);
        // Clearing first covers a source shorter than the type: the bytes the copy does not reach
        // are then zero.
        std::memset(destination, 0, static_cast<size_t>(want));
        std::memcpy(destination, bytes, static_cast<size_t>(std::clamp(size, 0, want)));
    }
}

void TVRDVariant::SetAsString(std::string_view value) {
    // The text ends at its first terminator, as SetValue reads it.
    const std::string_view text = value.substr(0, value.find('\0'));
    // A typed value needs SetValue's conversion. A text of INT32_MAX bytes or more is also kept
    // off the direct path, since its size with the terminator would not fit the 32-bit size field.
    if ((type_ != B::String && type_ != B::None) || text.size() >= size_t{INT32_MAX}) {
        // A string_view need not end in a zero, while SetValue reads up to one.
        const std::string terminated(text);
        SetValue(terminated.c_str(), B::String);
        return;
    }
    // A text value into a text value: SetValue's copy, without first making
    // a terminated copy of the text to measure it again. A text of the length
    // this value's own block holds (a parameter given a text per run) goes
    // over the old one in that block.
    if (!text.empty() && data_ && !referenced_ && type_ == B::String &&
        static_cast<size_t>(size_) == text.size() + 1) {
        std::memcpy(data_, text.data(), text.size());
        static_cast<char*>(data_)[text.size()] = '\0';
        nullFlag_ = 0;
        return;
    }
    // The old block is released here, so value must not be a view into it.
    if (data_) Clear(type_);
    type_ = B::String;
    // An empty text leaves the value null, now of type STRING, which agrees with SetValue.
    if (text.empty()) return;
    // One byte more for the terminator: "abc" takes a block of 4 bytes.
    auto* p = static_cast<char*>(MemoryManager().GetMem(static_cast<int64_t>(text.size()) + 1));
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    data_ = p;
    size_ = static_cast<int32_t>(text.size()) + 1;
    nullFlag_ = 0;
    referenced_ = false;
}

// A null gives an empty string, so test IsNull where the difference matters.
std::string TVRDVariant::GetAsString() const {
    std::string s;
    GetValue(&s, B::String);
    return s;
}

void TVRDVariant::SetAsWideString(std::u16string_view value) {
    // The copy supplies the terminator that the view need not have.
    const std::u16string text(value);
    SetValue(text.c_str(), B::WideString);
}

std::u16string TVRDVariant::GetAsWideString() const {
    std::u16string s;
    GetValue(&s, B::WideString);
    return s;
}

void TVRDVariant::SetAsExtended(long double value) { SetValue(&value, B::Extended); }

long double TVRDVariant::GetAsExtended() const {
    // Starts at zero so that padding bytes outside the stored value are not left undefined.
    long double v = 0;
    GetValue(&v, B::Extended);
    return v;
}

void TVRDVariant::SetAsBoolean(bool value) {
    // The stored form of true is -1, the same as LogicalBytes writes.
    const int16_t v = value ? -1 : 0;
    SetValue(&v, B::Logical);
}

void TVRDVariant::SetAsVariant(const rtl::TVariant& value) {
    const rtl::TVarType kind = value.VarType();
    // A parameter given a number of the kind it held (every run of a prepared
    // statement) takes it in its block, as SetValue would, without the
    // general path's checks.
    switch (kind) {
        // StoreInPlace returns false when it could not take the number, and the second switch then
        // stores it through the ordinary setter.
        case rtl::varInteger:
            if (StoreInPlace(static_cast<int32_t>(value.AsInt64()), B::Integer)) return;
            break;
        case rtl::varInt64:
            if (StoreInPlace(value.AsInt64(), B::LargeInt)) return;
            break;
        case rtl::varDouble:
            if (StoreInPlace(value.AsDouble(), B::Float)) return;
            break;
        default: break;
    }
    switch (kind) {
        case rtl::varEmpty:
        case rtl::varNull: SetNull(); return;
        case rtl::varSmallint: SetAsSmallInt(static_cast<int16_t>(value.AsInt64())); return;
        case rtl::varInteger: SetAsInteger(static_cast<int32_t>(value.AsInt64())); return;
        case rtl::varSingle: SetAsSingle(static_cast<float>(value.AsDouble())); return;
        case rtl::varDouble: SetAsDouble(value.AsDouble()); return;
        case rtl::varCurrency: SetAsCurrency(value.AsDouble()); return;
        case rtl::varDate: SetAsDateTime(value.AsDouble()); return;
        case rtl::varOleStr: SetAsWideString(value.AsOleStr()); return;
        case rtl::varBoolean: SetAsBoolean(value.AsBoolean()); return;
        case rtl::varShortInt: SetAsShortInt(static_cast<int8_t>(value.AsInt64())); return;
        case rtl::varByte: SetAsByte(static_cast<uint8_t>(value.AsInt64())); return;
        case rtl::varWord: SetAsWord(static_cast<uint16_t>(value.AsInt64())); return;
        case rtl::varLongWord: SetAsCardinal(static_cast<uint32_t>(value.AsInt64())); return;
        case rtl::varInt64: SetAsLargeInt(value.AsInt64()); return;
        default: break;
    }
    // Within this range just varString carries a text; the other kinds are stored as an empty one,
    // which makes the value null.
    if (kind >= 256 && kind <= 287) {
        // The byte string kind and its neighbours; one without a text is empty.
        SetAsString(kind == rtl::varString ? std::string_view(value.AsString()) : std::string_view());
        return;
    }
    throw EVRDException(30113, "Unsupported Variant Type %s", {static_cast<int>(kind)});
}

rtl::TVariant TVRDVariant::GetAsVariant() const {
    // Comes before the type switch, so a null of any type, even an unsupported one, gives a null
    // variant.
    if (IsNull()) return rtl::TVariant::Null();
    switch (type_) {
        case B::Char:
        case B::String: return rtl::TVariant::String(GetAsString());
        // The byte string keeps embedded zero bytes, whereas CHAR and STRING end at the first one.
        case B::Blob: {
            std::string bytes;
            GetValue(&bytes, B::Blob);
            return rtl::TVariant::String(bytes);
        }
        case B::WideChar:
        case B::WideString: return rtl::TVariant::OleStr(GetAsWideString());
        case B::ShortInt: return rtl::TVariant::ShortInt(GetAsShortInt());
        case B::SmallInt: return rtl::TVariant::SmallInt(GetAsSmallInt());
        case B::Integer: return rtl::TVariant::Integer(GetAsInteger());
        case B::Byte: return rtl::TVariant::Byte(GetAsByte());
        case B::Word: return rtl::TVariant::Word(GetAsWord());
        case B::Cardinal: return rtl::TVariant::LongWord(GetAsCardinal());
        case B::LargeInt: return rtl::TVariant::Int64(GetAsLargeInt());
        // These four types all come back as a double, so CURRENCY does not return as varCurrency
        // and EXTENDED is narrowed.
        case B::Single:
        case B::Float:
        case B::Extended:
        case B::Currency: return rtl::TVariant::Double(GetAsDouble());
        // DATE, TIME and DATETIME share one variant kind, so setting the result back through
        // SetAsVariant goes through SetAsDateTime for all three.
        case B::Date: return rtl::TVariant::Date(GetAsDate());
        case B::Time: return rtl::TVariant::Date(GetAsTime());
        case B::DateTime: return rtl::TVariant::Date(GetAsDateTime());
        case B::Logical: return rtl::TVariant::Boolean(GetAsBoolean());
        default: break;
    }
    throw EVRDException(30114, "Unsupported Variant Type %s", {BaseTypeToName(type_)});
}

// Counts characters without the terminator: a wide "abc" has 8 bytes and gives 8 / 2 - 1 = 3. A
// null or a value that is not text gives -1.
int32_t TVRDVariant::GetStringLength() const {
    if (IsNull() || !IsStringBaseType(type_)) return -1;
    return IsWide(type_) ? size_ / 2 - 1 : size_ - 1;
}

uint8_t TVRDVariant::Compare(const TVRDVariant& other, bool rawNullResults, bool caseInsensitive,
                             bool partial) const {
    // The length comes from the other value, so the order of the operands matters in a partial
    // comparison. -1 is passed when no partial comparison is asked for.
    const int32_t length = partial ? other.GetStringLength() : -1;
    const uint8_t r = CompareValues(data_, other.data_, type_, other.type_, IsNull(), other.IsNull(), length,
                                    caseInsensitive, kDefaultLocale, size_, other.size_);
    // Codes 3, 4 and 5 reach just those callers that ask for raw results; for the rest they are
    // folded into 1, 2 and 0 below.
    if (rawNullResults) return r;
    switch (r) {
        case 3: return 1;
        case 4: return 2;
        case 5: return 0;
        default: return r;
    }
}

}  // namespace vrd
