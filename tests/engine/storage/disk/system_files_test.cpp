// The files that describe a database: the system directory at page 2, where
// a new database puts its sessions file and table list, and the table
// list's entries and errors.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/storage/disk/system_directory.h"
#include "engine/storage/disk/table_list.h"
#include "tests/engine/storage/disk/disk_test_util.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::Backing;
using test::DiskDatabase;
using test::NativeErrorOf;

// Checks where a new database places its system files, and how the table list stores, finds,
// renames and deletes its entries. The directory tests read a database back through a fresh page
// manager, or create a directory where it cannot get its page. The table list tests share a
// fixture that finds the list through the directory and loads it. Changes stay in the list object
// until Save and a commit of session -2, after which a second list object reads them back.
TEST(SystemDirectory, NewDatabasesPlaceTheirSystemFiles) {
    struct Case {
        int32_t maxConnections;
        int32_t pageSize;
        std::vector<int32_t> sessionPages;
        int32_t tableList;
    };
    // The second and third cases sit on either side of a page boundary: 8062 slots fit one page of
    // 8112 bytes, while 8063 need page 4 too, which pushes the table list from page 4 to 5.
    const Case cases[] = {
        {500, 8112, {3}, 4},
        {8062, 8112, {3}, 4},
        {8063, 8112, {3, 4}, 5},
        {500, 4096, {3}, 4},
        {1, 1024, {3}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxConnections) + " slots, pages of " + std::to_string(c.pageSize));
        DiskDatabase db(Backing::Memory, c.maxConnections, c.pageSize);
        db.Reopen();
        TVRDSystemDirectory directory(db.Pm());
        directory.Load();
        // Stops the test here if the count is wrong, because the lines below index both entries.
        ASSERT_EQ(directory.Entries().size(), 2u);
        EXPECT_EQ(directory.Entries()[0].Kind, db_format::kDirectorySessions);
        EXPECT_EQ(directory.Entries()[0].StartPage, 3);
        EXPECT_EQ(directory.Entries()[1].Kind, db_format::kDirectoryTableList);
        EXPECT_EQ(directory.Entries()[1].StartPage, c.tableList);
        EXPECT_EQ(directory.FindEntry(db_format::kDirectoryTableList), c.tableList);
        EXPECT_EQ(directory.FindEntry(7), -1);

        // Follows the next-page links from page 3 until -1 ends the chain. With 8063 slots, page 3
        // links to 4 and page 4 holds -1, which gives {3, 4}.
        std::vector<int32_t> chain{3};
        for (int32_t next; (next = db.RawGet<int32_t>(chain.back(), db_format::page::kNextPage)) != -1;)
            chain.push_back(next);
        EXPECT_EQ(chain, c.sessionPages);
        db.Pm().ReadHeader();
        // The table list is placed last and takes one page, so its start is also the last used
        // page.
        EXPECT_EQ(db.Pm().GetHeader().LastUsedPage, c.tableList);
        EXPECT_EQ(db.Pm().GetHeader().ChangeCounter, 1) << "one commit of session -2";
        EXPECT_EQ(db.Pm().GetHeader().CommitState, db_format::kCommitConsistent);
    }
}

TEST(SystemDirectory, MustGetPageTwo) {
    test::StorageFiles files(Backing::Memory);
    auto pm = files.Create("db", 8, 8112);
    // Takes page 2 before the directory is created, so the directory is given page 3 and must
    // refuse it.
    TVRDPage* first = pm->AddPage(-2, db_format::kEmptyPage);
    pm->ReleasePage(first);
    TVRDSystemDirectory directory(*pm);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { directory.CreateDirectory(); }, &message), 30392);
    EXPECT_EQ(message, "Error Creating SystemDirectory. SystemDirectoryPageNo=3. Real PageNo=2. - Native error: 30392");
    // The added pages were never committed, so they are dropped before the page manager goes.
    pm->CancelChanges(-2);
}

// Gives each test an empty, loaded table list of a new in-memory database. Tests change list_
// directly and call Committed when they need to see what was stored.
class TableListTest : public testing::Test {
protected:
    TableListTest() {
        TVRDSystemDirectory directory(db_.Pm());
        directory.Load();
        start_ = directory.FindEntry(db_format::kDirectoryTableList);
        list_.OpenFile(start_);
        list_.Load();
    }
    // The list as another process reads it after a commit.
    std::unique_ptr<TVRDTableListFile> Committed() {
        // Save has to come before the commit, which would otherwise have none of the list's
        // changes to store. The second object then loads from the pages, not from the entries
        // list_ keeps in memory.
        list_.Save();
        db_.Pm().ApplyChanges(-2);
        auto other = std::make_unique<TVRDTableListFile>(db_.Pm());
        other->OpenFile(start_);
        other->Load();
        return other;
    }
    std::vector<std::string> Names(TVRDTableListFile& list) {
        std::vector<std::string> names;
        list.GetTableNames(names);
        return names;
    }

    // Must stay ahead of list_, whose initializer takes the page manager from it and which has to
    // be destroyed first.
    DiskDatabase db_{Backing::Memory};
    int32_t start_ = -1;
    TVRDTableListFile list_{db_.Pm()};
};

TEST_F(TableListTest, ThreeTablesTake816BytesAndReadBack) {
    EXPECT_EQ(list_.Count(), 0);
    // The ids and page numbers all differ, so two fields swapped on the way to the file or back
    // would show.
    list_.AddTable(11, "guests", 20, 21, 22);
    list_.AddTable(12, "rooms", 30, 31, 32);
    list_.AddTable(13, "stays", 40, 41, 42);
    auto other = Committed();
    TVRDInternalDBTransactedAccessFile file(db_.Pm(), db_format::kTableListPage);
    file.Open(start_);
    // Three entries of 272 bytes each: 256 for the name with its length byte, then four 4-byte
    // numbers.
    EXPECT_EQ(file.GetUncompressedSize(-2), 816);
    EXPECT_EQ(Names(*other), (std::vector<std::string>{"guests", "rooms", "stays"}));
    const TVRDTableListEntryInfo info = other->GetTableInfo("ROOMS");
    EXPECT_EQ(info.ObjectId, 12);
    EXPECT_EQ(info.LocksFileStart, 30);
    EXPECT_EQ(info.MostUpdatedFileStart, 31);
    EXPECT_EQ(info.MetadataFileStart, 32);
    // The entry's bytes as laid out: locks file last.
    const auto raw = db_.RawPage(start_);
    // Skips the 50 bytes ahead of the entries and the 272 of "guests", which leads to "rooms" at
    // offset 322.
    const uint8_t* entry = raw.data() + 40 + 10 + 272;
    // The name is stored as a length byte followed by its text, here 5 and "rooms".
    EXPECT_EQ(entry[0], 5);
    EXPECT_EQ(std::string(entry + 1, entry + 6), "rooms");
    EXPECT_EQ(db_format::Get<int32_t>(entry, 256), 12);
    // The three start pages are stored in the reverse of AddTable's argument order: metadata 32,
    // most updated 31, locks 30.
    EXPECT_EQ(db_format::Get<int32_t>(entry, 260), 32);
    EXPECT_EQ(db_format::Get<int32_t>(entry, 264), 31);
    EXPECT_EQ(db_format::Get<int32_t>(entry, 268), 30);
}

TEST_F(TableListTest, NamesAreFoundUpperCased) {
    list_.AddTable(1, "guests", 1, 2, 3);
    EXPECT_EQ(list_.FindTable("GUESTS"), 0);
    EXPECT_EQ(list_.FindTable("Guests"), 0);
    EXPECT_TRUE(list_.TableExists("guests"));
    EXPECT_FALSE(list_.TableExists("guest"));
    // A name that differs only in case counts as taken, even with another object id.
    EXPECT_EQ(NativeErrorOf([&] { list_.AddTable(3, "GUESTS", 1, 2, 3); }), 30395);
}

TEST_F(TableListTest, DeletingTheFirstOfThreeMovesTheOthersUp) {
    list_.AddTable(1, "A", 1, 1, 1);
    list_.AddTable(2, "B", 2, 2, 2);
    list_.AddTable(3, "C", 3, 3, 3);
    // The lower-case name finds "A". Positions are not stable across a delete: "B" moves from 1 to
    // 0 and "C" from 2 to 1.
    list_.DeleteTable("a");
    EXPECT_EQ(list_.FindTable("B"), 0);
    EXPECT_EQ(list_.FindTable("C"), 1);
    auto other = Committed();
    EXPECT_EQ(Names(*other), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(other->GetTableInfo("C").ObjectId, 3);
}

TEST_F(TableListTest, LongNamesAreCutTo255Bytes) {
    // One length byte can count to 255 at most, so both adding and renaming cut longer names
    // there.
    const std::string name(300, 'x');
    list_.AddTable(1, name, 1, 1, 1);
    auto other = Committed();
    EXPECT_EQ(Names(*other), std::vector<std::string>{name.substr(0, 255)});
    other->RenameTable(name.substr(0, 255), std::string(280, 'y'));
    EXPECT_EQ(other->TableName(0), std::string(255, 'y'));
}

TEST_F(TableListTest, RenamingToAnotherTablesNameSucceeds) {
    list_.AddTable(1, "first", 1, 1, 1);
    list_.AddTable(2, "second", 2, 2, 2);
    // Unlike AddTable, RenameTable accepts a name that another table has in different case.
    // Lookups then return the first match, so "FIRST" leads to position 0 and object 1.
    list_.RenameTable("SECOND", "First");
    EXPECT_EQ(Names(*Committed()), (std::vector<std::string>{"first", "First"}));
    EXPECT_EQ(list_.FindTable("FIRST"), 0);
    EXPECT_EQ(list_.GetTableInfo("first").ObjectId, 1);
}

TEST_F(TableListTest, UnknownNamesAndASecondOpenRaise) {
    list_.AddTable(1, "guests", 1, 1, 1);
    struct Case {
        int32_t code;
        std::string message;
        std::function<void()> call;
    };
    // The same missing name gives a different code for each operation: 30396 for reading, 30397
    // for renaming and 30405 for deleting. The first case raises because the fixture has already
    // opened list_.
    const Case cases[] = {
        {30393, "Table list file already opened.", [&] { list_.OpenFile(start_); }},
        {30395, "Cannot create table. Table 'Guests' already exists", [&] { list_.AddTable(2, "Guests", 1, 1, 1); }},
        {30396, "Table 'rooms' not exists.", [&] { list_.GetTableInfo("rooms"); }},
        {30397, "Table 'rooms' not exists.", [&] { list_.RenameTable("rooms", "x"); }},
        {30405, "Table 'rooms' not exists.", [&] { list_.DeleteTable("rooms"); }},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(NativeErrorOf(c.call, &message), c.code);
        // The raised text is the message followed by its code, so each case lists only the part
        // before the suffix.
        EXPECT_EQ(message, c.message + " - Native error: " + std::to_string(c.code));
    }
    EXPECT_EQ(list_.Count(), 1) << "nothing changed";
}

}  // namespace
}  // namespace vrd
