#include "engine/core/values/wide_text.h"

#include <cstddef>
#include <vector>

#include "platform/rtl/collation.h"

namespace vrd {

std::u16string WideToUpper(std::u16string_view text) { return rtl::WideUpperCase(text); }

std::u16string WideToLower(std::u16string_view text) { return rtl::WideLowerCase(text); }

namespace {

// Design note. The matcher is defined by a walk over (text position t,
// pattern position p) that advances both on "_" and on equal characters and,
// at a "%" that is not the whole rest of the pattern, succeeds when the rest
// after the "%" matches from some text position t' in [t, n - 1]. Walked
// naively that is a search of n^k paths for k "%". Instead, for each "%" we
// keep one number: the largest t' < n from which the rest after it matches
// (-1 when none). Since "some t' in [t, n - 1]" is then simply "t <= that
// number", the answer at a "%" is one comparison. The numbers are computed
// from the last "%" back to the first, each by trying t' = n - 1 downwards
// until one matches; a walk from after the i-th "%" meets only later ones,
// whose numbers are known by then. The positions where a walk meets "%" do
// not depend on the text (an escape always skips the next character), so
// they are found once beforehand.
template <typename Char, typename Equal>
class LikeMatcher {
public:
    LikeMatcher(std::basic_string_view<Char> text, std::basic_string_view<Char> pattern, bool escapeUsed,
                Char escapeChar, Equal equal)
        : text_(text.substr(0, text.find(Char(0)))),
          pattern_(pattern.substr(0, pattern.find(Char(0)))),
          escapeUsed_(escapeUsed),
          escapeChar_(escapeChar),
          equal_(equal),
          percentAt_(pattern_.size(), kNone) {
        for (size_t p = 0; p < pattern_.size();) {
            Char c = pattern_[p];
            if (c == Char('%')) {
                percentAt_[p] = percents_.size();
                percents_.push_back(p);
                ++p;
            } else if (c == Char('_') || !(escapeUsed_ && c == escapeChar_)) {
                ++p;
            } else {
                p += 2;
            }
        }
        thresholds_.assign(percents_.size(), -1);
        known_ = percents_.size();
    }

    bool Match() { return Walk(0, 0); }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    bool Walk(size_t t, size_t p) {
        const size_t n = text_.size();
        const size_t m = pattern_.size();
        for (;;) {
            if (p + 1 == m && pattern_[p] == Char('%')) return true;
            if (t == n) return p == m;
            if (p == m) return false;
            Char c = pattern_[p];
            if (c == Char('%')) return static_cast<ptrdiff_t>(t) <= Threshold(percentAt_[p]);
            if (c != Char('_')) {
                if (escapeUsed_ && c == escapeChar_) {
                    if (++p == m) return false;
                    c = pattern_[p];
                }
                if (!equal_(text_[t], c)) return false;
            }
            ++t;
            ++p;
        }
    }

    ptrdiff_t Threshold(size_t index) {
        while (known_ > index) {
            size_t i = known_ - 1;
            size_t after = percents_[i] + 1;
            ptrdiff_t found = -1;
            for (size_t t = text_.size(); t-- > 0;) {
                if (Walk(t, after)) {
                    found = static_cast<ptrdiff_t>(t);
                    break;
                }
            }
            thresholds_[i] = found;
            known_ = i;
        }
        return thresholds_[index];
    }

    std::basic_string_view<Char> text_;
    std::basic_string_view<Char> pattern_;
    bool escapeUsed_;
    Char escapeChar_;
    Equal equal_;
    std::vector<size_t> percentAt_;      // the ordinal of the "%" a walk meets at p, else kNone
    std::vector<size_t> percents_;       // pattern positions of the "%" a walk meets
    std::vector<ptrdiff_t> thresholds_;  // per "%": the largest t' < n from which the rest matches
    size_t known_;                       // thresholds_[known_..] are computed
};

}  // namespace

bool LikeMatch(std::string_view text, std::string_view pattern, bool escapeUsed, char escapeChar,
               bool caseInsensitive) {
    auto equal = [caseInsensitive](char a, char b) { return rtl::AnsiCharsEqual(a, b, caseInsensitive); };
    return LikeMatcher<char, decltype(equal)>(text, pattern, escapeUsed, escapeChar, equal).Match();
}

bool WideLikeMatch(std::u16string_view text, std::u16string_view pattern, bool escapeUsed, char16_t escapeChar,
                   bool caseInsensitive) {
    auto equal = [caseInsensitive](char16_t a, char16_t b) { return rtl::WideCharsEqual(a, b, caseInsensitive); };
    return LikeMatcher<char16_t, decltype(equal)>(text, pattern, escapeUsed, escapeChar, equal).Match();
}

}  // namespace vrd
