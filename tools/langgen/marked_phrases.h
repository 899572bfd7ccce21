#pragma once
// The program's Portuguese texts as its sources mark them: every Pt("...")
// literal of app/ (adjacent literals joined, the escapes \" \\ \n \t
// resolved), and the English lines of translations/en.csv. Read at build
// time to make the shipped dictionary, and by the test that checks every
// marked phrase has its English.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quarvel::langgen {

// The phrases of every Pt("...") in one source text, in order.
std::vector<std::string> MarkedPhrases(const std::string& text);

// Every marked phrase of the .cpp and .h files under folder, once each:
// files in path order, phrases in their order within a file.
std::vector<std::string> MarkedPhrasesUnder(const std::filesystem::path& folder);

// The lines of a two-column CSV ("" doubles a quote), header skipped:
// first column → second. Lines without a second column map to "".
std::map<std::string, std::string> ReadCsv(const std::string& text);

std::string ReadFile(const std::filesystem::path& path);

// The product's long name, the application title.
inline constexpr const char* kApplicationTitle = "Perdanova";

}  // namespace quarvel::langgen
