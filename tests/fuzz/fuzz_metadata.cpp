// Fuzz target: any bytes read as a table's metadata (field, index and
// constraint lists in sequence). Damaged input must end in an engine
// exception; what loads must write back a stream that loads and writes the
// same bytes again. A crash, a sanitizer report, another exception or a
// difference between the two writes is a finding.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/base/streams.h"

namespace {

struct Lists {
    vrd::TVRDFieldDefs fields;
    vrd::TVRDIndexDefs indexes;
    vrd::TVRDConstraintDefs constraints;

    void Load(vrd::TVRDMemoryStream& stream) {
        fields.LoadFromStream(stream);
        indexes.LoadFromStream(stream);
        constraints.LoadFromStream(stream);
        fields.CalculateOffsets();
    }
    std::vector<uint8_t> Save() const {
        vrd::TVRDMemoryStream stream;
        fields.SaveToStream(stream);
        indexes.SaveToStream(stream);
        constraints.SaveToStream(stream);
        const auto* p = static_cast<const uint8_t*>(stream.Memory());
        return std::vector<uint8_t>(p, p + stream.GetSize());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Lists first;
    try {
        vrd::TVRDMemoryStream in;
        if (size > 0) in.Write(data, static_cast<int64_t>(size));
        in.Seek(0, 0);
        first.Load(in);
    } catch (const vrd::EVRDException&) {
        return 0;
    }
    const std::vector<uint8_t> once = first.Save();
    Lists second;
    vrd::TVRDMemoryStream again;
    if (!once.empty()) again.Write(once.data(), static_cast<int64_t>(once.size()));
    again.Seek(0, 0);
    second.Load(again);  // must not fail: it was written by the engine
    if (second.Save() != once) std::abort();
    return 0;
}
