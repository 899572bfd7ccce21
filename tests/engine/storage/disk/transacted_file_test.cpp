// Transacted internal files: chains that follow their content, compression,
// the errors of reads and closed files, repair of a start page, and damaged
// chains that must end in an engine error.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/blob/compression.h"
#include "engine/storage/disk/internal_file.h"
#include "tests/engine/storage/disk/disk_test_util.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::Backing;
using test::DiskDatabase;
using test::NativeErrorOf;

// Writes internal files through TVRDInternalDBTransactedAccessFile, commits them with
// ApplyChanges, then compares what the engine reads back with the bytes in the backing file. A
// file object is built on the page manager of the moment, so after Reopen the tests build a new
// one, and its first read then comes from the file and not from the cache. The last two tests work
// the other way round: they damage committed pages with RawPut, reopen, and expect a repair or a
// definite engine error.
constexpr int32_t kSession = -2;
constexpr uint16_t kType = db_format::kTableMetaDataPage;
// 8,112 less a page header of 40 bytes, the same 40 that the raw checks add to reach the data.
constexpr int32_t kD = 8072;  // data size of 8,112-byte pages

// Makes content in which a misplaced page shows up. The term i * 131 alone repeats after 256
// bytes; i / 251 shifts each repeat by one or two, so bytes 256 apart differ. The seed adds 7 per
// step to every byte: byte 0 is 7 for seed 1 and 14 for seed 2.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 131 + seed * 7 + i / 251) & 0xFF);
    return v;
}

class TransactedFileTest : public testing::Test {
protected:
    // A new file with content, committed; its start page.
    int32_t MakeFile(const std::vector<uint8_t>& content, uint8_t algorithm = 0) {
        TVRDInternalDBTransactedAccessFile file(db_.Pm(), kType);
        file.CreateFile(kSession);
        file.WriteFile(kSession, content.data(), int32_t(content.size()), algorithm, 6);
        // Commits before the file object goes out of scope; the callers then look at the chain raw
        // or reopen the database, and both need the pages in the file.
        db_.Pm().ApplyChanges(kSession);
        return file.GetStartPageNo();
    }
    // Call this again after every db_.Reopen(), since the object works on the page manager it was
    // given here.
    TVRDInternalDBTransactedAccessFile Opened(int32_t start) {
        TVRDInternalDBTransactedAccessFile file(db_.Pm(), kType);
        file.Open(start);
        return file;
    }
    // The page numbers of the chain, read raw from the file.
    std::vector<int32_t> Chain(int32_t start) {
        std::vector<int32_t> pages{start};
        // Stops only at a next link of -1, so it needs a committed and intact chain; on a looping
        // one it would not end.
        for (int32_t next; (next = db_.RawGet<int32_t>(pages.back(), db_format::page::kNextPage)) != -1;)
            pages.push_back(next);
        return pages;
    }

    // gtest builds a new fixture for each test, so every test starts with a database of its own.
    DiskDatabase db_{Backing::Memory};
};

TEST_F(TransactedFileTest, ChainLengthFollowsTheContentSize) {
    struct Case {
        int32_t size;
        int32_t pages;
    };
    // Ten bytes precede the content in the start page, which leaves 8072 - 10 = 8062 for content.
    // So 8062 bytes fill one page and 8063 need a second; 8062 + 8072 = 16134 fill two and 16135
    // need a third. Empty content still takes the start page.
    for (const Case c : {Case{0, 1}, {8062, 1}, {8063, 2}, {8062 + kD, 2}, {8063 + kD, 3}}) {
        SCOPED_TRACE(c.size);
        const auto content = Pattern(size_t(c.size), uint32_t(c.size));
        const int32_t start = MakeFile(content);
        const auto chain = Chain(start);
        ASSERT_EQ(int32_t(chain.size()), c.pages);
        // Content byte p lies in chain page floor((p + 10) / D), data offset
        // (p + 10) mod D: check both sides of every page boundary.
        for (int32_t k = 1; k < c.pages; ++k) {
            // For k = 1 these are bytes 8061 and 8062: (8061 + 10) is offset 8071, the last of
            // chain page 0, and (8062 + 10) is offset 0 of chain page 1.
            for (int32_t p : {k * kD - 11, k * kD - 10}) {
                if (p >= c.size) continue;
                const int32_t page = chain[size_t((p + 10) / kD)];
                EXPECT_EQ(db_.RawGet<uint8_t>(page, 40 + (p + 10) % kD), content[size_t(p)]) << "byte " << p;
            }
        }
        auto file = Opened(start);
        // The index counts from 0 at the start page, so c.pages - 1 is the last page and c.pages
        // is the first index that must raise.
        EXPECT_EQ(file.GetChainPageNo(kSession, c.pages - 1), chain.back());
        EXPECT_EQ(NativeErrorOf([&] { file.GetChainPageNo(kSession, c.pages); }), 20300);
        db_.Reopen();
        auto again = Opened(start);
        EXPECT_EQ(again.ReadContent(kSession, true), content);
    }
}

TEST_F(TransactedFileTest, ShrinkingEndsTheChainAtTheStartPageAndGrowingAddsPages) {
    // 16144 bytes and the ten in front make 16154, ten more than two pages hold, hence three
    // pages.
    const int32_t start = MakeFile(Pattern(2 * kD));
    const auto three = Chain(start);
    ASSERT_EQ(three.size(), 3u);

    auto file = Opened(start);
    const auto small = Pattern(100, 2);
    file.WriteFile(kSession, small.data(), 100, 0, 0);
    db_.Pm().ApplyChanges(kSession);
    // The start page number must survive a rewrite, as it is what a file is opened by; shrinking
    // therefore cuts the link behind it.
    EXPECT_EQ(db_.RawGet<int32_t>(start, db_format::page::kNextPage), -1);
    EXPECT_EQ(file.ReadContent(kSession, true), small);

    const auto big = Pattern(2 * kD, 3);
    file.WriteFile(kSession, big.data(), int32_t(big.size()), 0, 0);
    db_.Pm().ApplyChanges(kSession);
    const auto grown = Chain(start);
    ASSERT_EQ(grown.size(), 3u);
    // The pages cut off stay allocated, so the chain grows with new ones.
    EXPECT_NE(grown[1], three[1]);
    EXPECT_NE(grown[2], three[2]);
    db_.Reopen();
    EXPECT_EQ(Opened(start).ReadContent(kSession, true), big);
}

// A memo keeps its generation while the bytes read are the ones it holds,
// stored as they are or compressed, and draws a new one for other bytes: a
// reader that loaded from one generation knows nothing changed since.
TEST_F(TransactedFileTest, AMemoDrawsANewGenerationOnlyForOtherBytes) {
    for (uint8_t algorithm : {kCompressionNone, kCompressionZlib}) {
        SCOPED_TRACE(int(algorithm));
        const auto content = Pattern(3000, algorithm);
        const int32_t start = MakeFile(content, algorithm);
        auto file = Opened(start);
        // Lives outside the page managers, so it carries its content and generation across the
        // Reopen below.
        TVRDDecompressedMemo memo;
        file.ReadContentInto(kSession, true, memo);
        EXPECT_EQ(memo.Content, content);
        const uint64_t first = memo.Generation;
        EXPECT_NE(first, 0u);
        db_.Reopen();
        auto again = Opened(start);
        again.ReadContentInto(kSession, true, memo);
        EXPECT_EQ(memo.Generation, first) << "the same bytes";
        EXPECT_EQ(again.ReadContent(kSession, true, &memo), content);

        auto changed = content;
        // One flipped bit in the middle leaves the size at 3000, so a check of the size alone
        // would miss the change.
        changed[1500] ^= 1;
        again.WriteFile(kSession, changed.data(), int32_t(changed.size()), algorithm, 6);
        db_.Pm().ApplyChanges(kSession);
        again.ReadContentInto(kSession, true, memo);
        EXPECT_EQ(memo.Content, changed);
        EXPECT_GT(memo.Generation, first);
        // A memo made anew never shows a generation an earlier one showed.
        TVRDDecompressedMemo fresh;
        // This memo loads the same bytes that the other one holds and still gets a higher number.
        // Generations are therefore neither derived from the content nor counted per memo.
        again.ReadContentInto(kSession, true, fresh);
        EXPECT_GT(fresh.Generation, memo.Generation);
    }
}

TEST_F(TransactedFileTest, CompressedContentReadsBackExactlyTheRequestedCount) {
    std::vector<uint8_t> content(30000);
    // The counter is an int stored into bytes, so the content runs from 0 to 255 over and over.
    // That repetition is what lets the check below demand a stored size under 30000 from each
    // algorithm.
    std::iota(content.begin(), content.end(), 0);
    for (uint8_t algorithm : {kCompressionZlib, kCompressionBzip, kCompressionPPM}) {
        SCOPED_TRACE(int(algorithm));
        const int32_t start = MakeFile(content, algorithm);
        db_.Reopen();
        auto file = Opened(start);
        int32_t stored, uncompressed;
        bool loaded;
        uint8_t stored_algorithm;
        file.GetSize(kSession, stored, true, loaded, stored_algorithm, uncompressed);
        EXPECT_TRUE(loaded) << "the first fetch reads the page from the file";
        EXPECT_EQ(stored_algorithm, algorithm);
        EXPECT_EQ(uncompressed, 30000);
        EXPECT_LT(stored, 30000);
        file.GetSize(kSession, stored, true, loaded, stored_algorithm, uncompressed);
        EXPECT_FALSE(loaded) << "the second fetch finds it cached";

        // Reads the whole content and then a part of it, where decompression has to stop early
        // although more output is available.
        for (int32_t count : {30000, 1234}) {
            // The extra 16 bytes keep an overrun inside the buffer. With a count of 1234 the next
            // content byte would be 1234 mod 256 = 210 (0xD2), which differs from the 0xEE filler,
            // so even one byte too many is noticed.
            std::vector<uint8_t> read(size_t(count) + 16, 0xEE);
            file.ReadFile(kSession, read.data(), true, count);
            EXPECT_TRUE(std::equal(read.begin(), read.begin() + count, content.begin())) << count;
            EXPECT_EQ(read[size_t(count)], 0xEE) << "nothing is written past the count";
        }
        EXPECT_EQ(file.ReadContent(kSession, true), content);
    }
}

TEST_F(TransactedFileTest, ReadsPastTheSizeAndClosedFilesRaise) {
    const int32_t start = MakeFile(Pattern(80));
    auto file = Opened(start);
    std::vector<uint8_t> buffer(100);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { file.ReadFile(kSession, buffer.data(), true, 100); }, &message), 30387);
    EXPECT_EQ(message, "Cannot Read internal file. FileSize=80. ReadSize=100 - Native error: 30387");
    // The file is already open here, and creating over an open file must raise instead of dropping
    // its start page.
    EXPECT_EQ(NativeErrorOf([&] { file.CreateFile(kSession); }), 30383);

    // Neither created nor opened, so it has no start page.
    TVRDInternalDBTransactedAccessFile closed(db_.Pm(), kType);
    int32_t a, b;
    bool loaded;
    uint8_t algorithm;
    struct Case {
        const char* operation;
        std::function<void()> call;
    };
    // Each operation must name itself in the message, so the expected text is built from the name
    // in the row.
    const Case cases[] = {
        {"SetSize", [&] { closed.SetSize(kSession, 1, 1, 0); }},
        {"GetSize", [&] { closed.GetSize(kSession, a, true, loaded, algorithm, b); }},
        {"ReadFile", [&] { closed.ReadFile(kSession, buffer.data(), true, 1); }},
        {"WriteFile", [&] { closed.WriteFile(kSession, buffer.data(), 1, 0, 0); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativeErrorOf(c.call, &message), 30389) << c.operation;
        EXPECT_EQ(message, std::string("Cannot perform this operation (") + c.operation +
                               ") on closed internal file - Native error: 30389");
    }
    // Unlike the four calls above, Reset does not report a closed file; it fails on the page
    // number.
    EXPECT_EQ(NativeErrorOf([&] { closed.Reset(kSession); }, &message), 20301);
    EXPECT_EQ(message, "Invalid page number - Native error: 20301");
}

TEST(TransactedFileRepair, ResetReinitialisesADamagedStartPage) {
    // The same damage is planted in a plain and in an encrypted database, because the two detect
    // it by different checks.
    for (const TVRDPassword& password : {TVRDPassword{}, TVRDPassword{"segredo", 3}}) {
        SCOPED_TRACE(password.Password);
        DiskDatabase db(Backing::Memory, 500, 8112, password);
        TVRDInternalDBTransactedAccessFile file(db.Pm(), kType);
        file.CreateFile(kSession);
        const auto content = Pattern(3000);
        file.WriteFile(kSession, content.data(), 3000, 0, 0);
        db.Pm().ApplyChanges(kSession);
        const int32_t start = file.GetStartPageNo();
        // Garbage over the type and the data: a wrong type, or a failed CRC.
        db.RawPut<uint16_t>(start, db_format::page::kType, 77);
        // Page offset 100 is data offset 60 and so content bytes 50 to 57, well inside the 3000
        // bytes written.
        db.RawPut<uint64_t>(start, 100, 0x0123456789ABCDEFull);
        db.Reopen();

        TVRDInternalDBTransactedAccessFile damaged(db.Pm(), kType);
        // Open must not fail on a damaged page, or there would be no object to call Reset on.
        damaged.Open(start);
        const int32_t code = NativeErrorOf([&] { damaged.ReadContent(kSession, true); });
        // The plain database gets as far as the page type and reports 20153; the encrypted one
        // reports the failed CRC, 30446.
        EXPECT_EQ(code, password.Password.empty() ? 20153 : 30446);
        // Has to come before the write, which needs a start page that can be fetched again.
        damaged.Reset(kSession);
        EXPECT_FALSE(db.Pm().GetSkipTypeCheck()) << "the flag is cleared again";
        const auto repaired = Pattern(500, 9);
        damaged.WriteFile(kSession, repaired.data(), 500, 0, 0);
        db.Pm().ApplyChanges(kSession);
        db.Reopen();
        TVRDInternalDBTransactedAccessFile again(db.Pm(), kType);
        // Opens by the old number: the repair keeps the start page in place, so references to the
        // file stay valid.
        again.Open(start);
        EXPECT_EQ(again.ReadContent(kSession, true), repaired);
        EXPECT_EQ(db.RawGet<uint16_t>(start, db_format::page::kType), kType);
    }
}

// Each damage is planted in a committed three-page file, read by a fresh
// page manager.
TEST(TransactedFileDamage, BrokenChainsGiveEngineErrors) {
    using Chain = std::vector<int32_t>;
    // One row per damage: how to plant it and the native error each call must give, with 0 for a
    // call that must succeed.
    struct Case {
        const char* name;
        std::function<void(DiskDatabase&, const Chain&)> plant;
        int32_t readContent;  // ReadContent
        int32_t readFile;     // ReadFile of the real content size
        int32_t chainPage;    // GetChainPageNo(2)
        int32_t rewrite;      // WriteFile of a larger content
        int32_t remove;       // DeleteFile
    };
    auto next = [](DiskDatabase& db, int32_t page, int32_t to) {
        db.RawPut<int32_t>(page, db_format::page::kNextPage, to);
    };
    // The outcomes differ by how far a call follows the links. A chain that ends early can still
    // be deleted, since each link it has is valid, while a loop or a link to a page that does not
    // exist stops the delete with 20300.
    const Case cases[] = {
        {"looping link", [&](DiskDatabase& db, const Chain& c) { next(db, c[1], c[0]); },
         30388, 30388, 20300, 20300, 20300},
        {"link past the end", [&](DiskDatabase& db, const Chain& c) { next(db, c[0], 1000000); },
         30388, 30388, 20300, 20300, 20300},
        {"chain ends early", [&](DiskDatabase& db, const Chain& c) { next(db, c[1], -1); },
         30388, 30388, 20300, 20300, 0},
        // Stored and uncompressed sizes of 2 GB over a chain of three pages.
        {"size larger than the chain",
         [](DiskDatabase& db, const Chain& c) {
             // Both sizes lie in the ten bytes before the content, at 41 and 45. 0x7FFFFFF0 is 15
             // below the largest int32_t, so adding one page of 8072 bytes to it no longer fits in
             // 32 bits. ReadFile with the real 16144 bytes still succeeds, because the three pages
             // do hold them.
             db.RawPut<int32_t>(c[0], 41, 0x7FFFFFF0);
             db.RawPut<int32_t>(c[0], 45, 0x7FFFFFF0);
         },
         30388, 0, 0, 20300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskDatabase db(Backing::Memory);
        TVRDInternalDBTransactedAccessFile file(db.Pm(), kType);
        file.CreateFile(kSession);
        const auto content = Pattern(2 * kD);
        file.WriteFile(kSession, content.data(), int32_t(content.size()), 0, 0);
        db.Pm().ApplyChanges(kSession);
        const int32_t start = file.GetStartPageNo();
        Chain chain{start};
        // Takes exactly two steps, as the content of 2 * kD always makes three pages.
        for (int i = 0; i < 2; ++i) chain.push_back(db.RawGet<int32_t>(chain.back(), db_format::page::kNextPage));
        c.plant(db, chain);

        // The manager that wrote the file may still hold the intact pages, so a reopen is needed
        // before the planted damage can be seen.
        auto fresh = [&] {
            db.Reopen();
            auto f = std::make_unique<TVRDInternalDBTransactedAccessFile>(db.Pm(), kType);
            f->Open(start);
            return f;
        };
        auto f = fresh();
        EXPECT_EQ(NativeErrorOf([&] { f->ReadContent(kSession, true); }), c.readContent);
        std::vector<uint8_t> buffer(content.size());
        EXPECT_EQ(NativeErrorOf([&] { f->ReadFile(kSession, buffer.data(), true, int32_t(content.size())); }),
                  c.readFile);
        EXPECT_EQ(NativeErrorOf([&] { f->GetChainPageNo(kSession, 2); }), c.chainPage);
        // Starts over, so the write does not profit from pages the reads above have fetched.
        f = fresh();
        // 24216 bytes and the ten in front need four pages, so the writer has to follow the
        // damaged chain to its end and extend it.
        const auto larger = Pattern(3 * kD);
        EXPECT_EQ(NativeErrorOf([&] { f->WriteFile(kSession, larger.data(), int32_t(larger.size()), 0, 0); }),
                  c.rewrite);
        // Drops what the failed write changed in this session, so the delete meets the planted
        // damage and not a half-written chain.
        db.Pm().CancelChanges(kSession);
        f = fresh();
        EXPECT_EQ(NativeErrorOf([&] { f->DeleteFile(kSession, -1); }), c.remove);
    }
}

}  // namespace
}  // namespace vrd
