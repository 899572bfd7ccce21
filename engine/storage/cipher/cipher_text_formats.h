#pragma once
// Binary-to-text formats of the page cipher library, found by format id.
//
// Only two formats work: the copy format (id 1) and MIME Base 64 (id 4196,
// the default; RFC 2045 Base64 without line breaks). The hexadecimal, UU and
// XX formats are registered, but their character tables are not provided:
// any conversion with them raises.
//
// MIME Base 64 is the engine's one codec (engine/core/base/mime64.h), which
// the SQL function MIMETOBIN uses too. Its decoder is lenient: it skips every
// character outside its alphabet and supplies missing pad characters.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/base/mime64.h"
#include "platform/rtl/errors.h"

namespace vrd {

class EStringFormat : public rtl::Exception {
public:
    using Exception::Exception;
};

inline constexpr int32_t kDefaultTextFormat = 4196;

// The copy format; the base of the others. All operations are class-level:
// an instance holds nothing.
class TStringFormat {
public:
    virtual ~TStringFormat() = default;
    static const TStringFormat& Instance();

    virtual std::string DecodeText(std::string_view text) const;
    virtual std::string EncodeText(std::string_view bytes) const;
    virtual std::string GetFormatName() const { return "copy Input to Output"; }
    virtual int32_t GetFormatId() const { return 1; }
    // direction: 1 when the text is to be decoded, 0 when it was encoded.
    virtual bool IsValidText(std::string_view text, int direction) const;
};

class TStringFormat_HEX : public TStringFormat {
public:
    static const TStringFormat_HEX& Instance();
    std::string DecodeText(std::string_view text) const override;
    std::string EncodeText(std::string_view bytes) const override;
    std::string GetFormatName() const override { return "Hexadecimal"; }
    int32_t GetFormatId() const override { return 16; }
    // For decoding, every character must be in the character table.
    bool IsValidText(std::string_view text, int direction) const override;
    // The zero-terminated character table.
    virtual const char* GetCharTable() const;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
public:
    static const TStringFormat_HEXL& Instance();
    std::string GetFormatName() const override { return "Hexadecimal lowercase"; }
    int32_t GetFormatId() const override { return 1016; }
    const char* GetCharTable() const override;
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
public:
    static const TStringFormat_MIME64& Instance();
    // The 64 digits, then the pad character "=" at index 64.
    static constexpr const char* kCharTable = kMime64CharTable;

    // Lenient: characters outside the table are skipped and the text is
    // completed with pad characters up to a whole group of four.
    std::string DecodeText(std::string_view text) const override;
    // Four characters for every three bytes (or part of three), padded with
    // "=", no line breaks.
    std::string EncodeText(std::string_view bytes) const override;
    std::string GetFormatName() const override { return "MIME Base 64"; }
    int32_t GetFormatId() const override { return 4196; }
    const char* GetCharTable() const override { return kCharTable; }
};

class TStringFormat_UU : public TStringFormat {
public:
    static const TStringFormat_UU& Instance();
    std::string DecodeText(std::string_view text) const override;
    std::string EncodeText(std::string_view bytes) const override;
    std::string GetFormatName() const override { return "UU Coding"; }
    int32_t GetFormatId() const override { return 21845; }
    bool IsValidText(std::string_view text, int direction) const override;
    virtual const char* GetCharTable() const;
};

class TStringFormat_XX : public TStringFormat_UU {
public:
    static const TStringFormat_XX& Instance();
    std::string GetFormatName() const override { return "XX Coding"; }
    int32_t GetFormatId() const override { return 22616; }
    const char* GetCharTable() const override;
};

// The registered format with this id (-1: the default id), or nullptr.
const TStringFormat* FindTextFormat(int32_t formatId);

// bytes to text in a format. No bytes, id 0 or a length of 0 give an empty
// text; a negative length means the bytes up to the first zero byte.
// Unknown id: EStringFormat.
std::string BinaryToFormat(const char* bytes, int32_t length, int32_t formatId);

// text in a format to bytes, with the same rules, after checking that the
// text is valid for the format (EStringFormat otherwise).
std::string FormatToBinary(const char* text, int32_t length, int32_t formatId);

}  // namespace vrd
