/*
 * Exercises a store of numbered, fixed-size pages kept in memory. A page is obtained with AddPage
 * or GetPage, changed, handed back with ReleasePage, and settled with ApplyChanges. Pages normally
 * point straight into the stored buffers, so a change shows at once, while a page with a buffer of
 * its own reaches the store only on commit. The remaining tests cover reuse of numbers, growth,
 * and saving to and loading from a stream.
 */
#include "engine/storage/memory/memory_page_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/base/streams.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::NativeErrorOf;

// Adds a page, marks its first byte and commits it, returning the page's number. The number is
// read before ReleasePage, so the page object is not touched once it has been handed back.
int32_t AddCommitted(TVRDMemoryPageManager& store, uint8_t value) {
    TVRDPage* page = store.AddPage(0, 0);
    page->GetPageData()[0] = value;
    int32_t pageNo = page->GetPageNo();
    store.ReleasePage(page);
    store.ApplyChanges(0);
    return pageNo;
}

TEST(MemoryPageManager, PagesBorrowTheStoredBuffers) {
    TVRDMemoryPageManager store;
    EXPECT_EQ(store.GetPageSize(), 4096);
    EXPECT_EQ(store.GetPageHeaderSize(), 0);
    int32_t pageNo = AddCommitted(store, 7);
    EXPECT_EQ(pageNo, 0);
    EXPECT_EQ(store.StoredBuffer(pageNo)[0], 7);
    TVRDPage* page = store.GetPage(0, pageNo, true, 255);
    EXPECT_FALSE(page->OwnsBuffer());
    EXPECT_EQ(page->GetBuffer(), store.StoredBuffer(pageNo)) << "no copy";
    page->GetPageData()[1] = 9;
    EXPECT_EQ(store.StoredBuffer(pageNo)[1], 9) << "a change is in place at once";
    store.ReleasePage(page);
    EXPECT_EQ(store.GetTotalPageCount(), 1);
}

TEST(MemoryPageManager, PrivateCopyIsWrittenBackAndThenDropped) {
    TVRDMemoryPageManager store;
    int32_t pageNo = AddCommitted(store, 1);
    TVRDPage* page = store.GetPage(0, pageNo, true, 255);
    // The larger size does not fit the stored buffer, so the page moves to one of its own. From
    // here the stored byte stays 1 until ApplyChanges copies the 42 back.
    page->SetBufferSize(4096 + 64);
    ASSERT_TRUE(page->OwnsBuffer());
    page->GetPageData()[0] = 42;
    EXPECT_EQ(store.StoredBuffer(pageNo)[0], 1);
    page->SetModified(true);
    store.ReleasePage(page);
    store.ApplyChanges(0);
    EXPECT_EQ(store.StoredBuffer(pageNo)[0], 42);
    // The cached page object borrows the stored buffer again: later changes
    // are in place and a commit has nothing to copy.
    page = store.GetPage(0, pageNo, true, 255);
    EXPECT_FALSE(page->OwnsBuffer());
    EXPECT_EQ(page->GetBuffer(), store.StoredBuffer(pageNo));
    // Borrowing again also undoes the enlargement: the extra 64 bytes are gone.
    EXPECT_EQ(page->GetBufferSize(), 4096);
    store.ReleasePage(page);
}

TEST(MemoryPageManager, FreedNumberIsReusedWithItsOldBytes) {
    TVRDMemoryPageManager store;
    for (uint8_t v = 0; v < 3; ++v) EXPECT_EQ(AddCommitted(store, static_cast<uint8_t>(10 + v)), v);
    store.RemovePage(0, 1);
    store.ApplyChanges(0);
    EXPECT_FALSE(store.IsAllocated(1));
    EXPECT_EQ(store.GetTotalPageCount(), 2);
    // Pages 0, 1 and 2 were given 10, 11 and 12, so number 1 comes back with 11 in it. AddPage
    // does not clear a reused buffer; whoever needs zeros must write them.
    TVRDPage* page = store.AddPage(0, 0);
    EXPECT_EQ(page->GetPageNo(), 1) << "lowest free number first";
    EXPECT_EQ(page->GetPageData()[0], 11) << "the buffer keeps its content";
    store.ReleasePage(page);
    store.ApplyChanges(0);
    EXPECT_EQ(AddCommitted(store, 0), 3);
}

TEST(MemoryPageManager, GrowsInStepsOfFifty) {
    TVRDMemoryPageManager store;
    // Pages 0 to 49 fill the first step, and the 51st page, number 50, brings the second. Buffers
    // exist for the whole step, so even the unused page 99 has one.
    for (int32_t i = 0; i < 51; ++i) AddCommitted(store, 0);
    EXPECT_EQ(store.GetCapacity(), 100);
    EXPECT_EQ(store.GetHighestPageNo(), 50);
    EXPECT_NE(store.StoredBuffer(99), nullptr);
}

TEST(MemoryPageManager, FreePagesCannotBeReadOrWritten) {
    TVRDMemoryPageManager store;
    AddCommitted(store, 0);
    TVRDPage page(&store);
    // Number 3 lies within the capacity of 50 but was never added; -1 and 1 << 20 below lie
    // outside it. All are refused with the same code, 10392 for reading and 10393 for writing.
    page.SetPageNo(3);
    EXPECT_EQ(NativeErrorOf([&] { store.ReadPage(&page); }), 10392);
    EXPECT_EQ(NativeErrorOf([&] { store.WritePage(&page); }), 10393);
    page.SetPageNo(-1);
    EXPECT_EQ(NativeErrorOf([&] { store.ReadPage(&page); }), 10392);
    page.SetPageNo(1 << 20);
    EXPECT_EQ(NativeErrorOf([&] { store.WritePage(&page); }), 10393);
}

TEST(MemoryPageManager, StreamFormRoundTrips) {
    TVRDMemoryPageManager store;
    for (uint8_t v = 1; v <= 4; ++v) AddCommitted(store, v);
    // Pages 0 to 3 hold 1 to 4, so number 2 holds 3. Removing it leaves a gap below the highest
    // number, which stays 3.
    store.RemovePage(0, 2);
    store.ApplyChanges(0);
    TVRDMemoryStream stream;
    store.SaveToStream(&stream);
    // capacity, highest, step, page size, header size, allocated pages.
    int32_t head[3];
    stream.Seek(0, rtl::soFromBeginning);
    stream.Read(head, 12);
    EXPECT_EQ(head[0], 50);
    EXPECT_EQ(head[1], 3);
    EXPECT_EQ(head[2], 50);
    stream.Seek(0, rtl::soFromBeginning);

    TVRDMemoryPageManager loaded;
    loaded.LoadFromStream(&stream);
    EXPECT_EQ(loaded.GetCapacity(), 50);
    EXPECT_EQ(loaded.GetTotalPageCount(), 3);
    EXPECT_FALSE(loaded.IsAllocated(2));
    EXPECT_EQ(loaded.StoredBuffer(3)[0], 4);
    EXPECT_EQ(loaded.StoredBuffer(2)[0], 3) << "a free page's bytes travel too";
    TVRDPage* page = loaded.AddPage(0, 0);
    // The gap came through the stream as well, so the loaded store hands out 2 before it goes on
    // to 4.
    EXPECT_EQ(page->GetPageNo(), 2);
    loaded.ReleasePage(page);
    loaded.ApplyChanges(0);
}

TEST(MemoryPageManager, DamagedStreamIsRefusedBeforeAllocating) {
    TVRDMemoryPageManager store;
    AddCommitted(store, 5);
    TVRDMemoryStream good;
    store.SaveToStream(&good);
    std::vector<uint8_t> bytes(static_cast<size_t>(good.GetSize()));
    good.Seek(0, rtl::soFromBeginning);
    good.Read(bytes.data(), static_cast<int64_t>(bytes.size()));

    // Overwrites size bytes at offset in a fresh copy of the good stream, so damage does not add
    // up between calls, and cuts the copy to keep bytes when keep is not negative. Returns the
    // error code of loading it.
    auto loadPatched = [&](size_t offset, const void* value, size_t size, int64_t keep = -1) {
        std::vector<uint8_t> patched = bytes;
        std::memcpy(patched.data() + offset, value, size);
        if (keep >= 0) patched.resize(static_cast<size_t>(keep));
        TVRDMemoryStream s;
        s.Write(patched.data(), static_cast<int64_t>(patched.size()));
        s.Seek(0, rtl::soFromBeginning);
        TVRDMemoryPageManager target;
        int32_t code = NativeErrorOf([&] { target.LoadFromStream(&s); });
        // The target starts with no capacity, so 0 shows that the failed load has not grown it.
        EXPECT_EQ(target.GetCapacity(), 0) << "left as it was";
        return code;
    };
    const int32_t hugeCapacity = 1 << 30, negative = -1, zero = 0;
    const uint16_t zeroSize = 0;
    EXPECT_EQ(loadPatched(0, &negative, 4), 10369);
    EXPECT_EQ(loadPatched(0, &hugeCapacity, 4), 10374) << "allocation bits checked against the capacity";
    // The highest page number must fit the capacity, which is 50 in the good stream.
    EXPECT_EQ(loadPatched(4, &hugeCapacity, 4), 10370);
    EXPECT_EQ(loadPatched(8, &zero, 4), 10371);
    EXPECT_EQ(loadPatched(12, &zeroSize, 2), 10372);
    EXPECT_EQ(loadPatched(16, &hugeCapacity, 4), 10374);
    EXPECT_EQ(loadPatched(20, &hugeCapacity, 4), 10402) << "the bits array checks its own size";
    // A size of 0 patches nothing, so this case and the next only shorten the stream.
    EXPECT_EQ(loadPatched(0, &zero, 0, static_cast<int64_t>(bytes.size()) - 1), 10375) << "short page data";
    // The header size takes bytes 14 and 15, so a stream of 15 bytes ends in the middle of it.
    EXPECT_EQ(loadPatched(0, &zero, 0, 15), 10373);
}

}  // namespace
}  // namespace vrd
