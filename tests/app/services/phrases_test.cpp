// Every Portuguese phrase marked in the application's sources has its
// English line in translations/en.csv.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/langgen/marked_phrases.h"
#include "tests/support/build_paths.h"

namespace {

using quarvel::langgen::MarkedPhrases;
using quarvel::langgen::ReadFile;

const std::filesystem::path kSource = QUARVEL_SOURCE_DIR;

TEST(PhrasesTest, EveryMarkedPhraseHasAnEnglishLine) {
    const auto english = quarvel::langgen::ReadCsv(ReadFile(kSource / "translations" / "en.csv"));
    // An empty translation must fail here, because the lookup below asks only whether the phrase
    // has a line.
    for (const auto& [pt, en] : english) EXPECT_FALSE(en.empty()) << "a line without English: " << pt;
    // Counts phrases so that a scan which finds none fails at the end instead of passing without a
    // single check.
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
    // Literals split over two lines join into one phrase, as in C++. NotPt ends in the marker's
    // name yet must not match, and escaped quotes come back as plain ones.
    const auto phrases = MarkedPhrases("x = Pt(\"Deseja \"\n   \"sair?\"); NotPt(\"no\"); Pt(\"a \\\"b\\\"\")");
    ASSERT_EQ(phrases.size(), 2u);
    EXPECT_EQ(phrases[0], "Deseja sair?");
    EXPECT_EQ(phrases[1], "a \"b\"");
}

}  // namespace
