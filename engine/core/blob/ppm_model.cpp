// PPMd variant G model and coder; see ppm_model.h for the design note.

#include "engine/core/blob/ppm_model.h"

#include <array>
#include <cstring>

#include "engine/core/blob/ppm_allocator.h"

namespace vrd::ppm {

namespace {

// Codes bytes to a range-coded stream and back with one adaptive model that both directions change
// in exactly the same way. EncodeBuffer and DecodeBuffer each build a Model and drive it symbol by
// symbol: the symbol is coded in the current context, escapes lead to shorter contexts until a
// state is found, and NextContext then moves on or updates the model. The encoding and decoding
// paths share the update methods, so a change to one of them changes the stream format. Contexts,
// state lists and the text all live in one allocator heap and refer to each other by 32-bit
// offsets, which a restart makes invalid together.
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kTotBits = kIntBits + kPeriodBits;
constexpr unsigned kInterval = 1u << kIntBits;
constexpr unsigned kBinScale = 1u << kTotBits;  // 16,384
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
constexpr int kMaxOrder = 16;

constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

constexpr uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                      0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};

// Column of the binary-context table by the suffix's symbol count - 1.
constexpr std::array<uint8_t, 256> MakeNS2BSIndx() {
    std::array<uint8_t, 256> t{};
    // The entries are even, so adding prevSuccess_ (0 or 1) picks one of two neighbouring columns.
    // A suffix with 3 symbols reads entry 2, which is 4, and so uses column 4 or 5; the largest
    // column is 14 + 1 = 15.
    for (unsigned c = 0; c < 256; ++c) t[c] = uint8_t(c < 6 ? 2 * c : c < 50 ? 12 : 14);
    return t;
}
constexpr std::array<uint8_t, 256> kNS2BSIndx = MakeNS2BSIndx();

// SEE row by the unmasked symbol count - 1.
constexpr std::array<uint8_t, 256> MakeNS2Indx() {
    std::array<uint8_t, 256> t{};
    // The four ranges join without a gap: 3 gives 3, 4 gives 4, 11 gives 7, 12 gives 8, 43 gives
    // 15 and 44 gives 16. The last, 255, gives 211 / 8 + 16 = 42, which fixes the number of SEE
    // rows.
    for (unsigned c = 0; c < 256; ++c)
        t[c] = uint8_t(c < 4 ? c : c < 12 ? c / 2 + 2 : c < 44 ? c / 4 + 5 : (c - 44) / 8 + 16);
    return t;
}
constexpr std::array<uint8_t, 256> kNS2Indx = MakeNS2Indx();
constexpr unsigned kSeeRows = 43;
static_assert(kNS2Indx[255] == kSeeRows - 1);

// The rounded 1/128 share by which a binary probability moves at each step: 8192 gives (8192 + 32)
// >> 7 = 64.
constexpr unsigned GetMean(unsigned summ) { return (summ + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

// Heap records. They alias the heap's bytes and each other (a context's
// single symbol overlays its frequency total and list reference).
struct __attribute__((may_alias)) State {
    uint8_t Symbol;
    uint8_t Freq;
    uint16_t SuccessorLow;  // two halves: a state is only 2-byte aligned
    uint16_t SuccessorHigh;

    // Zero means no successor. A value up to alloc_.text is a position in the text, the place of
    // the byte that came next; a larger one is a real context.
    uint32_t Successor() const { return SuccessorLow | (uint32_t(SuccessorHigh) << 16); }
    void SetSuccessor(uint32_t v) {
        SuccessorLow = uint16_t(v);
        SuccessorHigh = uint16_t(v >> 16);
    }
};
// Two states fill one 12-byte unit exactly, so a list of n states takes (n + 1) >> 1 units.
static_assert(sizeof(State) == 6);

struct __attribute__((may_alias)) Context {
    uint16_t NumStats;
    uint16_t SummFreq;
    uint32_t Stats;
    uint32_t Suffix;

    // The state covers bytes 2 to 7, that is SummFreq and Stats, and leaves NumStats and Suffix
    // intact. Writing either covered field destroys the state, so code that turns one form into
    // the other must copy first.
    State* OneState() { return reinterpret_cast<State*>(reinterpret_cast<uint8_t*>(this) + 2); }
};
static_assert(sizeof(Context) == kUnitSize);

// An adaptive escape frequency: Summ holds the running mean scaled by 2^Shift. Mean takes one
// share out, and only an escape puts something back, so hits lower the estimate.
struct See {
    uint16_t Summ;
    uint8_t Shift;
    uint8_t Count;

    void Init(unsigned initVal) {
        Shift = kPeriodBits - 4;
        Summ = uint16_t(initVal << Shift);
        Count = 4;
    }
    // Reading changes the sum, so encoder and decoder must call this exactly once for each coding
    // step. A start value of 10 is stored as 80; the first call returns 10 and leaves 70. The
    // result is at least 1, so the escape always keeps a slot.
    unsigned Mean() {
        unsigned r = Summ >> Shift;
        Summ = uint16_t(Summ - r);
        return r + (r == 0);
    }
    // When Count runs out, Summ and the scale double together: the mean stays the same but later
    // steps move it more slowly. Count runs 4, then 24, 48 and so on, until Shift reaches 7 and
    // the speed is fixed.
    void Update() {
        if (Shift < kPeriodBits && --Count == 0) {
            Summ = uint16_t(Summ + Summ);
            Count = uint8_t(3 << Shift++);
        }
    }
};

class RangeEncoder {
public:
    RangeEncoder(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

    // False when the range is too narrow for the total (only a broken model
    // could ask for that).
    bool Encode(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
        if (range_ < scale) return false;
        range_ /= scale;
        low_ += lowCount * range_;
        range_ *= highCount - lowCount;
        Normalize();
        return true;
    }
    // Needs no range check: Normalize leaves range_ at 2^15 or more, so a shift by 14 still leaves
    // at least 2.
    void ShiftEncode(uint32_t lowCount, uint32_t highCount, unsigned shift) {
        range_ >>= shift;
        low_ += lowCount * range_;
        range_ *= highCount - lowCount;
        Normalize();
    }
    // Writes all four bytes of low_, which match the four bytes the decoder reads ahead in its
    // constructor.
    void Flush() {
        for (int i = 0; i < 4; ++i) {
            Put(uint8_t(low_ >> 24));
            low_ <<= 8;
        }
    }
    bool Overflow() const { return overflow_; }
    size_t Size() const { return pos_; }

private:
    // Bytes past the capacity are dropped and the flag stays set, so the caller can test for
    // overflow after a whole symbol.
    void Put(uint8_t b) {
        if (pos_ < capacity_)
            out_[pos_++] = b;
        else
            overflow_ = true;
    }
    void Normalize() {
        // The first test finds the top byte settled. Otherwise a range below 2^15 is cut to end at
        // the next multiple of 2^15, so no carry can reach bytes already written: low 0x12FFFFF0
        // with range 0x4000 gets range 0x10. The order of the tests matters: when low is itself
        // such a multiple the cut would give 0, but so small a range cannot then cross a top-byte
        // boundary, and the first test catches it.
        while ((low_ ^ (low_ + range_)) < kTop || (range_ < kBot && ((range_ = (0u - low_) & (kBot - 1)), true))) {
            Put(uint8_t(low_ >> 24));
            range_ <<= 8;
            low_ <<= 8;
        }
    }

    uint8_t* out_;
    size_t capacity_;
    size_t pos_ = 0;
    bool overflow_ = false;
    uint32_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
};

class RangeDecoder {
public:
    RangeDecoder(const uint8_t* in, size_t n) : in_(in), n_(n) {
        for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | Get();
    }

    // The count of the next symbol out of scale; false when the range is
    // too narrow for that total.
    bool Count(uint32_t scale, uint32_t& count) {
        // Besides keeping the coder in step with Encode, this keeps the divisor in the next lines
        // from becoming 0.
        if (range_ < scale) return false;
        range_ /= scale;
        count = (code_ - low_) / range_;
        return true;
    }
    uint32_t ShiftCount(unsigned shift) {
        range_ >>= shift;
        return (code_ - low_) / range_;
    }
    // Must follow Count or ShiftCount, which have already divided range_ by the total. The loop
    // has to mirror the encoder's Normalize step for step, or the two sides lose each other.
    void Remove(uint32_t lowCount, uint32_t highCount) {
        low_ += range_ * lowCount;
        range_ *= highCount - lowCount;
        while ((low_ ^ (low_ + range_)) < kTop || (range_ < kBot && ((range_ = (0u - low_) & (kBot - 1)), true))) {
            code_ = (code_ << 8) | Get();
            range_ <<= 8;
            low_ <<= 8;
        }
    }
    // True once the coder wanted bytes beyond the data: the encoder never
    // makes it do that, so the data is cut or damaged.
    bool Exhausted() const { return exhausted_; }

private:
    uint32_t Get() {
        if (pos_ < n_) return in_[pos_++];
        exhausted_ = true;
        return 0;
    }

    const uint8_t* in_;
    size_t n_;
    size_t pos_ = 0;
    bool exhausted_ = false;
    uint32_t low_ = 0;
    uint32_t code_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
};

}  // namespace

// The context model. One symbol step is: code it in MinContext (binary or
// many-symbol form), on an escape walk down the suffixes skipping contexts
// whose symbols are all masked, code it there with SEE; then either move to
// the found state's successor (at full order with a real context there) or
// update the model.
class Model {
public:
    bool Start(uint32_t memoryBytes, int maxOrder) {
        // The upper bound also sizes the state array in CreateSuccessors.
        if (maxOrder < 1 || maxOrder > kMaxOrder) return false;
        if (!alloc_.Start(memoryBytes)) return false;
        base_ = alloc_.Base();
        maxOrder_ = maxOrder;
        escCount_ = 1;
        RestartModel();
        return true;
    }

    // Codes one symbol (0..255, or -1 for the end of data). False when the
    // coder cannot go on.
    bool EncodeSymbol(RangeEncoder& rc, int symbol) {
        if (minContext_->NumStats != 1) {
            if (!EncodeSymbol1(rc, symbol)) return false;
        } else {
            EncodeBinSymbol(rc, symbol);
        }
        // Every context entered after an escape has its already refused symbols masked. When a
        // suffix has no more symbols than are masked, it can offer nothing new and is passed over
        // without coding anything.
        while (foundState_ == nullptr) {
            do {
                ++orderFall_;
                // The root holds all 256 byte values, so only the end symbol can escape from it.
                // No state is found then and NextContext is not run, so the model cannot code
                // further symbols afterwards.
                if (minContext_->Suffix == 0) return symbol < 0;
                minContext_ = Ctx(minContext_->Suffix);
            } while (minContext_->NumStats == numMasked_);
            if (!EncodeSymbol2(rc, symbol)) return false;
        }
        NextContext();
        return !broken_;
    }

    // Decodes one symbol into symbol; false at the end of data (then
    // endOfData is set) or when the data cannot be decoded.
    bool DecodeSymbol(RangeDecoder& rc, int& symbol, bool& endOfData) {
        endOfData = false;
        if (minContext_->NumStats != 1) {
            if (!DecodeSymbol1(rc)) return false;
        } else {
            DecodeBinSymbol(rc);
        }
        while (foundState_ == nullptr) {
            do {
                ++orderFall_;
                if (minContext_->Suffix == 0) {
                    endOfData = true;
                    return false;
                }
                minContext_ = Ctx(minContext_->Suffix);
            } while (minContext_->NumStats == numMasked_);
            if (!DecodeSymbol2(rc)) return false;
        }
        // Read before NextContext, which may restart the model and overwrite the heap that
        // foundState_ points into.
        symbol = foundState_->Symbol;
        NextContext();
        return !broken_;
    }

private:
    Context* Ctx(uint32_t ref) const { return reinterpret_cast<Context*>(base_ + ref); }
    State* StatesAt(uint32_t ref) const { return reinterpret_cast<State*>(base_ + ref); }
    uint32_t Ref(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - base_); }

    void RestartModel() {
        std::memset(charMask_, 0, sizeof(charMask_));
        alloc_.Init();
        // A fresh heap always has room for the root and its 256 symbols.
        minContext_ = maxContext_ = Ctx(alloc_.AllocContext());
        minContext_->Suffix = 0;
        // Counts how many orders the current context lies below the maximum. Each suffix step adds
        // one, and 0 means full order.
        orderFall_ = maxOrder_;
        minContext_->NumStats = 256;
        // Each symbol has frequency 1 and the extra 1 is the escape, so the first byte with value
        // 97 is coded as the interval 97 to 98 out of 257.
        minContext_->SummFreq = 256 + 1;
        State* s = StatesAt(alloc_.AllocUnits(256 / 2));
        minContext_->Stats = Ref(s);
        for (unsigned i = 0; i < 256; ++i) {
            s[i].Symbol = uint8_t(i);
            s[i].Freq = 1;
            s[i].SetSuccessor(0);
        }
        foundState_ = s;
        prevSuccess_ = 0;
        // The escape share shrinks as the symbol's frequency grows. Row 0, column 0 starts at
        // 16384 - 15581 / 2 = 8594.
        for (unsigned i = 0; i < 128; ++i)
            for (unsigned k = 0; k < 16; ++k) binSumm_[i][k] = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
        for (unsigned i = 0; i < kSeeRows; ++i)
            for (unsigned k = 0; k < 8; ++k) see_[i][k].Init(4 * i + 10);
        // Used for the root, where the escape frequency is fixed at 1. With Shift at its limit
        // Update does nothing, and Mean is not called on it.
        dummySee_.Summ = 0;
        dummySee_.Shift = kPeriodBits;
        dummySee_.Count = 64;
    }

    // A symbol is masked when its entry equals escCount_, so raising the counter unmasks
    // everything at once. Only when the 8-bit counter wraps to 0, or a restart sets it to 0, do
    // old marks have to be wiped, since they could match again.
    void ClearMask() {
        escCount_ = 1;
        std::memset(charMask_, 0, sizeof(charMask_));
    }

    uint16_t& BinProbability() {
        State* rs = minContext_->OneState();
        // A single state's frequency stays within 1 to 128, which gives rows 0 to 127. The suffix
        // is there because the root is never binary.
        return binSumm_[rs->Freq - 1][prevSuccess_ + kNS2BSIndx[Ctx(minContext_->Suffix)->NumStats - 1]];
    }

    void BinHit(uint16_t& bs) {
        State* rs = minContext_->OneState();
        foundState_ = rs;
        rs->Freq = uint8_t(rs->Freq + (rs->Freq < 128));
        // From 8192 a hit gives 8192 + 128 - 64 = 8256. Growth stops at 16352, where the mean
        // reaches 128, so the escape always keeps part of the 16384 and bs >> 10 stays within the
        // table.
        bs = uint16_t(bs + kInterval - GetMean(bs));
        prevSuccess_ = 1;
    }

    void BinEscape(uint16_t& bs) {
        // From 8192 an escape gives 8128. Below 96 the mean rounds to 0 and the value stops
        // falling, so a hit always keeps a nonempty interval.
        bs = uint16_t(bs - GetMean(bs));
        initEsc_ = kExpEscape[bs >> 10];
        numMasked_ = 1;
        charMask_[minContext_->OneState()->Symbol] = escCount_;
        prevSuccess_ = 0;
        foundState_ = nullptr;
    }

    void EncodeBinSymbol(RangeEncoder& rc, int symbol) {
        // A reference into the table: the coder has to use the value before BinHit or BinEscape
        // changes it, as the decoder can only know the old one.
        uint16_t& bs = BinProbability();
        if (minContext_->OneState()->Symbol == symbol) {
            rc.ShiftEncode(0, bs, kTotBits);
            BinHit(bs);
        } else {
            rc.ShiftEncode(bs, kBinScale, kTotBits);
            BinEscape(bs);
        }
    }

    void DecodeBinSymbol(RangeDecoder& rc) {
        uint16_t& bs = BinProbability();
        if (rc.ShiftCount(kTotBits) < bs) {
            rc.Remove(0, bs);
            BinHit(bs);
        } else {
            rc.Remove(bs, kBinScale);
            BinEscape(bs);
        }
    }

    // The first symbol of a many-symbol context was coded.
    void FirstHit(State* s) {
        // Tested before the frequency grows: the symbol counts as well predicted when it holds
        // more than half of the total, as 20 does out of 39.
        prevSuccess_ = (2u * s->Freq > minContext_->SummFreq);
        foundState_ = s;
        s->Freq = uint8_t(s->Freq + 4);
        minContext_->SummFreq = uint16_t(minContext_->SummFreq + 4);
        if (s->Freq > kMaxFreq) Rescale();
    }

    // Another symbol of a many-symbol context was coded: it moves up past
    // a less frequent neighbour.
    void Update1(State* s) {
        foundState_ = s;
        s->Freq = uint8_t(s->Freq + 4);
        minContext_->SummFreq = uint16_t(minContext_->SummFreq + 4);
        // No check for the maximum is needed outside this branch: the neighbour is at most 124, so
        // a state that passes 124 is always larger and moves up.
        if (s[0].Freq > s[-1].Freq) {
            std::swap(s[0], s[-1]);
            foundState_ = --s;
            if (s->Freq > kMaxFreq) Rescale();
        }
    }

    void MaskAll() {
        State* s = StatesAt(minContext_->Stats);
        for (unsigned i = 0; i < minContext_->NumStats; ++i) charMask_[s[i].Symbol] = escCount_;
        numMasked_ = minContext_->NumStats;
        foundState_ = nullptr;
    }

    bool EncodeSymbol1(RangeEncoder& rc, int symbol) {
        State* s = StatesAt(minContext_->Stats);
        uint32_t scale = minContext_->SummFreq;
        if (s->Symbol == symbol) {
            if (!rc.Encode(0, s->Freq, scale)) return false;
            FirstHit(s);
            return true;
        }
        prevSuccess_ = 0;
        uint32_t hiCnt = s->Freq;
        for (unsigned i = minContext_->NumStats - 1; i != 0; --i) {
            ++s;
            if (s->Symbol == symbol) {
                if (!rc.Encode(hiCnt, hiCnt + s->Freq, scale)) return false;
                Update1(s);
                return true;
            }
            hiCnt += s->Freq;
        }
        // The escape takes what SummFreq holds beyond the sum of the frequencies.
        if (!rc.Encode(hiCnt, scale, scale)) return false;
        MaskAll();
        return true;
    }

    bool DecodeSymbol1(RangeDecoder& rc) {
        State* s = StatesAt(minContext_->Stats);
        uint32_t scale = minContext_->SummFreq;
        uint32_t count;
        if (!rc.Count(scale, count)) return false;
        uint32_t hiCnt = s->Freq;
        if (count < hiCnt) {
            rc.Remove(0, hiCnt);
            FirstHit(s);
            return true;
        }
        prevSuccess_ = 0;
        for (unsigned i = minContext_->NumStats - 1; i != 0; --i) {
            ++s;
            // With frequencies 5, 3, 2 and a count of 6, the running sum passes the count at 8, so
            // the second symbol is taken with the interval 5 to 8.
            if ((hiCnt += s->Freq) > count) {
                rc.Remove(hiCnt - s->Freq, hiCnt);
                Update1(s);
                return true;
            }
        }
        // A count at or past the total also reads as the escape, as in the
        // original; damaged data then goes on decoding garbage, bounded by
        // the output size.
        rc.Remove(hiCnt, scale);
        MaskAll();
        return true;
    }

    See* MakeEscFreq2(unsigned diff, uint32_t& escFreq) {
        Context* mc = minContext_;
        // The root has no suffix to compare with, so it must not reach the lookup below.
        if (mc->NumStats != 256) {
            int suffixMore = int(Ctx(mc->Suffix)->NumStats) - int(mc->NumStats);
            // With 6 symbols of which 2 are masked, diff is 4 and the row is 3. A suffix of 15
            // symbols has 9 more (adds 1), a total of 50 is below 66 (adds 2), and 2 masked are
            // not more than 4: column 3.
            See* see = &see_[kNS2Indx[diff - 1]][(int(diff) < suffixMore) +
                                                2 * (mc->SummFreq < 11 * mc->NumStats) +
                                                4 * (numMasked_ > diff)];
            escFreq = see->Mean();
            return see;
        }
        escFreq = 1;
        return &dummySee_;
    }

    // A context below an escape: its unmasked states in list order, their
    // frequency total and the SEE context that estimates the escape.
    struct MaskedContext {
        State* ps[256];
        unsigned n = 0;
        uint32_t hiCnt = 0;
        See* see = nullptr;
        uint32_t scale = 0;  // hiCnt + the escape frequency
    };

    // False when the unmasked states are not as many as the masks promise
    // (never, in a sound model).
    bool Unmasked(MaskedContext& m) {
        State* s = StatesAt(minContext_->Stats);
        for (unsigned i = 0; i < minContext_->NumStats; ++i) {
            if (charMask_[s[i].Symbol] == escCount_) continue;
            m.ps[m.n++] = &s[i];
            m.hiCnt += s[i].Freq;
        }
        // An empty set is refused too, since the SEE row is looked up by the count minus 1.
        if (m.n != unsigned(minContext_->NumStats) - numMasked_ || m.n == 0) return false;
        uint32_t escFreq;
        m.see = MakeEscFreq2(m.n, escFreq);
        m.scale = escFreq + m.hiCnt;
        return true;
    }

    void Update2(State* s) {
        foundState_ = s;
        s->Freq = uint8_t(s->Freq + 4);
        minContext_->SummFreq = uint16_t(minContext_->SummFreq + 4);
        if (s->Freq > kMaxFreq) Rescale();
        // Ends the masking for this symbol: marks made with the old value no longer match.
        ++escCount_;
    }

    void Escape2(const MaskedContext& m) {
        for (unsigned i = 0; i < m.n; ++i) charMask_[m.ps[i]->Symbol] = escCount_;
        // Puts the whole total back after Mean took its share, so repeated escapes raise the
        // estimate.
        m.see->Summ = uint16_t(m.see->Summ + m.scale);
        numMasked_ = minContext_->NumStats;
    }

    bool EncodeSymbol2(RangeEncoder& rc, int symbol) {
        MaskedContext m;
        if (!Unmasked(m)) return false;
        uint32_t low = 0;
        for (unsigned i = 0; i < m.n; ++i) {
            if (m.ps[i]->Symbol == symbol) {
                if (!rc.Encode(low, low + m.ps[i]->Freq, m.scale)) return false;
                m.see->Update();
                Update2(m.ps[i]);
                return true;
            }
            low += m.ps[i]->Freq;
        }
        if (!rc.Encode(m.hiCnt, m.scale, m.scale)) return false;
        Escape2(m);
        return true;
    }

    bool DecodeSymbol2(RangeDecoder& rc) {
        MaskedContext m;
        if (!Unmasked(m)) return false;
        uint32_t count;
        if (!rc.Count(m.scale, count) || count >= m.scale) return false;
        if (count < m.hiCnt) {
            // The loop must end within the list because count is below hiCnt, the sum of these
            // same frequencies.
            uint32_t high = 0;
            unsigned i = 0;
            while ((high += m.ps[i]->Freq) <= count) ++i;
            rc.Remove(high - m.ps[i]->Freq, high);
            m.see->Update();
            Update2(m.ps[i]);
            return true;
        }
        rc.Remove(m.hiCnt, m.scale);
        Escape2(m);
        return true;
    }

    // Halves the frequencies of MinContext (keeping the list sorted), drops
    // symbols that fall to 0 and shrinks the list's memory.
    void Rescale() {
        Context* mc = minContext_;
        State* stats = StatesAt(mc->Stats);
        unsigned oldNS = mc->NumStats;
        // Moves the found state to the front by single swaps, which keeps the order of the others.
        // The code below relies on it being first.
        for (State* p = foundState_; p != stats; --p) std::swap(p[0], p[-1]);
        stats->Freq = uint8_t(stats->Freq + 4);
        mc->SummFreq = uint16_t(mc->SummFreq + 4);
        int escFreq = mc->SummFreq - stats->Freq;
        // Below full order the halving rounds up, so a frequency of 1 stays 1 and no symbol is
        // lost; this also keeps the root at 256 symbols. At full order 1 becomes 0 and the symbol
        // is dropped.
        unsigned adder = (orderFall_ != 0);
        stats->Freq = uint8_t((stats->Freq + adder) >> 1);
        unsigned summ = stats->Freq;
        State* p = stats;
        unsigned i = oldNS - 1;
        do {
            escFreq -= (++p)->Freq;
            p->Freq = uint8_t((p->Freq + adder) >> 1);
            summ += p->Freq;
            // An insertion step: the rounded state moves up past smaller ones until the list is
            // sorted again.
            if (p[0].Freq > p[-1].Freq) {
                State tmp = *p;
                State* p1 = p;
                do {
                    p1[0] = p1[-1];
                } while (--p1 != stats && tmp.Freq > p1[-1].Freq);
                *p1 = tmp;
            }
        } while (--i);
        // Since the list is sorted, the zeros are at its end. i is 0 here and counts them; the
        // front state stays well above 0 and stops the search. Each dropped symbol adds 1 to the
        // escape frequency.
        if (p->Freq == 0) {
            do {
                ++i;
            } while ((--p)->Freq == 0);
            escFreq += int(i);
            mc->NumStats = uint16_t(mc->NumStats - i);
            if (mc->NumStats == 1) {
                // A single state has no place for an escape total, so both are halved until the
                // escape is at most 1: frequency 66 with escape 5 becomes 33 with 2, then 17 with
                // 1.
                State tmp = *stats;
                do {
                    tmp.Freq = uint8_t(tmp.Freq - (tmp.Freq >> 1));
                    escFreq >>= 1;
                } while (escFreq > 1);
                // Stats must be read before the single state is written over it. The early return
                // also matters, because setting SummFreq below would overwrite that state.
                alloc_.FreeUnits(mc->Stats, (oldNS + 1) >> 1);
                *(foundState_ = mc->OneState()) = tmp;
                return;
            }
        }
        // Halves rounding up, so an escape frequency of 1 or more does not fall to 0.
        escFreq -= escFreq >> 1;
        mc->SummFreq = uint16_t(summ + unsigned(escFreq));
        unsigned n0 = (oldNS + 1) >> 1, n1 = (mc->NumStats + 1) >> 1;
        // The list may have a new place afterwards, so foundState_ is taken again from Stats; it
        // is the first state since the swaps above.
        if (n0 != n1) mc->Stats = alloc_.ShrinkUnits(mc->Stats, n0, n1);
        foundState_ = StatesAt(mc->Stats);
    }

    // The state for symbol in context c; a sound model always has it.
    State* FindState(Context* c, uint8_t symbol) {
        if (c->NumStats == 1) return c->OneState();
        State* s = StatesAt(c->Stats);
        for (unsigned i = 0; i < c->NumStats; ++i)
            if (s[i].Symbol == symbol) return &s[i];
        broken_ = true;
        return s;
    }

    // Creates the chain of contexts one order up from the states that share
    // the found state's text position, from the highest one that already
    // has a real context; returns that chain's top, or 0 when memory ran out.
    uint32_t CreateSuccessors(bool skip, State* p1) {
        // With skip set, the found state is left out and the caller sets its successor. p1 is the
        // found symbol's state in the first suffix when the caller already has it, which saves a
        // search.
        Context* pc = minContext_;
        uint32_t upBranch = foundState_->Successor();
        State* ps[kMaxOrder + 1];
        unsigned numPs = 0;
        if (!skip) ps[numPs++] = foundState_;
        while (pc->Suffix != 0) {
            pc = Ctx(pc->Suffix);
            State* s;
            if (p1 != nullptr) {
                s = p1;
                p1 = nullptr;
            } else {
                s = FindState(pc, foundState_->Symbol);
            }
            uint32_t successor = s->Successor();
            if (successor != upBranch) {
                // A real context lies above the text area; anything else
                // means the model is inconsistent, and a restart is safe.
                if (successor <= alloc_.text) return 0;
                pc = Ctx(successor);
                if (numPs == 0) return successor;
                break;
            }
            if (numPs == kMaxOrder + 1) {
                broken_ = true;
                return 0;
            }
            ps[numPs++] = s;
        }
        if (numPs == 0) return Ref(pc);

        State upState;
        // Every new context holds one symbol, the byte that followed at the shared text position,
        // and its successor is the position after that.
        upState.Symbol = base_[upBranch];
        upState.SetSuccessor(upBranch + 1);
        if (pc->NumStats != 1) {
            State* s = FindState(pc, upState.Symbol);
            unsigned cf = s->Freq - 1u;
            unsigned s0 = pc->SummFreq - pc->NumStats - cf;
            if (s0 == 0) {
                broken_ = true;
                return 0;
            }
            // The inherited frequency follows the symbol's share in the shorter context. With cf 3
            // and s0 13, 15 exceeds 13 and the result is 2; with cf 10 and s0 4 it is 1 + 31 / 8 =
            // 4.
            upState.Freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
        } else {
            upState.Freq = pc->OneState()->Freq;
        }
        // Builds from the shortest context up, as each new one needs the one before as its suffix.
        // If memory runs out midway, the callers restart the model, which discards the partial
        // chain.
        do {
            uint32_t ref = alloc_.AllocContext();
            if (ref == 0) return 0;
            Context* c1 = Ctx(ref);
            c1->NumStats = 1;
            *c1->OneState() = upState;
            c1->Suffix = Ref(pc);
            ps[--numPs]->SetSuccessor(ref);
            pc = c1;
        } while (numPs != 0);
        return Ref(pc);
    }

    void NextContext() {
        uint32_t successor = foundState_->Successor();
        // At full order no escape took place, so there are no masks to retire and no longer
        // contexts to extend.
        if (orderFall_ == 0 && successor > alloc_.text) {
            minContext_ = maxContext_ = Ctx(successor);
        } else {
            UpdateModel();
            if (escCount_ == 0) ClearMask();
        }
    }

    // Adds the found symbol to every context from MaxContext down to (not
    // including) MinContext, with a frequency inherited from MinContext, and
    // moves to the next context.
    void UpdateModel() {
        State fs = *foundState_;
        State* p = nullptr;
        if (fs.Freq < kMaxFreq / 4 && minContext_->Suffix != 0) {
            Context* pc = Ctx(minContext_->Suffix);
            if (pc->NumStats != 1) {
                p = StatesAt(pc->Stats);
                if (p->Symbol != fs.Symbol) {
                    p = FindState(pc, fs.Symbol);
                    if (broken_) return;
                    if (p[0].Freq >= p[-1].Freq) {
                        std::swap(p[0], p[-1]);
                        --p;
                    }
                }
                // Stops at 116, below the maximum, so this side update never calls for a rescale.
                if (p->Freq < kMaxFreq - 9) {
                    p->Freq = uint8_t(p->Freq + 2);
                    pc->SummFreq = uint16_t(pc->SummFreq + 2);
                }
            } else {
                p = pc->OneState();
                p->Freq = uint8_t(p->Freq + (p->Freq < 32));
            }
        }
        // Here the symbol was found at full order but its successor was still a text position;
        // real contexts replace it and no list gains a symbol.
        if (orderFall_ == 0) {
            uint32_t c = CreateSuccessors(true, p);
            if (c == 0) return Restart();
            foundState_->SetSuccessor(c);
            minContext_ = maxContext_ = Ctx(c);
            return;
        }
        // The successor is the position after this byte, where the next byte will be stored.
        // CreateSuccessors later reads that byte there.
        base_[alloc_.text++] = fs.Symbol;
        uint32_t successor = alloc_.text;
        if (alloc_.text >= alloc_.unitsStart) return Restart();
        uint32_t fsSuccessor = fs.Successor();
        if (fsSuccessor != 0) {
            if (fsSuccessor <= alloc_.text) {
                fsSuccessor = CreateSuccessors(false, p);
                if (fsSuccessor == 0) return Restart();
            }
            // The move reaches full order, so the longer contexts can point straight at the real
            // context. The byte just added to the text is then taken back if there are such
            // contexts.
            if (--orderFall_ == 0) {
                successor = fsSuccessor;
                alloc_.text -= (maxContext_ != minContext_);
            }
        } else {
            foundState_->SetSuccessor(successor);
            fsSuccessor = Ref(minContext_);
        }
        unsigned ns = minContext_->NumStats;
        unsigned s0 = minContext_->SummFreq - ns - (fs.Freq - 1u);
        for (Context* pc = maxContext_; pc != minContext_; pc = Ctx(pc->Suffix)) {
            unsigned ns1 = pc->NumStats;
            if (ns1 != 1) {
                // An even number of states fills its units: 4 states use 2 units and a fifth needs
                // another, while 5 states leave half a unit free in the third.
                if ((ns1 & 1) == 0) {
                    uint32_t stats = alloc_.ExpandUnits(pc->Stats, ns1 >> 1);
                    if (stats == 0) return Restart();
                    pc->Stats = stats;
                }
                // Raises the escape share of contexts much smaller than the one that had the
                // symbol. With 2 symbols against 10 and a total of 12, it adds 1 and then 2,
                // giving 15.
                pc->SummFreq = uint16_t(pc->SummFreq + (2 * ns1 < ns) +
                                        2 * ((4 * ns1 <= ns) & (pc->SummFreq <= 8 * ns1)));
            } else {
                uint32_t ref = alloc_.AllocUnits(1);
                if (ref == 0) return Restart();
                State* s = StatesAt(ref);
                *s = *pc->OneState();
                // Set only after the copy, because it overwrites part of the single state.
                pc->Stats = ref;
                if (s->Freq < kMaxFreq / 4 - 1)
                    s->Freq = uint8_t(s->Freq + s->Freq);
                else
                    s->Freq = kMaxFreq - 4;
                // initEsc_ comes from the binary escape made for this symbol. A frequency of 3
                // doubled to 6, with an escape of 5 and more than 3 symbols below, gives 12.
                pc->SummFreq = uint16_t(s->Freq + initEsc_ + (ns > 3));
            }
            // Weighs the symbol's frequency below against both totals. With frequency 4, SummFreq
            // 12 and s0 20, cf is 144 and sf is 32: 144 is under 192 but at least 128, so the
            // symbol starts at 3 and the total becomes 15.
            unsigned cf = 2u * fs.Freq * (pc->SummFreq + 6u);
            unsigned sf = s0 + pc->SummFreq;
            if (cf < 6 * sf) {
                cf = 1 + (cf > sf) + (cf >= 4 * sf);
                pc->SummFreq = uint16_t(pc->SummFreq + 3);
            } else {
                cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
                pc->SummFreq = uint16_t(pc->SummFreq + cf);
            }
            State* s = StatesAt(pc->Stats) + ns1;
            s->SetSuccessor(successor);
            s->Symbol = fs.Symbol;
            s->Freq = uint8_t(cf);
            pc->NumStats = uint16_t(ns1 + 1);
        }
        maxContext_ = minContext_ = Ctx(fsSuccessor);
    }

    // Both directions use the same memory size and the same updates, so they run out and restart
    // at the same symbol. The 0 makes NextContext reset the masks.
    void Restart() {
        RestartModel();
        escCount_ = 0;
    }

    SubAllocator alloc_;
    uint8_t* base_ = nullptr;
    Context* minContext_ = nullptr;
    // The longest context for the current position; minContext_ moves down from it on escapes, and
    // the contexts between them are those that lack the symbol.
    Context* maxContext_ = nullptr;
    State* foundState_ = nullptr;
    int maxOrder_ = 0;
    int orderFall_ = 0;
    unsigned numMasked_ = 0;
    uint8_t initEsc_ = 0;
    uint8_t prevSuccess_ = 0;
    uint8_t escCount_ = 0;
    // Nothing clears this, not even a restart, so coding ends with the current symbol.
    bool broken_ = false;
    uint8_t charMask_[256] = {};
    uint16_t binSumm_[128][16] = {};
    See see_[kSeeRows][8] = {};
    See dummySee_ = {};
};

size_t EncodeBuffer(const uint8_t* in, size_t n, uint8_t* out, size_t capacity, int maxOrder,
                    uint32_t memoryBytes) {
    auto model = std::make_unique<Model>();
    if (!model->Start(memoryBytes, maxOrder)) return 0;
    RangeEncoder rc(out, capacity);
    for (size_t i = 0; i < n; ++i) {
        if (!model->EncodeSymbol(rc, in[i]) || rc.Overflow()) return 0;
    }
    // Empty input still codes this symbol, so the output is not empty.
    if (!model->EncodeSymbol(rc, -1)) return 0;
    rc.Flush();
    return rc.Overflow() ? 0 : rc.Size();
}

size_t DecodeBuffer(const uint8_t* in, size_t n, uint8_t* out, size_t capacity, int maxOrder,
                    uint32_t memoryBytes) {
    // The decoder reads four bytes before the first symbol.
    if (n < 4) return 0;
    auto model = std::make_unique<Model>();
    if (!model->Start(memoryBytes, maxOrder)) return 0;
    RangeDecoder rc(in, n);
    size_t produced = 0;
    for (;;) {
        int symbol = 0;
        bool endOfData = false;
        if (!model->DecodeSymbol(rc, symbol, endOfData)) {
            // Reaching the end counts only if no byte was missing, because the zeros supplied past
            // the data could also decode to an escape.
            if (endOfData && !rc.Exhausted()) return produced;
            return 0;
        }
        // Tested only after a further symbol was decoded, so data that fills the buffer exactly
        // still reaches its end symbol.
        if (produced == capacity || rc.Exhausted()) return 0;
        out[produced++] = uint8_t(symbol);
    }
}

}  // namespace vrd::ppm
