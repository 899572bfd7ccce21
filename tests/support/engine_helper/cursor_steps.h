#pragma once
// The engine helper's steps on a local cursor (cursor_steps.cpp lists them).

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "engine/sql/cursor/local_cursor.h"

namespace vrd {
class TVRDDatabase;
namespace data {
class TComponent;
}
}  // namespace vrd

namespace vrd::test {

class CursorSteps {
public:
    CursorSteps();
    ~CursorSteps();
    CursorSteps(const CursorSteps&) = delete;
    CursorSteps& operator=(const CursorSteps&) = delete;

    // "E,ED,R,RD,P,PD,D,DD,B,BD"; false when the text does not have ten
    // numbers.
    bool ParseRetries(const std::string& text);
    // Runs the step called name; false when it is none of these steps.
    bool Run(const std::string& name, std::istringstream& in, std::string& reply);

private:
    TVRDLocalCursor& Cursor();
    TVRDDatabase& Database();
    std::string Result() const;
    void OpenDatabase(const std::string& path);
    void CloseDatabase();
    void OpenTable(const std::string& name);
    void CloseTable();
    std::string Seek(int64_t id);
    void SetField(const std::string& name, const std::string& value);
    std::string GetField(const std::string& name);

    TVRDCursorLockRetries retries_;
    std::unique_ptr<data::TComponent> owner_;
    TVRDDatabase* database_ = nullptr;
    std::unique_ptr<TVRDLocalCursor> cursor_;
};

}  // namespace vrd::test
