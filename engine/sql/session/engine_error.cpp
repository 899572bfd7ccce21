/*
 * Turns nonzero engine codes into exceptions whose text comes from one table, except for -8, whose
 * text the caller supplies.
 */
#include "engine/sql/session/engine_error.h"

#include <array>

namespace vrd {

namespace {

// Code -n sits at index n - 1, so the order is fixed and the empty slot keeps -9 to -13 in place.
constexpr std::array<std::string_view, 13> kTexts = {
    "Error adding record",
    "Error updating record",
    "Error deleting record",
    "Error updating record - record was modified by other process",
    "Error deleting record - record was modified by other process",
    "Error updating record - record was deleted by other process",
    "Error deleting record - record was deleted by other process",
    "",  // -8: the caller's text
    "Cannot update record in temporary mode",
    "Cannot delete record in temporary mode",
    "Cannot cancel operation in temporary mode",
    "Record is locked",
    "Table is locked",
};

std::string TextOf(int32_t code, std::string_view given) {
    if (code == -8) return std::string(given);
    return std::string(EngineErrorText(code));
}

}  // namespace

std::string_view EngineErrorText(int32_t code) {
    if (code >= -13 && code <= -1) return kTexts[static_cast<size_t>(-code - 1)];
    return {};
}

// The base is built before the members, so its message calls TextOf itself instead of reading
// ErrorText; -12 gives "Verdanil Engine Error # -12 Record is locked".
EVRDEngineError::EVRDEngineError(int32_t code, std::string_view text)
    : data::EDatabaseError("Verdanil Engine Error # " + std::to_string(code) + " " + TextOf(code, text)),
      ErrorCode(code),
      ErrorText(TextOf(code, text)) {}

void RaiseEngineError(int32_t code, std::string_view text) { throw EVRDEngineError(code, text); }

// Positive codes raise too, with an empty text.
void CheckEngineError(int32_t code, std::string_view text) {
    if (code != 0) RaiseEngineError(code, text);
}

}  // namespace vrd
