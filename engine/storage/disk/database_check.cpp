#include "engine/storage/disk/database_check.h"

#include <algorithm>
#include <memory>
#include <set>

#include "engine/core/base/exception.h"
#include "engine/core/btree/btree_walk.h"
#include "engine/core/pages/key_path.h"
#include "engine/core/pages/page.h"
#include "engine/core/table/btree_record_index.h"
#include "engine/core/table/btree_record_key.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/session.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table.h"
#include "engine/storage/disk/internal_file.h"
#include "engine/storage/disk/page_hold.h"
#include "engine/storage/disk/record_page.h"
#include "engine/storage/disk/table_locks_file.h"
#include "engine/storage/file/free_space_manager.h"

namespace vrd {

namespace {

// The session of a read-only look at the file: single-user, so that it
// holds no connection slot; a file other processes have open is then read
// only.
class InspectionSession : public TVRDBaseSession {
public:
    bool GetConnected() override { return true; }
    void SetConnected(bool) override {}
    bool GetRepairMode() override { return false; }
    void SetRepairMode(bool) override {}
    void CreateDatabase() override {}
    void GetTableNames(std::vector<std::string>&) override {}
    bool TableExists(std::string_view) override { return false; }
    void StartTransaction() override {}
    void Commit(bool) override {}
    void Rollback() override {}
    void Flush() override {}
};

// The storage of the file with the inspection session attached, for a
// scope.
class Inspection {
public:
    Inspection(const std::string& fileName, const TVRDPassword& password) : storage_(fileName) {
        storage_.Password = password;
        storage_.ReadOnly = true;
        session_.MultiUser = false;
        storage_.AddSession(&session_);
    }
    ~Inspection() {
        try {
            storage_.RemoveSession(&session_);
        } catch (...) {
            // Nothing was written: a failing close has nothing to report.
        }
    }
    Inspection(const Inspection&) = delete;
    Inspection& operator=(const Inspection&) = delete;

    TVRDDiskDatabaseData& Storage() { return storage_; }
    TVRDDiskPageManager& Pages() { return *storage_.DiskPageManager(); }
    int32_t SessionId() const { return session_.SessionId; }
    bool NeedsRepair() const { return session_.NeedsRepair; }

private:
    TVRDDiskDatabaseData storage_;
    InspectionSession session_;
};

int32_t CodeOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EVRDException& e) {
        return e.NativeError;
    } catch (...) {
        return 0;
    }
}

std::string Line(std::initializer_list<std::string> fields) {
    std::string line;
    for (const std::string& f : fields) {
        if (!line.empty()) line += '\t';
        line += f;
    }
    return line;
}

std::vector<TVRDTableListRow> ListOf(TVRDDiskPageManager& pages) {
    TVRDSystemDirectory directory(pages);
    directory.Load();
    TVRDTableListFile list(pages);
    list.OpenFile(directory.FindEntry(db_format::kDirectoryTableList));
    list.Load();
    std::vector<TVRDTableListRow> rows;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TVRDTableListEntryInfo info = list.EntryInfo(i);
        rows.push_back({info.ObjectId, info.MetadataFileStart, info.MostUpdatedFileStart, info.LocksFileStart,
                        list.TableName(i)});
    }
    return rows;
}

// One check run: the pages reached so far and the problems found.
class Checker {
public:
    Checker(Inspection& inspection, TVRDDatabaseCheck& report)
        : inspection_(inspection), pages_(inspection.Pages()), report_(report), session_(inspection.SessionId()) {}

    void Run() {
        if (inspection_.NeedsRepair()) {
            // A dead committer's pages are half written: what its journal
            // undoes is no damage.
            if (pages_.JournalUndoesMark()) {
                report_.Problems.push_back("recoverable");
                return;
            }
            report_.Problems.push_back("needs_repair");
        }
        TVRDDatabaseFreeSpaceManager& space = *pages_.FreeSpaceManager();
        total_ = pages_.GetTotalPageCount();
        for (int32_t p = 0; p < total_; ++p)
            if (space.IsMapPage(p)) Reach(p);
        try {
            CheckSystemFiles();
        } catch (...) {
            report_.Problems.push_back(Line({"system", std::to_string(CodeOf(std::current_exception()))}));
        }
        for (const TVRDTableListRow& row : tables_) CheckTable(row);
        CheckCrcs();
        ReportCrcs();
        for (int32_t p : reached_)
            if (p < total_ && !space.IsPageUsed(p)) report_.Problems.push_back(Line({"map", std::to_string(p)}));
        for (int32_t p = 0; p < total_; ++p)
            if (space.IsPageUsed(p) && !reached_.count(p)) ++report_.Leaked;
    }

private:
    void Reach(int32_t pageNo) { reached_.insert(pageNo); }
    void Reach(const std::vector<int32_t>& pageNos) { reached_.insert(pageNos.begin(), pageNos.end()); }

    // Every page a structure reaches that goes through the page cipher is
    // read once; a failed CRC is damage whatever structure the page belongs
    // to (see ReportCrcs).
    void CheckCrcs() {
        TVRDDatabaseFreeSpaceManager& space = *pages_.FreeSpaceManager();
        for (int32_t p : reached_) {
            if (p < 0 || p >= total_ || space.IsMapPage(p)) continue;
            uint16_t type = 0;
            pages_.ReadFromPage(&type, p, 2, db_format::page::kType);
            // Direct files are stored plain and read in place.
            if (type == db_format::kActiveSessionListPage || type == db_format::kTableLocksPage) continue;
            try {
                TVRDPage* page = pages_.GetPage(session_, p, false, page_header::kAnyPageType);
                pages_.ReleasePage(page);
            } catch (const EVRDException& e) {
                if (e.NativeError == 30446) crcFailed_.insert(p);
            }
        }
    }

    // The failed CRCs of pages some structure reaches, ahead of the other
    // problems. A page marked used that nothing reaches is a leak whatever
    // it holds: a transaction that died after its pages were taken (and,
    // past the early-write limit, written, perhaps torn by the crash)
    // leaves such pages, and nothing ever reads them.
    void ReportCrcs() {
        std::vector<std::string> lines;
        for (int32_t p : crcFailed_)
            if (reached_.count(p)) lines.push_back(Line({"crc", std::to_string(p)}));
        const auto at = report_.Problems.begin() + (inspection_.NeedsRepair() ? 1 : 0);
        report_.Problems.insert(at, lines.begin(), lines.end());
    }

    void CheckSystemFiles() {
        TVRDInternalDBTransactedAccessFile directoryFile(pages_, db_format::kFileSystemDirectoryPage);
        directoryFile.Open(db_format::kSystemDirectoryStartPage);
        Reach(directoryFile.ChainPages(session_));
        TVRDSystemDirectory directory(pages_);
        directory.Load();
        TVRDInternalDBDirectAccessFile sessions(pages_, db_format::kActiveSessionListPage);
        sessions.OpenFile(directory.FindEntry(db_format::kDirectorySessions));
        Reach(sessions.ChainPages());
        TVRDInternalDBTransactedAccessFile listFile(pages_, db_format::kTableListPage);
        listFile.Open(directory.FindEntry(db_format::kDirectoryTableList));
        Reach(listFile.ChainPages(session_));
        tables_ = ListOf(pages_);
    }

    void Problem(const std::string& table, std::initializer_list<std::string> rest) {
        std::string line = Line({"table", table});
        for (const std::string& f : rest) line += "\t" + f;
        report_.Problems.push_back(line);
    }

    void CheckTable(const TVRDTableListRow& row) {
        try {
            TVRDInternalDBTransactedAccessFile metadata(pages_, db_format::kTableMetaDataPage);
            metadata.Open(row.MetadataStart);
            Reach(metadata.ChainPages(session_));
            TVRDInternalDBTransactedAccessFile mostUpdated(pages_, db_format::kTableMostUpdatedPage);
            mostUpdated.Open(row.MostUpdatedStart);
            Reach(mostUpdated.ChainPages(session_));
            TVRDTableLocksFile locks(pages_);
            locks.OpenFile(row.LocksStart);
            Reach(locks.ChainPages());
        } catch (...) {
            Problem(row.Name, {"unreadable", std::to_string(CodeOf(std::current_exception()))});
            return;
        }
        TVRDDiskTableData table(&inspection_.Storage(), row.Name);
        try {
            table.OpenForInspection(session_);
        } catch (...) {
            Problem(row.Name, {"unreadable", std::to_string(CodeOf(std::current_exception()))});
            return;
        }
        try {
            CheckOpenTable(table, row.Name);
        } catch (...) {
            Problem(row.Name, {"unreadable", std::to_string(CodeOf(std::current_exception()))});
        }
        try {
            table.CloseInspection();
        } catch (...) {
        }
    }

    void CheckOpenTable(TVRDDiskTableData& table, const std::string& name) {
        TVRDDiskRecordManager& records = *table.Records();
        TVRDBTreeRecordPageIndex& pageIndex = records.GetPageIndex();

        // The record page index: its pages, the record pages it names, and
        // whether their counts add up to the stored count.
        std::vector<int32_t> treePages;
        pageIndex.CollectPages(session_, treePages);
        Reach(treePages);
        int64_t found = 0;
        TVRDKeyPath path;
        for (bool more = pageIndex.GetFirstEntry(session_, path); more; more = pageIndex.GetNextEntry(session_, path)) {
            const int32_t pageNo = pageIndex.GetKey(session_, path);
            const int64_t counted = pageIndex.GetValue(session_, path);
            if (!IsOwnPage(pageNo, db_format::kTableRecordPage, table.GetTableObjectId())) {
                Problem(name, {"page", std::to_string(pageNo)});
            } else if (RecordsOnPage(pageNo, records) != counted) {
                // A page one write behind what counts its records (or
                // the other way round): the two were changed together.
                Problem(name, {"page", std::to_string(pageNo)});
            }
            Reach(pageNo);
            found += counted;
        }
        if (found != records.GetRecordCount())
            Problem(name, {"count", std::to_string(records.GetRecordCount()), std::to_string(found)});

        // The BLOB page index and its shared pages.
        TVRDDiskBlobManager& blobs = *table.Blobs();
        const bool hasBlobs = table.GetFieldManager()->HasBlobFields();
        if (hasBlobs) {
            std::vector<int32_t> blobTree;
            blobs.GetPageIndex().CollectPages(session_, blobTree);
            Reach(blobTree);
            TVRDKeyPath blobPath;
            TVRDBTreeBlobPageIndex& blobIndex = blobs.GetPageIndex();
            for (bool more = blobIndex.GetFirstEntry(session_, blobPath); more;
                 more = blobIndex.GetNextEntry(session_, blobPath)) {
                const int32_t pageNo = blobIndex.GetKey(session_, blobPath);
                if (!IsOwnPage(pageNo, db_format::kTableBlobPage, -1)) Problem(name, {"page", std::to_string(pageNo)});
                Reach(pageNo);
            }
        }

        // Every record: its BLOB values resolve, every index finds its key.
        TVRDBaseIndexManager& indexes = *table.GetIndexManager();
        TVRDIndexDefs& defs = indexes.GetIndexDefs();
        std::vector<TVRDBTreeRecordIndex*> trees;
        std::vector<bool> damaged(static_cast<size_t>(defs.GetCount()), false);
        for (int32_t i = 0; i < defs.GetCount(); ++i) {
            TVRDIndexDef& def = *defs.GetIndexDef(i);
            auto* tree = dynamic_cast<TVRDBTreeRecordIndex*>(indexes.GetIndex(def.ObjectId));
            trees.push_back(tree);
            try {
                std::vector<int32_t> indexPages;
                CollectTreePages(&pages_, tree->GetKeyRef(), session_, def.RootPageNo, indexPages);
                Reach(indexPages);
                CheckTreeIntegrity(&pages_, tree->GetKeyRef(), session_, def.RootPageNo);
            } catch (...) {
                damaged[size_t(i)] = true;
            }
        }
        const TVRDFieldDefs& fields = table.GetFieldManager()->GetFieldDefs();
        std::vector<uint8_t> buffer(static_cast<size_t>(std::max(records.GetRecordSize(), fields.GetMemoryRecordSize())) + 16, 0);
        TVRDNavigationRequest request;
        request.Kind = kNavNext;
        request.BeforeFirst = true;
        request.Buffer = buffer.data();
        int64_t walked = 0;
        // More records than the index and the stored count name is damage
        // already: a walk led in a circle must stop.
        const int64_t most = std::max(found, records.GetRecordCount());
        for (;;) {
            records.GetRecord(session_, request);
            if (request.Result != kNavFound || walked > most) break;
            request.BeforeFirst = false;
            ++walked;
            for (int32_t f = 0; hasBlobs && f < fields.GetCount(); ++f) {
                if (!IsBlobBaseType(fields.GetFieldDef(f)->BaseType) || IsFieldNull(buffer.data(), f)) continue;
                const TVRDBlobReference reference = blobs.GetBlobReference(buffer.data(), f);
                try {
                    const std::vector<int32_t> valuePages = blobs.ValuePages(session_, reference);
                    Reach(valuePages);
                    // Each page is read as a read of the value would read it.
                    for (int32_t p : valuePages) {
                        TVRDPageHold page(&pages_);
                        page.Get(session_, p, db_format::kTableBlobPage);
                    }
                } catch (...) {
                    Problem(name, {"blob", std::to_string(reference.PageNo) + ":" + std::to_string(reference.EntryId)});
                }
            }
            for (size_t i = 0; i < trees.size(); ++i) {
                if (damaged[i]) continue;
                TVRDKeyPath keyPath;
                try {
                    if (!trees[i]->FindRecordPath(session_, request.RecordId, keyPath, buffer.data())) damaged[i] = true;
                } catch (...) {
                    damaged[i] = true;
                }
            }
        }
        // A walk that ends early or runs long reads what no read should.
        if (walked != records.GetRecordCount())
            Problem(name, {"records", std::to_string(records.GetRecordCount()), std::to_string(walked)});
        // Each index holds one entry per record, no more.
        for (int32_t i = 0; i < defs.GetCount(); ++i) {
            if (damaged[size_t(i)]) continue;
            TVRDNavigationRequest step;
            step.Kind = kNavNext;
            step.IndexId = defs.GetIndexDef(i)->ObjectId;
            step.BeforeFirst = true;
            step.Buffer = buffer.data();
            int64_t entries = 0;
            try {
                for (;;) {
                    indexes.GetRecordByIndex(session_, step, records.GetChangeCounter(), nullptr);
                    if (step.Result != kNavFound || entries > walked) break;
                    step.BeforeFirst = false;
                    ++entries;
                }
            } catch (...) {
                entries = -1;
            }
            if (entries != walked) damaged[size_t(i)] = true;
        }
        for (int32_t i = 0; i < defs.GetCount(); ++i)
            if (damaged[size_t(i)]) Problem(name, {"index", defs.GetIndexDef(i)->Name()});
    }

    // The occupied slots of a record page, as a read would find them; -1
    // when the page cannot be read so.
    int64_t RecordsOnPage(int32_t pageNo, TVRDDiskRecordManager& records) {
        try {
            TVRDPageHold page(&pages_);
            page.Get(session_, pageNo, db_format::kTableRecordPage);
            return TVRDSmallRecordPage(page.Get(), records.GetRecordsPerPage(), records.GetStoredRecordSize())
                .GetRecordCount();
        } catch (...) {
            return -1;
        }
    }

    // Whether the page is of the kind, and (ownerId not -1) stamped as the
    // table's own; a page that cannot be read is not.
    bool IsOwnPage(int32_t pageNo, int32_t type, int32_t ownerId) {
        if (pageNo <= 0 || pageNo >= total_) return false;
        uint8_t header[db_format::kPageHeaderSize] = {};
        try {
            pages_.ReadFromPage(header, pageNo, sizeof header, 0);
        } catch (...) {
            return false;
        }
        return db_format::Get<uint16_t>(header, db_format::page::kType) == type &&
               (ownerId == -1 || db_format::Get<int32_t>(header, db_format::page::kOwner) == ownerId);
    }

    Inspection& inspection_;
    TVRDDiskPageManager& pages_;
    TVRDDatabaseCheck& report_;
    int32_t session_;
    int32_t total_ = 0;
    std::set<int32_t> reached_;
    std::set<int32_t> crcFailed_;
    std::vector<TVRDTableListRow> tables_;
};

}  // namespace

std::vector<TVRDTableListRow> ReadTableList(const std::string& fileName, const TVRDPassword& password) {
    Inspection inspection(fileName, password);
    return ListOf(inspection.Pages());
}

TVRDDatabaseCheck CheckDatabaseFile(const std::string& fileName, const TVRDPassword& password) {
    TVRDDatabaseCheck report;
    Inspection inspection(fileName, password);
    Checker(inspection, report).Run();
    return report;
}

}  // namespace vrd
