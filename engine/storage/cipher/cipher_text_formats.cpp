#include "engine/storage/cipher/cipher_text_formats.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/rtl/format.h"

namespace vrd {

// --- copy ----------------------------------------------------------------------

const TStringFormat& TStringFormat::Instance() {
    static const TStringFormat instance;
    return instance;
}

std::string TStringFormat::DecodeText(std::string_view text) const { return std::string(text); }

std::string TStringFormat::EncodeText(std::string_view bytes) const { return std::string(bytes); }

bool TStringFormat::IsValidText(std::string_view, int) const { return true; }

// --- hexadecimal ---------------------------------------------------------------
// No hexadecimal, UU or XX character table is provided: every conversion of
// these families asks for its table first, and that raises.

const TStringFormat_HEX& TStringFormat_HEX::Instance() {
    static const TStringFormat_HEX instance;
    return instance;
}

const char* TStringFormat_HEX::GetCharTable() const { throw rtl::Exception("Not Implemented 2"); }

std::string TStringFormat_HEX::DecodeText(std::string_view) const {
    GetCharTable();
    return {};
}

std::string TStringFormat_HEX::EncodeText(std::string_view) const {
    GetCharTable();
    return {};
}

bool TStringFormat_HEX::IsValidText(std::string_view text, int direction) const {
    const char* table = GetCharTable();
    if (direction != 1) return true;
    for (char c : text)
        if (c == '\0' || !std::strchr(table, c)) return false;
    return true;
}

const TStringFormat_HEXL& TStringFormat_HEXL::Instance() {
    static const TStringFormat_HEXL instance;
    return instance;
}

const char* TStringFormat_HEXL::GetCharTable() const { throw rtl::Exception("Not implemented 3"); }

// --- MIME Base 64 --------------------------------------------------------------

namespace {

// Value of a table character: 0-63 for a digit, 64 for the pad character,
// -1 for a character outside the table.
struct Mime64Values {
    int8_t Value[256];
    constexpr Mime64Values() : Value() {
        for (int i = 0; i < 256; ++i) Value[i] = -1;
        for (int i = 0; i < 65; ++i) Value[uint8_t(TStringFormat_MIME64::kCharTable[i])] = int8_t(i);
    }
};
constexpr Mime64Values kMime64;

}  // namespace

const TStringFormat_MIME64& TStringFormat_MIME64::Instance() {
    static const TStringFormat_MIME64 instance;
    return instance;
}

std::string TStringFormat_MIME64::EncodeText(std::string_view bytes) const {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? uint8_t(bytes[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k) out += k <= n ? kCharTable[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

std::string TStringFormat_MIME64::DecodeText(std::string_view text) const {
    // The output is sized from the table characters alone, so blanks and
    // line breaks never add bytes; the text is completed with pad
    // characters to a whole number of groups of four.
    size_t tableChars = 0;
    for (char c : text)
        if (kMime64.Value[uint8_t(c)] >= 0) ++tableChars;
    size_t groups = (tableChars + 3) / 4;
    int64_t expected = int64_t(groups) * 3;
    std::string out(size_t(expected), '\0');
    size_t written = 0;
    size_t pos = 0;
    for (size_t g = 0; g < groups && expected > int64_t(written); ++g) {
        uint32_t v = 0;
        for (int got = 0; got < 4;) {
            int value = 64;  // past the end: a supplied pad character
            if (pos < text.size()) {
                value = kMime64.Value[uint8_t(text[pos++])];
                if (value < 0) continue;
            }
            v <<= 6;
            if (value < 64)
                v |= uint32_t(value);
            else
                --expected;
            ++got;
        }
        out[written] = char(v >> 16);
        out[written + 1] = char(v >> 8);
        out[written + 2] = char(v);
        // A group with pad characters ends the useful output early: only
        // the bytes still expected count.
        int64_t left = expected - int64_t(written);
        written += size_t(std::clamp<int64_t>(left, 0, 3));
    }
    out.resize(written);
    return out;
}

// --- UU and XX -----------------------------------------------------------------

const TStringFormat_UU& TStringFormat_UU::Instance() {
    static const TStringFormat_UU instance;
    return instance;
}

const char* TStringFormat_UU::GetCharTable() const { throw rtl::Exception("Not implemented 5"); }

std::string TStringFormat_UU::DecodeText(std::string_view) const {
    GetCharTable();
    return {};
}

std::string TStringFormat_UU::EncodeText(std::string_view) const {
    GetCharTable();
    return {};
}

bool TStringFormat_UU::IsValidText(std::string_view, int) const {
    GetCharTable();
    return false;
}

const TStringFormat_XX& TStringFormat_XX::Instance() {
    static const TStringFormat_XX instance;
    return instance;
}

const char* TStringFormat_XX::GetCharTable() const { throw rtl::Exception("Not implemented 6"); }

// --- registry ------------------------------------------------------------------

namespace {

// The registered formats in registration order; a format whose id is
// already registered takes the earlier one's place.
const std::vector<const TStringFormat*>& Registry() {
    static const std::vector<const TStringFormat*> registry = [] {
        std::vector<const TStringFormat*> list;
        for (const TStringFormat* f :
             {&TStringFormat::Instance(), static_cast<const TStringFormat*>(&TStringFormat_HEX::Instance()),
              static_cast<const TStringFormat*>(&TStringFormat_HEXL::Instance()),
              static_cast<const TStringFormat*>(&TStringFormat_MIME64::Instance()),
              static_cast<const TStringFormat*>(&TStringFormat_UU::Instance()),
              static_cast<const TStringFormat*>(&TStringFormat_XX::Instance())}) {
            if (f->GetFormatId() == -1) continue;
            bool replaced = false;
            for (auto& known : list)
                if (known->GetFormatId() == f->GetFormatId()) known = f, replaced = true;
            if (!replaced) list.push_back(f);
        }
        return list;
    }();
    return registry;
}

// The checks shared by both conversions: the input as a view, or nothing to
// convert.
std::string_view Input(const char* data, int32_t length) {
    if (!data) return {};
    if (length < 0) return std::string_view(data);
    return std::string_view(data, size_t(length));
}

const TStringFormat& FormatOrRaise(int32_t formatId) {
    const TStringFormat* f = FindTextFormat(formatId);
    if (!f) throw EStringFormat(rtl::Format("String Format \"%d\" not exists.", {formatId}));
    return *f;
}

}  // namespace

const TStringFormat* FindTextFormat(int32_t formatId) {
    if (formatId == -1) formatId = kDefaultTextFormat;
    for (const TStringFormat* f : Registry())
        if (f->GetFormatId() == formatId) return f;
    return nullptr;
}

std::string BinaryToFormat(const char* bytes, int32_t length, int32_t formatId) {
    std::string_view input = Input(bytes, length);
    if (input.empty() || formatId == 0) return {};
    return FormatOrRaise(formatId).EncodeText(input);
}

std::string FormatToBinary(const char* text, int32_t length, int32_t formatId) {
    std::string_view input = Input(text, length);
    if (input.empty() || formatId == 0) return {};
    const TStringFormat& f = FormatOrRaise(formatId);
    if (!f.IsValidText(input, 1))
        throw EStringFormat(rtl::Format("Input is not an valid %s Format.", {f.GetFormatName()}));
    return f.DecodeText(input);
}

}  // namespace vrd
