#pragma once
// EVRDEngineError: how the dataset layer reports a record operation that the
// engine cursor refused. The cursor keeps a code and a text instead of
// raising (its LastErrorCode and LastErrorText); the dataset raises them
// with CheckEngineError after every edit, cancel, post and delete.
//
// The message is "Verdanil Engine Error # ", the code with its sign, one
// blank and the text. The application recognises these errors by class and
// code and shows texts of its own for them, so the form is fixed.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/db_errors.h"

namespace vrd {

class EVRDEngineError : public data::EDatabaseError {
public:
    // Code -8 keeps the given text (the message of the engine failure the
    // operation caught); -1 to -13 otherwise take their fixed texts; any
    // other code has an empty text.
    EVRDEngineError(int32_t code, std::string_view text);

    const int32_t ErrorCode;
    const std::string ErrorText;
};

// The fixed text of a known code ("Record is locked" for -12), else "".
std::string_view EngineErrorText(int32_t code);

[[noreturn]] void RaiseEngineError(int32_t code, std::string_view text);
// Raises when code is not 0.
void CheckEngineError(int32_t code, std::string_view text);

}  // namespace vrd
