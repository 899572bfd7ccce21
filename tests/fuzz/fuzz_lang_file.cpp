// The dictionary file "lang.lng" comes from outside (imports, downloads):
// any input must read without fault; a file that reads must write and read
// back to the same lines, its blank cells as one blank.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/services/lang_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarvel::langfile;
    std::vector<List> lists;
    if (!Read(std::span<const uint8_t>(data, size), lists)) return 0;
    std::vector<List> back;
    if (!Read(Write(lists), back) || back.size() != lists.size()) std::abort();
    for (size_t n = 0; n < lists.size(); ++n) {
        if (back[n].Lines.size() != lists[n].Lines.size()) std::abort();
        for (size_t i = 0; i < lists[n].Lines.size(); ++i) {
            const std::string& line = lists[n].Lines[i];
            if (back[n].Lines[i] != (line.empty() ? std::string(" ") : line)) std::abort();
        }
        if (back[n].Description != lists[n].Description.substr(0, 255)) std::abort();
    }
    return 0;
}
