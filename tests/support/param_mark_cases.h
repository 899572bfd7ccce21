#pragma once
// SQL texts and the named parameter marks in them, in order of appearance
// (repeats included). The framework's ParseSQL and the engine's lexer must
// both find exactly these: the framework names the parameters a query
// hands to the lexer, so a mark one finds and the other does not is a
// parameter that never gets its value.

#include <string>
#include <vector>

#include "platform/data/component.h"

namespace vrd::test {

struct ParamMarkCase {
    const char* Text;
    std::vector<std::string> Marks;
};

inline const std::vector<ParamMarkCase>& ParamMarkCases() {
    static const std::vector<ParamMarkCase> cases = {
        {"select * from t", {}},
        {"select * from t where a = :P", {"P"}},
        {"select * from t where a = :P and b = :Q or c = :p", {"P", "Q", "p"}},
        {"where (a=:A,b=:B)", {"A", "B"}},
        {"where x = ':no' and y = :yes", {"yes"}},
        {"where x = \":no\" and y = :yes", {"yes"}},
        {"where \":\" = :P", {"P"}},
        {"where [a:no] = :yes", {"yes"}},
        {"where `a:no` = :yes", {"yes"}},
        {"where `:no` = :yes", {"yes"}},
        {"where `a\\`:no` = :yes", {"yes"}},
        {"where x = 1 -- :no\n and y = :yes", {"yes"}},
        {"where x = 1 /* :no */ and y = :yes", {"yes"}},
        {"where x = 1 /* :no", {}},
        {"where x = 'it''s :no' and y = :yes", {"yes"}},
        {"where x = :\"a name\" and y = :'b''s' and z = :[c d]", {"a name", "b's", "c d"}},
        {"where a = ? and b = :B", {"B"}},
        {"where a:B", {"B"}},
        {"where a = :B.C", {"B"}},
        {"where a = :B+1 and c = :C-1 and d = :D||'x'", {"B", "C", "D"}},
        {"where a = :B; update t set c = :C", {"B", "C"}},
        {"where a = :1 and b = :x2", {"1", "x2"}},
        {"where a = : and b = :B", {"", "B"}},
        {"where a = ::B", {"", "B"}},
        {"select 1.5e-3, :E from t", {"E"}},
        {"where a = :\xC7\xC3O", {"\xC7\xC3O"}},
    };
    return cases;
}

// The parameters a list makes for these marks: one per name, letter case
// ignored, in order of first appearance.
inline std::vector<std::string> DistinctMarks(const std::vector<std::string>& marks) {
    std::vector<std::string> distinct;
    for (const std::string& m : marks) {
        bool seen = false;
        for (const std::string& d : distinct) seen = seen || data::SameName(d, m);
        if (!seen) distinct.push_back(m);
    }
    return distinct;
}

}  // namespace vrd::test
