/*
 * Turns ini text into sections of name and value pairs and back, and keeps them in a file or in
 * memory. A file read goes through Load and ParseIni to FindIniValue. A file write takes the lock,
 * loads the file afresh, changes one value with SetIniValue and hands the whole content to Store,
 * which formats it and swaps it in by rename. IniFile holds no content between calls. Comment
 * lines are not part of the parsed content, so they are gone after the next write.
 */
#include "app/services/settings.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <thread>
#include <memory>

#include "app/services/text.h"
#include "platform/files/file.h"

namespace quarvel {

namespace {

// The backslash is escaped along with the line breaks, so that C:\new, stored as C:\\new, does not
// come back with a line break in it.
QString Escape(const QString& value) {
    QString out;
    for (QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// Works in pairs from the left: the character after a backslash is consumed with it, so \\n gives
// a backslash and an n, while \n gives a line break. Any other escaped character stands for
// itself, and a lone backslash at the end is kept.
QString Unescape(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[++i];
            out += next == QLatin1Char('n') ? QChar('\n') : next == QLatin1Char('r') ? QChar('\r') : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The pointer goes into content's vector, so it must not be used after another section is added.
IniSection* FindSection(IniContent& content, const QString& name) {
    for (IniSection& s : content)
        if (SameName(s.Name, name)) return &s;
    return nullptr;
}

// Callers rely on this never returning: Store uses file right after its null check.
[[noreturn]] void WriteFailed(const QString& path, const vrd::files::OsError& error) {
    throw AppError({Pt("Não foi possível gravar o arquivo "), path, QStringLiteral(": "),
                    QString::fromLocal8Bit(error.message.c_str())});
}

}  // namespace

// " 12 " gives 12; "12a", an empty text and a number too large for int fail the conversion and
// give def.
int Settings::ReadInteger(const QString& section, const QString& name, int def) {
    bool ok = false;
    const int value = ReadString(section, name).trimmed().toInt(&ok);
    return ok ? value : def;
}

IniContent ParseIni(const QByteArray& text) {
    IniContent content;
    IniSection* current = nullptr;
    for (const QByteArray& raw : text.split('\n')) {
        // Trimming also takes off the carriage return of CRLF line ends.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // A section that appears twice is merged into its first entry, so SetIniValue, which
            // changes the first match, and FindIniValue agree on parsed content.
            current = FindSection(content, name);
            if (current == nullptr) {
                content.push_back(IniSection{name, {}});
                current = &content.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Drops lines before the first section, lines without = and lines with nothing before it.
        // The first = splits the line: a=b=c gives a the value b=c.
        if (current == nullptr || eq <= 0) continue;
        const QString name = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // Quotes come off before unescaping, the reverse of FormatIni, which escapes first and
        // then adds them.
        value = Unescape(value);
        // A name given twice keeps its first place and spelling but takes the last value.
        bool replaced = false;
        for (auto& [n, v] : current->Values)
            if (SameName(n, name)) {
                v = value;
                replaced = true;
            }
        if (!replaced) current->Values.emplace_back(name, value);
    }
    return content;
}

QByteArray FormatIni(const IniContent& content) {
    QString text;
    for (const IniSection& s : content) {
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += QLatin1Char('[') + s.Name + QStringLiteral("]\n");
        for (const auto& [name, value] : s.Values) {
            // The quote test below looks at the escaped text, where a leading line break is
            // already \n and needs no quotes. The value "a" is stored as ""a"", and ParseIni takes
            // off just the outer pair.
            QString stored = Escape(value);
            // Blanks around a value, and a value in quotes, survive in quotes.
            if (!stored.isEmpty() && (stored.front().isSpace() || stored.back().isSpace() ||
                                      stored.front() == QLatin1Char('"')))
                stored = QLatin1Char('"') + stored + QLatin1Char('"');
            text += name + QLatin1Char('=') + stored + QLatin1Char('\n');
        }
    }
    return text.toUtf8();
}

const QString* FindIniValue(const IniContent& content, const QString& section, const QString& name) {
    for (const IniSection& s : content) {
        if (!SameName(s.Name, section)) continue;
        for (const auto& [n, v] : s.Values)
            if (SameName(n, name)) return &v;
    }
    return nullptr;
}

// A name already present keeps its spelling and place; a new name goes to the end of its section,
// a new section to the end of the content.
void SetIniValue(IniContent& content, const QString& section, const QString& name, const QString& value) {
    IniSection* s = FindSection(content, section);
    if (s == nullptr) {
        content.push_back(IniSection{section, {}});
        s = &content.back();
    }
    for (auto& [n, v] : s->Values)
        if (SameName(n, name)) {
            v = value;
            return;
        }
    s->Values.emplace_back(name, value);
}

IniFile::IniFile(QString path, int mode) : path_(std::move(path)), mode_(mode) {}

bool IniFile::Exists() const { return vrd::files::CurrentFileSystem().FileExists(ToEngineFileName(path_)); }

IniContent IniFile::Load() const {
    vrd::files::FileSystem& fs = vrd::files::CurrentFileSystem();
    const std::string name = ToEngineFileName(path_);
    // A missing file counts as empty, so reads give their default and the first write starts from
    // nothing.
    if (!fs.FileExists(name)) return {};
    vrd::files::OsError error;
    std::unique_ptr<vrd::files::File> file = fs.Open(name, vrd::files::Access::Read, vrd::files::Share::ReadWrite,
                                                      vrd::files::Disposition::OpenExisting, &error);
    if (!file)
        throw AppError({Pt("Não foi possível ler o arquivo "), path_, QStringLiteral(": "),
                        QString::fromLocal8Bit(error.message.c_str())});
    const int64_t size = file->GetSize();
    QByteArray bytes(static_cast<qsizetype>(size < 0 ? 0 : size), '\0');
    const int64_t got = size > 0 ? file->ReadAt(0, bytes.data(), size) : 0;
    file->Close();
    bytes.truncate(static_cast<qsizetype>(got < 0 ? 0 : got));
    return ParseIni(bytes);
}

void IniFile::Store(const IniContent& content) {
    vrd::files::FileSystem& fs = vrd::files::CurrentFileSystem();
    const QString folder = QFileInfo(path_).absolutePath();
    const std::string target = ToEngineFileName(path_);
    // Beside the target, so that the rename stays within one folder. Writers of this file share
    // the temporary name; the lock held by WriteString keeps them apart, so Store must run under
    // it.
    const std::string temp = target + ".tmp";
    const QByteArray bytes = FormatIni(content);
    vrd::files::OsError error, ignored;
    std::unique_ptr<vrd::files::File> file = fs.Open(temp, vrd::files::Access::ReadWrite, vrd::files::Share::None,
                                                      vrd::files::Disposition::CreateAlways, &error);
    if (!file) WriteFailed(path_, error);
    // The bits are set before anything is written, so the values are never
    // readable by others, not even in the temporary file.
    if (mode_ != 0 && ::chmod(temp.c_str(), static_cast<mode_t>(mode_)) != 0 && errno != ENOENT) {
        // errno is taken first, because closing and deleting may change it.
        error = vrd::files::OsError::FromErrno(errno);
        file->Close();
        fs.Delete(temp, &ignored);
        WriteFailed(path_, error);
    }
    // The sync must come before the rename; otherwise a crash could leave the target's name on
    // data that never reached the disk.
    const bool written = file->WriteAt(0, bytes.constData(), bytes.size()) == bytes.size() && file->Sync();
    if (!written) error = file->LastError();
    const bool closed = file->Close();
    if (!written || !closed) {
        fs.Delete(temp, &ignored);
        WriteFailed(path_, error);
    }
    if (!fs.Rename(temp, target, &error)) {
        fs.Delete(temp, &ignored);
        WriteFailed(path_, error);
    }
    // The new file is already in place, so a failed folder sync does not fail the write.
    fs.SyncDirectory(ToEngineFileName(folder), &error);
}

// def stands in for a missing name only: a line "Name=" gives an empty text.
QString IniFile::ReadString(const QString& section, const QString& name, const QString& def) {
    const IniContent content = Load();
    const QString* value = FindIniValue(content, section, name);
    return value != nullptr ? *value : def;
}

void IniFile::WriteString(const QString& section, const QString& name, const QString& value) {
    vrd::files::FileSystem& fs = vrd::files::CurrentFileSystem();
    const QFileInfo info(path_);
    if (!QDir(info.absolutePath()).exists()) {
        if (!QDir().mkpath(info.absolutePath())) WriteFailed(path_, vrd::files::OsError::FromErrno(errno));
        // Only a folder created here gets 0700; one that was there before keeps its bits.
        if (mode_ != 0) ::chmod(QFile::encodeName(info.absolutePath()).constData(), 0700);
    }
    // The lock has a file of its own because Store replaces the target: a lock on the target would
    // stay with the old file while the next writer opened the new one.
    const std::string lockName = ToEngineFileName(path_) + ".lock";
    vrd::files::OsError error;
    std::unique_ptr<vrd::files::File> lock = fs.Open(lockName, vrd::files::Access::ReadWrite,
                                                      vrd::files::Share::ReadWrite,
                                                      vrd::files::Disposition::CreateAlways, &error);
    if (!lock) WriteFailed(path_, error);
    if (mode_ != 0) ::chmod(lockName.c_str(), static_cast<mode_t>(mode_));
    bool locked = false;
    // With the default 250 tries and 20 ms pauses a writer waits about 5 seconds before it gives
    // up.
    for (int i = 0; i < lockTries_ && !(locked = lock->TryLockRange(0, 1)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(lockDelayMs_));
    if (!locked) throw AppError({Pt("As configurações estão sendo gravadas por outro programa: "), path_});
    // Releases the lock on return and also when Load or Store throws. It is declared after the
    // check above, so it exists only while the lock is held, and after lock, so it is destroyed
    // before the file object.
    struct Unlock {
        vrd::files::File& file;
        ~Unlock() {
            file.UnlockRange(0, 1);
            file.Close();
        }
    } unlock{*lock};
    // Read only once the lock is held: a copy loaded earlier could lack a value another writer has
    // just stored, and Store would then erase it.
    IniContent content = Load();
    SetIniValue(content, section, name, value);
    Store(content);
}

bool IniFile::ValueExists(const QString& section, const QString& name) {
    return FindIniValue(Load(), section, name) != nullptr;
}

QString MemorySettings::ReadString(const QString& section, const QString& name, const QString& def) {
    const QString* value = FindIniValue(content_, section, name);
    return value != nullptr ? *value : def;
}

// The value is kept as given, without escaping or quotes, since it never becomes ini text.
void MemorySettings::WriteString(const QString& section, const QString& name, const QString& value) {
    SetIniValue(content_, section, name, value);
}

bool MemorySettings::ValueExists(const QString& section, const QString& name) {
    return FindIniValue(content_, section, name) != nullptr;
}

}  // namespace quarvel
