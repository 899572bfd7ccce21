/*
 * Packs files into a deflated zip archive and unpacks entries again, holding sources and archive
 * whole in memory while libzip works on them. ZipPack loads its sources with ReadWholeFile, lets
 * libzip compress them into a memory buffer and hands the result to WriteWholeFile. ZipReader goes
 * the other way: its constructor loads the archive, opens it and lists the entry names, and
 * Extract unpacks one entry by its place in that list. libzip borrows the byte arrays without
 * copying them, so they must live as long as the handle that reads them. Failures of files and of
 * libzip are told through ZipFailure.
 */
#include "app/admin/zip_archive.h"

#include <zip.h>

#include <QRegularExpression>
#include <cstring>
#include <limits>
#include <memory>

#include "app/services/text.h"
#include "platform/files/file.h"

namespace quarvel {

namespace {

namespace fs = vrd::files;

// The largest member or archive without Zip64.
constexpr int64_t kNoZip64Limit = std::numeric_limits<uint32_t>::max() - 1;

ZipFailure Failed(ZipFailure::Kind kind, const QString& file, std::string detail) {
    ZipFailure f;
    f.What = kind;
    f.File = file;
    f.Detail = std::move(detail);
    return f;
}

struct ProgressState {
    const ZipProgress* progress;
    // Starts below any real percentage, so that even a first step of 0 percent is reported.
    int last = -1;
};

void OnProgress(zip_t*, double done, void* ud) {
    auto* state = static_cast<ProgressState*>(ud);
    // libzip gives the progress as a fraction from 0 to 1, rounded here to a whole percent: 0.126
    // becomes 13. A percentage equal to the last one is not reported again.
    const int percent = static_cast<int>(done * 100 + 0.5);
    if (percent == state->last) return;
    state->last = percent;
    (*state->progress)(percent, ZipPhase::Step);
}

}  // namespace

bool MaskMatches(const QString& mask, const QString& name) {
    // These masks skip the expression because "*.*" must also accept a name without a dot, such as
    // README, which the converted wildcard would refuse.
    if (mask == QStringLiteral("*.*") || mask == QStringLiteral("*")) return true;
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                    mask, QRegularExpression::UnanchoredWildcardConversion),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(name);
    // The expression is unanchored, so the match itself must cover the whole name: "a?c" finds
    // "abc" in "abcd", but 3 characters of 4 is no match.
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == name.size();
}

bool SafeEntryName(const QString& name) {
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return false;
    // Either slash would carry a folder part, and a colon a drive such as "C:", so all three are
    // refused wherever they stand.
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'));
}

bool ReadWholeFile(const QString& path, QByteArray& data, ZipFailure& failure) {
    fs::OsError error;
    std::unique_ptr<fs::File> file = fs::CurrentFileSystem().Open(ToEngineFileName(path), fs::Access::Read,
                                                                  fs::Share::ReadWrite, fs::Disposition::OpenExisting,
                                                                  &error);
    if (file == nullptr) {
        failure = Failed(ZipFailure::CannotReadFile, path, error.message);
        return false;
    }
    const int64_t size = file->GetSize();
    // A negative size means that the size could not be read. Anything above the int range
    // (2147483647 bytes) is refused too, before memory is claimed for it.
    if (size < 0 || size > std::numeric_limits<int>::max()) {
        failure = Failed(ZipFailure::CannotReadFile, path, file->LastError().message);
        return false;
    }
    data.resize(static_cast<qsizetype>(size));
    // A short read counts as a failure, and data may then hold a partly filled buffer. An empty
    // file skips the read and succeeds with no bytes.
    if (size > 0 && file->ReadAt(0, data.data(), size) != size) {
        failure = Failed(ZipFailure::CannotReadFile, path, file->LastError().message);
        return false;
    }
    return true;
}

bool WriteWholeFile(const QString& path, const QByteArray& data, ZipFailure& failure, int64_t chunk,
                    const std::function<void(int64_t written)>& written) {
    fs::OsError error;
    std::unique_ptr<fs::File> file = fs::CurrentFileSystem().Open(
        ToEngineFileName(path), fs::Access::ReadWrite, fs::Share::None, fs::Disposition::CreateAlways, &error);
    if (file == nullptr) {
        failure = Failed(ZipFailure::CannotCreateFile, path, "ZIP: Cannot create file: " + error.message);
        return false;
    }
    const int64_t size = data.size();
    // Without a chunk everything goes out in one write; the lower bound of 1 keeps the step above
    // zero for empty data. With 10 bytes and a chunk of 4 the writes are 4, 4 and 2 bytes,
    // reported as 4, 8 and 10.
    const int64_t step = chunk > 0 ? chunk : std::max<int64_t>(size, 1);
    for (int64_t at = 0; at < size; at += step) {
        const int64_t n = std::min(step, size - at);
        if (file->WriteAt(at, data.constData() + at, n) != n) {
            failure = Failed(ZipFailure::CannotCreateFile, path, "ZIP: Cannot create file: " + file->LastError().message);
            return false;
        }
        if (written) written(at + n);
    }
    // The file counts as written only after both calls succeed, since a full disk or device error
    // may show up this late.
    if (!file->Sync() || !file->Close()) {
        failure = Failed(ZipFailure::CannotCreateFile, path, "ZIP: Cannot create file: " + file->LastError().message);
        return false;
    }
    return true;
}

bool ZipPack(const QString& archivePath, const std::vector<ZipSource>& sources, ZipFailure& failure,
             const ZipProgress& progress) {
    // All sources are read before anything else happens, so an unreadable one leaves an existing
    // archive at archivePath untouched. The vector must stay unchanged until zip_close, because
    // libzip reads directly from these arrays.
    std::vector<QByteArray> contents;
    contents.reserve(sources.size());
    for (const ZipSource& s : sources) {
        QByteArray data;
        if (!ReadWholeFile(s.Path, data, failure)) return false;
        if (data.size() > kNoZip64Limit) {
            failure = Failed(ZipFailure::CannotCreateFile, archivePath, "the file is too large for a zip archive");
            return false;
        }
        contents.push_back(std::move(data));
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) {
        failure = Failed(ZipFailure::CannotCreateFile, archivePath, zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    // On success the archive owns the buffer source; on failure it still belongs to this method,
    // which is why only the error branch frees it.
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        failure = Failed(ZipFailure::CannotCreateFile, archivePath, zip_error_strerror(&error));
        zip_error_fini(&error);
        zip_source_free(buffer);
        return false;
    }
    zip_error_fini(&error);
    // The buffer outlives the archive: the packed bytes are read from it.
    zip_source_keep(buffer);
    // Gives back the reference taken by zip_source_keep on every way out; the archive drops its
    // own in zip_close or zip_discard.
    struct FreeBuffer {
        zip_source_t* s;
        ~FreeBuffer() { zip_source_free(s); }
    } freeBuffer{buffer};
    for (size_t i = 0; i < sources.size(); ++i) {
        zip_source_t* file = zip_source_buffer(archive, contents[i].constData(), contents[i].size(), 0);
        const QByteArray name = sources[i].EntryName.toUtf8();
        // The overwrite flag lets a repeated EntryName replace the earlier entry, so the last
        // source of that name wins.
        const zip_int64_t index =
            file == nullptr ? -1 : zip_file_add(archive, name.constData(), file, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
        if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0) {
            // The source passes to the archive only when adding succeeds. If just the compression
            // setting fails, zip_discard releases it, and freeing it here would be a double free.
            if (index < 0 && file != nullptr) zip_source_free(file);
            failure = Failed(ZipFailure::CannotCreateFile, archivePath, zip_strerror(archive));
            zip_discard(archive);
            return false;
        }
    }
    // Declared outside the branch because the callback uses it later, during zip_close.
    ProgressState state{&progress};
    if (progress) {
        progress(0, ZipPhase::Start);
        zip_register_progress_callback_with_state(archive, 0.01, OnProgress, nullptr, &state);
    }
    // The compression happens here, not in the loop above. A failed close leaves the archive open,
    // so its message is fetched first and then it is discarded.
    if (zip_close(archive) != 0) {
        failure = Failed(ZipFailure::CannotCreateFile, archivePath, zip_strerror(archive));
        zip_discard(archive);
        if (progress) progress(100, ZipPhase::End);
        return false;
    }
    if (progress) progress(100, ZipPhase::End);
    QByteArray packed;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(buffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0 && st.size > 0) {
        if (st.size > static_cast<zip_uint64_t>(kNoZip64Limit)) {
            failure = Failed(ZipFailure::CannotCreateFile, archivePath, "the archive is too large");
            return false;
        }
        packed.resize(static_cast<qsizetype>(st.size));
        if (zip_source_open(buffer) != 0 ||
            zip_source_read(buffer, packed.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
            failure = Failed(ZipFailure::CannotCreateFile, archivePath, "the archive could not be read back");
            return false;
        }
        zip_source_close(buffer);
    }
    return WriteWholeFile(archivePath, packed, failure);
}

ZipReader::ZipReader(const QString& archivePath) {
    if (!ReadWholeFile(archivePath, bytes_, failure_)) return;
    zip_error_t error;
    zip_error_init(&error);
    // The source points into bytes_, a member that is destroyed only after the destructor body has
    // discarded the archive.
    zip_source_t* src = zip_source_buffer_create(bytes_.constData(), bytes_.size(), 0, &error);
    zip_t* archive = src == nullptr ? nullptr : zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) {
        failure_ = Failed(ZipFailure::InvalidArchive, archivePath, std::string("Invalid archive file: ") +
                                                                       zip_error_strerror(&error));
        zip_error_fini(&error);
        if (src != nullptr) zip_source_free(src);
        return;
    }
    zip_error_fini(&error);
    archive_ = archive;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // A missing name still takes a place as an empty string, so positions in names_ stay equal
        // to libzip's entry indexes. Extract refuses such an entry.
        names_ << (name != nullptr ? QString::fromUtf8(name) : QString());
    }
}

ZipReader::~ZipReader() {
    if (archive_ != nullptr) zip_discard(static_cast<zip_t*>(archive_));
}

bool ZipReader::Extract(int index, QByteArray& data, ZipFailure& failure) const {
    auto* archive = static_cast<zip_t*>(archive_);
    // An index out of range gives an empty name and fails below, as does each index after a failed
    // open, when names_ is empty.
    const QString name = index >= 0 && index < names_.size() ? names_[index] : QString();
    if (archive == nullptr || name.isEmpty()) {
        failure = Failed(ZipFailure::InvalidArchive, name, "Invalid archive file");
        return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 ||
        st.size > static_cast<zip_uint64_t>(kNoZip64Limit)) {
        failure = Failed(ZipFailure::InvalidArchive, name, "Invalid archive file");
        return false;
    }
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        failure = Failed(ZipFailure::InvalidArchive, name, std::string("Invalid archive file: ") + zip_strerror(archive));
        return false;
    }
    data.resize(static_cast<qsizetype>(st.size));
    zip_int64_t got = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the stated size is
    // reached, or the data ends or fails.
    while (got < static_cast<zip_int64_t>(st.size)) {
        const zip_int64_t n = zip_fread(file, data.data() + got, st.size - static_cast<zip_uint64_t>(got));
        if (n <= 0) break;
        got += n;
    }
    // The CRC is checked once the whole entry has been read.
    char extra = 0;
    // The extra read must return 0: a positive count means more data than the stated size, and a
    // negative one an error such as a wrong CRC.
    const bool whole = got == static_cast<zip_int64_t>(st.size) && zip_fread(file, &extra, 1) == 0;
    zip_fclose(file);
    if (!whole) {
        failure = Failed(ZipFailure::InvalidArchive, name, "Invalid archive file: the entry is damaged");
        return false;
    }
    return true;
}

}  // namespace quarvel
