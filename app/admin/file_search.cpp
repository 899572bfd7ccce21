/*
 * Finds files under a folder and turns each match into a row with its size, attributes and
 * situation. FolderSearch::Run reports each folder it enters, then that folder's matching files,
 * and then goes down into its subfolders if asked. The read-only test feeds both the attribute
 * text and the situation, and the situation in turn selects a phrase and a row colour. Volumes are
 * listed separately, by filtering the mounted file systems and sorting them into kinds. Nothing is
 * kept between calls except what the caller sets in FolderSearch, whose Cancel flag is polled
 * during the walk.
 */
#include "app/admin/file_search.h"

#include <QDir>
#include <QStorageInfo>

#include "app/admin/zip_archive.h"

namespace quarvel {

// Picks the unit first, then formats with two decimals and trims. 1536 is divided by 1024, becomes
// "1.50", then "1.5", and ends as "1,5 KB" under a comma locale. Exactly 1048576 is still below
// the MB limit and reads "1024 KB".
QString SizeText(int64_t size, const QLocale& locale) {
    double value = static_cast<double>(size);
    const char* unit = " KB";
    if (size <= 1024) {
        unit = " bytes";
    } else if (size >= 1073741825LL) {
        value /= 1073741824.0;
        unit = " GB";
    } else if (size >= 1048577LL) {
        value /= 1048576.0;
        unit = " MB";
    } else {
        value /= 1024.0;
    }
    QString text = QString::number(value, 'f', 2);
    // The test for a point stops the trimming once the decimals are gone: "10.00" ends as "10" and
    // keeps its own zero.
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    text.replace(QLatin1Char('.'), locale.decimalPoint());
    return text + QLatin1String(unit);
}

bool ReadOnlyFile(const QFileInfo& file) {
    // isWritable answers for the current user, so it is true for root even on a file with no write
    // bits; the owner's bit catches that case.
    return !file.isWritable() || !file.permission(QFileDevice::WriteOwner);
}

Phrase AttributesPhrase(const QFileInfo& file) {
    // The first match wins, so a read-only file whose name begins with a dot is shown as
    // read-only, not hidden.
    if (ReadOnlyFile(file)) return Pt("Somente leitura");
    if (file.fileName().startsWith(QLatin1Char('.'))) return Pt("Arquivo oculto");
    if (file.isFile()) return Pt("Arquivo comum");
    return Phrase{""};
}

FileSituation SituationOf(const QFileInfo& file, const QString& openDatabase) {
    if (ReadOnlyFile(file)) return FileSituation::Inactive;
    // Canonical paths resolve symbolic links, so the open database is recognised even when the
    // search reached it through a link. A read-only one has already been returned as inactive.
    if (!openDatabase.isEmpty() && file.canonicalFilePath() == QFileInfo(openDatabase).canonicalFilePath())
        return FileSituation::InUse;
    return FileSituation::Available;
}

Phrase SituationPhrase(FileSituation situation) {
    switch (situation) {
        case FileSituation::Inactive:
            return Pt("Inativo");
        case FileSituation::InUse:
            return Pt("Em uso");
        case FileSituation::Available:
            break;
    }
    return Pt("Disponível");
}

uint32_t RowColour(FileSituation situation) {
    switch (situation) {
        case FileSituation::InUse:
            return 0xF0FFF8;
        case FileSituation::Inactive:
            return 0xFFE6E7;
        case FileSituation::Available:
            break;
    }
    return 0xFFFFF9;
}

VolumeKind ClassifyVolume(const QString& fileSystemType, const QString& root) {
    const QString type = fileSystemType.toLower();
    static const char* const kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs",
                                          "fuse.gvfsd-fuse", "fuse.gvfs-fuse-daemon", "fuse.rclone"};
    for (const char* remote : kRemote)
        if (type == QLatin1String(remote)) return VolumeKind::Remote;
    // The type is judged before the mount point, so a udf disc mounted under /media/ is a CD-ROM
    // and not a removable volume.
    if (type == QLatin1String("iso9660") || type == QLatin1String("udf")) return VolumeKind::CdRom;
    if (root.startsWith(QStringLiteral("/media/")) || root.startsWith(QStringLiteral("/run/media/")))
        return VolumeKind::Removable;
    return VolumeKind::Fixed;
}

std::vector<Volume> SystemVolumes() {
    static const char* const kPseudo[] = {"proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "cgroup", "cgroup2",
                                          "securityfs", "pstore", "debugfs", "tracefs", "mqueue", "hugetlbfs",
                                          "configfs", "fusectl", "binfmt_misc", "autofs", "overlay", "squashfs",
                                          "nsfs", "bpf", "efivarfs", "ramfs", "rpc_pipefs"};
    std::vector<Volume> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        if (!storage.isValid() || !storage.isReady()) continue;
        const QString type = QString::fromUtf8(storage.fileSystemType());
        bool pseudo = false;
        for (const char* p : kPseudo) pseudo = pseudo || type == QLatin1String(p);
        // The root is kept whatever its type, since a live system or a container may have an
        // overlay as "/".
        if (pseudo && storage.rootPath() != QStringLiteral("/")) continue;
        Volume v;
        v.Root = storage.rootPath();
        v.Name = storage.displayName();
        v.Kind = ClassifyVolume(type, v.Root);
        volumes.push_back(v);
    }
    return volumes;
}

void FolderSearch::Run(const QString& folder) {
    if (Cancel != nullptr && Cancel->load()) return;
    if (OnFolder) OnFolder(folder);
    QDir dir(folder);
    // One listing serves both loops below; hidden and system entries must be asked for or Qt
    // leaves them out.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (Cancel != nullptr && Cancel->load()) return;
        if (!MaskMatches(Mask, entry.fileName())) continue;
        if (entry.isDir()) continue;
        FoundFile f;
        f.Name = entry.fileName();
        f.Folder = entry.absolutePath() + QLatin1Char('/');
        f.Modified = entry.lastModified();
        f.Size = entry.size();
        f.ReadOnly = ReadOnlyFile(entry);
        f.Attributes = AttributesPhrase(entry);
        f.Situation = SituationOf(entry, OpenDatabase);
        if (OnFile) OnFile(f);
    }
    if (!Subfolders) return;
    // Subfolders wait for a second pass, so a folder's own files are reported before anything
    // below it. The mask is not applied here: "*.zip" still descends into "docs".
    for (const QFileInfo& entry : entries) {
        if (Cancel != nullptr && Cancel->load()) return;
        // Links to folders are not followed; one pointing at a parent would make the recursion go
        // round.
        if (!entry.isDir() || entry.isSymLink() || entry.fileName() == QStringLiteral("assembly")) continue;
        Run(entry.absoluteFilePath());
    }
}

}  // namespace quarvel
