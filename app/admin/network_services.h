#pragma once
// The downloads and the URL probe the shared services ask of the database
// administration. Network endpoints are settings, off by default: until
// the update and download part exists nothing is fetched and no address
// answers.

#include "app/services/seams.h"

namespace quarvel {

class OfflineDownload : public FileDownload {
public:
    bool Download(const QString& url, const QString& path) override { return false; }
};

class OfflineUrlProbe : public UrlProbe {
public:
    bool TestaURL(const QString& url) override { return false; }
};

}  // namespace quarvel
