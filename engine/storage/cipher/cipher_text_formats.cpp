/*
 * Turns bytes into text and back through format objects looked up by number. BinaryToFormat and
 * FormatToBinary reduce their input to a view, return early when there is nothing to convert, find
 * the format through FindTextFormat and leave the work to its virtual methods; only the decoding
 * direction validates first. The format objects hold no state, and they and the list of them are
 * created on first use and then only read.
 */
#include "engine/storage/cipher/cipher_text_formats.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/base/mime64.h"
#include "platform/rtl/format.h"

namespace vrd {

// --- copy ----------------------------------------------------------------------

const TStringFormat& TStringFormat::Instance() {
    static const TStringFormat instance;
    return instance;
}

// Copies by length, so zero bytes inside the text survive.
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
    // The call is virtual, so TStringFormat_HEXL, which inherits this method, raises its own
    // message from here. The return would be reached only by a class that supplies a table without
    // overriding the conversion.
    GetCharTable();
    return {};
}

std::string TStringFormat_HEX::EncodeText(std::string_view) const {
    GetCharTable();
    return {};
}

bool TStringFormat_HEX::IsValidText(std::string_view text, int direction) const {
    // The table is fetched before the direction is looked at, so a format without one raises for
    // either direction. TStringFormat_MIME64 inherits this check and runs it against its own
    // table.
    const char* table = GetCharTable();
    if (direction != 1) return true;
    // strchr also matches the table's terminating zero, so a zero byte has to be refused
    // separately. For MIME Base 64 this makes FormatToBinary stricter than the decoder: "QUJD"
    // followed by a line break is refused, although DecodeText alone would skip the break.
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

const TStringFormat_MIME64& TStringFormat_MIME64::Instance() {
    static const TStringFormat_MIME64 instance;
    return instance;
}

std::string TStringFormat_MIME64::EncodeText(std::string_view bytes) const { return Mime64Encode(bytes); }

std::string TStringFormat_MIME64::DecodeText(std::string_view text) const { return Mime64Decode(text); }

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
    // FormatToBinary validates before it decodes, so for UU and XX its callers get the
    // rtl::Exception from this call, not an EStringFormat.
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
    // Built once, on the first lookup, and the language makes that initialization thread-safe. The
    // list does not own the formats; their statics are completed while it is being built, so they
    // are destroyed after it.
    static const std::vector<const TStringFormat*> registry = [] {
        std::vector<const TStringFormat*> list;
        // The casts give the braced list a single element type, without which the loop could not
        // deduce it.
        for (const TStringFormat* f :
             {&TStringFormat::Instance(), static_cast<const TStringFormat*>(&TStringFormat_HEX::Instance()),
              static_cast<const TStringFormat*>(&TStringFormat_HEXL::Instance()),
              static_cast<const TStringFormat*>(&TStringFormat_MIME64::Instance()),
              static_cast<const TStringFormat*>(&TStringFormat_UU::Instance()),
              static_cast<const TStringFormat*>(&TStringFormat_XX::Instance())}) {
            // FindTextFormat turns -1 into the default id, so an entry with that id could never be
            // found.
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
    // Such input must be zero-terminated. With an explicit length, zero bytes inside the data are
    // kept.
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
    // Tested before the lookup, so empty input gives an empty result even with an unknown id such
    // as 99, which would otherwise raise.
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
