// Engine failures as the failure sink shows them: each is provoked for real
// (a file held by another program, writes refused by the disk, a missing
// file, a table locked at another desk) and reaches the screen in words of
// what happened and what to do, with no English and only the engine's code;
// the engine's own text goes to the log.

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <memory>

#include "app/services/failure_words.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/data/component.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/file.h"
#include "tests/support/app/app_environment.h"
#include "tests/support/app/scripted_dialogs.h"
#include "tests/support/sql_database.h"

namespace quarvel {
namespace {

namespace fs = vrd::files;

// The query finds its database by name, so one with that name must exist before the call. Engine
// exceptions pass through to the caller.
void Run(const std::string& sql, const std::string& database = "HOTEL") {
    vrd::TVRDQuery q(nullptr);
    q.SetDatabaseName(database);
    q.SetSQLText(sql);
    q.ExecSQL();
}

// Keeps the exception in an exception_ptr, so it outlives the databases and file systems that the
// provoking functions destroy on return. Null means the work did not fail, which the test rejects.
std::exception_ptr FailureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

struct FailureCase {
    const char* name;
    // Provokes the failure in a fresh folder; the file's path given.
    std::function<std::exception_ptr(const std::string& file)> provoke;
    const char* words;  // the start of what the screen says
    // Whether the message must also contain the full path of the database file.
    bool namesFile;
};

std::exception_ptr HeldByAnotherProgram(const std::string& file) {
    // Creates a real database file and closes it again, so that the hold below is the one thing in
    // the way of Open.
    std::unique_ptr<vrd::TVRDDatabase>(vrd::test::MakeFileDatabase(nullptr, "MAKER", file))->Close();
    fs::OsError error;
    // Share::None denies the file to other openers for as long as held lives, which is until this
    // function returns and so past the attempt to open.
    auto held = fs::CurrentFileSystem().Open(file, fs::Access::ReadWrite, fs::Share::None,
                                             fs::Disposition::OpenExisting, &error);
    EXPECT_NE(held, nullptr);
    vrd::TVRDDatabase db(nullptr);
    db.SetDatabaseName("HOTEL");
    db.SetDatabaseFileName(file);
    db.SilentMode = true;
    return FailureOf([&] { db.Open(); });
}

std::exception_ptr WritesRefusedByTheDisk(const std::string& file) {
    fs::FaultFileSystem faults(fs::CurrentFileSystem());
    fs::ScopedFileSystem installed(faults);
    std::unique_ptr<vrd::TVRDDatabase> db(vrd::test::MakeFileDatabase(nullptr, "HOTEL", file));
    Run("CREATE TABLE HOSPEDE (CODIGO INTEGER, NOME VARCHAR(40))");
    // Armed after the table exists, so it is the insert that meets the read-only file system error
    // and not the setup.
    faults.FailCall(fs::FaultFileSystem::kWrite, 1, EROFS, 0);
    std::exception_ptr failure = FailureOf([] { Run("INSERT INTO HOSPEDE VALUES (1, 'João')"); });
    // Healed before Close, so that closing does not run into the injected fault. An exception from
    // Close would leave the function in place of the captured failure.
    faults.Heal();
    db->Close();
    return failure;
}

std::exception_ptr AFileOpenedForReadingOnly(const std::string& file) {
    {
        // The table is made and the file closed under the real file system, before any fault is
        // installed.
        std::unique_ptr<vrd::TVRDDatabase> maker(vrd::test::MakeFileDatabase(nullptr, "MAKER", file));
        Run("CREATE TABLE HOSPEDE (CODIGO INTEGER, NOME VARCHAR(40))", "MAKER");
        maker->Close();
    }
    fs::FaultFileSystem faults(fs::CurrentFileSystem());
    fs::ScopedFileSystem installed(faults);
    // Unlike in WritesRefusedByTheDisk, the fault is armed before Open. The database then opens
    // read-only instead of failing, as checked below, and the later insert is what gets refused.
    faults.FailCall(fs::FaultFileSystem::kWrite, 1, EROFS, 0);
    vrd::TVRDDatabase db(nullptr);
    db.SetDatabaseName("HOTEL");
    db.SetDatabaseFileName(file);
    db.SilentMode = true;
    db.Open();
    EXPECT_TRUE(db.ReadOnly());
    std::exception_ptr failure = FailureOf([] { Run("INSERT INTO HOSPEDE VALUES (1, 'João')"); });
    db.Close();
    return failure;
}

std::exception_ptr AMissingFile(const std::string& file) {
    vrd::TVRDDatabase db(nullptr);
    db.SetDatabaseName("HOTEL");
    db.SetDatabaseFileName(file);
    db.SilentMode = true;
    // Nothing has created the file, so Open has to fail and not make a new database.
    return FailureOf([&] { db.Open(); });
}

TEST(FailureWordsTest, EngineFailuresReachTheScreenInWordsOfWhatToDo) {
    vrd::test::AppEnvironment env;
    const FailureCase cases[] = {
        {"a file another program holds", HeldByAnotherProgram,
         "Outro computador, ou outra cópia deste programa, está usando o banco de dados", true},
        {"writes refused by the disk", WritesRefusedByTheDisk, "O arquivo do banco de dados", true},
        {"a file opened for reading only", AFileOpenedForReadingOnly, "O arquivo do banco de dados", false},
        {"a missing file", AMissingFile, "O arquivo do banco de dados", true},
    };
    int n = 0;
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A file name of its own for each case, hotel1.VRD, hotel2.VRD and so on, keeps one case's
        // file out of the next. The missing file case depends on it.
        const std::string file = env.Dir().File("hotel" + std::to_string(++n) + ".VRD");
        std::exception_ptr failure = c.provoke(file);
        ASSERT_TRUE(failure);
        vrd::test::ScriptedDialogs dialogs;
        MemorySettings settings;
        Screen screen;
        Services services(settings, dialogs, screen);
        // The expected message is scripted before the handler runs. Three cases share the same
        // beginning, so the checks further down have to look at the whole text shown.
        dialogs.ExpectMessage(QString::fromUtf8(c.words));
        QString detail;
        try {
            // Rethrowing gives back the exception with its original type, which a stored pointer
            // does not expose. WordsForFailure can then choose its words from the engine's own
            // exception.
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            services.ApplicationEventsException(e);
            // The dialog receives the words for the user, so the engine's text is fetched here by
            // a second translation of the same exception.
            detail = WordsForFailure(e, services.Lang()).Detail;
        }
        dialogs.Verify();
        ASSERT_FALSE(dialogs.Transcript().empty());
        const QString shown = QString::fromStdString(dialogs.Transcript().back());
        // No English and none of the engine's insides reach the screen.
        for (const char* english : {"Cannot", "Native error", "Error code", "ErrorMessage", "dataset", "does not"}) {
            EXPECT_FALSE(shown.contains(QLatin1String(english), Qt::CaseInsensitive)) << shown.toStdString();
        }
        if (c.namesFile) {
            EXPECT_TRUE(shown.contains(QString::fromStdString(file))) << shown.toStdString();
        }
        // The engine's whole text is kept for support.
        EXPECT_FALSE(detail.isEmpty());
    }
}

TEST(FailureWordsTest, TheProgramsOwnFailuresAndOthersKeepTheirText) {
    vrd::test::AppEnvironment env;
    MemorySettings settings;
    vrd::test::ScriptedDialogs dialogs;
    Screen screen;
    Services services(settings, dialogs, screen);
    // An AppError already carries words meant for the user. They pass unchanged, and Detail stays
    // empty because there is no engine text to keep.
    const FailureWords own = WordsForFailure(AppError{Pt("Usuário não autorizado, acesso negado!")}, services.Lang());
    EXPECT_EQ(own.Shown, QString::fromUtf8("Usuário não autorizado, acesso negado!"));
    EXPECT_TRUE(own.Detail.isEmpty());
    // An exception that comes from neither the program nor the engine is shown with its what()
    // text as it is.
    const FailureWords other = WordsForFailure(std::runtime_error("recusado"), services.Lang());
    EXPECT_EQ(other.Shown, "recusado");
}

}  // namespace
}  // namespace quarvel
