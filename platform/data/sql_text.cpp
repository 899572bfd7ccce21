/*
 * Cuts a SQL text into words once and then answers from that list which table a statement works on
 * and what order it asks for. Words does the lexing and notes on each word how many parentheses
 * enclose it. The two public functions walk the list with an index and match keywords at depth 0,
 * so a clause inside a subselect is not taken for one of the outer statement. Nothing is kept
 * between calls.
 */
#include "platform/data/sql_text.h"

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/dataset.h"

namespace vrd::data {

namespace {

// Number means only that the word begins with a digit, so "1.5" and "2x" are both Number.
enum class Kind { Name, QuotedName, Text, Number, Sign };

struct Word {
    Kind kind;
    std::string text;  // a quoted name without its quotes
    int depth;         // parentheses open around it
};

// The dot counts as a name character, so a qualified name such as t.c stays one word and is split
// later where needed.
bool IsNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '.' || u >= 128;
}

// The words of the first statement.
std::vector<Word> Words(std::string_view s) {
    std::vector<Word> words;
    int depth = 0;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        // The '\0' at the end of the text lets the two-character tests below run without a bounds
        // check of their own.
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '-' && next == '-') {
            const size_t lf = s.find('\n', i);
            i = lf == std::string_view::npos ? s.size() : lf + 1;
        } else if (c == '/' && next == '*') {
            const size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else if (c == ';') {
            break;
        } else if (c == '\'' || c == '"' || c == '[' || c == '`') {
            const char closer = c == '[' ? ']' : c;
            std::string text;
            ++i;
            while (i < s.size()) {
                if (s[i] == closer) {
                    // A doubled closer stands for one, so 'it''s' gives it's. For a bracketed name
                    // only "]" doubles. Without a closer the word runs to the end of the text.
                    if (i + 1 < s.size() && s[i + 1] == closer) {
                        text += closer;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += s[i++];
            }
            words.push_back({c == '\'' ? Kind::Text : Kind::QuotedName, std::move(text), depth});
        } else if (IsNameChar(c)) {
            const size_t start = i;
            while (i < s.size() && IsNameChar(s[i])) ++i;
            const bool number = c >= '0' && c <= '9';
            words.push_back({number ? Kind::Number : Kind::Name, std::string(s.substr(start, i - start)), depth});
        } else {
            // The depth falls before ")" is stored and rises after "(" is stored, so both signs
            // carry the depth outside them: in "f(a)" the words f, ( and ) have depth 0 and a has
            // depth 1.
            if (c == ')') --depth;
            words.push_back({Kind::Sign, std::string(1, c), depth});
            if (c == '(') ++depth;
            ++i;
        }
    }
    return words;
}

// Only unquoted names match, so a column written as "FROM" in quotes never reads as the keyword.
bool Is(const Word& w, std::string_view keyword) { return w.kind == Kind::Name && SameName(w.text, keyword); }

bool IsAnyOf(const Word& w, std::initializer_list<std::string_view> keywords) {
    for (std::string_view k : keywords)
        if (Is(w, k)) return true;
    return false;
}

// The table name at words[i] (after an optional MEMORY), or "" when there is
// none there; i moves past it.
std::string TableAt(const std::vector<Word>& words, size_t& i) {
    // MEMORY is skipped only when a name follows it; at the end of the text or before a sign it is
    // itself the table name.
    if (i < words.size() && Is(words[i], "MEMORY") && i + 1 < words.size() &&
        (words[i + 1].kind == Kind::Name || words[i + 1].kind == Kind::QuotedName))
        ++i;
    if (i >= words.size() || (words[i].kind != Kind::Name && words[i].kind != Kind::QuotedName)) return std::string();
    return words[i++].text;
}

}  // namespace

std::string GetTableNameFromSQL(std::string_view sql) {
    const std::vector<Word> w = Words(sql);
    if (w.empty()) return std::string();
    size_t i = 1;
    if (Is(w[0], "UPDATE")) return TableAt(w, i);
    if ((Is(w[0], "INSERT") && w.size() > 1 && Is(w[1], "INTO")) ||
        (Is(w[0], "DELETE") && w.size() > 1 && Is(w[1], "FROM"))) {
        i = 2;
        return TableAt(w, i);
    }
    if (!Is(w[0], "SELECT")) return std::string();
    while (i < w.size() && !(w[i].depth == 0 && Is(w[i], "FROM"))) ++i;
    // Steps over FROM. Without a FROM the index ends beyond the list, which TableAt answers with
    // "". A derived table starts with the sign "(" and gives "" too.
    ++i;
    std::string table = TableAt(w, i);
    if (table.empty()) return table;
    // An alias may follow; then the first table must be the only one.
    if (i < w.size() && Is(w[i], "AS")) i += 2;
    else if (i < w.size() && w[i].kind != Kind::Sign &&
             !IsAnyOf(w[i], {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "EXCEPT", "MINUS", "INTERSECT", "INTO",
                             "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL"}))
        ++i;
    // The join words were kept from being read as an alias above, so they are still here to be
    // seen. In "FROM a x, b" x is skipped as the alias and the comma then gives "".
    if (i < w.size() && ((w[i].kind == Kind::Sign && w[i].text == ",") ||
                         IsAnyOf(w[i], {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL"})))
        return std::string();
    return table;
}

std::unique_ptr<TIndexDef> GetIndexForOrderBy(std::string_view sql, const TDataSet& dataSet) {
    const std::vector<Word> w = Words(sql);
    size_t i = w.size();
    // The loop does not stop at the first hit, so the last ORDER BY at depth 0 wins.
    for (size_t k = 0; k + 1 < w.size(); ++k)
        if (w[k].depth == 0 && Is(w[k], "ORDER") && Is(w[k + 1], "BY")) i = k + 2;
    if (i >= w.size()) return nullptr;

    auto def = std::make_unique<TIndexDef>();
    const auto append = [](std::string& list, const std::string& name) {
        if (!list.empty()) list += ';';
        list += name;
    };
    while (i < w.size()) {
        const Word& item = w[i++];
        std::string name;
        if (item.kind == Kind::Number) {
            const int n = std::atoi(item.text.c_str());
            // The digit test turns away words such as "1.5", of which atoi reads only the front.
            // Column numbers count from 1 and Fields from 0.
            if (item.text.find_first_not_of("0123456789") != std::string::npos || n < 1 || n > dataSet.FieldCount())
                return nullptr;
            name = dataSet.Fields(n - 1).FieldName();
        } else if (item.kind == Kind::QuotedName) {
            name = item.text;
        } else if (item.kind == Kind::Name) {
            const size_t dot = item.text.rfind('.');
            name = dot == std::string::npos ? item.text : item.text.substr(dot + 1);
        } else {
            return nullptr;
        }
        bool descending = false;
        if (i < w.size() && IsAnyOf(w[i], {"ASC", "DESC"})) descending = Is(w[i++], "DESC");
        append(def->Fields, name);
        // A descending column goes into both lists: "b DESC, c" gives Fields "b;c" and DescFields
        // "b".
        if (descending) append(def->DescFields, name);
        if (i >= w.size() || Is(w[i], "INTO")) break;
        if (w[i].kind != Kind::Sign || w[i].text != ",") return nullptr;  // an expression
        ++i;
    }
    return def;
}

}  // namespace vrd::data
