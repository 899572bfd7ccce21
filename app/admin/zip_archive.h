#pragma once
// Zip archives of the program (libzip): deflate at level 9, never Zip64
// (a file of 4 GiB or more is refused). Archives are built and read in
// memory; every file they come from or go to passes through the file seam
// (platform/files), so a test can make a write fail.
//
// Entry names are kept as they are stored; SafeEntryName tells whether one
// may be written out at all (no folder part, no "..", not absolute).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace quarvel {

// A failure of the archive: the archive is not a zip (or is damaged), or a
// file could not be written or read. File names the file concerned.
struct ZipFailure {
    enum Kind { None, InvalidArchive, CannotCreateFile, CannotReadFile };
    Kind What = None;
    QString File;
    std::string Detail;
    explicit operator bool() const { return What != None; }
};

// Overall progress of a pack or an unpack: start (0), each step, end.
enum class ZipPhase { Start, Step, End };
using ZipProgress = std::function<void(int percent, ZipPhase phase)>;

struct ZipSource {
    QString Path;       // the file packed
    QString EntryName;  // its name in the archive
};

// Whether name matches the mask ("*" any run, "?" one character; "*.*" any
// name), without regard to letter case.
bool MaskMatches(const QString& mask, const QString& name);

// Whether an entry may be written out: a bare file name.
bool SafeEntryName(const QString& name);

// Reads a whole file through the file seam; false with failure filled.
bool ReadWholeFile(const QString& path, QByteArray& data, ZipFailure& failure);
// Writes bytes to path through the file seam (created or emptied), then
// syncs it; false with failure filled (CannotCreateFile). chunk > 0 writes
// in pieces of that size and reports each with written (bytes so far).
bool WriteWholeFile(const QString& path, const QByteArray& data, ZipFailure& failure, int64_t chunk = 0,
                    const std::function<void(int64_t written)>& written = {});

// Packs the sources into a new archive written at archivePath (replacing
// it). False with failure filled.
bool ZipPack(const QString& archivePath, const std::vector<ZipSource>& sources, ZipFailure& failure,
             const ZipProgress& progress = {});

class ZipReader {
public:
    // Reads the archive; Failure() tells why it cannot be used.
    explicit ZipReader(const QString& archivePath);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const ZipFailure& Failure() const { return failure_; }
    const QStringList& Names() const { return names_; }
    // The bytes of the entry at index; false (failure InvalidArchive) when
    // it cannot be read back whole.
    bool Extract(int index, QByteArray& data, ZipFailure& failure) const;

private:
    QByteArray bytes_;
    void* archive_ = nullptr;
    void* source_ = nullptr;
    QStringList names_;
    ZipFailure failure_;
};

}  // namespace quarvel
