#pragma once
// Registers a scan-cursor factory for a scope and puts back the one that was
// registered before (nothing registers itself; index builds need one).

#include "engine/core/table/cursor_factory.h"
#include "tests/support/test_cursor.h"

namespace vrd::test {

class ScopedScanCursorFactory {
public:
    explicit ScopedScanCursorFactory(TVRDScanCursorFactory factory = &CreateTestScanCursor)
        : previous_(RegisterScanCursorFactory(factory)) {}
    ~ScopedScanCursorFactory() { RegisterScanCursorFactory(previous_); }
    ScopedScanCursorFactory(const ScopedScanCursorFactory&) = delete;
    ScopedScanCursorFactory& operator=(const ScopedScanCursorFactory&) = delete;

private:
    TVRDScanCursorFactory previous_;
};

}  // namespace vrd::test
