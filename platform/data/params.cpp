/*
 * Keeps a list of named parameters and turns SQL text with named marks into text with "?" marks. A
 * parameter carries a field type and a variant; its typed getters convert the variant on each
 * read. TParams owns its parameters and looks them up by name with a linear search. ParseSQL runs
 * a small scanner over the text, which copies everything but the marks to the output and collects
 * their names in order, and can then add a parameter for each name the list lacks.
 */
#include "platform/data/params.h"

#include <algorithm>
#include <cstring>

#include "platform/data/component.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"

namespace vrd::data {

// The value settles the type only while it is still ftUnknown; a later value of another kind keeps
// the first type. A kind that VarTypeToDataType doesn't map leaves the type unknown, so the next
// value can still settle it.
void TParam::SetValue(const rtl::TVariant& value) {
    if (dataType_ == rtl::ftUnknown) dataType_ = VarTypeToDataType(value.VarType());
    value_ = value;
    bound_ = true;
}

// Unlike SetValue, replaces the type even when one is already set.
void TParam::SetTyped(rtl::TFieldType type, rtl::TVariant value) {
    dataType_ = type;
    value_ = std::move(value);
    bound_ = true;
}

void TParam::AssignField(const TField& field) {
    dataType_ = field.DataType();
    value_ = field.Value();
}

std::string TParam::AsString() const { return IsNull() ? std::string() : rtl::VarToStr(value_); }

int32_t TParam::AsInteger() const {
    const int64_t v = AsLargeInt();
    // Checked on the 64-bit value before narrowing: 3,000,000,000 raises the error instead of
    // wrapping to -1,294,967,296.
    if (v < INT32_MIN || v > INT32_MAX)
        throw rtl::EVariantError("Overflow while converting variant of type (" + rtl::VarTypeName(value_.VarType()) +
                                 ") into type (Integer)");
    return static_cast<int32_t>(v);
}

int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : rtl::VarToInt64(value_); }
double TParam::AsFloat() const { return IsNull() ? 0 : rtl::VarToDouble(value_); }
bool TParam::AsBoolean() const { return IsNull() ? false : rtl::VarToBoolean(value_); }
rtl::TDateTime TParam::AsDateTime() const { return IsNull() ? 0 : rtl::VarToDateTime(value_); }
std::u16string TParam::AsWideString() const { return IsNull() ? std::u16string() : rtl::VarToWideStr(value_); }

rtl::TFieldType VarTypeToDataType(rtl::TVarType kind) {
    switch (kind) {
        case rtl::varSmallint: return rtl::ftSmallint;
        case rtl::varInteger:
        case rtl::varShortInt:
        case rtl::varByte: return rtl::ftInteger;
        case rtl::varWord: return rtl::ftWord;
        // An unsigned 32-bit value can reach 4,294,967,295, beyond ftInteger's int32, so it takes
        // the 64-bit type.
        case rtl::varLongWord:
        case rtl::varInt64: return rtl::ftLargeint;
        case rtl::varSingle:
        case rtl::varDouble: return rtl::ftFloat;
        case rtl::varCurrency: return rtl::ftCurrency;
        case rtl::varDate: return rtl::ftDateTime;
        case rtl::varBoolean: return rtl::ftBoolean;
        case rtl::varString: return rtl::ftString;
        case rtl::varOleStr: return rtl::ftWideString;
        case rtl::varArray | rtl::varByte: return rtl::ftBlob;
        default: return rtl::ftUnknown;
    }
}

TParams& TParams::operator=(const TParams& other) {
    if (&other != this) Assign(other);
    return *this;
}

// Doesn't look for an existing parameter of that name. The reference stays good while the list
// grows, since the vector moves only the pointers, and ends when the parameter is removed or
// Assign replaces the list.
TParam& TParams::CreateParam(rtl::TFieldType dataType, std::string name) {
    items_.push_back(std::make_unique<TParam>(std::move(name), dataType));
    return *items_.back();
}

TParam* TParams::FindParam(std::string_view name) const {
    for (const auto& p : items_)
        if (SameName(p->Name(), name)) return p.get();
    return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) const {
    TParam* p = FindParam(name);
    if (p == nullptr) DatabaseErrorFmt("Parameter '%s' not found", {name});
    return *p;
}

// Matches by identity, not by name, and destroys the parameter, so the caller's reference is dead
// afterwards. A parameter from another list is ignored.
void TParams::RemoveParam(const TParam& param) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->get() == &param) {
            items_.erase(it);
            return;
        }
    }
}

void TParams::Assign(const TParams& other) {
    if (&other == this) return;
    // Built aside and moved in at the end, so an exception while copying leaves the old list
    // whole.
    std::vector<std::unique_ptr<TParam>> copy;
    copy.reserve(other.items_.size());
    for (const auto& p : other.items_) copy.push_back(std::make_unique<TParam>(*p));
    items_ = std::move(copy);
}

// Copies only into parameters this list already has: names it lacks are skipped, and its own
// unmatched parameters stay as they are. If the source repeats a name, the last one wins.
void TParams::AssignValues(const TParams& other) {
    for (const auto& source : other.items_) {
        TParam* target = FindParam(source->Name());
        if (target == nullptr || target == source.get()) continue;
        std::string name = target->Name();  // the spelling of this list stays
        target->Assign(*source);
        target->SetName(std::move(name));
    }
}

namespace {

// The lexer's reading of a text, reduced to what decides where a named
// parameter mark is: which characters begin a token, which tokens stay open
// to take further characters, and where quoted texts, quoted names and
// comments run.
class MarkScanner {
public:
    explicit MarkScanner(std::string_view s) : s_(s) {}

    // Runs over the whole text; names gets the mark names in order.
    std::string Run(std::vector<std::string>& names) {
        names_ = &names;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            const char next = At(i_ + 1);
            if (c == ';' || IsWhiteSpace(c)) {
                Finish();
                Copy();
            } else if (c == '-' && next == '-') {
                // A comment leaves an open word open: it continues after it.
                const size_t lf = s_.find('\n', i_);
                CopyTo(lf == std::string_view::npos ? s_.size() : lf + 1);
            } else if (c == '/' && next == '*') {
                const size_t end = s_.find("*/", i_ + 2);
                CopyTo(end == std::string_view::npos ? s_.size() : end + 2);
            } else if (open_ == Open::None || StartsToken(c)) {
                Finish();
                Begin();
            } else {
                if (open_ == Open::Dot) open_ = Open::Number;  // ".5"
                word_ += c;
                Copy();
            }
        }
        // A mark that ends the text has no following character to close it, so it is turned into
        // "?" here.
        Finish();
        return std::move(out_);
    }

private:
    // Dot is a lone "." whose next character decides: a digit makes it a number, another character
    // starts a new token.
    enum class Open { None, Word, Number, Dot };

    static bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    char At(size_t k) const { return k < s_.size() ? s_[k] : ' '; }
    void Copy() { out_ += s_[i_++]; }
    void CopyTo(size_t end) {
        out_.append(s_.substr(i_, end - i_));
        i_ = end;
    }

    bool StartsToken(char c) const {
        if (std::strchr("><=(),/*:?|", c) != nullptr) return true;
        if (c == '.' && open_ != Open::Number) return true;
        if (open_ == Open::Dot && !IsDigit(c) && c != ' ') return true;
        // A sign ends a word, but in a number it continues an exponent: "1e+5" is one token, "1+5"
        // is three.
        if (c == '+' || c == '-') {
            if (open_ == Open::Word) return true;
            if (open_ == Open::Number) return word_.back() != 'E' && word_.back() != 'e';
        }
        return false;
    }

    void Begin() {
        const char c = s_[i_];
        const char next = At(i_ + 1);
        const bool quotedMark = c == ':' && (next == '\'' || next == '"' || next == '[');
        if (quotedMark || c == '\'' || c == '"' || c == '[' || c == '`') {
            ScanQuoted(quotedMark);
            return;
        }
        // Remembers where the token starts in the output, so that Finish can cut a mark back out.
        // Run calls Finish before this, as the previous token's start and text are overwritten
        // here.
        markStart_ = out_.size();
        word_.assign(1, c);
        Copy();
        switch (c) {
            case '(':
            case ')':
            case ',':
            case '-':
            case '+':
            case '*':
            case '/':
            case '=': open_ = Open::None; return;
            case '.': open_ = Open::Dot; return;
            case '|': TakeIf(next == '|'); return;
            case '<': TakeIf(next == '=' || next == '>'); return;
            case '>': TakeIf(next == '='); return;
            // An unquoted ":" lands here too and opens a word, so a mark gathers its name like any
            // other word. In "a=:id+1" the "+" closes it, giving the name "id" and the text
            // "a=?+1".
            default: open_ = IsDigit(c) ? Open::Number : Open::Word; return;
        }
    }

    // The second character of a two-character operator, when it fits.
    void TakeIf(bool take) {
        if (take && i_ < s_.size()) Copy();
        open_ = Open::None;
    }

    void ScanQuoted(bool mark) {
        const size_t start = i_;
        if (mark) ++i_;
        const char opener = s_[i_++];
        const char closer = opener == '[' ? ']' : opener;
        std::string name;
        while (i_ < s_.size()) {
            const char ch = s_[i_];
            // Inside backticks a backslash takes the next character with it, so an escaped
            // backtick doesn't close the text. The min keeps a trailing backslash from stepping
            // past the end.
            if (opener == '`' && ch == '\\') {
                i_ = std::min(i_ + 2, s_.size());
                continue;
            }
            ++i_;
            if (ch == closer) {
                // A doubled closer stands for one and doesn't end the text: ":[a]]b]" gives the
                // name "a]b".
                if (i_ < s_.size() && s_[i_] == closer) {
                    name += closer;
                    ++i_;
                    continue;
                }
                break;
            }
            name += ch;
        }
        open_ = Open::None;
        if (mark) {
            names_->push_back(std::move(name));
            out_ += '?';
        } else {
            // Quoted text that isn't a mark is copied from the source unchanged, so a ":" inside
            // it is never taken for a mark.
            out_.append(s_.substr(start, i_ - start));
        }
    }

    void Finish() {
        if (open_ == Open::Word && word_[0] == ':') {
            names_->push_back(word_.substr(1));
            // Whatever the mark took in (a comment inside it, too) becomes "?".
            out_.resize(markStart_);
            out_ += '?';
        }
        open_ = Open::None;
        word_.clear();
    }

    std::string_view s_;
    size_t i_ = 0;
    Open open_ = Open::None;
    std::string word_;
    size_t markStart_ = 0;
    std::string out_;
    std::vector<std::string>* names_ = nullptr;
};

}  // namespace

// Each occurrence of a mark becomes its own "?", but a repeated name gets one parameter: "a=:x or
// b=:x" gives two "?" and one "x". Parameters already in the list keep their type and value.
// Without create, the list isn't touched.
std::string TParams::ParseSQL(std::string_view sql, bool create) {
    std::vector<std::string> names;
    std::string text = MarkScanner(sql).Run(names);
    if (create)
        for (std::string& name : names)
            if (FindParam(name) == nullptr) CreateParam(rtl::ftUnknown, std::move(name));
    return text;
}

}  // namespace vrd::data
