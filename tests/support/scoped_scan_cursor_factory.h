#pragma once
// Registers a scan-cursor factory for a scope (the test cursor's unless
// told) and puts back the one that was registered before: index builds need
// one, and a binary that also starts the engine must get the engine's back.

#include "engine/core/table/cursor_factory.h"
#include "tests/support/scoped_factory.h"
#include "tests/support/test_cursor.h"

namespace vrd::test {

class ScopedScanCursorFactory : public ScopedFactory<TVRDScanCursorFactory, &RegisterScanCursorFactory> {
public:
    explicit ScopedScanCursorFactory(TVRDScanCursorFactory factory = &CreateTestScanCursor) : ScopedFactory(factory) {}
};

}  // namespace vrd::test
