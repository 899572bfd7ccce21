/*
 * Gives the script runner a fresh database and a way to leave it in a hurry. QueryExecutor opens
 * the in-memory database or a file in a new folder, runs each SQL text through a query object made
 * for that call, and cleans up when destroyed. The folder's path is also kept in a process-wide
 * TempFolder, because the abandon callback ends the process without destructors and still has to
 * delete the files.
 */
#include "tools/vrdtool/slt_binding.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/core/values/variant.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/rtl/codepage.h"
#include "tools/vrdtool/database_args.h"

namespace vrdtool {

namespace {

// The folder of the run's database file, for the removal after a timeout.
struct TempFolder {
    // The executor and the abandon callback can reach the path from different threads.
    std::mutex mutex;
    std::string path;

    void Set(std::string folder) {
        std::lock_guard lock(mutex);
        path = std::move(folder);
    }
    void Remove() {
        std::lock_guard lock(mutex);
        // Empty when no folder was made, as in memory mode, or when an earlier Remove has cleared
        // it; a second call does nothing.
        if (path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        path.clear();
    }
};

TempFolder& RunFolder() {
    static TempFolder folder;
    return folder;
}

// A new folder of this process's own under $TMPDIR.
std::string MakeTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vrdtool-slt-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for the database in \"" + pattern + "\": " +
                                 std::strerror(errno));
    return pattern;
}

// The script's SQL (UTF-8) as engine text.
std::string EngineText(const std::string& utf8) {
    // Converting back and comparing reveals any character the code page lost, so altered SQL is
    // refused instead of being run.
    std::string text = vrd::rtl::Utf8ToAnsi(utf8);
    if (vrd::rtl::AnsiToUtf8(text) != utf8)
        throw std::runtime_error("the SQL holds a character Windows-1252 cannot hold");
    return text;
}

class QueryExecutor : public slt::Executor {
public:
    explicit QueryExecutor(bool inMemory) : inMemory_(inMemory) {
        if (inMemory_) {
            database_ = vrd::DefaultSession()->OpenDatabase("MEMORY");
            return;
        }
        folder_ = MakeTempFolder();
        // Recorded before the database is set up, so the folder can be removed however far the
        // opening gets.
        RunFolder().Set(folder_);
        try {
            own_ = std::make_unique<vrd::TVRDDatabase>(nullptr);
            SetUpDatabase(*own_, kSltDatabaseName, folder_ + "/slt.vrd", "");
            own_->PageSize = kCreatePageSize;
            own_->PagesPerExtent = kCreateExtent;
            own_->MaxConnections = kCreateConnections;
            own_->MultiUser = false;
            own_->CreateDatabase();
            own_->Open();
        } catch (...) {
            // The destructor does not run for a constructor that throws, so the clean-up is done
            // here: the database object goes first, then the folder that holds its file.
            own_.reset();
            RunFolder().Remove();
            throw;
        }
        database_ = own_.get();
    }

    ~QueryExecutor() override {
        try {
            // An open transaction, such as one a script began and never ended, is rolled back
            // before the database is closed.
            if (database_->Connected() && database_->InTransaction()) database_->Rollback();
        } catch (...) {
            // The run is over: a rollback that fails changes nothing of it.
        }
        if (inMemory_) {
            vrd::DefaultSession()->CloseDatabase(database_);
            return;
        }
        try {
            own_->Close();
        } catch (...) {
            // Nothing more is read from the file, which goes with its folder.
        }
        own_.reset();
        RunFolder().Remove();
    }

    void Execute(const std::string& sql) override {
        auto query = NewQuery(sql);
        query->ExecSQL();
    }

    // Values are added row by row, left to right, after the column count is set. Each takes the
    // base type of the value just read, and a query without rows still reports its columns.
    void Query(const std::string& sql, slt::ResultRows& rows) override {
        auto query = NewQuery(sql);
        query->Open();
        const int columns = query->FieldCount();
        rows.SetColumns(columns);
        vrd::TVRDVariant value;
        for (query->First(); !query->Eof(); query->Next()) {
            for (int i = 0; i < columns; ++i) {
                query->GetFieldValue(value, i, false);
                rows.Add(value.BaseType()).Assign(value, true);
            }
        }
        query->Close();
    }

private:
    // A file query finds its database by the name given to SetUpDatabase, so that name has to
    // match here.
    std::unique_ptr<vrd::TVRDQuery> NewQuery(const std::string& sql) {
        auto query = std::make_unique<vrd::TVRDQuery>(nullptr);
        if (inMemory_)
            query->SetInMemory(true);
        else
            query->SetDatabaseName(kSltDatabaseName);
        query->SetSQLText(EngineText(sql));
        return query;
    }

    bool inMemory_;
    std::string folder_;
    // Set for the file database only. database_ points to it, or to the session's in-memory
    // database, which is given back through CloseDatabase.
    std::unique_ptr<vrd::TVRDDatabase> own_;
    vrd::TVRDDatabase* database_ = nullptr;
};

}  // namespace

std::unique_ptr<slt::Executor> OpenSltDatabase(bool inMemory) { return std::make_unique<QueryExecutor>(inMemory); }

slt::SltEngine SltBinding() {
    slt::SltEngine engine;
    engine.open = OpenSltDatabase;
    engine.abandon = [](int exitCode) {
        // The order matters: std::_Exit runs no destructors and need not flush streams, so the
        // folder and the buffered output are dealt with first.
        RunFolder().Remove();
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(exitCode);
    };
    return engine;
}

}  // namespace vrdtool
