// BLOB values of a disk table: shared and large pages byte for byte at the
// boundary between them, every page given back by every way a value goes,
// entry ids, cache handles that outlive their entries, values of every
// algorithm through a reopened (and an encrypted) file, and damage planted
// in pages.

#include "engine/storage/disk/disk_blob_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/streams.h"
#include "engine/core/blob/compressed_blob_stream.h"
#include "engine/core/blob/compression.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/table_data.h"
#include "engine/storage/disk/blob_page.h"
#include "tests/engine/storage/disk/disk_table_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::DiskStubTable;
using test::DiskTables;
using test::FieldSpec;
using test::NativeErrorOf;

constexpr int32_t kSession = DiskTables::kSession;
// The data area of an 8,112-byte page after its 40-byte header; the first test asserts that the
// page manager agrees. Many sizes below are derived from it.
constexpr int32_t kD = 8072;
// Index of DATA in BlobTableFields; index 0 is the integer ID.
constexpr int32_t kBlobField = 1;

std::vector<FieldSpec> BlobTableFields() { return {{"ID", DataType::Integer}, {"DATA", DataType::Blob}}; }

// The C++ standard fixes the sequence of mt19937, so the same size and seed always give the same
// bytes. Tests can therefore build the expected value again and need not keep it.
std::vector<uint8_t> Bytes(int64_t n, uint32_t seed) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    std::mt19937 random(seed);
    for (auto& b : v) b = static_cast<uint8_t>(random());
    return v;
}

// Text-like bytes: words from a small vocabulary, so that the compressors
// have something to find.
std::vector<uint8_t> Text(int64_t n, uint32_t seed) {
    static const char* const kWords[] = {"hotel ", "quarto ", "reserva ", "hospede ", "diaria ", "conta ", "\r\n"};
    std::vector<uint8_t> v;
    v.reserve(static_cast<size_t>(n));
    std::mt19937 random(seed);
    while (static_cast<int64_t>(v.size()) < n) {
        // The length check inside the word loop may cut the last word, so that the result has
        // exactly n bytes.
        for (const char* c = kWords[random() % 7]; *c != 0 && static_cast<int64_t>(v.size()) < n; ++c) v.push_back(*c);
    }
    return v;
}

// Builds a cache entry by hand, so that a value reaches the pages without a record buffer or a
// compressing stream.
TVRDBlobCacheEntry RawEntry(const std::vector<uint8_t>& bytes) {
    TVRDBlobCacheEntry entry;
    entry.BlockCount = 1;
    // Size is deliberately 1,000 more than the data length. The two are stored in separate fields,
    // and this makes a swap of them visible.
    entry.Size = static_cast<int64_t>(bytes.size()) + 1000;
    entry.Data.Assign(bytes.data(), static_cast<int64_t>(bytes.size()));
    return entry;
}

std::vector<uint8_t> EntryBytes(const TVRDBlobCacheEntry& entry) {
    return std::vector<uint8_t>(entry.Data.Get(), entry.Data.Get() + entry.Data.Length());
}

// Goes from the reference straight to the pages, with no record buffer or cache handle involved,
// and returns the stored bytes as they are.
std::vector<uint8_t> ReadRaw(DiskStubTable& table, const TVRDBlobReference& reference) {
    TVRDBlobCacheEntry entry;
    table.Blobs().ReadBlob(kSession, entry, reference);
    return EntryBytes(entry);
}

// The committed bytes of a page, header included, straight from the file.
std::vector<uint8_t> FilePage(DiskTables& files, int32_t pageNo) {
    std::vector<uint8_t> bytes(static_cast<size_t>(files.Pages().GetPageSize()));
    files.Pages().ReadFromPage(bytes.data(), pageNo, files.Pages().GetPageSize(), 0);
    return bytes;
}

// Changes a page's data area through the session and commits it.
void Plant(DiskTables& files, int32_t pageNo, const std::function<void(uint8_t* data)>& change) {
    // 255 is passed as the page type where the page may be of more than one kind; code that
    // expects a BLOB page passes 11.
    TVRDPage* page = files.Pages().GetPage(kSession, pageNo, true, 255);
    change(page->GetPageData());
    // Marks the page as changed while it is still held. The commit that follows is what carries
    // the change to the file.
    page->SetModified(true);
    files.Pages().ReleasePage(page);
    files.Commit();
}

TEST(BlobPages, SmallAndLargeLayoutAtTheBoundary) {
    DiskTables files;
    DiskStubTable& table = files.Add(BlobTableFields());
    TVRDDiskBlobManager& blobs = table.Blobs();
    ASSERT_EQ(files.Pages().GetPageDataSize(), kD);

    // A shared page holds a 2-byte count and a 22-byte header per entry, so 8,047 bytes take 8,071
    // of 8,072. A value of 8,048 would fill the page exactly and already gets large pages. There a
    // 32-byte descriptor leaves 8,040 bytes on the first page, so 8,040 + 8,072 ends flush with
    // the second.
    const std::vector<uint8_t> small = Bytes(8047, 1), large = Bytes(8048, 2), exact = Bytes(8040 + kD, 3);
    TVRDBlobReference rs, rl, rx;
    blobs.WriteBlob(kSession, RawEntry(small), rs);
    blobs.WriteBlob(kSession, RawEntry(large), rl);
    blobs.WriteBlob(kSession, RawEntry(exact), rx);
    // FilePage reads committed bytes, so the commit has to come before the checks on the raw
    // pages.
    files.Commit();

    // 8,047 bytes: the only entry of a shared page.
    EXPECT_EQ(rs.EntryId, 0);
    std::vector<uint8_t> p = FilePage(files, rs.PageNo);
    const uint8_t* d = p.data() + 40;
    // This one is read from the page header, through p; the fields after it are read from the data
    // area, through d.
    EXPECT_EQ(db_format::Get<uint16_t>(p.data(), 8), 11);
    EXPECT_EQ(db_format::Get<uint16_t>(d, 0), 1) << "entry count";
    // The 22-byte entry header starts at offset 2, behind the count: a 2-byte id, a 4-byte block
    // count, an 8-byte data length and an 8-byte size. The data therefore begins at 24.
    EXPECT_EQ(db_format::Get<int16_t>(d, 2), 0) << "entry id";
    EXPECT_EQ(db_format::Get<int32_t>(d, 4), 1) << "block count";
    EXPECT_EQ(db_format::Get<int64_t>(d, 8), 8047) << "data length";
    EXPECT_EQ(db_format::Get<int64_t>(d, 16), 8047 + 1000) << "size";
    EXPECT_TRUE(std::equal(small.begin(), small.end(), d + 24));
    // The index counts entries with their headers but leaves out the 2-byte entry count.
    EXPECT_EQ(blobs.GetPageIndex().GetUsedSpace(kSession, rs.PageNo), 22 + 8047);

    // 8,048 bytes: 8,040 on the first page, 8 on a second, the list after them.
    EXPECT_EQ(rl.EntryId, -1);
    p = FilePage(files, rl.PageNo);
    d = p.data() + 40;
    EXPECT_EQ(db_format::Get<int64_t>(d, 6), 8048);
    // Offset 22 names the page where the page list starts and offset 26 the place in it. Here that
    // is the second data page, right after its 8 bytes of data.
    const int32_t second = db_format::Get<int32_t>(d, 22);
    EXPECT_EQ(db_format::Get<int16_t>(d, 26), 8) << "list offset";
    EXPECT_EQ(db_format::Get<int32_t>(d, 28), 2) << "data pages";
    EXPECT_TRUE(std::equal(large.begin(), large.begin() + 8040, d + 32));
    std::vector<uint8_t> q = FilePage(files, second);
    EXPECT_TRUE(std::equal(large.begin() + 8040, large.end(), q.data() + 40));
    // The list holds 4-byte page numbers in data order and includes the first page.
    EXPECT_EQ(db_format::Get<int32_t>(q.data() + 40, 8), rl.PageNo);
    EXPECT_EQ(db_format::Get<int32_t>(q.data() + 40, 12), second);
    EXPECT_EQ(blobs.GetPageIndex().GetUsedSpace(kSession, rl.PageNo), -1) << "large pages are not indexed";

    // Last data page exactly full: the list goes to a page of its own.
    p = FilePage(files, rx.PageNo);
    const int32_t listPage = db_format::Get<int32_t>(p.data() + 40, 22);
    // Offset 0 is valid here because the list page carries no data of the value.
    EXPECT_EQ(db_format::Get<int16_t>(p.data() + 40, 26), 0);
    // The count covers data pages only; the separate list page is not part of it.
    EXPECT_EQ(db_format::Get<int32_t>(p.data() + 40, 28), 2);
    q = FilePage(files, listPage);
    EXPECT_EQ(db_format::Get<int32_t>(q.data() + 40, 0), rx.PageNo);
    const int32_t exactSecond = db_format::Get<int32_t>(q.data() + 40, 4);
    EXPECT_NE(exactSecond, listPage);

    EXPECT_EQ(ReadRaw(table, rs), small);
    EXPECT_EQ(ReadRaw(table, rl), large);
    EXPECT_EQ(ReadRaw(table, rx), exact);
    // DeleteBlob resets the reference it is given, so the page number is saved before the call.
    const int32_t exactFirst = rx.PageNo;
    blobs.DeleteBlob(kSession, rx);
    EXPECT_EQ(rx, TVRDBlobReference{});
    files.Commit();
    for (int32_t page : {exactFirst, exactSecond, listPage})
        EXPECT_FALSE(files.IsPageUsed(page)) << "page " << page;
}

// Records whose BLOB field holds values of both kinds; every BLOB page they
// use must be free again however the values go.
TEST(BlobPages, EveryWayAValueGoesFreesItsPages) {
    // The three ways values disappear: record by record, by emptying the table, and by dropping
    // its storage.
    enum class Way { DeleteEachRecord, EmptyBlobs, DropBlobs };
    for (Way way : {Way::DeleteEachRecord, Way::EmptyBlobs, Way::DropBlobs}) {
        SCOPED_TRACE(static_cast<int>(way));
        DiskTables files;
        DiskStubTable& table = files.Add(BlobTableFields());
        TVRDDiskBlobManager& blobs = table.Blobs();
        std::vector<TVRDRecordId> ids;
        int64_t n = 0;
        // The sizes sit on both sides of the limit between shared and large pages, add a value
        // whose list needs its own page, one of many pages, an empty one and a single byte.
        for (int64_t size : {10, 3000, 3000, 8047, 8048, 8040 + kD, 100000, 0, 1}) {
            std::vector<uint8_t> buffer = table.NewBuffer();
            const std::vector<uint8_t> value = Bytes(size, static_cast<uint32_t>(size));
            // The value first lives in the cache behind the record buffer. The flush then writes
            // it to pages and leaves its reference in the buffer, so it must run before
            // InsertRecord stores that buffer.
            blobs.WriteBlobData(buffer.data(), value.data(), TVRDBlobDataRecord{1, size, size}, kBlobField);
            blobs.FlushRecordBlobs(kSession, buffer.data());
            TVRDRecordId id;
            ASSERT_TRUE(table.Records().InsertRecord(kSession, buffer.data(), id));
            ids.push_back(id);
            ++n;
        }
        // Flushing also releases the cache entries, so nothing stays behind however many records
        // are written.
        EXPECT_EQ(blobs.GetCache().Count(), 0);
        std::vector<int32_t> blobPages;
        // The list belongs to the running transaction, so it is read before the commit. It mixes
        // record and BLOB pages, which is why the type is checked page by page.
        for (int32_t page : files.Pages().GetAddedPageNos(kSession)) {
            TVRDPage* p = files.Pages().GetPage(kSession, page, false, 255);
            if (p->GetPageType() == 11) blobPages.push_back(page);
            files.Pages().ReleasePage(p);
        }
        files.Commit();
        // Guards against a test that passes because it collected nothing. The 100,000-byte value
        // alone takes 13 data pages: 8,040 bytes on the first and 91,960 over twelve more.
        ASSERT_GT(blobPages.size(), 10u);
        // Read while the index still exists, since dropping the BLOBs removes it.
        const int32_t root = blobs.GetPageIndex().GetRootPageNo();

        switch (way) {
            case Way::DeleteEachRecord:
                for (const TVRDRecordId& id : ids) {
                    std::vector<uint8_t> buffer = table.NewBuffer();
                    TVRDNavigationRequest request;
                    request.RecordId = id;
                    request.Buffer = buffer.data();
                    // The references live in the stored record, so it has to be fetched into the
                    // buffer before its BLOBs can be deleted, and the record itself is deleted
                    // last.
                    table.Records().GetRecord(kSession, request);
                    ASSERT_EQ(request.Result, kNavFound);
                    blobs.DeleteRecordBlobs(kSession, buffer.data());
                    // Deleting clears the reference in the buffer too, so it cannot lead to pages
                    // that are given back.
                    EXPECT_FALSE(blobs.GetBlobReference(buffer.data(), kBlobField).HasValue());
                    ASSERT_TRUE(table.Records().DeleteRecord(kSession, id));
                }
                break;
            case Way::EmptyBlobs:
                blobs.EmptyBlobs(kSession);
                table.Records().EmptyTable(kSession);
                break;
            case Way::DropBlobs:
                blobs.DropBlobs(kSession);
                table.Records().DropStorage(kSession);
                break;
        }
        files.Commit();
        for (int32_t page : blobPages) EXPECT_FALSE(files.IsPageUsed(page)) << "page " << page;
        // Deleting the records or emptying the table keeps the index root for later values; only
        // dropping the storage gives it back.
        EXPECT_EQ(files.IsPageUsed(root), way != Way::DropBlobs) << "the index root";
    }
}

// The pages the file marks used, map pages left out.
std::set<int32_t> UsedPages(DiskTables& files) {
    TVRDDatabaseFreeSpaceManager& maps = *files.Pages().FreeSpaceManager();
    std::set<int32_t> used;
    for (int32_t page = 0; page < files.Pages().GetTotalPageCount(); ++page)
        if (!maps.IsMapPage(page) && maps.IsPageUsed(page)) used.insert(page);
    return used;
}

// Page numbers are taken from the maps ahead of use: all of a large value's
// at once, new record pages' and shared pages' in growing batches. Whatever
// a transaction took and did not use goes back when it commits or rolls
// back, so the file then marks exactly the pages the transaction kept (or
// none of them). Small pages (D = 472) give long page lists: 448 bytes take
// two pages with the list after the data, 912 fill the last data page (the
// list gets its own), 910 leave too little room for one entry there, and
// 94,368 take 200 data pages and a list over two more. With a low
// early-write limit most of the added pages reach the file before the
// commit: a rollback still leaves none of them marked.
TEST(BlobPages, PagesTakenAheadAndNotUsedGoBackAtTheTransactionsEnd) {
    struct Case {
        const char* name;
        int32_t records;
        std::vector<int64_t> sizes;
    };
    // An entry takes 22 + 100 bytes, so three fit into a data area of 472 and the 150 values need
    // about fifty shared pages.
    const std::vector<int64_t> shared(150, 100);
    // With D = 472 the first page holds 440 bytes. 448 leaves 8 for the second page, 912 = 440 +
    // 472 fills it, and 910 leaves 2 bytes, less than one 4-byte entry. 94,368 = 440 + 199 × 472
    // gives 200 entries, or 800 bytes of list, which is more than one page holds.
    const Case cases[] = {
        {"records", 300, {}},
        {"shared values", 0, shared},
        {"large values", 0, {448, 912, 910, 94368, 448}},
        {"all kinds", 40, {100, 94368, 300, 448, 100, 912}},
    };
    for (const Case& c : cases) {
        // Each case runs committed and rolled back, with early writing off (limit 0) and with a
        // limit low enough that it sets in.
        for (const auto& [commit, earlyWriteLimit] : {std::pair{true, 0}, {false, 0}, {true, 8}, {false, 8}}) {
            SCOPED_TRACE(testing::Message() << c.name << (commit ? ", committed" : ", rolled back")
                                            << ", early-write limit " << earlyWriteLimit);
            DiskTables files(512);
            files.Pages().SetEarlyWriteLimit(earlyWriteLimit);
            DiskStubTable& table = files.Add(BlobTableFields());
            const int32_t d = files.Pages().GetPageDataSize();
            ASSERT_EQ(d, 472);
            // Taken after the table exists, so the pages of its own structures count as the
            // starting state.
            const std::set<int32_t> before = UsedPages(files);
            std::vector<uint8_t> buffer = table.NewBuffer();
            for (int32_t i = 0; i < c.records; ++i) {
                TVRDRecordId id;
                ASSERT_TRUE(table.Records().InsertRecord(kSession, buffer.data(), id));
            }
            std::vector<std::pair<TVRDBlobReference, int64_t>> values;
            for (int64_t size : c.sizes) {
                TVRDBlobReference reference;
                table.Blobs().WriteBlob(kSession, RawEntry(Bytes(size, static_cast<uint32_t>(size))), reference);
                values.emplace_back(reference, size);
            }
            // Pages written ahead of the commit are read back from the file.
            EXPECT_EQ(files.Pages().GetEarlyWriteCount() > 0, earlyWriteLimit > 0);
            for (const auto& [reference, size] : values)
                EXPECT_EQ(ReadRaw(table, reference), Bytes(size, static_cast<uint32_t>(size))) << size << " bytes";
            // Has to be read while the transaction is open; afterwards the pages are no longer
            // listed as added.
            const std::vector<int32_t> added = files.Pages().GetAddedPageNos(kSession);
            std::set<int32_t> expected = before;
            if (commit) {
                files.Commit();
                expected.insert(added.begin(), added.end());
            } else {
                files.Pages().CancelChanges(kSession);
            }
            // Pages taken ahead and not used must be back in both outcomes. One that stayed
            // reserved would be lost to later transactions.
            EXPECT_EQ(files.Pages().ReservedPageCount(), 0);
            EXPECT_EQ(UsedPages(files), expected);
            // After a rollback the references lead to pages that are free again, so only committed
            // values are read once more.
            if (!commit) continue;
            for (const auto& [reference, size] : values) {
                // A shared page belongs to several values, so a page count per value makes sense
                // for large ones only.
                if (blob_page::IsSmall(size, d)) continue;
                // The last data page is named again as a list page when
                // the list starts in it.
                const std::vector<int32_t> pages = table.Blobs().ValuePages(kSession, reference);
                // Putting the numbers into a set counts such a page once. For 448 bytes the list
                // starts in the second data page, so two different pages remain.
                EXPECT_EQ(static_cast<int64_t>(std::set<int32_t>(pages.begin(), pages.end()).size()),
                          blob_page::LargeValuePageCount(size, d))
                    << size << " bytes";
                EXPECT_EQ(ReadRaw(table, reference), Bytes(size, static_cast<uint32_t>(size)));
            }
        }
    }
}

TEST(BlobPages, SharedPageLeavesTheIndexWithItsLastEntry) {
    DiskTables files;
    DiskStubTable& table = files.Add(BlobTableFields());
    TVRDDiskBlobManager& blobs = table.Blobs();
    TVRDBlobReference a, b;
    blobs.WriteBlob(kSession, RawEntry(Bytes(100, 1)), a);
    blobs.WriteBlob(kSession, RawEntry(Bytes(200, 2)), b);
    ASSERT_EQ(a.PageNo, b.PageNo);
    EXPECT_EQ(std::make_pair(a.EntryId, b.EntryId), std::make_pair(int16_t{0}, int16_t{1}));
    // Both entries with their 22-byte headers: 122 + 222 = 344 bytes.
    EXPECT_EQ(blobs.GetPageIndex().GetUsedSpace(kSession, a.PageNo), 122 + 222);
    files.Commit();
    // Kept aside because deleting through a resets it.
    const int32_t page = a.PageNo;
    blobs.DeleteBlob(kSession, a);
    EXPECT_EQ(blobs.GetPageIndex().GetUsedSpace(kSession, page), 222);
    // The entry is found by its id, 1, although it now stands first in the page. An id is not a
    // position, and references to the remaining entries stay valid.
    EXPECT_EQ(ReadRaw(table, b), Bytes(200, 2)) << "the entry after the deleted one moved down";
    TVRDBlobReference c;
    blobs.WriteBlob(kSession, RawEntry(Bytes(10, 3)), c);
    // One entry is left, so the search starts at 1, finds that taken by b and settles on 2.
    EXPECT_EQ(c, (TVRDBlobReference{page, 2})) << "ids count up from the entry count";
    blobs.DeleteBlob(kSession, b);
    blobs.DeleteBlob(kSession, c);
    // -1 is the index's answer for a page it does not know. An emptied shared page leaves the
    // index and is freed with the commit.
    EXPECT_EQ(blobs.GetPageIndex().GetUsedSpace(kSession, page), -1);
    files.Commit();
    EXPECT_FALSE(files.IsPageUsed(page));
}

TEST(BlobPages, NewEntryIdsSkipTakenIdsAnd255) {
    DiskTables files;
    struct Case {
        std::vector<int16_t> ids;
        int16_t next;
    };
    std::vector<int16_t> upTo254;
    for (int16_t i = 0; i < 255; ++i) upTo254.push_back(i);
    // Drops 254, so ids 0 to 253 remain and the next one is 254, just below the skipped value.
    std::vector<int16_t> upTo253(upTo254.begin(), upTo254.end() - 1);
    // The search starts at the entry count and moves up past taken ids. {2, 3} starts at 2 and
    // ends at 4; 255 entries start at 255, which is skipped, and give 256. {32767, 5} gives 2, so
    // the highest id in use does not matter.
    for (const Case& c : {Case{{2, 3}, 4}, Case{{0, 1}, 2}, Case{{1}, 2}, Case{{}, 0}, Case{upTo254, 256},
                          Case{upTo253, 254}, Case{{32767, 5}, 2}}) {
        // The page exists in memory only; no table or file page is needed to test the numbering.
        TVRDPage page(&files.Pages());
        page.AllocBuffer();
        uint8_t* d = page.GetPageData();
        db_format::Put<uint16_t>(d, 0, static_cast<uint16_t>(c.ids.size()));
        // The entries have a data length of 0, so the headers follow each other at a distance of
        // 22 bytes. Even 255 of them take 5,612 bytes and fit in the page.
        for (size_t k = 0; k < c.ids.size(); ++k) TVRDBlobEntryHeader{c.ids[k], 0, 0, 0}.WriteTo(d + 2 + 22 * k);
        EXPECT_EQ(TVRDSmallBlobPage(&page).NewEntryId(), c.next) << c.ids.size() << " entries";
    }
}

TEST(BlobPages, ReferencesWithId255AreResolvedByThePage) {
    DiskTables files;
    DiskStubTable& table = files.Add(BlobTableFields());
    TVRDDiskBlobManager& blobs = table.Blobs();
    TVRDBlobReference small, large;
    blobs.WriteBlob(kSession, RawEntry(Bytes(300, 1)), small);
    blobs.WriteBlob(kSession, RawEntry(Bytes(20000, 2)), large);
    files.Commit();
    // As a file written before 255 was skipped would hold them.
    Plant(files, small.PageNo, [](uint8_t* d) { db_format::Put<int16_t>(d, 2, 255); });
    // Both references carry the same id although one value is shared and the other large, so the
    // id cannot settle which kind it is. The manager has to look at the page.
    const TVRDBlobReference small255{small.PageNo, 255}, large255{large.PageNo, 255};
    EXPECT_FALSE(blobs.IsLargeBlob(kSession, small255));
    EXPECT_TRUE(blobs.IsLargeBlob(kSession, large255));
    EXPECT_EQ(ReadRaw(table, small255), Bytes(300, 1));
    EXPECT_EQ(ReadRaw(table, large255), Bytes(20000, 2));
    // Copies are deleted, because DeleteBlob resets its argument and the page numbers are needed
    // for the last checks.
    TVRDBlobReference a = small255, b = large255;
    blobs.DeleteBlob(kSession, a);
    blobs.DeleteBlob(kSession, b);
    files.Commit();
    EXPECT_FALSE(files.IsPageUsed(small.PageNo));
    EXPECT_FALSE(files.IsPageUsed(large.PageNo));
}

TEST(BlobCache, StaleHandlesAndFreshBuffersReadAsNone) {
    DiskTables files;
    DiskStubTable& table = files.Add(BlobTableFields());
    TVRDDiskBlobManager& blobs = table.Blobs();
    std::vector<uint8_t> buffer = table.NewBuffer();
    // A fresh buffer: reference page 0, no value, not null.
    EXPECT_EQ(NativeErrorOf([&] {
                  const void* data;
                  TVRDBlobDataRecord record;
                  blobs.ReadBlobData(kSession, buffer.data(), data, record, kBlobField);
              }),
              20291);
    TVRDMemoryStream stream;
    TVRDBlobDescriptor descriptor;
    // The stream path reports the missing value with its own error code, different from the one of
    // ReadBlobData above.
    EXPECT_EQ(NativeErrorOf([&] { blobs.ReadBlobToStream(kSession, buffer.data(), stream, descriptor, kBlobField); }),
              20162);
    // Failed reads must not leave cache entries behind, since Close refuses to run while any
    // exist.
    EXPECT_EQ(blobs.GetCache().Count(), 0);

    const std::vector<uint8_t> value = Bytes(500, 9);
    // The value is now held by the cache alone and counts as modified; the buffer holds only a
    // handle to it.
    blobs.WriteBlobData(buffer.data(), value.data(), TVRDBlobDataRecord{1, 500, 500}, kBlobField);
    std::vector<uint8_t> copy = buffer;  // a cursor's copy of the record buffer
    ASSERT_NE(blobs.GetCacheEntry(copy.data(), kBlobField), nullptr);
    EXPECT_TRUE(blobs.IsCacheEntryModified(buffer.data(), kBlobField));
    // With false, only an entry without unsaved changes is freed, so a value that is not yet
    // written cannot get lost. With true it is dropped regardless.
    blobs.FreeCacheEntry(buffer.data(), kBlobField, false);
    EXPECT_NE(blobs.GetCacheEntry(buffer.data(), kBlobField), nullptr) << "a modified entry survives";
    blobs.FreeCacheEntry(buffer.data(), kBlobField, true);
    // The copied buffer still carries the old handle. Looking it up has to give null and not a
    // freed entry.
    EXPECT_EQ(blobs.GetCacheEntry(copy.data(), kBlobField), nullptr);
    std::vector<uint8_t> other = table.NewBuffer();
    // A new entry is made while the old handle is still around in the copy. If handles were
    // reused, the copy would now show the value of another record.
    blobs.NewCacheEntry(other.data(), kBlobField);
    EXPECT_EQ(blobs.GetCacheEntry(copy.data(), kBlobField), nullptr) << "a handle is never handed out again";
    // Close raises while a cache entry is alive; after the entry is freed the same call succeeds.
    EXPECT_EQ(NativeErrorOf([&] { blobs.Close(); }), 20150);
    blobs.FreeCacheEntry(other.data(), kBlobField, true);
    blobs.Close();
}

TEST(BlobCache, FullPageTheIndexMisjudgesIsRefused) {
    DiskTables files;
    DiskStubTable& table = files.Add(BlobTableFields());
    TVRDDiskBlobManager& blobs = table.Blobs();
    TVRDBlobReference big;
    // Uses 8,022 bytes with its header, so the page has no room for a further 122.
    blobs.WriteBlob(kSession, RawEntry(Bytes(8000, 1)), big);
    blobs.GetPageIndex().RemoveItem(kSession, 0, 22, big.PageNo);  // the index now says 22 bytes
    TVRDBlobReference more;
    std::string message;
    // The index offers the page as nearly empty, and the check against the page itself stops the
    // write. The free place starts at 2 + 8,022 = 8,024, and 122 more would end at 8,146, past
    // 8,072.
    EXPECT_EQ(NativeErrorOf([&] { blobs.WriteBlob(kSession, RawEntry(Bytes(100, 2)), more); }, &message), 20290);
    EXPECT_NE(message.find("BlobCount=1, BlobOffset=8024, BlobSize=122, PageDataSize=8072, SizeInBlobPageIndex=22"),
              std::string::npos)
        << message;
    // Throws away the falsified index entry together with the first value.
    files.Pages().CancelChanges(kSession);
}

// ---------------------------------------------------------------- round trips

struct AlgorithmCase {
    uint8_t algorithm;
    uint8_t mode;
};

// A value as the dataset layer writes it: through a BLOB field stream.
void StoreValue(DiskStubTable& table, std::vector<uint8_t>& buffer, const AlgorithmCase& a,
                const std::vector<uint8_t>& value) {
    const TVRDFieldDef* def = table.FieldDefs().GetFieldDef(kBlobField);
    auto underlying = std::make_unique<TVRDMemoryStream>();
    TVRDBlobDescriptor descriptor;
    // PPM uses a fixed block size in place of the field's own. LoadValue makes the same choice,
    // and the two must stay in step for a value to be read back.
    descriptor.BlockSize = a.algorithm == kCompressionPPM ? 65536 : def->BlobBlockSize;
    descriptor.Algorithm = a.algorithm;
    descriptor.Mode = a.mode;
    // The compressing stream keeps a plain pointer to the memory stream. Moving the unique_ptr
    // below changes the owner but not the object's address, so the pointer remains valid.
    auto compressed = std::make_unique<TVRDCompressedBLOBStream>(underlying.get(), false, true, descriptor);
    TVRDLocalBLOBStream stream(std::move(compressed), std::move(underlying), kBlobField,
                               TVRDLocalBLOBStream::kOpenWrite, nullptr);
    if (!value.empty()) stream.Write(value.data(), static_cast<int64_t>(value.size()));
    // Set by hand because an empty value writes nothing, and it has to be stored as a change like
    // the others.
    stream.Modified = true;
    // This only brings the value into the cache behind the buffer. The caller still has to flush
    // the record's BLOBs before it inserts the record.
    table.Blobs().StoreBlobStream(buffer.data(), kBlobField, &stream);
}

// Reverses StoreValue: the stored bytes go into a memory stream, and a stream with the same
// descriptor unpacks them.
std::vector<uint8_t> LoadValue(DiskStubTable& table, std::vector<uint8_t>& buffer, const AlgorithmCase& a) {
    TVRDMemoryStream stored;
    TVRDBlobDescriptor descriptor;
    descriptor.BlockSize = a.algorithm == kCompressionPPM ? 65536 : table.FieldDefs().GetFieldDef(kBlobField)->BlobBlockSize;
    descriptor.Algorithm = a.algorithm;
    descriptor.Mode = a.mode;
    table.Blobs().ReadBlobToStream(kSession, buffer.data(), stored, descriptor, kBlobField);
    // The entry was only read, so the call without force is enough to release it. The bytes are
    // already copied into the memory stream.
    table.Blobs().FreeCacheEntry(buffer.data(), kBlobField, false);
    // Reading left the stream at its end, and unpacking has to start at the first byte.
    stored.Seek(0, rtl::soFromBeginning);
    TVRDCompressedBLOBStream value(&stored, false, false, descriptor);
    // The size reported here is that of the unpacked value, so the result buffer fits it exactly.
    std::vector<uint8_t> out(static_cast<size_t>(value.GetSize()));
    if (!out.empty()) {
        EXPECT_EQ(value.Read(out.data(), static_cast<int64_t>(out.size())), static_cast<int64_t>(out.size()));
    }
    return out;
}

struct RoundTripCase {
    bool encrypted;
    bool twentyMegabytes;  // apart, so that the runner spreads the slow part
    test::Backing backing = test::Backing::Memory;
};

class BlobRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Stores values in one transaction, closes and reopens the file, then walks the records, compares
// each value and deletes it. At the end the file may hold hardly more than its maps and index
// roots.
TEST_P(BlobRoundTrip, EveryAlgorithmThroughAReopenedFile) {
    const bool encrypted = GetParam().encrypted;
    const bool big = GetParam().twentyMegabytes;
    const TVRDPassword password = encrypted ? TVRDPassword{"senha do hotel", 0} : TVRDPassword{};
    DiskTables files(8112, password, GetParam().backing);
    DiskStubTable& table = files.Add(BlobTableFields());

    struct Value {
        AlgorithmCase algorithm;
        std::vector<uint8_t> bytes;
    };
    std::vector<Value> values;
    for (const AlgorithmCase a : {AlgorithmCase{kCompressionNone, 0}, AlgorithmCase{kCompressionZlib, 6},
                                  AlgorithmCase{kCompressionBzip, 9}, AlgorithmCase{kCompressionPPM, 2}}) {
        // Uncompressed, the stored bytes are the value: both sides of the
        // boundary between shared and large pages are met.
        for (int64_t size : {0, 1, 8047, 8048, 1 << 20}) {
            if (big) break;
            const auto seed = static_cast<uint32_t>(size + a.algorithm);
            // Random bytes do for the uncompressed case, where size decides the page kind. The
            // compressors get text, which they can shrink.
            values.push_back({a, a.algorithm == kCompressionNone ? Bytes(size, seed) : Text(size, seed)});
        }
        if (big && (a.algorithm == kCompressionNone || a.algorithm == kCompressionZlib)) {
            // 20 MB: a list of data pages longer than one page holds.
            const std::vector<uint8_t> part = Bytes(1 << 20, 7);
            // Uncompressed, 20,971,520 bytes take 2,599 data pages. Their numbers need 10,396
            // bytes, so the list begins behind the last 496 data bytes and runs on into another
            // page.
            std::vector<uint8_t> big;
            big.reserve(20 << 20);
            for (int i = 0; i < 20; ++i) big.insert(big.end(), part.begin(), part.end());
            values.push_back({a, std::move(big)});
        }
    }
    for (size_t i = 0; i < values.size(); ++i) {
        std::vector<uint8_t> buffer = table.NewBuffer();
        // The record's ID holds the index into values, so a record found after the reopen can be
        // matched without relying on the order of the walk.
        db_format::Put<int32_t>(buffer.data(), table.FieldDefs().GetFieldDef(0)->MemoryOffset, static_cast<int32_t>(i));
        StoreValue(table, buffer, values[i].algorithm, values[i].bytes);
        // An empty value is stored as a null field, whatever the algorithm.
        EXPECT_EQ(IsFieldNull(buffer.data(), kBlobField), values[i].bytes.empty());
        table.Blobs().FlushRecordBlobs(kSession, buffer.data());
        TVRDRecordId id;
        ASSERT_TRUE(table.Records().InsertRecord(kSession, buffer.data(), id));
    }
    files.Commit();
    // Reopening drops the state in memory, so what is read below has to come from the stored
    // pages. The table is fetched again, as the earlier reference belongs to the time before.
    files.Reopen({BlobTableFields()});
    DiskStubTable& reopened = files.Table(0);

    std::vector<uint8_t> buffer = reopened.NewBuffer();
    TVRDNavigationRequest request = test::WalkFromTheFirst(buffer);
    size_t seen = 0;
    // The same request is passed each time and carries the position, so every call moves on to the
    // next record until none is found.
    for (reopened.Records().GetRecord(kSession, request); request.Result == kNavFound;
         reopened.Records().GetRecord(kSession, request)) {
        const auto i = static_cast<size_t>(db_format::Get<int32_t>(buffer.data(), reopened.FieldDefs().GetFieldDef(0)->MemoryOffset));
        ASSERT_LT(i, values.size());
        EXPECT_EQ(LoadValue(reopened, buffer, values[i].algorithm), values[i].bytes)
            << "value " << i << " of " << values[i].bytes.size() << " bytes, algorithm "
            << int(values[i].algorithm.algorithm);
        // The BLOBs go first, while the buffer still holds their references. The walk has to go on
        // correctly although the record it stands on is deleted.
        reopened.Blobs().DeleteRecordBlobs(kSession, buffer.data());
        ASSERT_TRUE(reopened.Records().DeleteRecord(kSession, request.RecordId));
        ++seen;
    }
    // Catches records that the walk left out or met twice because of the deletions.
    EXPECT_EQ(seen, values.size());
    files.Commit();
    // Would raise if LoadValue had left a cache entry alive, so it also checks for forgotten
    // entries.
    reopened.Blobs().Close();
    // Nothing but the two page indexes' roots is left of the table.
    int32_t used = 0;
    for (int32_t p = 0; p < files.Pages().GetTotalPageCount(); ++p) used += files.IsPageUsed(p) ? 1 : 0;
    EXPECT_LE(used, 8) << "maps, the two roots and nothing of the values";
}

// The last argument builds each test's name from its parameters. Names must be unique and may hold
// only letters, digits and underscores, so a new combination needs a suffix that sets it apart.
INSTANTIATE_TEST_SUITE_P(Files, BlobRoundTrip,
                         testing::Values(RoundTripCase{false, false}, RoundTripCase{true, false},
                                         RoundTripCase{false, true}, RoundTripCase{true, true},
                                         RoundTripCase{false, false, test::Backing::Posix},
                                         RoundTripCase{true, false, test::Backing::Posix}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.encrypted ? "Encrypted" : "Plain") +
                                    (info.param.twentyMegabytes ? "20MB" : "UpTo1MB") +
                                    (info.param.backing == test::Backing::Posix ? "OnDisk" : "");
                         });

// ---------------------------------------------------------------- damage

TEST(BlobDamage, PlantedDamageIsAnErrorAndFreesNothing) {
    // plant changes the data area of the value's first page. It is also given the page where the
    // value's list starts and the page of an ordinary record, for damage that has to name a real
    // page.
    struct Case {
        const char* name;
        bool large;
        std::function<void(uint8_t* d, int32_t second, int32_t recordPage)> plant;
        int32_t code;
    };
    // For shared pages, offset 0 is the entry count and 2 + 6 the data length of the first entry.
    // 400 entries would need 8,800 bytes for their headers alone. The second entry starts at 2 +
    // 22 + 300 = 324, behind the 300-byte neighbour, and its length lies 6 bytes further on.
    const std::vector<Case> cases = {
        {"entry count beyond the page", false, [](uint8_t* d, int32_t, int32_t) { db_format::Put<uint16_t>(d, 0, 400); }, 20902},
        {"entry length beyond the page", false,
         [](uint8_t* d, int32_t, int32_t) { db_format::Put<int64_t>(d, 2 + 6, int64_t{1} << 40); }, 20902},
        {"negative entry length", false, [](uint8_t* d, int32_t, int32_t) { db_format::Put<int64_t>(d, 2 + 6, -5); }, 20902},
        {"second entry running past the end", false,
         [](uint8_t* d, int32_t, int32_t) { db_format::Put<int64_t>(d, 2 + 22 + 300 + 6, 8000); }, 20902},
        {"data length huge", true, [](uint8_t* d, int32_t, int32_t) { db_format::Put<int64_t>(d, 6, int64_t{1} << 40); },
         20902},
        {"data length negative", true, [](uint8_t* d, int32_t, int32_t) { db_format::Put<int64_t>(d, 6, -1); }, 20902},
        {"page count disagrees with the length", true, [](uint8_t* d, int32_t, int32_t) { db_format::Put<int32_t>(d, 28, 4); },
         20902},
        {"length and count agree beyond the file", true,
         [](uint8_t* d, int32_t, int32_t) {
             // Length and count are chosen to agree with each other: 8,072 × 2,000,000 bytes need
             // 2,000,001 data pages, because the first holds only 8,040. The comparison of the two
             // cannot catch this, so the size of the file has to.
             db_format::Put<int64_t>(d, 6, int64_t{kD} * 2000000);
             db_format::Put<int32_t>(d, 28, 2000001);
         },
         20902},
        {"list page beyond the file", true, [](uint8_t* d, int32_t, int32_t) { db_format::Put<int32_t>(d, 22, 999999); }, 20902},
        {"list offset past the page", true, [](uint8_t* d, int32_t, int32_t) { db_format::Put<int16_t>(d, 26, -2); }, 20902},
        {"list names the first page twice", true,
         [](uint8_t* d, int32_t second, int32_t) {
             // Points the list at the start of an existing BLOB page. The page numbers themselves
             // are planted there in a second step below.
             db_format::Put<int32_t>(d, 22, second);
             db_format::Put<int16_t>(d, 26, 0);
         },
         20902},
        {"list page of another kind", true,
         [](uint8_t* d, int32_t, int32_t recordPage) { db_format::Put<int32_t>(d, 22, recordPage); }, 20153},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskTables files;
        DiskStubTable& table = files.Add(BlobTableFields());
        TVRDDiskBlobManager& blobs = table.Blobs();
        TVRDBlobReference reference, neighbour;
        // Written first, so in the shared cases it is entry 0 and the 400-byte value becomes entry
        // 1 on the same page.
        blobs.WriteBlob(kSession, RawEntry(Bytes(300, 1)), neighbour);
        blobs.WriteBlob(kSession, RawEntry(Bytes(c.large ? 20000 : 400, 2)), reference);
        std::vector<uint8_t> record = table.NewBuffer();
        TVRDRecordId recordId;
        // Supplies a page of another type for the case that needs one.
        ASSERT_TRUE(table.Records().InsertRecord(kSession, record.data(), recordId));
        files.Commit();
        int32_t second = -1;
        if (c.large) {
            // The first list entry is the first page; a second page follows it.
            const std::vector<uint8_t> first = FilePage(files, reference.PageNo);
            // For 20,000 bytes this is the last data page, where the list follows the final 3,888
            // bytes of data.
            second = db_format::Get<int32_t>(first.data() + 40, 22);
        }
        Plant(files, reference.PageNo, [&](uint8_t* d) { c.plant(d, second, recordId.Number); });
        if (c.name == std::string("list names the first page twice")) {
            // The planted list starts at the page's own data: the first
            // page's number twice over.
            Plant(files, second, [&](uint8_t* d) {
                db_format::Put<int32_t>(d, 0, reference.PageNo);
                db_format::Put<int32_t>(d, 4, reference.PageNo);
            });
        }
        // Shared cases read entry 0. When the damage sits in the second entry, entry 0 itself is
        // intact, so the error shows that the entries of the page are checked as a whole.
        const TVRDBlobReference planted = c.large ? reference : TVRDBlobReference{reference.PageNo, 0};
        EXPECT_EQ(NativeErrorOf([&] { ReadRaw(table, planted); }), c.code);
        // A separate copy, so that planted stays as it was whatever the call does to its argument.
        TVRDBlobReference doomed = planted;
        EXPECT_EQ(NativeErrorOf([&] { blobs.DeleteBlob(kSession, doomed); }), c.code);
        // Deletion has to check the value before it removes anything. Pages freed on the word of a
        // damaged list could belong to other values.
        EXPECT_TRUE(files.Pages().GetRemovedPageNos(kSession).empty());
        files.Pages().CancelChanges(kSession);
    }
}

TEST(BlobDamage, LoopingPageListStops) {
    DiskTables files;
    DiskStubTable& table = files.Add(BlobTableFields());
    TVRDBlobReference reference;
    // 9,000 bytes put 8,040 on the first page and 960 on the second, where the list follows.
    table.Blobs().WriteBlob(kSession, RawEntry(Bytes(9000, 1)), reference);
    files.Commit();
    const int32_t second = db_format::Get<int32_t>(FilePage(files, reference.PageNo).data() + 40, 22);
    // The list starts where no entry fits and goes on in a page linked to itself.
    Plant(files, reference.PageNo, [](uint8_t* d) { db_format::Put<int16_t>(d, 26, kD - 2); });
    TVRDPage* page = files.Pages().GetPage(kSession, second, true, 11);
    // The link is part of the page header, so it is written through the whole buffer. Plant hands
    // out only the data area and cannot reach it.
    db_format::Put<int32_t>(page->GetBuffer(), db_format::page::kNextPage, second);
    page->SetModified(true);
    files.Pages().ReleasePage(page);
    files.Commit();
    // The reader has to notice that the list makes no progress and raise, where simply following
    // the link would never end.
    EXPECT_EQ(NativeErrorOf([&] { ReadRaw(table, reference); }), 20902);
}

// Values read in storage order step from one shared page to the next: the
// pages after it come in ahead, and every value still reads back whole.
TEST(BlobPages, SharedPagesAreReadAheadWhenValuesAreReadInOrder) {
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        DiskTables files(8112, encrypted ? TVRDPassword{"senha do hotel", 0} : TVRDPassword{}, test::Backing::Posix);
        DiskStubTable& table = files.Add(BlobTableFields());
        std::vector<std::vector<uint8_t>> values;
        std::vector<TVRDBlobReference> references;
        for (uint32_t i = 0; i < 60; ++i) {
            // Two entries take 2 × 3,022 = 6,044 bytes and a third would need 9,066, so the 60
            // values fill 30 pages with two each.
            values.push_back(Bytes(3000, i));
            references.emplace_back();
            table.Blobs().WriteBlob(kSession, RawEntry(values.back()), references.back());
        }
        files.Commit();
        // A reopened file starts without the pages that writing left in memory, so the check below
        // sees only what the reads brought in.
        files.Reopen({BlobTableFields()});
        DiskStubTable& reopened = files.Table(0);
        ASSERT_EQ(references[2].PageNo, references[0].PageNo + 1) << "two values a page, pages in a row";
        ASSERT_EQ(references[59].PageNo, references[0].PageNo + 29);
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(ReadRaw(reopened, references[i]), values[i]) << "value " << i;
            if (i == 2) {
                // Value 20 lies ten pages after the first one and has not been asked for yet.
                // After the step from the first page to the second it can be in the cache only by
                // being read ahead.
                EXPECT_NE(files.Pages().GetSharedCache().Find(references[20].PageNo), nullptr);
            }
        }
    }
}

// The data pages of a large value are read ahead in runs; a page of the run
// that does not read whole still fails the value's read with its own error.
TEST(BlobDamage, DamagedDataPageInARunReadAheadIsStillReported) {
    struct Case {
        const char* name;
        bool encrypted;
        int32_t offset;  // where in the page the damage goes
        std::vector<uint8_t> bytes;
        int32_t code;
    };
    // The first case changes enciphered bytes, which the read reports with a code of its own. The
    // second leaves the data alone and overwrites the type in the page header with 10, where a
    // BLOB page has 11.
    const std::vector<Case> cases = {
        {"enciphered data changed", true, 40 + 100, {1, 2, 3, 4}, 30446},
        {"page of another type", false, db_format::page::kType, {10, 0}, 20153},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskTables files(8112, c.encrypted ? TVRDPassword{"senha do hotel", 0} : TVRDPassword{}, test::Backing::Posix);
        DiskStubTable& table = files.Add(BlobTableFields());
        // 40 × 8,072 bytes need 41 data pages, since the first holds 32 bytes less than the
        // others. Those 32 bytes land on the last page, and the list of 164 bytes follows them
        // there.
        const std::vector<uint8_t> value = Bytes(40 * kD, 3);
        TVRDBlobReference reference;
        table.Blobs().WriteBlob(kSession, RawEntry(value), reference);
        files.Commit();
        // Shows that the value reads whole before the damage, so the later error comes from the
        // planted bytes.
        EXPECT_EQ(ReadRaw(table, reference), value);

        // The value's pages in list order, from its first page's descriptor.
        std::vector<int32_t> pages;
        {
            TVRDPage* first = files.Pages().GetPage(kSession, reference.PageNo, true, 11);
            const int32_t listPageNo = db_format::Get<int32_t>(first->GetPageData(), 22);
            const int16_t offset = db_format::Get<int16_t>(first->GetPageData(), 26);
            const int32_t count = db_format::Get<int32_t>(first->GetPageData(), 28);
            // The first page is released before the list page is taken, so only one page is held
            // at a time.
            files.Pages().ReleasePage(first);
            TVRDPage* list = files.Pages().GetPage(kSession, listPageNo, true, 11);
            // The whole list lies on this one page, so no link to a following page has to be
            // walked.
            for (int32_t i = 0; i < count; ++i) pages.push_back(db_format::Get<int32_t>(list->GetPageData(), offset + 4 * i));
            files.Pages().ReleasePage(list);
        }
        ASSERT_EQ(pages.size(), 41u);
        const int32_t damaged = pages[5];
        // Consecutive numbers on both sides ensure that the page falls into the middle of a run
        // and is not read alone.
        ASSERT_EQ(pages[4] + 1, damaged) << "the damaged page lies inside a run";
        ASSERT_EQ(damaged + 1, pages[6]);
        // Writes into the stored page directly, past the session and its commit, so nothing
        // adjusts the rest of the page to the new bytes.
        files.Pages().WriteToPage(c.bytes.data(), damaged, static_cast<int32_t>(c.bytes.size()), c.offset);
        // Needed because the read above left good copies of the pages in memory, which would hide
        // the damage.
        files.Reopen({BlobTableFields()});
        EXPECT_EQ(NativeErrorOf([&] { ReadRaw(files.Table(0), reference); }), c.code);
        // The pages around it were read whole.
        EXPECT_NE(files.Pages().GetSharedCache().Find(pages[6]), nullptr);
    }
}

}  // namespace
}  // namespace vrd
