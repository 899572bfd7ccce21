#pragma once
// libcurl handles of the network layer (its own files only).

#include <curl/curl.h>

#include <QByteArray>
#include <QString>

#include "app/services/net_transfer.h"

namespace quarvel {

// curl_global_init, once per process.
void EnsureCurl();

class CurlEasy {
public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;
    explicit operator bool() const { return handle_ != nullptr; }
    CURL* Get() const { return handle_; }
    // Limits, verification, the certificates to trust, the protocols
    // allowed, no signals (worker threads).
    void SetCommon(const TransferLimits& limits, const QByteArray& caFile, const char* protocols);
    // libcurl's words for a failure.
    QString ErrorText(CURLcode code) const;

private:
    CURL* handle_;
    char error_[CURL_ERROR_SIZE] = {};
};

class CurlList {
public:
    ~CurlList() { curl_slist_free_all(list_); }
    void Append(const QByteArray& item) { list_ = curl_slist_append(list_, item.constData()); }
    curl_slist* Get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

}  // namespace quarvel
