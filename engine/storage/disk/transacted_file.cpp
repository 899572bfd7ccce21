// TVRDInternalDBTransactedAccessFile: an internal file whose pages go through
// the page cache and a session's page lists.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/blob/compression.h"
#include "engine/storage/disk/internal_file.h"

namespace vrd {
namespace {

using db_format::Get;
using db_format::Put;

// The internal file header at the head of the start page's data.
constexpr int32_t kStoredSizeAt = 1;
constexpr int32_t kUncompressedSizeAt = 5;
constexpr int32_t kAlgorithmAt = 9;

// Byte 0 holds the header's own size, the two 32-bit sizes follow at 1 and 5, and the algorithm is
// at 9. The sizes lie at unaligned places, which is why they go through Put and Get and not
// through a cast pointer.
void WriteFileHeader(uint8_t* data, int32_t storedSize, int32_t uncompressedSize, uint8_t algorithm) {
    data[0] = db_format::kInternalFileHeaderSize;
    Put(data, kStoredSizeAt, storedSize);
    Put(data, kUncompressedSizeAt, uncompressedSize);
    data[kAlgorithmAt] = algorithm;
}

[[noreturn]] void RaiseChainBroken(int32_t linksFollowed) {
    throw EVRDException(20300, "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
                        {linksFollowed});
}

// Memo generations: one counter for every memo of the process, so that a
// memo made anew never shows a number an earlier one showed.
std::atomic<uint64_t> lastMemoGeneration{0};

// The increment comes first, so the first number given is 1 and 0 stays free to mark a memo that
// was never filled, as ReadContentInto tests. The atomic counter gives two threads different
// numbers.
uint64_t NextMemoGeneration() { return ++lastMemoGeneration; }

[[noreturn]] void RaiseShortRead(int64_t wanted, int64_t read) {
    throw EVRDException(30388, "Cannot Read % bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d",
                        {wanted, read, wanted});
}

// Sets the page manager's skip type check flag for a scope.
class SkipTypeCheck {
public:
    explicit SkipTypeCheck(TVRDPageManager& pageManager) : pageManager_(pageManager) {
        pageManager_.SetSkipTypeCheck(true);
    }
    // Runs on an exception too, so the check does not stay off after a failed fetch. It sets the
    // flag to false whatever it was before, so these scopes must not be nested: the end of an
    // inner one would switch the check on again for the outer one.
    ~SkipTypeCheck() { pageManager_.SetSkipTypeCheck(false); }
    SkipTypeCheck(const SkipTypeCheck&) = delete;
    SkipTypeCheck& operator=(const SkipTypeCheck&) = delete;

private:
    TVRDPageManager& pageManager_;
};

}  // namespace

TVRDInternalDBTransactedAccessFile::TVRDInternalDBTransactedAccessFile(TVRDDiskPageManager& pageManager,
                                                                       uint16_t pageType)
    : pageManager_(pageManager), pageType_(pageType) {}

// Only notes the page number; no page is read, so a wrong number shows at the first fetch. With -1
// the present start page is kept, which lets DeleteFile pass its argument straight on.
void TVRDInternalDBTransactedAccessFile::Open(int32_t startPage) {
    if (startPage != -1) startPage_ = startPage;
}

void TVRDInternalDBTransactedAccessFile::CheckOpen(const char* operation) const {
    if (!IsOpen())
        throw EVRDException(30389, "Cannot perform this operation (%s) on closed internal file", {operation});
}

// Existing pages are all fetched here, so the file's page type goes along with each request and
// the page manager can check it, for the start page as for the linked ones.
TVRDHeldPage TVRDInternalDBTransactedAccessFile::Fetch(int32_t sessionId, int32_t pageNo, bool validate) {
    return TVRDHeldPage(pageManager_, pageManager_.GetPage(sessionId, pageNo, validate, pageType_));
}

void TVRDInternalDBTransactedAccessFile::CreateFile(int32_t sessionId) {
    if (IsOpen())
        throw EVRDException(30383, "Cannot create Internal file. File already exists. StartPageNo=%d", {startPage_});
    // The header needs room on the start page, and content room after it.
    if (pageManager_.GetPageDataSize() <= db_format::kInternalFileHeaderSize)
        throw EVRDException(20237, "Invalid database format");
    TVRDHeldPage start(pageManager_, pageManager_.AddPage(sessionId, pageType_));
    WriteFileHeader(start.Data(), 0, 0, 0);
    // Set only after the page was added and its header filled, so that an exception from AddPage
    // leaves this object closed.
    startPage_ = start->GetPageNo();
    start.Release();
}

// Follows the links to the end of the chain, not the stored size, so it does not depend on the
// size in the header. A file that is not open is left without an error. When a broken link raises,
// the pages before it have already been removed in this session and startPage_ is still set.
void TVRDInternalDBTransactedAccessFile::DeleteFile(int32_t sessionId, int32_t startPage) {
    Open(startPage);
    if (!IsOpen()) return;
    // A chain ends at link -1; a damaged chain could loop or
    // lead out of the file, so the walk refuses both.
    TVRDChainWalk walk(pageManager_, startPage_);
    int32_t pageNo = startPage_;
    for (int32_t links = 0;; ++links) {
        TVRDHeldPage page = Fetch(sessionId, pageNo, true);
        // The link must be read before RemovePage, since afterwards the page is no longer there to
        // lead on.
        const int32_t next = page.NextPage();
        page.Release();
        pageManager_.RemovePage(sessionId, pageNo);
        if (next == -1) break;
        if (!walk.Follow(next)) RaiseChainBroken(links + 1);
        pageNo = next;
    }
    startPage_ = -1;
}

// Counts from 0, the start page: n = 2 follows two links. A chain that ends before that raises
// with the number of links followed so far, so the caller gets a real page or an exception.
int32_t TVRDInternalDBTransactedAccessFile::GetChainPageNo(int32_t sessionId, int32_t n) {
    if (!IsOpen()) RaiseChainBroken(0);
    TVRDChainWalk walk(pageManager_, startPage_);
    int32_t pageNo = startPage_;
    for (int32_t links = 0; links < n; ++links) {
        TVRDHeldPage page = Fetch(sessionId, pageNo, true);
        const int32_t next = page.NextPage();
        page.Release();
        if (next == -1 || !walk.Follow(next)) RaiseChainBroken(links);
        pageNo = next;
    }
    return pageNo;
}

// Brings the chain to the page count the new stored size needs, then writes the header; the
// content bytes are left to WriteFile.
void TVRDInternalDBTransactedAccessFile::SetSize(int32_t sessionId, int32_t storedSize, int32_t uncompressedSize,
                                                 uint8_t algorithm) {
    CheckOpen("SetSize");
    const int32_t dataSize = pageManager_.GetPageDataSize();
    TVRDHeldPage start = Fetch(sessionId, startPage_, true);
    const int32_t current = Get<int32_t>(start.Data(), kStoredSizeAt);
    // A negative stored size tells nothing about the chain, so the new size stands in for it: have
    // then equals need and no page is linked or cut off.
    const int32_t have = GetPageCount(current < 0 ? storedSize : current, dataSize);
    const int32_t need = GetPageCount(storedSize, dataSize);
    if (need > have) {
        // Growing starts from the present last page, at index have - 1. From 2 pages to 4, page 1
        // is linked to a new page 2 and that one to a new page 3; each page is released once its
        // successor is linked.
        TVRDHeldPage previous = Fetch(sessionId, GetChainPageNo(sessionId, have - 1), true);
        for (int32_t i = have; i < need; ++i) {
            TVRDHeldPage added(pageManager_, pageManager_.AddPage(sessionId, pageType_));
            previous.SetNextPage(added->GetPageNo());
            previous->SetModified(true);
            previous.Release();
            previous = std::move(added);
        }
        previous.Release();
    } else if (need < have) {
        // Shrinking from 4 pages to 2 makes page 1 the last by giving it the end link -1.
        TVRDHeldPage last = Fetch(sessionId, GetChainPageNo(sessionId, need - 1), true);
        last.SetNextPage(-1);
        last->SetModified(true);
        last.Release();
    }
    // Comes after the chain work, so an exception while adding or finding pages leaves the old
    // sizes in the header.
    WriteFileHeader(start.Data(), storedSize, uncompressedSize, algorithm);
    start->SetModified(true);
    start.Release();
}

void TVRDInternalDBTransactedAccessFile::GetSize(int32_t sessionId, int32_t& storedSize, bool validate, bool& loaded,
                                                 uint8_t& algorithm, int32_t& uncompressedSize) {
    CheckOpen("GetSize");
    TVRDHeldPage start = Fetch(sessionId, startPage_, validate);
    storedSize = Get<int32_t>(start.Data(), kStoredSizeAt);
    uncompressedSize = Get<int32_t>(start.Data(), kUncompressedSizeAt);
    algorithm = start.Data()[kAlgorithmAt];
    loaded = start->IsLoaded();
    start.Release();
}

int32_t TVRDInternalDBTransactedAccessFile::StartPageVersion(int32_t sessionId) {
    CheckOpen("StartPageVersion");
    // Fetched without validation, so the version may be that of a cached page older than the
    // stored one.
    TVRDHeldPage start = Fetch(sessionId, startPage_, false);
    const int32_t version = start->GetVersion();
    start.Release();
    return version;
}

std::vector<int32_t> TVRDInternalDBTransactedAccessFile::ChainPages(int32_t sessionId) {
    int32_t stored = 0, uncompressed = 0;
    bool loaded = false;
    uint8_t algorithm = 0;
    GetSize(sessionId, stored, true, loaded, algorithm, uncompressed);
    const int32_t count = GetPageCount(stored, pageManager_.GetPageDataSize());
    std::vector<int32_t> pages{startPage_};
    TVRDChainWalk walk(pageManager_, startPage_);
    int32_t pageNo = startPage_;
    // The page count comes from the stored size, so 3 pages mean following 2 links, and the last
    // page's link is not looked at. A chain that ends sooner raises.
    for (int32_t links = 0; links + 1 < count; ++links) {
        TVRDHeldPage page = Fetch(sessionId, pageNo, true);
        const int32_t next = page.NextPage();
        page.Release();
        if (next == -1 || !walk.Follow(next)) RaiseChainBroken(links);
        pages.push_back(next);
        pageNo = next;
    }
    return pages;
}

int32_t TVRDInternalDBTransactedAccessFile::GetUncompressedSize(int32_t sessionId) {
    int32_t stored, uncompressed;
    bool loaded;
    uint8_t algorithm;
    GetSize(sessionId, stored, true, loaded, algorithm, uncompressed);
    return uncompressed;
}

// Hands the content to sink piece by piece, in chain order. With 1000 data bytes a page, a 10-byte
// header and want = 1500, the pieces are 990 and 510 bytes. The pointer is good only during the
// call, since the page is released right after it, so sink must copy or compare at once. The total
// returned may be less than want, and it is for the caller to raise then.
template <typename Sink>
int64_t TVRDInternalDBTransactedAccessFile::ReadChain(int32_t sessionId, bool validate, int64_t want, Sink sink) {
    const int32_t dataSize = pageManager_.GetPageDataSize();
    TVRDChainWalk walk(pageManager_, startPage_);
    int32_t pageNo = startPage_;
    int32_t offset = db_format::kInternalFileHeaderSize;
    int64_t done = 0;
    while (done < want) {
        // The start page was checked against the file by the GetSize that
        // every read begins with: a second check would cost a file read and
        // tell nothing new.
        TVRDHeldPage page = Fetch(sessionId, pageNo, validate && pageNo != startPage_);
        const int64_t n = std::min<int64_t>(dataSize - offset, want - done);
        sink(page.Data() + offset, n);
        done += n;
        const int32_t next = page.NextPage();
        page.Release();
        // Once enough is read the last link is not followed, so damage beyond the wanted bytes
        // does no harm. An early end or a refused link just stops the loop, and the callers report
        // it as a short read.
        if (done >= want || next == -1 || !walk.Follow(next)) break;
        pageNo = next;
        offset = 0;
    }
    return done;
}

std::vector<uint8_t> TVRDInternalDBTransactedAccessFile::Decompress(uint8_t algorithm,
                                                                    const std::vector<uint8_t>& stored,
                                                                    int32_t uncompressedSize, int32_t atLeast) {
    // zlib and bzip2 grow their output as the data decodes, so a damaged
    // size takes no memory; PPM must be told the size.
    int32_t outputSize = algorithm == kCompressionPPM ? uncompressedSize : 0;
    std::vector<uint8_t> output;
    // outputSize goes in as the expected size, or 0, and comes back as the number of bytes
    // decoded. The result may be longer than atLeast; callers cut it or copy only what they need.
    if (!DecompressBuffer(algorithm, stored.data(), int32_t(stored.size()), outputSize, output) ||
        outputSize < atLeast)
        throw EVRDException(20189, "Table file decompression error. Possible table corruption (%s)",
                            {GetLastCompressionError()});
    output.resize(size_t(outputSize));
    return output;
}

// Copies the first count bytes of the content, which may be fewer than the file holds; asking for
// more than the uncompressed size raises before anything is copied.
void TVRDInternalDBTransactedAccessFile::ReadFile(int32_t sessionId, void* buffer, bool validate, int32_t count) {
    CheckOpen("ReadFile");
    int32_t stored, uncompressed;
    bool loaded;
    uint8_t algorithm;
    GetSize(sessionId, stored, validate, loaded, algorithm, uncompressed);
    if (uncompressed < count)
        throw EVRDException(30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d", {uncompressed, count});
    if (count <= 0) return;
    auto* out = static_cast<uint8_t*>(buffer);
    if (algorithm == kCompressionNone) {
        int64_t at = 0;
        const int64_t read = ReadChain(sessionId, validate, count, [&](const uint8_t* p, int64_t n) {
            std::memcpy(out + at, p, size_t(n));
            at += n;
        });
        if (read < count) RaiseShortRead(count, read);
        return;
    }
    // A compressed stream is decoded from its beginning as a whole, so all stored bytes are
    // collected even when count is small.
    std::vector<uint8_t> bytes;
    const int64_t read = ReadChain(sessionId, validate, std::max(stored, 0),
                                   [&](const uint8_t* p, int64_t n) { bytes.insert(bytes.end(), p, p + n); });
    if (read < stored) RaiseShortRead(stored, read);
    const std::vector<uint8_t> content = Decompress(algorithm, bytes, uncompressed, count);
    std::memcpy(out, content.data(), size_t(count));
}

std::vector<uint8_t> TVRDInternalDBTransactedAccessFile::ReadContent(int32_t sessionId, bool validate,
                                                                     TVRDDecompressedMemo* memo) {
    if (memo != nullptr) {
        ReadContentInto(sessionId, validate, *memo);
        return memo->Content;
    }
    CheckOpen("ReadFile");
    int32_t stored, uncompressed;
    bool loaded;
    uint8_t algorithm;
    GetSize(sessionId, stored, validate, loaded, algorithm, uncompressed);
    std::vector<uint8_t> bytes;
    auto append = [&](const uint8_t* p, int64_t n) { bytes.insert(bytes.end(), p, p + n); };
    if (algorithm == kCompressionNone) {
        // A negative size in the header is taken as 0, so nothing is read and the content is
        // empty.
        const int64_t read = ReadChain(sessionId, validate, std::max(uncompressed, 0), append);
        if (read < uncompressed) RaiseShortRead(uncompressed, read);
        return bytes;
    }
    const int64_t read = ReadChain(sessionId, validate, std::max(stored, 0), append);
    if (read < stored) RaiseShortRead(stored, read);
    std::vector<uint8_t> content = Decompress(algorithm, bytes, uncompressed, uncompressed);
    content.resize(size_t(std::max(uncompressed, 0)));
    return content;
}

// Leaves the memo untouched, Generation included, when the algorithm, the size and the stored
// bytes are the same as before, so an unchanged Generation means unchanged content. The pages are
// still read each time; what is saved is the copying and the decompression.
void TVRDInternalDBTransactedAccessFile::ReadContentInto(int32_t sessionId, bool validate,
                                                         TVRDDecompressedMemo& memo) {
    CheckOpen("ReadFile");
    int32_t stored, uncompressed;
    bool loaded;
    uint8_t algorithm;
    GetSize(sessionId, stored, validate, loaded, algorithm, uncompressed);
    const int32_t wanted = algorithm == kCompressionNone ? uncompressed : stored;
    // The bytes read are compared with the memo's as they come: while they
    // are equal nothing is copied, and the usual read of an unchanged file
    // allocates nothing.
    bool same = memo.Generation != 0 && memo.Algorithm == algorithm && memo.UncompressedSize == uncompressed;
    size_t matched = 0;
    std::vector<uint8_t> bytes;
    const int64_t read = ReadChain(sessionId, validate, std::max(wanted, 0), [&](const uint8_t* p, int64_t n) {
        const size_t count = static_cast<size_t>(n);
        if (same) {
            // matched never passes the size of Stored, so the unsigned subtraction cannot wrap.
            // New bytes that run past the end of the memo fail here even when all before them were
            // equal.
            if (memo.Stored.size() - matched >= count && std::memcmp(memo.Stored.data() + matched, p, count) == 0) {
                matched += count;
                return;
            }
            same = false;
            // At the first difference the equal part is taken from the memo, as it was not copied
            // on the way. If piece one of 990 bytes matched and piece two does not, bytes starts
            // with those 990 and then takes piece two and all later ones.
            bytes.assign(memo.Stored.begin(), memo.Stored.begin() + static_cast<std::ptrdiff_t>(matched));
        }
        bytes.insert(bytes.end(), p, p + n);
    });
    if (read < wanted) RaiseShortRead(wanted, read);
    if (same && matched == memo.Stored.size()) return;
    // Still the same but shorter: the new stored bytes are a mere beginning of the memo's, so no
    // piece differed and the copy has to be made here.
    if (same) bytes.assign(memo.Stored.begin(), memo.Stored.begin() + static_cast<std::ptrdiff_t>(matched));
    std::vector<uint8_t> content;
    if (algorithm == kCompressionNone) {
        content = bytes;
    } else {
        content = Decompress(algorithm, bytes, uncompressed, uncompressed);
        content.resize(size_t(std::max(uncompressed, 0)));
    }
    // The memo changes only from here on, after reading and decompressing have succeeded, so an
    // exception from either leaves the earlier content and its generation together.
    memo.Algorithm = algorithm;
    memo.UncompressedSize = uncompressed;
    memo.Generation = NextMemoGeneration();
    memo.Stored = std::move(bytes);
    memo.Content = std::move(content);
}

void TVRDInternalDBTransactedAccessFile::WriteFile(int32_t sessionId, const void* buffer, int32_t size,
                                                   uint8_t algorithm, int mode) {
    CheckOpen("WriteFile");
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    int32_t storedSize = size;
    std::vector<uint8_t> compressed;
    if (algorithm != kCompressionNone) {
        // Compression runs before any page is fetched, so a failure leaves the file as it was.
        // storedSize becomes the compressed length, while size goes into the header as the
        // uncompressed one.
        if (!CompressBuffer(algorithm, mode, buffer, size, compressed, storedSize))
            throw EVRDException(20187, "Table file compression error");
        bytes = compressed.data();
    }
    const int32_t dataSize = pageManager_.GetPageDataSize();
    const int32_t pages = GetPageCount(storedSize, dataSize);
    {
        // A content that fits the start page, as it did before (the most
        // common write, the table's most-updated file on every change): the
        // header and the bytes in one visit of the page.
        TVRDHeldPage start = Fetch(sessionId, startPage_, true);
        const int32_t current = Get<int32_t>(start.Data(), kStoredSizeAt);
        // Both the new content and the present one must take a single page. If the old one had
        // more, the chain would have to be cut, which is the work of SetSize.
        if (pages == 1 && GetPageCount(current < 0 ? storedSize : current, dataSize) == 1) {
            WriteFileHeader(start.Data(), storedSize, size, algorithm);
            // An empty content may come with a null buffer, which memcpy must not be given even
            // for zero bytes.
            if (storedSize > 0)
                std::memcpy(start.Data() + db_format::kInternalFileHeaderSize, bytes, size_t(storedSize));
            start->SetModified(true);
            start.Release();
            return;
        }
        start.Release();
    }
    SetSize(sessionId, storedSize, size, algorithm);

    TVRDChainWalk walk(pageManager_, startPage_);
    int32_t pageNo = startPage_;
    int32_t offset = db_format::kInternalFileHeaderSize;
    int64_t done = 0;
    // The chain now has the right length, and the start page takes less because of its header.
    // With 1000 data bytes a page, a 10-byte header and 2500 stored bytes, the three pages get
    // 990, 1000 and 510.
    for (int32_t i = 0; i < pages; ++i) {
        TVRDHeldPage page = Fetch(sessionId, pageNo, true);
        const int64_t n = std::min<int64_t>(dataSize - offset, storedSize - done);
        if (n > 0) std::memcpy(page.Data() + offset, bytes + done, size_t(n));
        done += n;
        page->SetModified(true);
        const int32_t next = page.NextPage();
        page.Release();
        if (i + 1 == pages) break;
        if (next == -1 || !walk.Follow(next)) RaiseChainBroken(i + 1);
        pageNo = next;
        offset = 0;
    }
}

// Makes the start page an empty file again under the same page number, with both sizes 0 and no
// compression. Only the start page is visited.
void TVRDInternalDBTransactedAccessFile::Reset(int32_t sessionId) {
    if (!IsOpen()) throw EVRDException(20301, "Invalid page number");
    // A damaged start page must still be taken: no type or CRC check.
    SkipTypeCheck skip(pageManager_);
    TVRDHeldPage start = Fetch(sessionId, startPage_, true);
    // The version stays: a page version never goes back, and a cached page
    // whose version differs from the stored one is read again, damage and
    // all, by the next validated fetch.
    const int32_t version = start->GetVersion();
    start->InitHeader();
    start->SetPageType(pageType_);
    start->SetVersion(version);
    WriteFileHeader(start.Data(), 0, 0, 0);
    start.Release();
}

}  // namespace vrd
