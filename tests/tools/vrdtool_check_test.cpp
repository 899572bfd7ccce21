// vrdtool tables and check, run from outside on files this test makes with
// the disk engine: the table list's lines, a sound file, and each fault
// planted in a sound file found with its line and exit code 3.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/btree/btree_page.h"
#include "engine/core/table/btree_record_index.h"
#include "engine/core/table/btree_record_key.h"
#include "engine/core/table/index_manager.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table.h"
#include "engine/storage/disk/internal_file.h"
#include "engine/storage/file/free_space_manager.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/build_paths.h"
#include "tests/support/disk_rooms.h"
#include "tests/support/run_tool.h"
#include "tests/support/scoped_scan_cursor_factory.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

using test::RunTool;
using test::TestCursor;
using test::TestSession;

// Room IDs run from 1 to kRooms. The expected lines below are built from it, and rows that tests
// add use ID 1000, which must stay above it.
constexpr int64_t kRooms = 200;
// The room whose BLOB value takes pages of its own.
constexpr int64_t kLargeRoom = 7;

// Bytes that do not compress: a value of many pages.
std::string NoiseText(size_t length) {
    // The seed is fixed and std::mt19937 gives the same sequence everywhere, so each run stores
    // the same bytes.
    std::mt19937 random(7);
    std::string text(length, ' ');
    for (char& c : text) c = static_cast<char>(random());
    return text;
}

// A file with the ROOMS table of kRooms rows (every fifth with a BLOB value,
// and room kLargeRoom with one of several pages) and an empty GUESTS table,
// encrypted with cipher 0 unless a derived fixture asks for a plain file; a
// fault is planted through an open session, then everything is closed.
class VrdtoolCheck : public testing::Test {
public:
    VrdtoolCheck() : VrdtoolCheck("senha") {}
    // An empty password makes a plain file; any other one an encrypted file. path_ is built from
    // dir_, so dir_ has to be declared before it.
    explicit VrdtoolCheck(std::string password) : password_(std::move(password)), path_(dir_.File("hotel.vrd")) {
        TestSession creator;
        creator.Settings() = Settings();
        creator.CreateDatabase();
        Open();
        // Both tables get the same definitions, but GUESTS stays empty, so that GuestPage can make
        // its first record page later.
        for (const char* name : {"ROOMS", "GUESTS"}) {
            TVRDFieldDefs fields;
            TVRDIndexDefs indexes;
            TVRDConstraintDefs constraints;
            test::DiskRoomsDefs(fields, indexes, constraints);
            TestCursor(session_.get(), name).CreateTable(fields, indexes, constraints);
        }
        // Open() made this cursor before ROOMS existed, so the table can only be opened now.
        cursor_->OpenTable();
        session_->StartTransaction();
        for (int64_t id = 1; id <= kRooms; ++id) {
            test::DiskRoom room = test::PlainRoom(id);
            // Room 10, for example, gets field kRoomBlobFields[1] and a text made with length 110.
            // The dangling BLOB fault works out the same field again, so the two must change
            // together. kLargeRoom must not be a multiple of 5, or this branch would take it and
            // the large value would never be written.
            if (id % 5 == 0) {
                room.BlobField = test::kRoomBlobFields[id % 3];
                room.Blob = test::RoomBlobText(id, 100 + size_t(id));
            } else if (id == kLargeRoom) {
                room.BlobField = test::kRoomBlobFields[0];
                room.Blob = NoiseText(40000);
            }
            test::InsertRoom(*cursor_, room);
        }
        session_->Commit(false);
    }
    ~VrdtoolCheck() override { Close(); }

    test::DiskSettings Settings() {
        test::DiskSettings s;
        s.FileName = path_;
        s.Password = {password_, 0};
        return s;
    }
    void Open() {
        session_ = std::make_unique<TestSession>();
        session_->ConnectFile(Settings());
        cursor_ = std::make_unique<TestCursor>(session_.get(), "ROOMS");
    }
    // The cursor holds a pointer to the session, so it goes first. A second call does nothing,
    // which matters because Check(), Sql() and the destructor all call it.
    void Close() {
        cursor_.reset();
        if (session_) session_->Disconnect();
        session_.reset();
    }
    // These three go through the open session and cursor and must not be used after Close().
    // Check() and Sql() close, so a test has to read the page numbers, offsets and entries it
    // needs before calling them.
    TVRDDiskDatabaseData& Storage() { return static_cast<TVRDDiskDatabaseData&>(*session_->GetDatabaseData()); }
    TVRDDiskPageManager& Pages() { return *Storage().DiskPageManager(); }
    TVRDDiskTableData& Table() { return static_cast<TVRDDiskTableData&>(*cursor_->TableData); }

    // A plain file gets no --password argument at all, not an empty one.
    std::vector<std::string> PasswordArgs() const {
        if (password_.empty()) return {};
        return {"--password", password_};
    }
    // The session is closed first, so that the tool, a process of its own, opens a file nobody
    // else holds.
    test::ToolResult Check() {
        Close();
        std::vector<std::string> args{"check", path_};
        for (const std::string& a : PasswordArgs()) args.push_back(a);
        return RunTool(VRDTOOL_PATH, args);
    }
    // One SQL command on the closed file.
    test::ToolResult Sql(const std::string& command) {
        Close();
        std::vector<std::string> args{"sql", path_, "-c", command};
        for (const std::string& a : PasswordArgs()) args.push_back(a);
        return RunTool(VRDTOOL_PATH, args);
    }
    // The bytes of the closed file, and bytes written over some of them.
    std::string FileBytes() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Overwrite(int64_t at, const std::string& bytes) const {
        // Opening with both in and out keeps the file's content; out alone would cut it to nothing
        // before the write.
        std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(at);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The first page of a table's record page index, and the record pages
    // it names.
    int32_t RecordIndexRoot() { return Table().Records()->GetPageIndex().GetRootPageNo(); }
    std::vector<int32_t> RecordPages() {
        std::vector<int32_t> pages;
        int32_t page = -1;
        auto& index = Table().Records()->GetPageIndex();
        // GetNextPage takes the current page and writes the next one into the same variable, so
        // the number must be stored in the body before the step.
        for (bool more = index.GetFirstPage(0, page); more; more = index.GetNextPage(0, page, page))
            pages.push_back(page);
        return pages;
    }
    // This moves cursor_ to the large room, as the reference is read from the cursor's current
    // record buffer.
    TVRDBlobReference LargeReference() {
        EXPECT_TRUE(test::LocateRoom(*cursor_, kLargeRoom));
        return Table().Blobs()->GetBlobReference(cursor_->CurrentBuffer, test::kRoomBlobFields[0]);
    }
    // Whole lines are compared, since a search for "crc\t1" in the text would also find "crc\t12".
    static bool HasLine(const std::string& out, const std::string& line) {
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (l == line) return true;
        return false;
    }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // cursor goes before its session, and both before the folder that holds their file.
    std::string password_;
    test::TempDir dir_;
    std::string path_;
    test::ScopedScanCursorFactory factory_;
    std::unique_ptr<TestSession> session_;
    std::unique_ptr<TestCursor> cursor_;
};

TEST_F(VrdtoolCheck, TablesListsTheEntriesInListOrder) {
    // The entries are read through the session, so this has to come before Close().
    const TVRDTableListEntryInfo rooms = Storage().GetTableEntry("ROOMS");
    const TVRDTableListEntryInfo guests = Storage().GetTableEntry("GUESTS");
    Close();
    const test::ToolResult r = RunTool(VRDTOOL_PATH, {"tables", path_, "--password", "senha"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto lineOf = [](const TVRDTableListEntryInfo& e, const std::string& name) {
        return std::to_string(e.ObjectId) + " " + std::to_string(e.MetadataFileStart) + " " +
               std::to_string(e.MostUpdatedFileStart) + " " + std::to_string(e.LocksFileStart) + " " + name + "\n";
    };
    // The whole output is compared, so an extra line or another order of the tables fails too.
    EXPECT_EQ(r.out, lineOf(rooms, "ROOMS") + lineOf(guests, "GUESTS"));
    // A missing file name is a usage error and exits 2, while a wrong password is a failure to
    // open the file and exits 1.
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"tables"}).exitCode, 2);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"tables", path_, "--password", "errada"}).exitCode, 1);
    const test::ToolResult help = RunTool(VRDTOOL_PATH, {"--help"});
    EXPECT_NE(help.out.find("  tables FILE"), std::string::npos);
    EXPECT_NE(help.out.find("  check FILE"), std::string::npos);
}

TEST_F(VrdtoolCheck, ASoundFileIsOk) {
    const test::ToolResult r = Check();
    EXPECT_EQ(r.out, "ok\n") << r.err;
    EXPECT_EQ(r.exitCode, 0);
}

// A page taken from the free space and then torn, as a transaction that
// died past its early writes leaves it: nothing reaches it, so it is a
// leak, not damage.
TEST_F(VrdtoolCheck, ATornPageNothingReachesIsALeak) {
    // Allocating marks the page as used in the free space maps, while no table or index comes to
    // name it.
    const int32_t page = Pages().FreeSpaceManager()->AllocatePage();
    const uint8_t torn[64] = {1, 2, 3};
    // The 64 bytes land at offsets 300 to 363 of the page, written in place as in the flipped byte
    // fault below, which does break a page's CRC.
    Pages().WriteToPage(torn, page, int32_t(sizeof torn), 300);
    const test::ToolResult r = Check();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // A page nothing reaches must not be reported by its CRC; the only complaint wanted is the
    // leak, with ok and exit code 0 beside it.
    EXPECT_FALSE(HasLine(r.out, "crc\t" + std::to_string(page))) << r.out;
    EXPECT_EQ(r.out.rfind("leaked\t", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("ok\n"), std::string::npos) << r.out;
}

// One kind of damage. plant returns the expected line itself, because the page numbers in it are
// known only from the open file, and Check() closes that.
struct Fault {
    const char* what;
    // Plants the fault with the table open; returns the line expected.
    std::function<std::string(VrdtoolCheck&)> plant;
    // Planted in a plain file: an encrypted one would fail the page's CRC
    // first.
    bool plain = false;
};

// Makes GUESTS one record page and returns its number.
int32_t GuestPage(VrdtoolCheck& t) {
    TestCursor guests(t.session_.get(), "GUESTS");
    guests.OpenTable();
    // GUESTS has no rows before this, so the insert gives it its first record page, the one
    // GetFirstPage then finds.
    test::InsertRoom(guests, test::PlainRoom(1));
    int32_t page = -1;
    static_cast<TVRDDiskTableData&>(*guests.TableData).Records()->GetPageIndex().GetFirstPage(0, page);
    return page;
}

// ROOMS's record page index names page instead of its last record page.
void NameInRoomsIndex(VrdtoolCheck& t, int32_t page) {
    // The key reference is declared outside the block because the page object uses it by pointer
    // and must not outlive it.
    TVRDPageKeyRef keyRef;
    {
        // The block ends the page object's life before ApplyChanges is called. SetModified marks
        // the edit, and OpenPage and ApplyChanges are given the same -2.
        TVRDBTreePage root(&t.Pages(), &keyRef);
        root.OpenPage(-2, t.RecordIndexRoot());
        uint8_t key[4];
        std::memcpy(key, &page, 4);
        // Keys here are the 4 raw bytes of a page number. Editing the root's last entry counts on
        // the root holding the record page entries itself, without a level below it.
        root.SetEntryKey(root.GetEntryCount() - 1, key);
        root.SetModified();
    }
    t.Pages().ApplyChanges(-2);
}

const Fault kFaults[] = {
    {"a flipped byte of a record page",
     [](VrdtoolCheck& t) {
         int32_t page = -1;
         t.Table().Records()->GetPageIndex().GetFirstPage(0, page);
         uint8_t byte = 0;
         t.Pages().ReadFromPage(&byte, page, 1, 300);
         // XOR with a nonzero mask changes the byte whatever it was: 0x00 becomes 0x5A, and 0x5A
         // becomes 0x00.
         byte ^= 0x5A;
         t.Pages().WriteToPage(&byte, page, 1, 300);
         return "crc\t" + std::to_string(page);
     }},
    {"a used page marked free",
     [](VrdtoolCheck& t) {
         // The table list names this page as the start of GUESTS's metadata, so it is surely in
         // use while the map now calls it free.
         const int32_t page = t.Storage().GetTableEntry("GUESTS").MetadataFileStart;
         t.Pages().FreeSpaceManager()->FreePage(page);
         return "map\t" + std::to_string(page);
     }},
    {"a wrong stored count",
     [](VrdtoolCheck& t) {
         TVRDInternalDBTransactedAccessFile file(t.Pages(), db_format::kTableMostUpdatedPage);
         file.Open(t.Storage().GetTableEntry("ROOMS").MostUpdatedFileStart);
         std::vector<uint8_t> content = file.ReadContent(-2, true);
         int32_t count = 0;
         // The row count is the last 4 bytes of the content. It goes from 200 to 201, the rows
         // stay as they are, and the expected line gives the stored 201 before the counted 200.
         std::memcpy(&count, content.data() + content.size() - 4, 4);
         ++count;
         std::memcpy(content.data() + content.size() - 4, &count, 4);
         file.WriteFile(-2, content.data(), int32_t(content.size()), 0, 0);
         t.Pages().ApplyChanges(-2);
         return "table\tROOMS\tcount\t" + std::to_string(kRooms + 1) + "\t" + std::to_string(kRooms);
     }},
    {"a broken index page",
     [](VrdtoolCheck& t) {
         TVRDBaseIndexManager& indexes = *t.Table().GetIndexManager();
         const TVRDIndexDef* def = indexes.GetIndexDefs().FindIndexDef("IGRP");
         auto* index = static_cast<TVRDBTreeRecordIndex*>(indexes.GetIndex(def->ObjectId));
         {
             // The page is opened with the key reference of the index itself, as its keys are not
             // the page numbers that TVRDPageKeyRef stands for.
             TVRDBTreePage root(&t.Pages(), index->GetKeyRef());
             root.OpenPage(-2, def->RootPageNo);
             // Half of the root's entries drop out of sight while every record stays, so the index
             // no longer covers the table.
             root.SetEntryCount(root.GetEntryCount() / 2);
             root.SetModified();
         }
         t.Pages().ApplyChanges(-2);
         return std::string("table\tROOMS\tindex\tIGRP");
     }},
    {"a dangling BLOB reference",
     [](VrdtoolCheck& t) {
         TestCursor& c = *t.cursor_;
         // Room 10 is a multiple of 5, so the constructor gave it a BLOB value, in the field
         // computed on the next line.
         EXPECT_TRUE(test::LocateRoom(c, 10));
         const int32_t field = test::kRoomBlobFields[10 % 3];
         TVRDBlobReference reference = t.Table().Blobs()->GetBlobReference(c.CurrentBuffer, field);
         const std::string line = "table\tROOMS\tblob\t" + std::to_string(reference.PageNo) + ":" +
                                  std::to_string(reference.EntryId);
         // Only the value is deleted from the BLOB storage. The row is not updated and still holds
         // the reference, whose page and entry were put in the line beforehand.
         t.Table().Blobs()->DeleteBlob(-2, reference);
         t.Pages().ApplyChanges(-2);
         return line;
     }},
    {"a zeroed record page",
     [](VrdtoolCheck& t) {
         const int32_t page = t.RecordPages().front();
         const std::vector<uint8_t> zeros(size_t(t.Pages().GetPageSize()), 0);
         // The zeros start at offset 0 and so wipe the page's header as well. Only the first
         // record page is overwritten, yet the expected line sets 0 against the 200 rows.
         t.Pages().WriteToPage(zeros.data(), page, int32_t(zeros.size()), 0);
         return "table\tROOMS\trecords\t" + std::to_string(kRooms) + "\t0";
     },
     true},
    {"a record page index entry naming another table's page",
     [](VrdtoolCheck& t) {
         // GuestPage has to run first: it inserts the row that makes the page exist. The page is
         // sound in itself and wrong only in belonging to the other table.
         const int32_t page = GuestPage(t);
         NameInRoomsIndex(t, page);
         return "table\tROOMS\tpage\t" + std::to_string(page);
     }},
    {"a large value's data page of another kind",
     [](VrdtoolCheck& t) {
         const TVRDBlobReference reference = t.LargeReference();
         const std::vector<int32_t> pages = t.Table().Blobs()->ValuePages(0, reference);
         const uint16_t type = db_format::kTableRecordPage;
         // Only the two bytes of the page type are replaced, so the value's content is untouched.
         // at(1) takes the second page of the value and throws if it had just one, which the 40000
         // bytes of noise prevent.
         t.Pages().WriteToPage(&type, pages.at(1), 2, db_format::page::kType);
         return "table\tROOMS\tblob\t" + std::to_string(reference.PageNo) + ":" +
                std::to_string(reference.EntryId);
     }},
};

class VrdtoolCheckFault : public VrdtoolCheck, public testing::WithParamInterface<size_t> {
public:
    // GetParam() is a static member in GoogleTest, so it can be used here although the
    // WithParamInterface base is not constructed yet.
    VrdtoolCheckFault() : VrdtoolCheck(kFaults[GetParam()].plain ? "" : "senha") {}
};

TEST_P(VrdtoolCheckFault, IsFoundWithItsLine) {
    const Fault& fault = kFaults[GetParam()];
    SCOPED_TRACE(fault.what);
    const std::string line = fault.plant(*this);
    const test::ToolResult r = Check();
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    // One fault may cause further lines, so the expected one only has to be among them.
    EXPECT_TRUE(HasLine(r.out, line)) << r.out;
    EXPECT_NE(r.out.find("damaged\t"), std::string::npos) << r.out;
}

// The parameters are indexes into kFaults, so a new entry is run without any change here. The
// number says little in a test name, hence the SCOPED_TRACE with the fault's description.
INSTANTIATE_TEST_SUITE_P(Faults, VrdtoolCheckFault, testing::Range<size_t>(0, std::size(kFaults)));

// In a sanitizer build, reports come on stderr as "...Sanitizer" or, for undefined behavior,
// "runtime error". Without sanitizers this check simply passes.
bool Clean(const test::ToolResult& r) {
    return r.err.find("Sanitizer") == std::string::npos && r.err.find("runtime error") == std::string::npos;
}

// Damage that an SQL statement must meet with an engine error: plant spoils the file, statement
// has to run into the spoiled page, and code is the native error it must end with.
struct ReadFault {
    const char* what;
    std::function<void(VrdtoolCheck&)> plant;
    const char* statement;
    const char* code;
};

// keyRef must match the kind of index the page belongs to and stay alive during the call. damage
// edits the open page; marking and applying the change are done here.
void DamageIndexPage(VrdtoolCheck& t, int32_t pageNo, TVRDBTreeKeyRef* keyRef,
                     const std::function<void(TVRDBTreePage&)>& damage) {
    {
        TVRDBTreePage page(&t.Pages(), keyRef);
        page.OpenPage(-2, pageNo);
        damage(page);
        page.SetModified();
    }
    t.Pages().ApplyChanges(-2);
}

// Returns the index object and hands its root page number back through root, since DamageIndexPage
// needs both. The table must be open.
TVRDBTreeRecordIndex& GroupIndex(VrdtoolCheck& t, int32_t& root) {
    TVRDBaseIndexManager& indexes = *t.Table().GetIndexManager();
    const TVRDIndexDef* def = indexes.GetIndexDefs().FindIndexDef("IGRP");
    root = def->RootPageNo;
    return *static_cast<TVRDBTreeRecordIndex*>(indexes.GetIndex(def->ObjectId));
}

const ReadFault kReadFaults[] = {
    {"an entry count beyond the page in the record page index",
     [](VrdtoolCheck& t) {
         TVRDPageKeyRef keyRef;
         DamageIndexPage(t, t.RecordIndexRoot(), &keyRef, [](TVRDBTreePage& p) { p.SetEntryCount(65535); });
     },
     "SELECT * FROM ROOMS", "20718"},
    {"an entry count beyond the page in the record page index, at an insert",
     [](VrdtoolCheck& t) {
         TVRDPageKeyRef keyRef;
         // The same damage as above, but met on the way to placing a new row and not while
         // reading.
         DamageIndexPage(t, t.RecordIndexRoot(), &keyRef, [](TVRDBTreePage& p) { p.SetEntryCount(65535); });
     },
     "INSERT INTO ROOMS (ID, CODE, GRP, NAME) VALUES (1000, 1000, 1, 'x')", "20718"},
    {"a key size not the index's",
     [](VrdtoolCheck& t) {
         int32_t root = -1;
         TVRDBTreeRecordIndex& index = GroupIndex(t, root);
         // The stored size is 200 more than it was, so it disagrees with the index's key
         // reference. The statement filters on GRP, the column this index is meant to serve.
         DamageIndexPage(t, root, index.GetKeyRef(), [](TVRDBTreePage& p) { p.SetKeySize(p.GetKeySize() + 200); });
     },
     "SELECT ID FROM ROOMS WHERE GRP = 3", "20718"},
    {"a record page index entry naming another table's page",
     [](VrdtoolCheck& t) { NameInRoomsIndex(t, GuestPage(t)); }, "SELECT * FROM ROOMS", "20922"},
};

class VrdtoolReadFault : public VrdtoolCheck, public testing::WithParamInterface<size_t> {};

TEST_P(VrdtoolReadFault, GivesTheEngineErrorAndCheckFindsIt) {
    const ReadFault& fault = kReadFaults[GetParam()];
    SCOPED_TRACE(fault.what);
    fault.plant(*this);
    // The statement runs before the check, so this also shows that a failed statement leaves the
    // damage there to be found.
    const test::ToolResult read = Sql(fault.statement);
    EXPECT_EQ(read.exitCode, 1) << read.out << read.err;
    EXPECT_NE(read.err.find(std::string("Native error: ") + fault.code), std::string::npos) << read.err;
    EXPECT_TRUE(Clean(read)) << read.err;
    const test::ToolResult check = Check();
    EXPECT_EQ(check.exitCode, 3) << check.out << check.err;
    EXPECT_TRUE(Clean(check)) << check.err;
}

INSTANTIATE_TEST_SUITE_P(Faults, VrdtoolReadFault, testing::Range<size_t>(0, std::size(kReadFaults)));

TEST_F(VrdtoolCheck, AHeaderCountingFarMorePagesThanTheFileHoldsIsRefusedAtOpen) {
    // The true count is read while the session is open; from here on the header is changed only in
    // the closed file.
    const int32_t pages = Pages().GetHeader().TotalPageCount;
    Close();
    const auto setCount = [&](int32_t count) {
        std::string bytes(4, '\0');
        std::memcpy(bytes.data(), &count, 4);
        Overwrite(db_format::header::kTotalPageCount, bytes);
    };
    // One count is huge, one is over three times the real number (100 pages would give 5300), and
    // one is negative. Each must be refused by its value alone, before pages are looked for at
    // such places.
    for (const int32_t count : {2097152306, pages * 3 + 5000, -5}) {
        setCount(count);
        for (const test::ToolResult& r : {Sql("SELECT COUNT(*) FROM ROOMS"), Check()}) {
            // Exit code 1 and not 3, for check too: the file never opens, so there is no list of
            // faults to give.
            EXPECT_EQ(r.exitCode, 1) << count << r.out;
            EXPECT_NE(r.err.find("Native error: 20920"), std::string::npos) << r.err;
        }
    }
    // A few pages more, as a growth cut off by a power loss leaves them,
    // read as zeros.
    setCount(pages + 3);
    const test::ToolResult count = Sql("SELECT COUNT(*) FROM ROOMS");
    EXPECT_EQ(count.exitCode, 0) << count.err;
    EXPECT_EQ(Check().exitCode, 0);
}

TEST_F(VrdtoolCheck, ASignatureOfRawBytesIsShownEscaped) {
    Close();
    // The length 3 is needed because the first byte is zero; without it the string would be empty.
    // The bytes go to offsets 3 to 5, between the "VER" and "ILDATABASE" seen in the message.
    Overwrite(3, std::string("\0\x01\xff", 3));
    const test::ToolResult r = Sql("SELECT COUNT(*) FROM ROOMS");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Found signature: 'VER\\x00\\x01\\xffILDATABASE'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" - Native error: 10470"), std::string::npos) << r.err;
}

TEST_F(VrdtoolCheck, AMapThatCallsUsedPagesFreeIsNotWrittenThrough) {
    // The offset of the map's first data byte, past the page header, and the data size are taken
    // before Close() ends the session.
    const int64_t mapData = Pages().GetPageOffset(db_format::kFirstPfsPage) + db_format::kPageHeaderSize;
    const auto dataSize = size_t(Pages().GetPageDataSize());
    Close();
    // Only the data part is zeroed; the page header of the map keeps its bytes.
    Overwrite(mapData, std::string(dataSize, '\0'));
    const test::ToolResult damaged = Check();
    EXPECT_EQ(damaged.exitCode, 3) << damaged.out;
    // A value of several pages takes pages from the maps, which call every
    // page free, the system directory's first of all.
    std::mt19937 random(3);
    std::string value;
    // Only the letters a to z are used, so the value can stand between quotes in the SQL text
    // without escaping. Random letters also keep it from compressing to almost nothing.
    for (int i = 0; i < 30000; ++i) value += static_cast<char>('a' + random() % 26);
    const test::ToolResult insert =
        Sql("INSERT INTO ROOMS (ID, CODE, GRP, NAME, NOTES_ZIP) VALUES (1000, 1000, 1, 'x', '" + value + "')");
    EXPECT_EQ(insert.exitCode, 0) << insert.err;
    // Nothing in use was written over: every row reads, the new one too.
    const test::ToolResult rows = Sql("SELECT ID, NOTES_ZIP FROM ROOMS");
    EXPECT_EQ(rows.exitCode, 0) << rows.err;
    // The 200 rooms and the new row make 201 lines, and the output has one line besides, so 202.
    EXPECT_EQ(std::count(rows.out.begin(), rows.out.end(), '\n'), kRooms + 2) << rows.err;
    const test::ToolResult check = Check();
    // The exit code is left out of the checks here, since the maps were wiped. What counts is that
    // no page has become unreadable or fails its CRC after the insert.
    EXPECT_TRUE(Clean(check)) << check.err;
    EXPECT_EQ(check.out.find("unreadable"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("crc"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace vrd
