// Direct internal files: sizes as loaded, the errors of positions and
// closed files, plain pages in an encrypted database, and the bytes that
// positions on page boundaries reach, checked against a model of the
// layout.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/storage/disk/internal_file.h"
#include "engine/storage/file/free_space_manager.h"
#include "tests/engine/storage/disk/disk_test_util.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::Backing;
using test::DiskDatabase;
using test::NativeErrorOf;

// The page type most tests create and open with; it appears as 7 in the type error below.
constexpr uint16_t kLocks = db_format::kTableLocksPage;

// A committed direct file of size bytes; its start page.
int32_t MakeDirectFile(DiskDatabase& db, int32_t size, uint16_t type = kLocks) {
    TVRDInternalDBDirectAccessFile file(db.Pm(), type);
    file.CreateFile(size);
    // Session -2 is the one that holds the page changes of a direct file, as the removed pages and
    // cancelled changes further down also show. Without this commit the new file would stay
    // pending.
    db.Pm().ApplyChanges(-2);
    // The file object ends here, so the start page number is all a test keeps, and it opens the
    // file through a new object.
    return file.GetStartPageNo();
}

TEST(DirectFile, OnePageFileOffersItsWholeDataArea) {
    DiskDatabase db(Backing::Memory);
    const int32_t start = MakeDirectFile(db, 500);
    TVRDInternalDBDirectAccessFile file(db.Pm(), kLocks);
    file.OpenFile(start);
    // A file that fits one page reports the page's capacity, 8,072 data bytes less the file's own
    // 10-byte header, and not the 500 it was created with. ReadStoredSize returns the number as
    // written.
    EXPECT_EQ(file.GetSize(), 8062);
    EXPECT_EQ(file.ReadStoredSize(), 500);
    // Every position of the page is usable.
    const uint8_t byte = 0x5A;
    // 8,061 is the last position, far past the stored size of 500, and still has to be writable.
    file.DirectWriteBuffer(&byte, 1, 8061);
    uint8_t back = 0;
    file.DirectReadBuffer(&back, 1, 8061);
    EXPECT_EQ(back, byte);
}

TEST(DirectFile, PositionsTypesAndClosedFilesRaise) {
    DiskDatabase db(Backing::Memory);
    const int32_t start = MakeDirectFile(db, 20000);
    TVRDInternalDBDirectAccessFile file(db.Pm(), kLocks);
    file.OpenFile(start);
    // 20,000 bytes need three pages, and with more than one page the reported size is the stored
    // one.
    ASSERT_EQ(file.GetSize(), 20000);
    uint8_t buffer[8] = {};
    std::string message;
    // Position 19,995 plus 6 bytes ends at 20,001, one past the end. The next write, 5 bytes from
    // the same position, ends exactly at 20,000 and is accepted, which pins the limit from both
    // sides.
    EXPECT_EQ(NativeErrorOf([&] { file.DirectWriteBuffer(buffer, 6, 20000 - 5); }, &message), 20158);
    EXPECT_EQ(message, "Cannot write after end of file. FileSize=20000. Position=19995, Count=6 - Native error: 20158");
    EXPECT_EQ(NativeErrorOf([&] { file.DirectWriteBuffer(buffer, 5, 20000 - 5); }), 0);
    int32_t page, offset;
    EXPECT_EQ(NativeErrorOf([&] { file.SeekPosition(20001, page, offset); }, &message), 20159);
    EXPECT_EQ(message, "Seek position bigger then file size. FileSize=20000. Position=20001 - Native error: 20159");
    EXPECT_EQ(NativeErrorOf([&] { file.LockByte(20001); }), 20159);
    // Creating through an object that already has a file open is refused, so the open file is not
    // replaced.
    EXPECT_EQ(NativeErrorOf([&] { file.CreateFile(10); }), 20157);

    // The type passed to the constructor is what OpenFile demands of the start page. The file was
    // made with type 7 and this object expects 5.
    TVRDInternalDBDirectAccessFile wrongType(db.Pm(), db_format::kActiveSessionListPage);
    EXPECT_EQ(NativeErrorOf([&] { wrongType.OpenFile(start); }, &message), 20155);
    EXPECT_EQ(message, "Invalid PageType found: 7 but expecting: 5 - Native error: 20155");
    // A refused open leaves the object closed and not half set up.
    EXPECT_FALSE(wrongType.IsOpen());

    TVRDInternalDBDirectAccessFile closed(db.Pm(), kLocks);
    struct Case {
        const char* operation;
        std::function<void()> call;
    };
    // The string has to match the operation name inside the raised message. The arguments would be
    // valid on an open file, so being closed is the only reason to fail.
    const Case cases[] = {
        {"GetSize", [&] { closed.GetSize(); }},
        {"DirectReadBuffer", [&] { closed.DirectReadBuffer(buffer, 1, 0); }},
        {"DirectWriteBuffer", [&] { closed.DirectWriteBuffer(buffer, 1, 0); }},
        {"LockFile", [&] { closed.LockFile(); }},
        {"UnlockFile", [&] { closed.UnlockFile(); }},
        {"LockByte", [&] { closed.LockByte(0); }},
        {"UnlockByte", [&] { closed.UnlockByte(0); }},
        {"IsByteLocked", [&] { closed.IsByteLocked(0); }},
        {"IsRegionLocked", [&] { closed.IsRegionLocked(0, 1); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativeErrorOf(c.call, &message), 20156) << c.operation;
        EXPECT_EQ(message, std::string("Cannot perform this operation (") + c.operation +
                               ") on closed internal file - Native error: 20156");
    }
}

TEST(DirectFile, PagesStayPlainInAnEncryptedDatabase) {
    // The password carries cipher id 5, the value the enciphered system directory page shows at
    // the end of the test.
    DiskDatabase db(Backing::Memory, 500, 8112, {"senha do hotel", 5});
    const int32_t start = MakeDirectFile(db, 6000);
    TVRDInternalDBDirectAccessFile file(db.Pm(), kLocks);
    file.OpenFile(start);
    const std::string text = "plain bytes";
    file.DirectWriteBuffer(text.data(), int32_t(text.size()), 100);

    const auto raw = db.RawPage(start);
    EXPECT_EQ(raw[db_format::page::kCipherId], 0);
    EXPECT_EQ(db_format::Get<uint32_t>(raw.data(), db_format::page::kCrc), 0u);
    // The text lies behind the 40-byte page header, the 10-byte file header and position 100, so
    // at offset 190 - 40 = 150 of the raw page.
    EXPECT_EQ(std::string(raw.begin() + 40 + 10 + 100, raw.begin() + 40 + 10 + 100 + long(text.size())), text);
    EXPECT_EQ(raw[40], 10);
    // The size follows at offset 41, directly after the first header byte and so not aligned; it
    // is read through Get and not through a cast pointer.
    EXPECT_EQ(db_format::Get<int32_t>(raw.data(), 41), 6000);
    // The sessions file is direct too; the system directory is enciphered.
    EXPECT_EQ(db.RawPage(3)[db_format::page::kCipherId], 0);
    EXPECT_EQ(db.RawPage(2)[db_format::page::kCipherId], 5);
}

// With 128-byte pages (D = 88) a direct file of 300 bytes takes four pages.
// Each position is checked against the layout: content byte p lies in chain
// page floor((p + 10) / D) at data offset (p + 10) mod D.
TEST(DirectFile, PositionsOnPageBoundariesReachTheLayoutsBytes) {
    // 128 less the 40-byte page header gives 88. Content and file header need 310 bytes; three
    // pages hold 264 and four hold 352.
    constexpr int32_t kPageSize = 128, kD = 88, kSize = 300;
    DiskDatabase db(Backing::Memory, 20, kPageSize);
    const int32_t start = MakeDirectFile(db, kSize);
    TVRDInternalDBDirectAccessFile file(db.Pm(), kLocks);
    file.OpenFile(start);
    ASSERT_EQ(file.GetSize(), kSize);

    std::vector<int32_t> chain{start};
    while (chain.size() < 4) chain.push_back(db.RawGet<int32_t>(chain.back(), db_format::page::kNextPage));
    // -1 ends the chain, so the file has exactly the four pages collected above.
    ASSERT_EQ(db.RawGet<int32_t>(chain.back(), db_format::page::kNextPage), -1);
    struct Place {
        int32_t page;
        int32_t offset;  // in the page, header included
    };
    // Position 77 gives 87, the last data byte of the first page at offset 127. Position 78 gives
    // 88, the first data byte of the second page at offset 40.
    auto model = [&](int32_t p) { return Place{chain[size_t((p + 10) / kD)], 40 + (p + 10) % kD}; };

    // Every byte written through the file lands where the model says.
    std::vector<uint8_t> content(kSize);
    // Neighbouring bytes differ by 7 and the pattern repeats only after 256 positions, so a byte
    // that lands one place or one page off is noticed.
    for (int32_t p = 0; p < kSize; ++p) content[size_t(p)] = uint8_t(p * 7 + 3);
    file.DirectWriteBuffer(content.data(), kSize, 0);
    for (int32_t p = 0; p < kSize; ++p) {
        const Place at = model(p);
        ASSERT_EQ(db.RawGet<uint8_t>(at.page, at.offset), content[size_t(p)]) << "byte " << p;
    }

    for (int32_t k = 1; k <= 3; ++k) {
        // The three boundaries are positions 78, 166 and 254. The 10 is the file header, which
        // shifts each boundary forward in the content.
        const int32_t p = k * kD - 10;
        SCOPED_TRACE(p);
        const Place at = model(p);
        EXPECT_EQ(at.offset, 40) << "the first data byte of chain page k";
        int32_t page, offset;
        file.SeekPosition(p, page, offset);
        EXPECT_EQ(page, at.page);
        EXPECT_EQ(offset, at.offset);

        // Reads and writes of single bytes and of ranges across the boundary.
        const uint8_t mark = uint8_t(0xA0 + k);
        file.DirectWriteBuffer(&mark, 1, p);
        EXPECT_EQ(db.RawGet<uint8_t>(at.page, at.offset), mark);
        const Place before = model(p - 1);
        // The byte just before the mark is the last one of the previous page; a write reaching
        // backwards over the boundary would change it.
        EXPECT_EQ(db.RawGet<uint8_t>(before.page, before.offset), content[size_t(p - 1)]);
        uint8_t around[3] = {};
        // One read that takes its first byte from the previous page and the other two from the
        // page at the boundary.
        file.DirectReadBuffer(around, 3, p - 1);
        EXPECT_EQ(around[0], content[size_t(p - 1)]);
        EXPECT_EQ(around[1], mark);
        EXPECT_EQ(around[2], content[size_t(p + 1)]);

        // The lock byte of the position, and the regions around it.
        ASSERT_TRUE(file.LockByte(p));
        // The lock is held in the page manager under page and offset, so the position has to be
        // translated just as for reads and writes.
        EXPECT_TRUE(db.Pm().IsPageByteLocked(at.page, at.offset));
        EXPECT_FALSE(db.Pm().IsPageByteLocked(before.page, before.offset));
        EXPECT_TRUE(file.IsByteLocked(p));
        EXPECT_FALSE(file.IsByteLocked(p - 1));
        EXPECT_FALSE(file.IsByteLocked(p + 1));
        EXPECT_FALSE(file.LockByte(p)) << "a lock is not re-entrant";
        // The regions end before, on and after the locked byte. For p = 78, region 77+1 misses it,
        // 77+2 includes it, and 58+30 covers 58 to 87 across two pages.
        for (int32_t from : {0, p - 20, p - 1, p, p + 1}) {
            for (int32_t count : {1, 2, 30, kSize - from}) {
                if (from + count > kSize) continue;
                EXPECT_EQ(file.IsRegionLocked(from, count), from <= p && p < from + count)
                    << "region " << from << "+" << count;
            }
        }
        // The lock must go before the next boundary is tried, since the region checks there expect
        // a single locked byte in the file.
        ASSERT_TRUE(file.UnlockByte(p));
        EXPECT_FALSE(db.Pm().IsPageByteLocked(at.page, at.offset));
    }
    EXPECT_FALSE(file.IsRegionLocked(0, kSize));
    // A count of 0 is accepted and answers false.
    EXPECT_FALSE(file.IsRegionLocked(5, 0));
}

TEST(DirectFile, DeleteFileRemovesTheChainAndDamageIsRefused) {
    DiskDatabase db(Backing::Memory, 20, 128);
    const int32_t start = MakeDirectFile(db, 300);
    std::vector<int32_t> chain{start};
    while (chain.size() < 4) chain.push_back(db.RawGet<int32_t>(chain.back(), db_format::page::kNextPage));

    // A loop in the chain, or a link out of the file, stops the open.
    for (int32_t to : {chain[1], 1 << 24}) {
        db.RawPut<int32_t>(chain[2], db_format::page::kNextPage, to);
        TVRDInternalDBDirectAccessFile file(db.Pm(), kLocks);
        EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(start); }), 20300) << to;
        EXPECT_EQ(NativeErrorOf([&] { file.DeleteFile(start); }), 20300) << to;
        // Drops whatever the refused calls left pending, so the next round and the real deletion
        // start with no removed pages.
        db.Pm().CancelChanges(-2);
    }
    // Puts the original link back, so that the deletion below can walk the whole chain.
    db.RawPut<int32_t>(chain[2], db_format::page::kNextPage, chain[3]);

    TVRDInternalDBDirectAccessFile file(db.Pm(), kLocks);
    // DeleteFile works from the start page number on an object that was never opened, and leaves
    // it closed.
    file.DeleteFile(start);
    EXPECT_FALSE(file.IsOpen());
    // Until the commit the pages are only listed as removed for the session, in chain order. The
    // free space maps are checked after ApplyChanges.
    EXPECT_EQ(db.Pm().GetRemovedPageNos(-2), chain);
    db.Pm().ApplyChanges(-2);
    for (int32_t page : chain) EXPECT_FALSE(db.Pm().FreeSpaceManager()->IsPageUsed(page)) << page;
}

}  // namespace
}  // namespace vrd
