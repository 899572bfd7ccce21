// Positions, held pages and chain walks shared by both kinds of internal file.

#include "engine/storage/disk/internal_file.h"

#include <algorithm>

namespace vrd {

TVRDChainPosition GetPagePosition(int64_t position, int32_t dataSize) {
    const int64_t at = position + db_format::kInternalFileHeaderSize;
    return {int32_t(at / dataSize), int32_t(at % dataSize)};
}

int32_t GetPageCount(int64_t size, int32_t dataSize) {
    const int64_t at = size + db_format::kInternalFileHeaderSize;
    return int32_t(std::max<int64_t>(1, (at + dataSize - 1) / dataSize));
}

// --- TVRDHeldPage ---------------------------------------------------------------------

TVRDHeldPage::~TVRDHeldPage() {
    if (page_ == nullptr) return;
    try {
        pageManager_->ReleasePage(page_);
    } catch (...) {
        // Only an error already on its way leaves a page held here; that
        // error is the one to report.
    }
}

TVRDHeldPage& TVRDHeldPage::operator=(TVRDHeldPage&& other) noexcept {
    if (this != &other) {
        TVRDHeldPage old(std::move(*this));
        pageManager_ = other.pageManager_;
        page_ = other.page_;
        other.page_ = nullptr;
    }
    return *this;
}

int32_t TVRDHeldPage::NextPage() const { return db_format::Get<int32_t>(page_->GetBuffer(), db_format::page::kNextPage); }

void TVRDHeldPage::SetNextPage(int32_t pageNo) {
    db_format::Put<int32_t>(page_->GetBuffer(), db_format::page::kNextPage, pageNo);
}

void TVRDHeldPage::Release() {
    TVRDPage* page = page_;
    page_ = nullptr;
    if (page != nullptr) pageManager_->ReleasePage(page);
}

// --- TVRDChainWalk ---------------------------------------------------------------------

TVRDChainWalk::TVRDChainWalk(TVRDDiskPageManager& pageManager, int32_t startPage)
    : pageManager_(pageManager), startPage_(startPage) {}

bool TVRDChainWalk::Follow(int32_t nextPage) {
    if (nextPage < 0) return false;
    if (pagesInFile_ < 0) {
        // The first link: most chains have none (a file of one page), so
        // the set of pages met is filled only now.
        met_.insert(startPage_);
        // Pages a session adds are allocated in the file at once, so the
        // file's length bounds every page a chain may name.
        const int64_t bytes = pageManager_.DatabaseFile().GetSize() - pageManager_.PagesOffset();
        pagesInFile_ = std::max<int64_t>(0, bytes / pageManager_.GetPageSize());
    }
    if (nextPage >= pagesInFile_) return false;
    return met_.insert(nextPage).second;
}

}  // namespace vrd
