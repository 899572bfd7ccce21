#pragma once
// The file search window's logic, apart from its widgets: the rows it
// lists, their texts and colours, the volumes it offers, and the walk over
// folders that finds them (run on a worker thread by the window).

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/services/text.h"

namespace quarvel {

class Services;

// "512 bytes", "1,5 KB", "1 MB", "1 GB": up to 1024 bytes in bytes, from
// 1,048,577 in MB, from 1,073,741,825 in GB, else in KB; at most two
// decimals (none when they are zero), with the locale's decimal separator
// and no grouping.
QString SizeText(int64_t size, const QLocale& locale);

// "Somente leitura" when the file may not be written (its owner's write
// permission is off, whoever runs the program), else "Arquivo oculto" for
// a name beginning with ".", else "Arquivo comum" for a regular file, else
// empty. Untranslated phrases.
Phrase AttributesPhrase(const QFileInfo& file);
bool ReadOnlyFile(const QFileInfo& file);

enum class FileSituation { Inactive, InUse, Available };
// Read-only files are inactive, the open database in use, the rest free.
FileSituation SituationOf(const QFileInfo& file, const QString& openDatabase);
Phrase SituationPhrase(FileSituation situation);
// The row's background: in use #F0FFF8, read-only #FFE6E7, other #FFFFF9.
uint32_t RowColour(FileSituation situation);

enum class VolumeKind { Fixed, Removable, Remote, CdRom };
struct Volume {
    QString Root;
    QString Name;
    VolumeKind Kind = VolumeKind::Fixed;
};
// The kind of a mounted file system: remote for nfs, cifs, smb3, sshfs and
// the desktop's FUSE mounts, CD-ROM for iso9660 and udf, removable for one
// mounted under /media or /run/media, else fixed.
VolumeKind ClassifyVolume(const QString& fileSystemType, const QString& root);
// The volumes of the computer (QStorageInfo), real file systems only.
std::vector<Volume> SystemVolumes();

struct FoundFile {
    QString Name;
    QString Folder;  // with a trailing "/"
    QDateTime Modified;
    int64_t Size = 0;
    bool ReadOnly = false;
    Phrase Attributes{""};
    FileSituation Situation = FileSituation::Available;
};

// One search over folders: every entry matching the mask in each folder,
// and, with subfolders, the walk below it (except "assembly"), until
// cancelled. Runs on any thread; the callbacks run on it.
struct FolderSearch {
    QString Mask;
    bool Subfolders = false;
    QString OpenDatabase;
    std::atomic<bool>* Cancel = nullptr;
    std::function<void(const QString& folder)> OnFolder;
    std::function<void(const FoundFile& file)> OnFile;
    void Run(const QString& folder);
};

}  // namespace quarvel
