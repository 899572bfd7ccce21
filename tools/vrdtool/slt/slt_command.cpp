/*
 * Takes one script from the command line to an exit code. The arguments become options, and the
 * file is read whole and parsed into records before the worker exists, so an unreadable or
 * malformed script never opens a database. Usage errors leave as exceptions for the caller to
 * show, while read and format errors are written to err and return 2.
 */
#include "tools/vrdtool/slt/slt_command.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/vrdtool/slt/slt_runner.h"
#include "tools/vrdtool/slt/slt_script.h"
#include "tools/vrdtool/slt/slt_worker.h"

namespace vrdtool::slt {

const char* const kSltUsage =
    "slt FILE.test [--memory] [--engine LABEL] [--verbose] [--timeout S] [--from-line L]   run a sqllogictest "
    "script: failures, then \"P passed, F failed\"";
const char* const kSltHelpNote =
    "slt prints R and T values with a decimal point, as the script format fixes,\n"
    "not in the regional form.\n";

namespace {

struct CommandOptions {
    std::string file;
    bool inMemory = false;
    RunOptions run;
};

template <typename T>
bool ParseNumber(const std::string& text, T& value) {
    // The number must use up the whole text: for "10s" end stops at the 's' and the result is
    // false. Empty text, leading spaces and values out of range fail as well.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

CommandOptions ParseArgs(const std::vector<std::string>& args) {
    CommandOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i to the value, so the loop's own ++i then steps past it. The next argument is
        // taken whatever it looks like: "--engine --verbose" makes "--verbose" the label.
        const auto value = [&]() -> const std::string& {
            if (i + 1 == args.size()) throw SltUsageError{a + " needs a value"};
            return args[++i];
        };
        if (a == "--memory") {
            options.inMemory = true;
        } else if (a == "--verbose") {
            options.run.verbose = true;
        } else if (a == "--engine") {
            options.run.engineLabel = value();
            if (options.run.engineLabel.empty()) throw SltUsageError{"--engine needs a label"};
        } else if (a == "--timeout") {
            double seconds = 0;
            // from_chars accepts "inf" and "nan", hence the isfinite test; a NaN would also slip
            // through seconds <= 0, which is false for it.
            if (!ParseNumber(value(), seconds) || !std::isfinite(seconds) || seconds <= 0)
                throw SltUsageError{"--timeout needs a number of seconds above 0"};
            options.run.timeoutSeconds = seconds;
        } else if (a == "--from-line") {
            int line = 0;
            if (!ParseNumber(value(), line) || line < 1) throw SltUsageError{"--from-line needs a line number from 1"};
            options.run.fromLine = line;
        } else if (a.starts_with("--")) {
            throw SltUsageError{"unknown option '" + a + "'"};
        } else if (options.file.empty()) {
            options.file = a;
        } else {
            throw SltUsageError{"more than one script file"};
        }
    }
    if (options.file.empty()) throw SltUsageError{"expected a script file"};
    return options;
}

// The whole file; false with errno set when it cannot be read.
bool ReadFile(const std::string& path, std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
    const bool ok = std::ferror(f) == 0;
    // fclose may change errno, which the caller still needs for its message.
    const int error = errno;
    std::fclose(f);
    errno = error;
    return ok;
}

}  // namespace

int RunSltCommand(const std::vector<std::string>& args, const SltEngine& engine, std::ostream& out, std::ostream& err) {
    const CommandOptions options = ParseArgs(args);

    std::string text;
    if (!ReadFile(options.file, text)) {
        err << "vrdtool slt: cannot read \"" << options.file << "\": " << std::strerror(errno) << '\n';
        return 2;
    }
    std::vector<Record> records;
    try {
        records = ReadScript(text);
    } catch (const FormatError& e) {
        err << "vrdtool slt: \"" << options.file << "\" " << e.what() << '\n';
        return 2;
    }

    // The worker gets a function rather than a finished executor, because the executor has to be
    // built on the thread that uses it.
    Worker worker([&engine, inMemory = options.inMemory] { return engine.open(inMemory); });
    const Tally tally = RunScript(records, worker, options.run, out);
    PrintTally(tally, out);
    out.flush();
    const int code = ExitCode(tally);
    // The record may have finished after the wait gave up, so Busy() is asked again here; if the
    // worker is idle, the command returns normally with the same code.
    if (tally.timedOut && engine.abandon && worker.Busy()) engine.abandon(code);
    return code;
}

}  // namespace vrdtool::slt
