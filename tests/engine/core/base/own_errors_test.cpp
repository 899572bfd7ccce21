// One code, one message: the application recognises a failure by its code
// and text, so these tests read every raise site of the product code and
// fail when a code appears with two texts, or when one of the project's own
// codes is raised around its table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "tests/support/build_paths.h"

namespace vrd {
namespace {

struct RaiseSite {
    std::string place;  // file:line
    int32_t code;
    std::string text;
};

// The source with comments blanked out (strings and characters kept), so
// that a commented-out raise is not read and line numbers stay true.
std::string WithoutComments(const std::string& s) {
    std::string out = s;
    // Strings and characters need states of their own, because a // or a quote inside a literal
    // must not open a comment or a string.
    enum { Code, Line, Block, Str, Chr } state = Code;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        switch (state) {
            case Code:
                if (c == '/' && next == '/') state = Line, out[i] = ' ';
                else if (c == '/' && next == '*') state = Block, out[i] = ' ';
                else if (c == '"') state = Str;
                else if (c == '\'') state = Chr;
                break;
            case Line:
                // The newline itself is kept, here and in block comments, since line numbers are
                // later found by counting newlines.
                if (c == '\n') state = Code;
                else out[i] = ' ';
                break;
            case Block:
                // Blanks both characters and steps over the slash. Left in place, that slash could
                // pair with a following one and open a false line comment.
                if (c == '*' && next == '/') out[i] = out[i + 1] = ' ', ++i, state = Code;
                else if (c != '\n') out[i] = ' ';
                break;
            case Str:
            case Chr:
                // Skips the escaped character, so an escaped quote does not end the literal.
                if (c == '\\') ++i;
                else if (c == (state == Str ? '"' : '\'')) state = Code;
                break;
        }
    }
    return out;
}

// Moves i in place and may leave it at the end of the text, so callers check the bound before
// reading. The cast is needed because isspace is undefined for negative char values.
void SkipSpace(const std::string& s, size_t& i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
}

// Adjacent string literals from i, joined; false when none starts there.
bool ReadLiterals(const std::string& s, size_t& i, std::string& text) {
    // Separates an empty literal, which is valid and adds nothing to the text, from no literal at
    // all.
    bool any = false;
    SkipSpace(s, i);
    while (i < s.size() && s[i] == '"') {
        any = true;
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            // Drops the backslash and keeps the next character, so \n is stored as the letter n.
            // Texts are compared only after the same treatment, so equal literals stay equal.
            if (s[i] == '\\' && i + 1 < s.size()) ++i;
            text.push_back(s[i]);
        }
        ++i;
        SkipSpace(s, i);
    }
    return any;
}

// Every `EVRDException(CODE, "text"...` and `CreateFmt(CODE, "text"...` of a file.
void CollectRaises(const std::filesystem::path& file, const std::string& name, std::vector<RaiseSite>& sites) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string source = WithoutComments(buffer.str());
    // The scan works on text, not on parsed code: it takes a call only if a number, a comma and a
    // string literal follow in that order.
    for (const std::string word : {"EVRDException(", "CreateFmt("}) {
        for (size_t at = source.find(word); at != std::string::npos; at = source.find(word, at + 1)) {
            size_t i = at + word.size();
            SkipSpace(source, i);
            size_t digits = i;
            while (digits < source.size() && std::isdigit(static_cast<unsigned char>(source[digits]))) ++digits;
            // No digit means a named table entry, a declaration or a variable, none of which
            // states a code on the spot.
            if (digits == i) continue;
            const int32_t code = std::stoi(source.substr(i, digits - i));
            i = digits;
            SkipSpace(source, i);
            if (i >= source.size() || source[i] != ',') continue;
            ++i;
            std::string text;
            // A text that comes from a variable cannot be compared, so such a call is left out.
            if (!ReadLiterals(source, i, text)) continue;
            // Blanking comments preserves length and newlines, so the newlines before the match
            // plus one give the line in the real file.
            const auto line = 1 + std::count(source.begin(), source.begin() + static_cast<long>(at), '\n');
            sites.push_back({name + ":" + std::to_string(line), code, text});
        }
    }
}

std::vector<RaiseSite> ProductRaiseSites() {
    namespace fs = std::filesystem;
    const fs::path root = VRD_SOURCE_DIR;
    std::vector<RaiseSite> sites;
    // The tests directory is not scanned, because tests raise made-up codes and texts of their
    // own. A missing directory is skipped, as iterating over it would throw.
    for (const char* top : {"platform", "engine", "app", "tools"}) {
        if (!fs::exists(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            CollectRaises(entry.path(), fs::relative(entry.path(), root).string(), sites);
        }
    }
    return sites;
}

TEST(OwnErrors, EveryCodeIsRaisedWithOneText) {
    const std::vector<RaiseSite> sites = ProductRaiseSites();
    // Keeps the test from passing with nothing to check, for example when the source root is wrong
    // and no files are found.
    ASSERT_GT(sites.size(), 100u) << "the source scan found almost no raise sites";
    // The inner map keeps the first place of a text, because emplace ignores a text already
    // present. Two entries under one code therefore mean two different texts.
    std::map<int32_t, std::map<std::string, std::string>> textsByCode;  // code -> text -> first place
    for (const RaiseSite& site : sites) textsByCode[site.code].emplace(site.text, site.place);
    // The design gives one code two texts for two failures: the query's empty
    // SQL list and an index's broken leaf link. Those two texts, no third.
    const std::map<int32_t, std::set<std::string>> designedTwice = {
        {20034, {"No SQL statement available", "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d"}}};
    for (const auto& [code, texts] : textsByCode) {
        if (texts.size() < 2) continue;
        // The exception holds only if the texts found are exactly the designed pair; a third text
        // or a changed one falls through to the failure below.
        if (const auto it = designedTwice.find(code); it != designedTwice.end()) {
            std::set<std::string> found;
            for (const auto& [text, place] : texts) found.insert(text);
            if (found == it->second) continue;
        }
        std::string list;
        for (const auto& [text, place] : texts) list += "\n  " + place + ": \"" + text + "\"";
        ADD_FAILURE() << "code " << code << " is raised with " << texts.size() << " texts:" << list;
    }
}

// A raise through the table passes a named entry, which the scan does not collect. An own code
// among the collected sites was thus written as a number with its own text beside it.
TEST(OwnErrors, OwnCodesAreRaisedOnlyThroughTheTable) {
    std::set<int32_t> own;
    for (const TVRDOwnError& e : kOwnErrors) own.insert(e.Code);
    for (const RaiseSite& site : ProductRaiseSites()) {
        EXPECT_EQ(own.count(site.code), 0u) << site.place << " raises the project's own code " << site.code
                                            << " with a text of its own";
    }
}

TEST(OwnErrors, TableCodesAreUniqueAndInTheirBlocks) {
    // These five codes lie outside the three blocks tested below and are tolerated by name; a new
    // code has to fall within a block.
    const std::set<int32_t> chosenBeforeTheBlocks = {10160, 10161, 30378, 30380, 30381};
    std::set<int32_t> seen;
    for (const TVRDOwnError& e : kOwnErrors) {
        // The second member of the insert result is false when the code was already in the set.
        EXPECT_TRUE(seen.insert(e.Code).second) << "code " << e.Code << " stands twice in the table";
        const bool inBlock = (e.Code >= 20700 && e.Code <= 20799) || (e.Code >= 20900 && e.Code <= 20999) ||
                             (e.Code >= 30901 && e.Code <= 39999);
        EXPECT_TRUE(inBlock || chosenBeforeTheBlocks.count(e.Code) != 0)
            << "code " << e.Code << " lies outside the blocks the rule allows";
        EXPECT_FALSE(e.Message.empty());
    }
}

// The table entry supplies both the code 20705 and the message format, and the caller gives only
// the arguments; here 32 becomes the number of levels in the text.
TEST(OwnErrors, RaisedThroughTheTableWithItsText) {
    try {
        throw EVRDException(kErrKeyPathTooDeep, {32});
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 20705);
        EXPECT_STREQ(e.what(), "Index key path is too deep. Maximum levels = 32 - Native error: 20705");
    }
}

}  // namespace
}  // namespace vrd
