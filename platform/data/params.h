#pragma once
// Parameters of a SQL text: TParam (name, data type, value, bound, null) and
// the list TParams, which also finds the parameter marks of a text.
//
// A parameter's value is a variant. Setting it through a typed setter also
// sets the data type (AsString: ftString, AsInteger: ftInteger, ...);
// setting Value keeps a known data type and otherwise takes the one of the
// variant's kind. Either way the parameter becomes bound. A null parameter
// reads 0, '' or False through the typed getters.
//
// Names compare with ASCII letters in either case, as the engine's lexer
// binds them.
//
// ParseSQL finds the marks exactly where the engine's lexer makes a named
// parameter token:
//  - ":" starts a mark outside single- or double-quoted texts, bracketed or
//    back-quoted names and comments ("--" to the end of the line, "/*" to
//    "*/"), also right after a word ("a:b" is a and the mark b);
//  - the name runs to the next blank, ";", ".", "+", "-", or one of
//    > < = ( ) , / * : ? | (so ":" alone is a mark with an empty name);
//  - ":" followed by a quote or "[" starts a quoted name, with a doubled
//    closing character standing for one;
//  - "?" is a positional mark of the lexer and makes no parameter here.
// Inside an open word (an identifier or a number), a quote is part of the
// word and starts no text, as in the lexer.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/field_types.h"
#include "platform/rtl/variant.h"

namespace vrd::data {

class TField;

class TParam {
public:
    TParam() = default;
    TParam(std::string name, rtl::TFieldType dataType) : name_(std::move(name)), dataType_(dataType) {}

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    rtl::TFieldType DataType() const { return dataType_; }
    void SetDataType(rtl::TFieldType type) { dataType_ = type; }
    bool Bound() const { return bound_; }
    void SetBound(bool value) { bound_ = value; }

    const rtl::TVariant& Value() const { return value_; }
    void SetValue(const rtl::TVariant& value);
    bool IsNull() const { return value_.IsEmptyOrNull(); }
    // Null again; the data type stays.
    void Clear() { value_ = rtl::TVariant::Null(); }

    std::string AsString() const;
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    double AsCurrency() const { return AsFloat(); }
    bool AsBoolean() const;
    rtl::TDateTime AsDateTime() const;
    std::u16string AsWideString() const;

    void SetAsString(std::string_view v) {
        dataType_ = rtl::ftString;
        value_.SetString(v);
        bound_ = true;
    }
    void SetAsMemo(std::string v) { SetTyped(rtl::ftMemo, rtl::TVariant::String(std::move(v))); }
    void SetAsBlob(std::string bytes) { SetTyped(rtl::ftBlob, rtl::TVariant::String(std::move(bytes))); }
    void SetAsSmallInt(int16_t v) { SetInteger(rtl::ftSmallint, rtl::varSmallint, v); }
    void SetAsInteger(int32_t v) { SetInteger(rtl::ftInteger, rtl::varInteger, v); }
    void SetAsWord(uint16_t v) { SetInteger(rtl::ftWord, rtl::varWord, v); }
    void SetAsLargeInt(int64_t v) { SetInteger(rtl::ftLargeint, rtl::varInt64, v); }
    void SetAsFloat(double v) { SetReal(rtl::ftFloat, rtl::varDouble, v); }
    void SetAsCurrency(double v) { SetReal(rtl::ftCurrency, rtl::varCurrency, v); }
    void SetAsBoolean(bool v) { SetTyped(rtl::ftBoolean, rtl::TVariant::Boolean(v)); }
    void SetAsDate(rtl::TDateTime v) { SetReal(rtl::ftDate, rtl::varDate, v); }
    void SetAsTime(rtl::TDateTime v) { SetReal(rtl::ftTime, rtl::varDate, v); }
    void SetAsDateTime(rtl::TDateTime v) { SetReal(rtl::ftDateTime, rtl::varDate, v); }
    void SetAsWideString(std::u16string v) { SetTyped(rtl::ftWideString, rtl::TVariant::OleStr(std::move(v))); }

    // Takes the field's data type and value; Bound stays as it is.
    void AssignField(const TField& field);

    // Takes name, data type, value and bound of the other parameter.
    void Assign(const TParam& other) { *this = other; }

private:
    void SetTyped(rtl::TFieldType type, rtl::TVariant value);
    // A value set for every run keeps its slot: no variant built and moved.
    void SetInteger(rtl::TFieldType type, rtl::TVarType kind, int64_t v) {
        dataType_ = type;
        value_.SetInteger(kind, v);
        bound_ = true;
    }
    void SetReal(rtl::TFieldType type, rtl::TVarType kind, double v) {
        dataType_ = type;
        value_.SetReal(kind, v);
        bound_ = true;
    }

    std::string name_;
    rtl::TFieldType dataType_ = rtl::ftUnknown;
    rtl::TVariant value_ = rtl::TVariant::Null();
    bool bound_ = false;
};

// The field type a variant of this kind gives a parameter of unknown type.
rtl::TFieldType VarTypeToDataType(rtl::TVarType kind);

class TParams {
public:
    TParams() = default;
    TParams(const TParams& other) { Assign(other); }
    TParams& operator=(const TParams& other);

    int Count() const { return static_cast<int>(items_.size()); }
    TParam& operator[](int i) const { return *items_.at(static_cast<size_t>(i)); }

    // A new null parameter, appended.
    TParam& CreateParam(rtl::TFieldType dataType, std::string name);
    // The first parameter of that name, or null.
    TParam* FindParam(std::string_view name) const;
    // The same; EDatabaseError "Parameter '%s' not found" when none.
    TParam& ParamByName(std::string_view name) const;
    void RemoveParam(const TParam& param);
    void Clear() { items_.clear(); }

    // Becomes a copy of other (the parameters, in order).
    void Assign(const TParams& other);
    // Every parameter of other whose name this list has gives that parameter
    // its data type, value and bound flag; the others are left as they are.
    void AssignValues(const TParams& other);

    // The text with every named mark replaced by "?"; with create, one new
    // parameter of unknown type per distinct name not yet in the list, in
    // order of first appearance.
    std::string ParseSQL(std::string_view sql, bool create);

private:
    std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace vrd::data
