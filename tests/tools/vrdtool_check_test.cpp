// vrdtool tables and check, run from outside on files this test makes with
// the disk engine: the table list's lines, a sound file, and each fault
// planted in a sound file found with its line and exit code 3.

#include <gtest/gtest.h>

#include <cstring>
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

constexpr int64_t kRooms = 200;

// A file with the ROOMS table of kRooms rows (every fifth with a BLOB value)
// and an empty GUESTS table, encrypted with cipher 0; a fault is planted
// through an open session, then everything is closed.
class VrdtoolCheck : public testing::Test {
public:
    VrdtoolCheck() : path_(dir_.File("hotel.vrd")) {
        TestSession creator;
        creator.Settings() = Settings();
        creator.CreateDatabase();
        Open();
        for (const char* name : {"ROOMS", "GUESTS"}) {
            TVRDFieldDefs fields;
            TVRDIndexDefs indexes;
            TVRDConstraintDefs constraints;
            test::DiskRoomsDefs(fields, indexes, constraints);
            TestCursor(session_.get(), name).CreateTable(fields, indexes, constraints);
        }
        cursor_->OpenTable();
        session_->StartTransaction();
        for (int64_t id = 1; id <= kRooms; ++id) {
            test::DiskRoom room = test::PlainRoom(id);
            if (id % 5 == 0) {
                room.BlobField = test::kRoomBlobFields[id % 3];
                room.Blob = test::RoomBlobText(id, 100 + size_t(id));
            }
            test::InsertRoom(*cursor_, room);
        }
        session_->Commit(false);
    }
    ~VrdtoolCheck() override { Close(); }

    test::DiskSettings Settings() {
        test::DiskSettings s;
        s.FileName = path_;
        s.Password = {"senha", 0};
        return s;
    }
    void Open() {
        session_ = std::make_unique<TestSession>();
        session_->ConnectFile(Settings());
        cursor_ = std::make_unique<TestCursor>(session_.get(), "ROOMS");
    }
    void Close() {
        cursor_.reset();
        if (session_) session_->Disconnect();
        session_.reset();
    }
    TVRDDiskDatabaseData& Storage() { return static_cast<TVRDDiskDatabaseData&>(*session_->GetDatabaseData()); }
    TVRDDiskPageManager& Pages() { return *Storage().DiskPageManager(); }
    TVRDDiskTableData& Table() { return static_cast<TVRDDiskTableData&>(*cursor_->TableData); }

    test::ToolResult Check() {
        Close();
        return RunTool(VRDTOOL_PATH, {"check", path_, "--password", "senha"});
    }
    static bool HasLine(const std::string& out, const std::string& line) {
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (l == line) return true;
        return false;
    }

    test::TempDir dir_;
    std::string path_;
    test::ScopedScanCursorFactory factory_;
    std::unique_ptr<TestSession> session_;
    std::unique_ptr<TestCursor> cursor_;
};

TEST_F(VrdtoolCheck, TablesListsTheEntriesInListOrder) {
    const TVRDTableListEntryInfo rooms = Storage().GetTableEntry("ROOMS");
    const TVRDTableListEntryInfo guests = Storage().GetTableEntry("GUESTS");
    Close();
    const test::ToolResult r = RunTool(VRDTOOL_PATH, {"tables", path_, "--password", "senha"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto lineOf = [](const TVRDTableListEntryInfo& e, const std::string& name) {
        return std::to_string(e.ObjectId) + " " + std::to_string(e.MetadataFileStart) + " " +
               std::to_string(e.MostUpdatedFileStart) + " " + std::to_string(e.LocksFileStart) + " " + name + "\n";
    };
    EXPECT_EQ(r.out, lineOf(rooms, "ROOMS") + lineOf(guests, "GUESTS"));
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
    const int32_t page = Pages().FreeSpaceManager()->AllocatePage();
    const uint8_t torn[64] = {1, 2, 3};
    Pages().WriteToPage(torn, page, int32_t(sizeof torn), 300);
    const test::ToolResult r = Check();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(HasLine(r.out, "crc\t" + std::to_string(page))) << r.out;
    EXPECT_EQ(r.out.rfind("leaked\t", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("ok\n"), std::string::npos) << r.out;
}

struct Fault {
    const char* what;
    // Plants the fault with the table open; returns the line expected.
    std::function<std::string(VrdtoolCheck&)> plant;
};

const Fault kFaults[] = {
    {"a flipped byte of a record page",
     [](VrdtoolCheck& t) {
         int32_t page = -1;
         t.Table().Records()->GetPageIndex().GetFirstPage(0, page);
         uint8_t byte = 0;
         t.Pages().ReadFromPage(&byte, page, 1, 300);
         byte ^= 0x5A;
         t.Pages().WriteToPage(&byte, page, 1, 300);
         return "crc\t" + std::to_string(page);
     }},
    {"a used page marked free",
     [](VrdtoolCheck& t) {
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
             TVRDBTreePage root(&t.Pages(), index->GetKeyRef());
             root.OpenPage(-2, def->RootPageNo);
             root.SetEntryCount(root.GetEntryCount() / 2);
             root.SetModified();
         }
         t.Pages().ApplyChanges(-2);
         return std::string("table\tROOMS\tindex\tIGRP");
     }},
    {"a dangling BLOB reference",
     [](VrdtoolCheck& t) {
         TestCursor& c = *t.cursor_;
         EXPECT_TRUE(test::LocateRoom(c, 10));
         const int32_t field = test::kRoomBlobFields[10 % 3];
         TVRDBlobReference reference = t.Table().Blobs()->GetBlobReference(c.CurrentBuffer, field);
         const std::string line = "table\tROOMS\tblob\t" + std::to_string(reference.PageNo) + ":" +
                                  std::to_string(reference.EntryId);
         t.Table().Blobs()->DeleteBlob(-2, reference);
         t.Pages().ApplyChanges(-2);
         return line;
     }},
};

class VrdtoolCheckFault : public VrdtoolCheck, public testing::WithParamInterface<size_t> {};

TEST_P(VrdtoolCheckFault, IsFoundWithItsLine) {
    const Fault& fault = kFaults[GetParam()];
    SCOPED_TRACE(fault.what);
    const std::string line = fault.plant(*this);
    const test::ToolResult r = Check();
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_TRUE(HasLine(r.out, line)) << r.out;
    EXPECT_NE(r.out.find("damaged\t"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Faults, VrdtoolCheckFault, testing::Range<size_t>(0, std::size(kFaults)));

}  // namespace
}  // namespace vrd
