// Every Portuguese phrase marked in the application's sources has its
// English line in translations/en.csv.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kSource = QUARVEL_SOURCE_DIR;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The phrases of every Pt("...") in text: adjacent literals joined, the
// escapes \" \\ \n \t resolved.
std::vector<std::string> MarkedPhrases(const std::string& text) {
    std::vector<std::string> phrases;
    for (size_t at = text.find("Pt(\""); at != std::string::npos; at = text.find("Pt(\"", at + 1)) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        size_t i = at + 3;
        std::string phrase;
        while (i < text.size() && text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    const char e = text[++i];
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

// The first field of each line of a CSV text ("" doubles a quote).
std::set<std::string> CsvPhrases(const std::string& text, std::vector<std::string>& untranslated) {
    std::set<std::string> phrases;
    size_t i = 0;
    bool header = true;
    while (i < text.size()) {
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (quoted) {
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
        if (fields.size() < 2 || fields[1].empty()) untranslated.push_back(fields[0]);
        phrases.insert(fields[0]);
    }
    return phrases;
}

TEST(PhrasesTest, EveryMarkedPhraseHasAnEnglishLine) {
    std::vector<std::string> untranslated;
    const std::set<std::string> english = CsvPhrases(ReadFile(kSource / "translations" / "en.csv"), untranslated);
    EXPECT_TRUE(untranslated.empty()) << "lines without English, first: " << untranslated.front();
    size_t marked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / "app")) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        for (const std::string& phrase : MarkedPhrases(ReadFile(entry.path()))) {
            ++marked;
            EXPECT_TRUE(english.count(phrase) != 0)
                << entry.path().lexically_relative(kSource).string() << ": \"" << phrase
                << "\" has no line in translations/en.csv";
        }
    }
    EXPECT_GT(marked, 0u);
}

TEST(PhrasesTest, MarkerScanJoinsLiteralsAndReadsEscapes) {
    const auto phrases = MarkedPhrases("x = Pt(\"Deseja \"\n   \"sair?\"); NotPt(\"no\"); Pt(\"a \\\"b\\\"\")");
    ASSERT_EQ(phrases.size(), 2u);
    EXPECT_EQ(phrases[0], "Deseja sair?");
    EXPECT_EQ(phrases[1], "a \"b\"");
}

}  // namespace
