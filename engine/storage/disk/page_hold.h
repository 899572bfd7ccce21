#pragma once
// TVRDPageHold: one page taken from a page manager, given back when the hold
// ends, on every way out. A release that fails while another error is
// already on its way out is dropped: that error is the one to report.

#include <cstdint>
#include <exception>

#include "engine/core/base/exception.h"
#include "engine/core/pages/page_manager.h"

namespace vrd {

class TVRDPageHold {
public:
    explicit TVRDPageHold(TVRDPageManager* manager, TVRDPage* page = nullptr) : manager_(manager), page_(page) {}
    ~TVRDPageHold() noexcept(false) {
        if (page_ == nullptr) return;
        try {
            Release();
        } catch (...) {
            // Asked only when the release failed: the question costs more
            // than the release.
            if (std::uncaught_exceptions() == 0) throw;
        }
    }
    TVRDPageHold(const TVRDPageHold&) = delete;
    TVRDPageHold& operator=(const TVRDPageHold&) = delete;
    // Gives back the page held before, then takes over other's.
    TVRDPageHold& operator=(TVRDPageHold&& other) {
        if (this != &other) {
            Release();
            manager_ = other.manager_;
            page_ = other.page_;
            other.page_ = nullptr;
        }
        return *this;
    }

    // The page must be of the type (any for 255): a page found in a cache
    // is not checked by the page manager, and a damaged reference must not
    // let one kind of page be read or changed as another.
    void Get(int32_t sessionId, int32_t pageNo, int32_t pageType) {
        Release();
        page_ = manager_->GetPage(sessionId, pageNo, true, pageType);
        if (pageType == page_header::kAnyPageType || manager_->GetSkipTypeCheck() ||
            page_->GetPageType() == pageType)
            return;
        const int32_t found = page_->GetPageType();
        Release();
        throw EVRDException(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                            {pageType, found});
    }
    void Add(int32_t sessionId, int32_t pageType) {
        Release();
        page_ = manager_->AddPage(sessionId, pageType);
    }
    void Release() {
        TVRDPage* page = page_;
        page_ = nullptr;
        if (page != nullptr) manager_->ReleasePage(page);
    }

    TVRDPage* operator->() const { return page_; }
    TVRDPage* Get() const { return page_; }
    explicit operator bool() const { return page_ != nullptr; }

private:
    TVRDPageManager* manager_;
    TVRDPage* page_;
};

}  // namespace vrd
