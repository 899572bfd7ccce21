#pragma once
// Settings: named text values in sections, the place the registry key
// "Software\Quarvel" had. Section and value names compare without regard
// to letter case; a value keeps the case it was first written with.
//
//   IniFile        one ini file ("[Section]" lines, then "Name=Value"
//                  lines, UTF-8). Every read reads the file again, so two
//                  desks of one process, or two processes, see each other's
//                  writes. A write replaces the whole file in one step
//                  through the file seam: a temporary file beside it,
//                  written, synced, renamed over the old one, the folder
//                  synced; a write stopped at any point leaves the old file
//                  whole. The settings file is kept 0600 in a folder 0700.
//                  Writers of one file, in any process, take turns: each
//                  holds a byte-range lock on the file's name + ".lock"
//                  from its read to its rename, so two desks writing at
//                  once both keep their values (readers need no lock: the
//                  file they open is always whole).
//   MemorySettings the same in memory, for tests.
//
// Values hold one line: a line break or backslash is stored escaped. Blanks
// around a name or value written by hand are ignored; a value with blanks
// of its own at either end (or starting with a quote) is kept in quotes.

#include <QString>
#include <map>
#include <utility>
#include <vector>

namespace quarvel {

class Settings {
public:
    virtual ~Settings() = default;
    // Empty (or def) when missing.
    virtual QString ReadString(const QString& section, const QString& name, const QString& def = QString()) = 0;
    // Raises AppError when the value cannot be stored.
    virtual void WriteString(const QString& section, const QString& name, const QString& value) = 0;
    virtual bool ValueExists(const QString& section, const QString& name) = 0;
    // The value as a decimal integer; def when missing or not a number.
    int ReadInteger(const QString& section, const QString& name, int def);
    void WriteInteger(const QString& section, const QString& name, int value) {
        WriteString(section, name, QString::number(value));
    }
};

// The sections of an ini text, in file order, each with its values.
struct IniSection {
    QString Name;
    std::vector<std::pair<QString, QString>> Values;
};
using IniContent = std::vector<IniSection>;

IniContent ParseIni(const QByteArray& text);
QByteArray FormatIni(const IniContent& content);
// The value, or nullptr.
const QString* FindIniValue(const IniContent& content, const QString& section, const QString& name);
void SetIniValue(IniContent& content, const QString& section, const QString& name, const QString& value);

class IniFile : public Settings {
public:
    // mode: the permission bits of the file when written (0 keeps the
    // process default).
    explicit IniFile(QString path, int mode = 0);

    const QString& Path() const { return path_; }
    bool Exists() const;
    // The tries for the writers' lock and the pause between them.
    void SetLockRetry(int tries, int delayMs) {
        lockTries_ = tries;
        lockDelayMs_ = delayMs;
    }

    QString ReadString(const QString& section, const QString& name, const QString& def = QString()) override;
    void WriteString(const QString& section, const QString& name, const QString& value) override;
    bool ValueExists(const QString& section, const QString& name) override;

private:
    IniContent Load() const;
    void Store(const IniContent& content);

    QString path_;
    int mode_;
    int lockTries_ = 250;
    int lockDelayMs_ = 20;
};

class MemorySettings : public Settings {
public:
    QString ReadString(const QString& section, const QString& name, const QString& def = QString()) override;
    void WriteString(const QString& section, const QString& name, const QString& value) override;
    bool ValueExists(const QString& section, const QString& name) override;

private:
    IniContent content_;
};

}  // namespace quarvel
