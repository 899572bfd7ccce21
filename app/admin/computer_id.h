#pragma once
// The identifier this computer goes by in the presence and notice tables:
// eight upper-case hexadecimal digits. It is the start of the system's
// machine identifier (systemd's "machine-id" file), the same for every
// copy of the program on one computer (each copy's presence adds its
// process number to it). A computer whose machine identifier cannot be read draws eight
// digits at random once and keeps them as "Config"/"ComputerId": an empty
// identifier would make every such computer one, and whichever polled first
// would take the notices meant for all of them.

#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace quarvel {

class Settings;

// The text of a file, nothing when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

// Reads a small file whole.
std::optional<std::string> ReadWholeFile(const std::string& path);

// The first eight hexadecimal digits of the machine identifier that read
// gives for "/etc/machine-id" (then "/var/lib/dbus/machine-id"), in upper
// case; empty when neither gives eight.
QString MachineComputerId(const FileReader& read);

// The identifier of this computer: MachineComputerId of the files on disk,
// read once per process; when empty, "Config"/"ComputerId" of the
// settings when it holds eight hexadecimal digits, else eight new ones
// drawn and written there.
QString ComputerIdFor(Settings& settings);
// As above with the machine identifier given (tests).
QString ComputerIdFor(Settings& settings, const QString& machineId);

}  // namespace quarvel
