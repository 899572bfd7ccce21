// Makes the shipped dictionary "lang.lng" (stored item 13) at build time:
//   langgen SOURCE_DIR OUTPUT
// List 28 ("pt") holds every Portuguese text of the program once, in a
// stable order: the application title, then the marked literals of app/
// (which include the text tables: option lists, user-access defaults,
// notices and templates). List 18 ("en") holds the English of each from
// translations/en.csv. The other 33 lists are empty. A phrase without
// English, or with a line break, fails the build.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/services/lang_file.h"
#include "platform/rtl/codepage.h"
#include "tools/langgen/marked_phrases.h"

int main(int argc, char** argv) {
    using namespace quarvel;
    if (argc != 3) {
        std::fprintf(stderr, "usage: langgen SOURCE_DIR OUTPUT\n");
        return 2;
    }
    const std::filesystem::path source = argv[1];
    std::vector<std::string> phrases{langgen::kApplicationTitle};
    for (std::string& p : langgen::MarkedPhrasesUnder(source / "app"))
        if (p != phrases.front()) phrases.push_back(std::move(p));
    const auto english = langgen::ReadCsv(langgen::ReadFile(source / "translations" / "en.csv"));

    std::vector<langfile::List> lists(35);
    for (auto& list : lists) list.Description = "N";
    lists[28].Description = "S";
    lists[18].Description = "S";
    bool ok = true;
    for (const std::string& p : phrases) {
        auto it = english.find(p);
        if (p.find_first_of("\r\n") != std::string::npos) {
            std::fprintf(stderr, "langgen: the phrase \"%s\" holds a line break\n", p.c_str());
            ok = false;
        } else if (it == english.end() || it->second.empty()) {
            std::fprintf(stderr, "langgen: \"%s\" has no English in translations/en.csv\n", p.c_str());
            ok = false;
        } else {
            lists[28].Lines.push_back(vrd::rtl::Utf8ToAnsi(p));
            lists[18].Lines.push_back(vrd::rtl::Utf8ToAnsi(it->second));
        }
    }
    if (!ok) return 1;
    const std::vector<uint8_t> bytes = langfile::Write(lists);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "langgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
