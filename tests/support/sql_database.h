#pragma once
// The database an SQL test or benchmark works in, on disk or in "MEMORY".

#include <string>

namespace vrd {
class TVRDDatabase;
namespace data {
class TComponent;
}
}  // namespace vrd

namespace vrd::test {

// A new database file at path, opened silent by a component of that name
// under owner.
TVRDDatabase* MakeFileDatabase(data::TComponent* owner, const std::string& name, const std::string& path);

// The default session's "MEMORY" (the caller closes it through the session)
// when memory is set; else a new database file at path opened by a
// component named "HOTEL" under owner.
TVRDDatabase* OpenHotelDatabase(bool memory, data::TComponent* owner, const std::string& path);

}  // namespace vrd::test
