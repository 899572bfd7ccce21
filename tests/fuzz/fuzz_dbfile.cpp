// Fuzz target: a whole database file, damaged. The input is a patch applied
// to a small valid file (two tables with indexes, MEMO and BLOB values, one
// of them over several pages), plain or encrypted with a fixed password;
// the damaged file is opened, every table read to its end, the file
// checked, and one row inserted. Each step must end with the engine's error
// or with success: a crash, a sanitizer report, another exception or a hang
// is a finding.
//
// Input: byte 0 chooses the file (even: plain, odd: encrypted), then edits
// until the input ends, each a 3-byte little-endian offset (taken modulo
// the file's size) and a length byte n: n > 0 writes the next n bytes there
// (past the end, the file grows); n = 0 cuts the file at the offset.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/values/variant.h"
#include "engine/sql/engine_start.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/storage/disk/database_check.h"
#include "platform/files/memory_file_system.h"
#include "platform/rtl/errors.h"

namespace {

constexpr char kFile[] = "hotel.vrd";
// Fixed for the encrypted file: the target must reach its pages.
constexpr char kPassword[] = "chave";
constexpr char kDatabaseName[] = "FUZZ_DBFILE";
constexpr char kTables[][8] = {"ROOMS", "GUESTS"};

std::string Letters(uint32_t seed, size_t length) {
    std::string text(length, ' ');
    for (char& c : text) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (seed >> 16) % 26);
    }
    return text;
}

void Run(const std::string& sql, bool query = false) {
    vrd::TVRDQuery statement(nullptr);
    statement.SetDatabaseName(kDatabaseName);
    statement.SetSQLText(sql);
    if (!query) {
        statement.ExecSQL();
        return;
    }
    statement.Open();
    vrd::TVRDVariant value;
    for (statement.First(); !statement.Eof(); statement.Next())
        for (int i = 0; i < statement.FieldCount(); ++i) statement.GetFieldValue(value, i, false);
    statement.Close();
}

// The database component on the file for a scope.
class Open {
public:
    Open(const std::string& password, bool create) : database_(nullptr) {
        database_.SilentMode = true;
        database_.SetDatabaseName(kDatabaseName);
        database_.SetDatabaseFileName(kFile);
        database_.Password = password;
        if (create) {
            database_.PageSize = 2048;
            database_.CreateDatabase();
        }
        database_.Open();
    }
    ~Open() {
        try {
            database_.Close();
        } catch (...) {
        }
    }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

private:
    vrd::TVRDDatabase database_;
};

std::vector<unsigned char> MakeImage(vrd::files::MemoryFileSystem& memory, const std::string& password) {
    {
        Open open(password, true);
        Run("CREATE TABLE ROOMS (ID INTEGER NOT NULL, NAME VARCHAR(30), GRP INTEGER, NOTES MEMO, "
            "PRIMARY KEY PK (ID), INDEX IGRP (GRP), INDEX INAME (NAME NOCASE))");
        Run("CREATE TABLE GUESTS (CODE AUTOINC, ROOM INTEGER, NAME VARCHAR(20) NOT NULL, PHOTO BLOB, "
            "PRIMARY KEY PKG (CODE), INDEX IROOM (ROOM DESC))");
        for (int i = 1; i <= 60; ++i) {
            const std::string id = std::to_string(i);
            std::string notes = "NULL";
            if (i % 7 == 0) notes = "'" + Letters(uint32_t(i), 40 + size_t(i)) + "'";
            if (i == 30) notes = "'" + Letters(30, 6000) + "'";
            Run("INSERT INTO ROOMS (ID, NAME, GRP, NOTES) VALUES (" + id + ", 'Quarto " + id + "', " +
                std::to_string(i % 5) + ", " + notes + ")");
            if (i % 3 == 0)
                Run("INSERT INTO GUESTS (ROOM, NAME, PHOTO) VALUES (" + id + ", 'Hospede " + id + "', '" +
                    Letters(uint32_t(i) * 7, i == 9 ? 5000 : 20) + "')");
        }
        Run("DELETE FROM ROOMS WHERE ID > 50 AND ID < 55");
    }
    return memory.Content(kFile);
}

struct Images {
    std::vector<unsigned char> plain;
    std::vector<unsigned char> encrypted;
};

const Images& TheImages(vrd::files::MemoryFileSystem& memory) {
    static const Images images = [&] {
        Images made;
        made.plain = MakeImage(memory, "");
        made.encrypted = MakeImage(memory, kPassword);
        return made;
    }();
    return images;
}

std::vector<unsigned char> Patched(std::vector<unsigned char> file, const uint8_t* data, size_t size) {
    size_t at = 1;
    while (at + 4 <= size && !file.empty()) {
        const size_t offset = (size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16) % file.size();
        const size_t n = data[at + 3];
        at += 4;
        if (n == 0) {
            file.resize(offset);
            continue;
        }
        const size_t count = std::min(n, size - at);
        if (offset + count > file.size()) file.resize(offset + count);
        std::memcpy(file.data() + offset, data + at, count);
        at += count;
    }
    return file;
}

void WriteFile(vrd::files::MemoryFileSystem& memory, const std::vector<unsigned char>& bytes) {
    vrd::files::OsError error;
    memory.Delete(kFile, &error);
    auto file = memory.Open(kFile, vrd::files::Access::ReadWrite, vrd::files::Share::None,
                            vrd::files::Disposition::CreateAlways, &error);
    if (!file || (!bytes.empty() && file->WriteAt(0, bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size())))
        std::abort();
}

// One step: the engine's error is an answer; anything else is a finding.
template <typename Step>
bool Try(Step step) {
    try {
        step();
        return true;
    } catch (const vrd::EVRDException&) {
        return false;
    } catch (const vrd::rtl::Exception&) {
        // The data framework's and the runtime's refusals (a field value that
        // does not convert) are answers too.
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vrd::files::MemoryFileSystem memory;
    static vrd::files::ScopedFileSystem scoped(memory);
    static vrd::ScopedEngine engine;
    const Images& images = TheImages(memory);
    if (size == 0) return 0;
    const bool encrypted = (data[0] & 1) != 0;
    const std::string password = encrypted ? kPassword : "";
    WriteFile(memory, Patched(encrypted ? images.encrypted : images.plain, data, size));

    Try([&] { vrd::CheckDatabaseFile(kFile, vrd::TVRDPassword{password, 0}); });
    std::unique_ptr<Open> open;
    if (!Try([&] { open = std::make_unique<Open>(password, false); })) return 0;
    for (const char* table : kTables) Try([&] { Run(std::string("SELECT * FROM ") + table, true); });
    Try([&] { Run("SELECT ID, NAME FROM ROOMS WHERE GRP = 3 ORDER BY NAME", true); });
    Try([&] { Run("INSERT INTO ROOMS (ID, NAME, GRP, NOTES) VALUES (1000, 'Nova', 2, '" + Letters(5, 3000) + "')"); });
    return 0;
}
