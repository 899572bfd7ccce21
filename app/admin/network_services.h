#pragma once
// The downloads and the URL probe the shared services ask of the database
// administration, answered by the desk's web services (app/services/web.h):
// https only, verified, bounded in time; with the addresses of the settings
// empty, nothing is fetched and no address answers.

#include "app/services/seams.h"
#include "app/services/web.h"

namespace quarvel {

// One file into path: a checked temporary file renamed over it, with the
// wait window's speed and Cancel.
class WebDownload : public FileDownload {
public:
    explicit WebDownload(Web& web) : web_(web) {}
    bool Download(const QString& url, const QString& path) override {
        return web_.BaixarArquivo(url, path, DownloadCheck{});
    }

private:
    Web& web_;
};

class WebUrlProbe : public UrlProbe {
public:
    explicit WebUrlProbe(Web& web) : web_(web) {}
    bool TestaURL(const QString& url) override { return web_.TestaURL(url); }

private:
    Web& web_;
};

}  // namespace quarvel
