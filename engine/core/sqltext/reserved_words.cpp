/*
 * Turns a word of SQL text into its reserved-word number. The array is the single source: its
 * order gives the numbers, and a hash map derived from it on the first lookup gives the way back
 * from word to number. A lookup refuses texts by length, upper-cases the rest and asks the map, so
 * the spellings in the array must be in upper case to be found. Nothing changes the array or the
 * finished map, so lookups share them without a lock.
 */
#include "engine/core/sqltext/reserved_words.h"

#include <string>
#include <unordered_map>

#include "engine/core/base/ascii_case.h"

namespace vrd {

// In number order. Entries 0..229 are the standard words, 230..291 the
// engine's own (options of its statements, functions, rounding modes).
const std::array<std::string_view, kReservedWordCount> ReservedWords = {
    /*   0 */ "VERDANIL", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER",
    /*   6 */ "AND", "ANY", "ARE", "AS", "ASC", "ASSERTION",
    /*  12 */ "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT",
    /*  18 */ "BIT_LENGTH", "BOTH", "BY", "CASCADE", "CASCADED", "CASE",
    /*  24 */ "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH", "CHARACTER_LENGTH",
    /*  30 */ "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN",
    /*  36 */ "COMMIT", "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE",
    /*  42 */ "CONVERT", "CORRESPONDING", "COUNT", "CREATE", "CROSS", "CURRENT",
    /*  48 */ "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATE",
    /*  54 */ "DAY", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT",
    /*  60 */ "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DESCRIBE", "DESCRIPTOR",
    /*  66 */ "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP",
    /*  72 */ "ELSE", "END", "END-EXEC", "ESCAPE", "EXCEPT", "EXCEPTION",
    /*  78 */ "EXEC", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE",
    /*  84 */ "FETCH", "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND",
    /*  90 */ "FROM", "FULL", "GET", "GLOBAL", "GO", "GOTO",
    /*  96 */ "GRANT", "GROUP", "HAVING", "HOUR", "IDENTITY", "IMMEDIATE",
    /* 102 */ "IN", "INDICATOR", "INITIALLY", "INNER", "INPUT", "INSENSITIVE",
    /* 108 */ "INSERT", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO",
    /* 114 */ "IS", "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST",
    /* 120 */ "LEADING", "LEFT", "LEVEL", "LIKE", "LOCAL", "LOWER",
    /* 126 */ "MATCH", "MAX", "MEMORY", "MIN", "MINUS", "MINUTE",
    /* 132 */ "MODULE", "MONTH", "NAMES", "NATIONAL", "NATURAL", "NCHAR",
    /* 138 */ "NEXT", "NO", "NOT", "NULL", "NULLIF", "NUMERIC",
    /* 144 */ "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN", "OPTION",
    /* 150 */ "OR", "ORDER", "OUTER", "OUTPUT", "OVERLAPS", "PAD",
    /* 156 */ "PARTIAL", "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY",
    /* 162 */ "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ", "REAL",
    /* 168 */ "REFERENCES", "RELATIVE", "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK",
    /* 174 */ "ROWS", "SCHEMA", "SCROLL", "SECOND", "SECTION", "SELECT",
    /* 180 */ "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT", "SOME",
    /* 186 */ "SPACE", "SQL", "SQLCODE", "SQLERROR", "SQLSTATE", "SUBSTRING",
    /* 192 */ "SUM", "SYSTEM_USER", "TABLE", "TEMPORARY", "THEN", "TIME",
    /* 198 */ "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TOP", "TRAILING",
    /* 204 */ "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION",
    /* 210 */ "UNIQUE", "UNKNOWN", "UPDATE", "UPPER", "USAGE", "USER",
    /* 216 */ "USING", "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW",
    /* 222 */ "WHEN", "WHENEVER", "WHERE", "WITH", "WORK", "WRITE",
    /* 228 */ "YEAR", "ZONE", "PASSWORD", "BLOBBLOCKSIZE", "BLOBCOMPRESSIONMODE", "BLOBCOMPRESSIONALGORITHM",
    /* 234 */ "LASTAUTOINC", "MODIFY", "NEW", "INDEX", "NOCASE", "LTRIM",
    /* 240 */ "RTRIM", "POS", "LENGTH", "SYSDATE", "NOW", "TODATE",
    /* 246 */ "TOSTRING", "AUTOINDEXES", "NOAUTOINDEXES", "INCREMENT", "LASTVALUE", "MAXVALUE",
    /* 252 */ "MINVALUE", "CYCLED", "NOMAXVALUE", "NOMINVALUE", "NOCYCLED", "INITIALVALUE",
    /* 258 */ "STARTVALUE", "RENAME", "START", "FLUSH", "AUTOINC", "MIMETOBIN",
    /* 264 */ "ROWNUM", "IF", "TRUNCATE", "ABS", "ACOS", "ASIN",
    /* 270 */ "ATAN", "CEIL", "COS", "EXP", "FLOOR", "LOG",
    /* 276 */ "POWER", "RAND", "ROUND", "SIGN", "SIN", "SQR",
    /* 282 */ "SQRT", "HALFEVEN", "HALFPOS", "HALFNEG", "HALFDOWN", "HALFUP",
    /* 288 */ "RNDNEG", "RNDPOS", "RNDDOWN", "RNDUP",
};

namespace {

// Built once: word -> its first position. The lookup answers exactly what a
// scan of the list in order would, without 292 comparisons per word.
const std::unordered_map<std::string_view, int32_t>& WordIndex() {
    // The initialiser runs on the first call, and the language makes other threads calling
    // meanwhile wait until it is done. The keys are views of the string literals in ReservedWords,
    // which live as long as the program, so the map copies no characters.
    static const std::unordered_map<std::string_view, int32_t> index = [] {
        std::unordered_map<std::string_view, int32_t> m;
        // Room for 584 entries while 292 go in, so filling the map never rehashes it.
        m.reserve(kReservedWordCount * 2);
        for (int32_t i = 0; i < kReservedWordCount; ++i) m.emplace(ReservedWords[i], i);  // keeps the first
        return m;
    }();
    return index;
}

}  // namespace

// Matches whole words in any ASCII case: "select" becomes "SELECT" and gives 179, while "selects"
// gives -1. A miss is -1 and not kNoReservedWord, and 0 is a hit on the marker word, so a caller
// has to tell these three results apart.
int32_t FindReservedWord(std::string_view text) {
    // No entry is longer than this; longer texts need no upper-cased copy.
    constexpr size_t kLongestWord = 24;
    // The length is counted in bytes. BLOBCOMPRESSIONALGORITHM has exactly 24 and still passes; a
    // text of 25 is turned away here. An entry longer than the constant would sit in the map but
    // never be found.
    if (text.empty() || text.size() > kLongestWord) return -1;
    auto it = WordIndex().find(AsciiUpperCase(text));
    // The iterator refers to the map's own entry, so it stays valid after the upper-cased text
    // used for the search is gone.
    return it == WordIndex().end() ? -1 : it->second;
}

}  // namespace vrd
