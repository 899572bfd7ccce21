// vrdtool: the engine's command-line tool. Every engine capability has a
// subcommand that reads standard input or files and writes plain, stable text.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/sql/engine_start.h"
#include "platform/rtl/codepage.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/slt/slt_command.h"

namespace vrdtool {

// The table drives both help and dispatch, so a subcommand with no row here can be neither listed
// nor run. Main takes the first row whose name matches, so names must stay unique.
const std::vector<Command>& Commands() {
    // Built on the first call and kept until the process ends, so callers may hold the returned
    // reference. Each usage text is shown in three places: the full help, the subcommand's own
    // --help, and after a usage error, where "usage: vrdtool " is put in front. It must therefore
    // begin with the subcommand's name.
    static const std::vector<Command> commands = {
        {"reserved", "reserved [WORD]...    the reserved-word table, or the code of each word", CmdReserved},
        {"lex", "lex [--noparams] [--param NAME=VALUE]... [--arg VALUE]...   SQL text on stdin, one token per line",
         CmdLex},
        {"types", "types                 the data type catalogue: name, engine, base and field type", CmdTypes},
        {"like", "like TEXT PATTERN [ESCAPE] [--nocase] [--wide]   True or False: TEXT LIKE PATTERN", CmdLike},
        {"round", "round VALUE DIGITS MODE   VALUE (decimal point) rounded in MODE (HalfEven ... RndUp)", CmdRound},
        {"datefmt", "datefmt PATTERN VALUE   VALUE (YYYY-MM-DD [HH:NN:SS]) formatted by a date pattern", CmdDateFmt},
        {"dateparse", "dateparse PATTERN TEXT   TEXT parsed by a date pattern: result type and value", CmdDateParse},
        {"convert", "convert FROM_TYPE TO_TYPE VALUE   VALUE as FROM_TYPE, converted and shown as TO_TYPE", CmdConvert},
        {"compare", "compare TYPE A B [--nocase]   -1, 0 or 1: A against B as TYPE values", CmdCompare},
        {"blob", "blob compress|decompress --alg none|zlib|bzip|ppm [--mode N] [--block-size N]   BLOB blocks of stdin", CmdBlob},
        {"hash", "hash md4|ripemd128|ripemd256 [FILE]   lowercase hex digest of FILE or standard input", CmdHash},
        {"cipher",
         "cipher encrypt|decrypt --id N (--password TEXT | --password-file FILE)   standard input as one page "
         "buffer through page cipher N (0-7); prefer --password-file",
         CmdCipher},
        {"mime64", "mime64 encode|decode   bytes to one line of MIME Base 64, or text back to bytes (lenient)",
         CmdMime64},
        {"eval",
         "eval EXPR [--filter [--partial] [--nocase]] [--now 'YYYY-MM-DD HH:NN:SS']   the value of an expression: "
         "TYPE VALUE (\\N for null)",
         CmdEval},
        {"parse", "parse EXPR [--filter [--partial] [--nocase]]   the tree of an expression on one line", CmdParse},
        {"create",
         "create FILE [--page-size N] [--extent N] [--max-connections N] [--cipher ID] [--password TEXT | "
         "--password-file F] [--replace]   a new empty database file (pages of 8112 bytes, 8 per extent, 500 "
         "connections unless given)",
         CmdCreate},
        {"tables",
         "tables FILE [--password TEXT | --password-file F]   one line per table in list order: OBJECTID METAPAGE "
         "MOSTUPDATEDPAGE LOCKSPAGE NAME",
         CmdTables},
        {"check",
         "check FILE [--password TEXT | --password-file F]   reads the whole file: one line per problem, "
         "\"leaked N\", then \"ok\" (exit 0) or \"damaged N\" (exit 3)",
         CmdCheck},
        {"dbinfo",
         "dbinfo FILE [--password TEXT | --password-file F]   the main header and blocks, one \"name value\" line "
         "each (header_offset ... needs_repair); with a password, \"password ok\" last",
         CmdDbInfo},
        {"pages",
         "pages FILE [--password TEXT | --password-file F]   one line per page, read raw without a lock: PAGENO USED "
         "TYPE VERSION NEXT OWNER CIPHERID CRC (plain, ok, bad or unchecked)",
         CmdPages},
        {"copytable",
         "copytable FILE TABLE NEWNAME [--password TEXT | --password-file F] [--single-user] [--exclusive] [--to FILE2 "
         "[--to-password TEXT | --to-password-file F]] [--overwrite] [--ignore-errors] [--no-indexes]   copies TABLE "
         "into NEWNAME of FILE2 (or FILE): the copy log, then \"copied\" (exit 0) or \"not copied\" (exit 1)",
         CmdCopyTable},
        {"sql",
         "sql (FILE [--password TEXT | --password-file F] [--single-user] [--exclusive] | --memory) [--plan] [--param "
         "NAME=VALUE | N=VALUE]... [-c SQL]...   runs the SQL commands of each -c (or of standard input): a query prints "
         "a header of field names and one line per row (tab-separated, null \\N), any other command \"affected N\"; "
         "--param N=VALUE gives the N-th ? mark of each command",
         CmdSql},
        {"repair",
         "repair FILE [--password TEXT | --password-file F]   rebuilds FILE with its own settings, accepting copy "
         "errors: the rebuild log, then \"replaced\" (exit 0) or \"not replaced\" (exit 1)",
         CmdRepair},
        {"settings",
         "settings FILE [--password TEXT | --password-file F] [--new-password TEXT | --new-password-file F | "
         "--no-password] [--cipher ID] [--page-size N] [--extent N] [--max-connections N] [--strict]   rebuilds "
         "FILE with new settings (those not given keep the file's; copy errors accepted unless --strict): the "
         "rebuild log, then \"replaced\" (exit 0) or \"not replaced\" (exit 1)",
         CmdSettings},
        {"schema",
         "schema FILE [--password TEXT | --password-file F]   the tables' stored definitions, tables by upper-case "
         "name: \"TABLE name\", then \"COLUMN name TYPE[(size)][ NOT NULL][ DEFAULT value]\" per column, "
         "\"PRIMARY key col[,col...]\" and \"INDEX name col[ NOCASE][,col...]\"",
         CmdSchema},
        {"slt", slt::kSltUsage, CmdSlt},
    };
    return commands;
}

}  // namespace vrdtool

namespace {

// The caller picks the stream: help that was asked for goes to standard output, help shown because
// the subcommand is missing goes to standard error.
void PrintHelp(std::FILE* out) {
    // This text is a format string whose single %s takes the slt note, so a literal percent sign
    // added here would have to be doubled.
    std::fprintf(out,
                 "usage: vrdtool SUBCOMMAND [ARGUMENTS]\n"
                 "\n"
                 "Text arguments, input and output are UTF-8. Regional settings are always the\n"
                 "Brazilian Portuguese defaults (decimal comma, dd/mm/yyyy, Portuguese day and\n"
                 "month names), whatever the environment.\n"
                 "%s"
                 "An engine failure prints its message to standard error and exits 1; a usage\n"
                 "error exits 2.\n"
                 "\n"
                 "subcommands:\n",
                 vrdtool::slt::kSltHelpNote);
    // The usage text is passed as an argument, not as the format, so a percent sign in it prints
    // unchanged.
    for (const auto& c : vrdtool::Commands()) std::fprintf(out, "  %s\n", c.usage);
}

}  // namespace

// Answers the general help first, then starts the engine, looks the subcommand up and turns
// whatever it returns or throws into an exit code. The engine object is local, so it outlives the
// subcommand and its exception handlers and is shut down on each return after its construction.
int vrdtool::Main(int argc, char** argv) {
    // Guards the read of argv[1] and also makes argv + 2 a valid start for the argument range
    // below.
    if (argc < 2) {
        PrintHelp(stderr);
        return 2;
    }
    std::string name = argv[1];
    // Handled before the engine object exists, so general help does not depend on a successful
    // start-up.
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(stdout);
        return 0;
    }
    // The engine's start-up (and its shutdown when main returns).
    vrd::ScopedEngine engine;
    // An exact, case-sensitive comparison: "sql" matches, "SQL" falls through to the
    // unknown-subcommand message.
    for (const auto& c : vrdtool::Commands()) {
        if (name != c.name) continue;
        // Skips the program and subcommand names: for "vrdtool round 2.5 0 HalfEven" argc is 5 and
        // args holds "2.5", "0" and "HalfEven". With argc 2 both ends of the range meet and args
        // is empty.
        vrdtool::Args args(argv + 2, argv + argc);
        // Every subcommand answers --help with its usage.
        if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
            // Only the first argument is tested, so a later "--help" reaches the subcommand as an
            // ordinary argument.
            std::printf("usage: vrdtool %s\n", c.usage);
            return 0;
        }
        try {
            // The code passes through unchanged, which lets a subcommand use values beyond 0 to 2,
            // such as the 3 that check documents for a damaged file.
            return c.run(args);
        } catch (const vrdtool::UsageError& e) {
            // UsageError has no base class, so the handlers below would not catch it. For "vrdtool
            // types x" this prints "vrdtool types: takes no arguments", then the usage line, and
            // the exit code is 2.
            std::fprintf(stderr, "vrdtool %s: %s\nusage: vrdtool %s\n", c.name, e.message.c_str(), c.usage);
            return 2;
        } catch (const vrd::rtl::Exception& e) {
            // Engine and runtime messages are Windows-1252 text.
            std::fprintf(stderr, "%s\n", vrd::rtl::AnsiToUtf8(e.what()).c_str());
            return 1;
        } catch (const std::exception& e) {
            // Failures from the standard library, such as exhausted memory, are printed without
            // the code-page conversion and share exit code 1 with engine failures.
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    // Reached only when no row matched, since a match returns from inside the loop. It counts as a
    // usage error, hence 2, and standard output stays empty for a script that reads it.
    std::fprintf(stderr, "vrdtool: unknown subcommand '%s' (see vrdtool --help)\n", name.c_str());
    return 2;
}
