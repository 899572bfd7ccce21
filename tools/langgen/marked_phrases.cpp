/*
 * Collects marked phrases from source text and reads their translations from CSV. The phrase scan
 * is purely textual, not a C++ parse, so a marker inside a comment counts too. MarkedPhrasesUnder
 * feeds each file through ReadFile and MarkedPhrases and drops repeats, while ReadCsv stands apart
 * and works on text already loaded.
 */
#include "tools/langgen/marked_phrases.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace quarvel::langgen {

// Binary mode keeps carriage returns as they are. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> MarkedPhrases(const std::string& text) {
    std::vector<std::string> phrases;
    for (size_t at = text.find("Pt(\""); at != std::string::npos; at = text.find("Pt(\"", at + 1)) {
        // Skips longer identifiers that merely end in the marker, such as GetPt(".
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        // Three characters on is the opening quote. A further quote after the closing one and any
        // white space continues the same phrase, so "ab" "cd" gives abcd.
        size_t i = at + 3;
        std::string phrase;
        while (i < text.size() && text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    const char e = text[++i];
                    // Escapes other than n and t yield the character itself, which covers the
                    // quote and the backslash.
                    phrase += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    phrase += text[i];
                }
            }
            ++i;
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        }
        phrases.push_back(phrase);
    }
    return phrases;
}

std::vector<std::string> MarkedPhrasesUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting keeps the result the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<std::string> phrases;
    std::set<std::string> seen;
    for (const auto& file : files)
        for (std::string& phrase : MarkedPhrases(ReadFile(file)))
            if (seen.insert(phrase).second) phrases.push_back(std::move(phrase));
    return phrases;
}

// One pass of the outer loop reads one record. Commas and line breaks inside quotes belong to the
// field, so a record may span several lines.
std::map<std::string, std::string> ReadCsv(const std::string& text) {
    std::map<std::string, std::string> lines;
    size_t i = 0;
    bool header = true;
    while (i < text.size()) {
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (quoted) {
                // Must be tested before the closing quote: "a ""b""" reads as a "b".
                if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                    fields.back() += '"';
                    ++i;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    fields.back() += c;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                fields.emplace_back();
            } else if (c == '\n') {
                // The break skips the loop's own increment; without this step the next record
                // would start on the same line feed and come out empty.
                ++i;
                break;
            } else if (c != '\r') {
                fields.back() += c;
            }
        }
        if (header) {
            header = false;
            continue;
        }
        if (fields.size() == 1 && fields[0].empty()) continue;
        // A repeated key keeps its last line, and columns past the second are ignored.
        lines[fields[0]] = fields.size() < 2 ? std::string() : fields[1];
    }
    return lines;
}

}  // namespace quarvel::langgen
