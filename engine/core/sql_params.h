#pragma once
// The parameter values a query hands to the lexer.

#include <cstdint>
#include <memory>
#include <string>

namespace vrd {

class TVRDVariant;
class TVRDSQLParams;

// A new copy of the value of the parameter called name (compared after ASCII
// upper-casing), or null when params is null or holds no such parameter.
std::shared_ptr<TVRDVariant> CopyNamedParamValue(const TVRDSQLParams* params, const std::string& name);

// A new copy of the value of the parameter at index, or null when there is none.
std::shared_ptr<TVRDVariant> CopyParamValueAt(const TVRDSQLParams* params, int32_t index);

}  // namespace vrd
