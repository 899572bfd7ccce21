/*
 * Both lookups return null whatever they are given, which the lexer reports as 30358.
 */
#include "engine/core/sql_params.h"

namespace vrd {

std::shared_ptr<TVRDVariant> CopyNamedParamValue(const TVRDSQLParams* params, const std::string& name) {
    return nullptr;
}

std::shared_ptr<TVRDVariant> CopyParamValueAt(const TVRDSQLParams* params, int32_t index) { return nullptr; }

}  // namespace vrd
