// The computer identifier: the machine identifier's first digits, or eight
// drawn once and kept.

#include "app/admin/computer_id.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <map>

#include "app/services/settings.h"

namespace quarvel {
namespace {

TEST(ComputerIdTest, FirstEightDigitsOfTheMachineIdentifier) {
    struct Case {
        const char* name;
        // The map plays the file system, path to content. A path that is not in it counts as
        // unreadable.
        std::map<std::string, std::string> files;
        const char* expected;
    };
    const Case cases[] = {
        {"systemd's file", {{"/etc/machine-id", "3fa85f6457174562b3fc2c963f66afa6\n"}}, "3FA85F64"},
        {"dbus's when systemd's is missing", {{"/var/lib/dbus/machine-id", "0123abcd00000000\n"}}, "0123ABCD"},
        {"an empty file, then dbus's",
         {{"/etc/machine-id", ""}, {"/var/lib/dbus/machine-id", "deadbeefdeadbeef"}},
         "DEADBEEF"},
        {"not hexadecimal", {{"/etc/machine-id", "uninitialized\n"}}, ""},
        {"too short", {{"/etc/machine-id", "abc12\n"}}, ""},
        {"nothing readable", {}, ""},
    };
    // The first eight digits are kept and put in upper case, so "3fa85f6457174562..." gives
    // "3FA85F64". Text that is not hexadecimal or has fewer than eight digits, such as "abc12",
    // gives an empty identifier.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileReader read = [&](const std::string& path) -> std::optional<std::string> {
            auto it = c.files.find(path);
            // A missing file gives no value and an empty one gives empty text. Both must lead on
            // to the dbus file.
            if (it == c.files.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(MachineComputerId(read), QString(c.expected));
    }
}

TEST(ComputerIdTest, WithoutMachineIdentifierEightDigitsAreDrawnOnceAndKept) {
    MemorySettings settings;
    EXPECT_EQ(ComputerIdFor(settings, "3FA85F64"), "3FA85F64");
    // An identifier taken from the machine is not stored; only a drawn one is.
    EXPECT_TRUE(settings.ReadString("Config", "ComputerId").isEmpty());
    const QString drawn = ComputerIdFor(settings, "");
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}$").match(drawn).hasMatch()) << drawn.toStdString();
    EXPECT_EQ(settings.ReadString("Config", "ComputerId"), drawn);
    // The second call must read the stored value, not draw again.
    EXPECT_EQ(ComputerIdFor(settings, ""), drawn);
    // Another computer draws its own.
    MemorySettings other;
    // Eight hexadecimal digits allow 4294967296 values, so two independent draws hardly ever
    // agree.
    EXPECT_NE(ComputerIdFor(other, ""), drawn);
    // A damaged value is replaced.
    settings.WriteString("Config", "ComputerId", "xyz");
    // "xyz" does not have the form of eight hexadecimal digits, so a new value is drawn and stored
    // in its place.
    const QString again = ComputerIdFor(settings, "");
    EXPECT_NE(again, "xyz");
    EXPECT_EQ(settings.ReadString("Config", "ComputerId"), again);
    // The process's own: the same at every call.
    EXPECT_EQ(ComputerIdFor(settings), ComputerIdFor(settings));
}

}  // namespace
}  // namespace quarvel
