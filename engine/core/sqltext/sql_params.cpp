/*
 * Keeps the parameter list and hands out detached copies of its values. Adding a parameter renews
 * the list's version, which tells holders of earlier lookups to search again.
 */
#include "engine/core/sqltext/sql_params.h"

#include <atomic>

#include "engine/core/base/ascii_case.h"
#include "platform/rtl/errors.h"

namespace vrd {

namespace {

std::shared_ptr<TVRDVariant> CopyOf(const TVRDVariant* value) {
    if (value == nullptr) return nullptr;
    auto copy = std::make_shared<TVRDVariant>(vrd::BaseType::None);
    copy->Assign(*value, true);
    return copy;
}

}  // namespace

uint64_t TVRDSQLParams::NextVersion() {
    // One counter serves all lists; being atomic, it gives threads different numbers, starting at
    // 1.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

void TVRDSQLParams::RaiseOutOfBounds(int32_t i) {
    throw rtl::ERangeError("List index out of bounds (" + std::to_string(i) + ")");
}

TVRDSQLParam* TVRDSQLParams::AddParam() {
    params_.push_back(std::make_unique<TVRDSQLParam>());
    version_ = NextVersion();
    // The parameter has its own heap block, so this pointer survives later additions, until the
    // list is cleared or destroyed.
    return params_.back().get();
}

TVRDSQLParam* TVRDSQLParams::FindParam(std::string_view name) const {
    for (const auto& p : params_)
        if (SameTextAscii(p->Name, name)) return p.get();
    return nullptr;
}

std::shared_ptr<TVRDVariant> CopyNamedParamValue(const TVRDSQLParams* params, std::string_view name) {
    return params == nullptr ? nullptr : CopyOf(params->FindParam(name));
}

std::shared_ptr<TVRDVariant> CopyParamValueAt(const TVRDSQLParams* params, int32_t index) {
    // Checked here so that a missing position gives null instead of GetParam's exception.
    if (params == nullptr || index < 0 || index >= params->GetCount()) return nullptr;
    return CopyOf(params->GetParam(index));
}

}  // namespace vrd
