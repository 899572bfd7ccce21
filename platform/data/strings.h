#pragma once
// TStrings: a list of single-byte text lines with change notices, the way
// the framework keeps a query's SQL text.
//
// Every change tells OnChanging before and OnChange after. Between
// BeginUpdate and the matching EndUpdate the notices are held back: the
// outermost EndUpdate sends one OnChange when anything changed meanwhile
// (and OnChanging went out once, at the first change).
//
// Text joins the lines with a line feed after each; setting it splits at
// CR LF, LF or CR (one final line break makes no empty last line).

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vrd::data {

class TStrings {
public:
    using TNotifyEvent = std::function<void(TStrings& sender)>;

    TStrings() = default;
    TStrings(std::initializer_list<std::string> lines) : lines_(lines) {}
    // A copy takes the lines, not the handlers.
    TStrings(const TStrings& other) : lines_(other.lines_) {}
    TStrings& operator=(const TStrings& other);

    int Count() const { return static_cast<int>(lines_.size()); }
    // The line at i; std::out_of_range outside the list.
    const std::string& Get(int i) const { return lines_.at(static_cast<size_t>(i)); }
    const std::string& operator[](int i) const { return Get(i); }
    void Put(int i, std::string line);

    int Add(std::string line);
    void Insert(int i, std::string line);
    void Delete(int i);
    void Clear();
    // Takes the other list's lines as one change.
    void Assign(const TStrings& other);
    void AddStrings(const TStrings& other);
    // The first line equal to text (ASCII case ignored), -1 when none.
    int IndexOf(std::string_view text) const;
    bool Equals(const TStrings& other) const { return lines_ == other.lines_; }

    std::string Text() const;
    void SetText(std::string_view text);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;

private:
    void Changing();
    void Changed();
    void CheckIndex(int i, bool end) const;

    std::vector<std::string> lines_;
    int updateCount_ = 0;
    bool changedInUpdate_ = false;
};

}  // namespace vrd::data
