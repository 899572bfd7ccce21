/*
 * Keeps a list of lines and tells two handlers about changes to it. The editing methods check
 * their index first, then call Changing, edit the lines and call Changed. These two decide from
 * the update counter and the changed flag whether a notice goes out now or waits for the outermost
 * EndUpdate.
 */
#include "platform/data/strings.h"

#include <stdexcept>

#include "platform/data/component.h"
#include "platform/rtl/format.h"

namespace vrd::data {

TStrings& TStrings::operator=(const TStrings& other) {
    Assign(other);
    return *this;
}

// With end set, Count() itself is a valid position, which lets Insert append; otherwise an empty
// list has no valid index.
void TStrings::CheckIndex(int i, bool end) const {
    const int limit = end ? Count() : Count() - 1;
    if (i < 0 || i > limit) throw std::out_of_range(rtl::Format("List index out of bounds (%d)", {i}));
}

void TStrings::Put(int i, std::string line) {
    CheckIndex(i, false);
    Changing();
    lines_[static_cast<size_t>(i)] = std::move(line);
    Changed();
}

int TStrings::Add(std::string line) {
    Insert(Count(), std::move(line));
    return Count() - 1;
}

void TStrings::Insert(int i, std::string line) {
    CheckIndex(i, true);
    Changing();
    lines_.insert(lines_.begin() + i, std::move(line));
    Changed();
}

void TStrings::Delete(int i) {
    CheckIndex(i, false);
    Changing();
    lines_.erase(lines_.begin() + i);
    Changed();
}

void TStrings::Clear() {
    // Clearing an empty list is no change and sends no notice.
    if (lines_.empty()) return;
    Changing();
    lines_.clear();
    Changed();
}

void TStrings::Assign(const TStrings& other) {
    if (&other == this) return;
    Changing();
    lines_ = other.lines_;
    Changed();
}

void TStrings::AddStrings(const TStrings& other) {
    BeginUpdate();
    try {
        const std::vector<std::string> copy = other.lines_;  // other may be this list
        for (const std::string& line : copy) Add(line);
    } catch (...) {
        // The counter must come down on this path too, or the list would hold back its notices
        // from then on.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int TStrings::IndexOf(std::string_view text) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (SameName(lines_[i], text)) return static_cast<int>(i);
    return -1;
}

std::string TStrings::Text() const {
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        text += '\n';
    }
    return text;
}

void TStrings::SetText(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each break closes the line before it, so "a\r\n\nb" gives "a", "" and "b".
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    Changing();
    lines_ = std::move(lines);
    Changed();
}

void TStrings::BeginUpdate() { ++updateCount_; }

void TStrings::EndUpdate() {
    if (updateCount_ == 0) return;
    if (--updateCount_ > 0 || !changedInUpdate_) return;
    // The flag is cleared before the handler runs, so a handler that opens an update of its own
    // starts with a fresh one.
    changedInUpdate_ = false;
    if (OnChange) OnChange(*this);
}

void TStrings::Changing() {
    if (updateCount_ > 0) {
        // Within an update only the first change gets past this point; the flag it sets also tells
        // EndUpdate that a notice is due.
        if (changedInUpdate_) return;
        changedInUpdate_ = true;
    }
    if (OnChanging) OnChanging(*this);
}

void TStrings::Changed() {
    if (updateCount_ == 0 && OnChange) OnChange(*this);
}

}  // namespace vrd::data
