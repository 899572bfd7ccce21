/*
 * Sets libcurl up once per process and wraps one easy handle with the options its transfers share.
 * The constructor runs EnsureCurl before it makes the handle; the object must test true before
 * SetCommon is called, whose options need a live handle.
 */
#include "app/services/net_curl.h"

#include <csignal>
#include <mutex>

namespace quarvel {

void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Transfers run on worker threads without signals, so a peer that
        // closes while TLS writes must not end the program: the write fails
        // instead.
        std::signal(SIGPIPE, SIG_IGN);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

CurlEasy::CurlEasy() : handle_((EnsureCurl(), curl_easy_init())) {
    if (handle_ != nullptr) curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_);
}

CurlEasy::~CurlEasy() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

void CurlEasy::SetCommon(const TransferLimits& limits, const QByteArray& caFile, const char* protocols) {
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!caFile.isEmpty()) curl_easy_setopt(handle_, CURLOPT_CAINFO, caFile.constData());
    if (limits.ConnectMs > 0) curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.ConnectMs));
    if (limits.TotalMs > 0) curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.TotalMs));
    if (limits.StallMs > 0) {
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Rounded up to whole seconds: 1500 ms gives 2, and 1 ms gives 1 rather than 0, which
        // would switch the stall check off.
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, static_cast<long>((limits.StallMs + 999) / 1000));
    }
}

// The handle's own message comes first, being more precise; the general text for the code serves
// when libcurl wrote none.
QString CurlEasy::ErrorText(CURLcode code) const {
    return error_[0] != '\0' ? QString::fromUtf8(error_) : QString::fromUtf8(curl_easy_strerror(code));
}

}  // namespace quarvel
