#pragma once
// The parameter values a query hands to the lexer: an ordered list of named
// typed values. ":name" marks take the value of the first parameter of that
// name (ASCII case ignored); "?" marks take the parameters by position.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/variant.h"

namespace vrd {

class TVRDSQLParam : public TVRDVariant {
public:
    TVRDSQLParam() : TVRDVariant(vrd::BaseType::None) {}
    std::string Name;
};

class TVRDSQLParams {
public:
    TVRDSQLParams() : version_(NextVersion()) {}
    TVRDSQLParams(const TVRDSQLParams&) = delete;
    TVRDSQLParams& operator=(const TVRDSQLParams&) = delete;

    int32_t GetCount() const { return static_cast<int32_t>(params_.size()); }
    // The parameter at i; throws rtl::ERangeError outside the list. Inline:
    // every run of a kept statement reads each parameter this way twice.
    TVRDSQLParam* GetParam(int32_t i) const {
        if (i < 0 || i >= GetCount()) RaiseOutOfBounds(i);
        return params_[static_cast<size_t>(i)].get();
    }
    // A new null parameter, appended.
    TVRDSQLParam* AddParam();
    void Clear() {
        params_.clear();
        version_ = NextVersion();
    }
    // Changes whenever a parameter is added or the list cleared, and no two
    // lists ever share one: a lookup made in the list of this version finds
    // the same parameters while it holds (a parameter's name is set when it
    // is added and stays).
    uint64_t Version() const { return version_; }
    // The first parameter whose name equals name after ASCII upper-casing
    // both, or null.
    TVRDSQLParam* FindParam(std::string_view name) const;

private:
    static uint64_t NextVersion();
    [[noreturn]] static void RaiseOutOfBounds(int32_t i);

    std::vector<std::unique_ptr<TVRDSQLParam>> params_;
    uint64_t version_;
};

// For the lexer: a new copy of the value of the parameter called name, or of
// the parameter at index; null when params is null or there is none.
std::shared_ptr<TVRDVariant> CopyNamedParamValue(const TVRDSQLParams* params, std::string_view name);
std::shared_ptr<TVRDVariant> CopyParamValueAt(const TVRDSQLParams* params, int32_t index);

}  // namespace vrd
