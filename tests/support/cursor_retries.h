#pragma once
// Short lock waits of the local cursor for the tests between processes: this
// process gives up quickly, and so does the engine helper, whose cursor
// takes the same counts from its command line
// (vrd_engine_helper cursor-retries kShortHelperCursorRetries).

#include "engine/sql/cursor/local_cursor.h"

namespace vrd::test {

inline TVRDCursorLockRetries ShortCursorRetries() {
    TVRDCursorLockRetries r;
    r.EditTableTries = r.PostTries = r.DeleteTries = r.BlobTries = 5;
    r.RecordTries = 3;
    r.EditTableDelayMs = r.RecordDelayMs = r.PostDelayMs = r.DeleteDelayMs = r.BlobDelayMs = 4;
    return r;
}

inline constexpr const char* kShortHelperCursorRetries = "5,4,3,4,5,4,5,4,5,4";

}  // namespace vrd::test
