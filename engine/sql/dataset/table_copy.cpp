#include "engine/sql/dataset/table_copy.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>

#include "engine/core/base/exception.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/cursor/scope_guard.h"
#include "engine/sql/dataset/field_copy.h"
#include "platform/files/file.h"

namespace vrd {

using namespace data;

namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr int32_t kMaxProgressStep = 30;

std::string MessageOf(const std::exception& e) { return e.what(); }

// The message of the failure being handled.
std::string CurrentMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return MessageOf(e);
    } catch (...) {
        return "Unknown error";
    }
}

std::string OwnerTableName(const TDataSet* owner) {
    const auto* table = dynamic_cast<const TVRDTable*>(owner);
    return table != nullptr ? table->TableName() : std::string("unknown");
}

void Ignoring(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
    }
}

std::string NormalPath(std::string_view path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    return error ? std::string(path) : absolute.lexically_normal().string();
}

// The field of target that receives source field sourceField, or null.
TField* TargetFieldOf(TDataSet& source, TDataSet& target, const TField& sourceField, bool matchByFieldId) {
    auto* sourceTable = dynamic_cast<TVRDTable*>(&source);
    if (matchByFieldId && sourceTable != nullptr && dynamic_cast<TVRDTable*>(&target) != nullptr) {
        const TVRDAdvFieldDef* stored = sourceTable->AdvFieldDefs().Find(sourceField.FieldName());
        // A field the table has not stored yet has no identity to follow.
        if (stored != nullptr && stored->FieldId >= 0) {
            const TVRDAdvFieldDefs& wanted = sourceTable->RestructureFieldDefs();
            for (int32_t i = 0; i < wanted.Count(); ++i) {
                if (wanted.Items(i)->FieldId != stored->FieldId) continue;
                if (i < target.FieldCount()) return &target.Fields(i);
                break;
            }
        }
    }
    return target.FindField(sourceField.FieldName());
}

}  // namespace

// ---------------------------------------------------------------- records

bool SameDatabaseFile(std::string_view a, std::string_view b) {
    files::FileIdentity first;
    files::FileIdentity second;
    files::FileSystem& fileSystem = files::CurrentFileSystem();
    if (fileSystem.Identify(std::string(a), &first, nullptr) && fileSystem.Identify(std::string(b), &second, nullptr))
        return first == second;
    return NormalPath(a) == NormalPath(b);
}


int32_t CopyProgressPercent(int64_t counter, int64_t recordCount, int32_t progressLow, int32_t progressHigh) {
    const int32_t lowest = std::min(progressLow, progressHigh);
    const int32_t highest = std::max(progressLow, progressHigh);
    // A count of 0 (or a damaged one) says nothing of the share done: the
    // end of the range is the best answer.
    if (recordCount <= 0) return progressHigh;
    const double share = static_cast<double>(counter - 1) / static_cast<double>(recordCount);
    const double percent = progressLow + share * (progressHigh - progressLow);
    const double clamped = std::clamp(std::round(percent), static_cast<double>(lowest), static_cast<double>(highest));
    return static_cast<int32_t>(clamped);
}

bool CopyRecords(TDataSet* owner, TDataSet& source, TDataSet& target, std::string& log, bool& continueWork,
                 bool ignoreErrors, bool matchByFieldId, const TVRDTable::TCopyProgressEvent& progress,
                 int32_t progressLow, int32_t progressHigh) {
    bool result = true;
    source.CheckBrowseMode();
    int64_t counter = 1;
    const int64_t range = static_cast<int64_t>(progressHigh) - progressLow;
    const int64_t step = range == 0 ? 1 : std::max<int64_t>(1, source.RecordCount() / range + 1);
    const int64_t every = std::min<int64_t>(step, kMaxProgressStep);
    const std::string ownerName = OwnerTableName(owner);
    const auto* sourceTable = dynamic_cast<const TVRDTable*>(&source);
    const std::string sourceName = sourceTable != nullptr ? sourceTable->TableName() : std::string("unknown");

    Ignoring([&] { source.Refresh(); });
    TBookmark bookmark = source.GetBookmark();
    const TVRDScopeExit back([&] { Ignoring([&] { source.GotoBookmark(bookmark); }); });
    source.First();

    TFieldDefs& defs = source.FieldDefs();
    while (!source.Eof()) {
        target.Insert();
        try {
            const bool byPlace = source.FieldCount() == defs.Count();
            for (int j = 0; j < defs.Count(); ++j) {
                TField* sourceField = byPlace ? &source.Fields(j) : source.FindField(defs[j].Name);
                if (sourceField == nullptr) {
                    const std::string text = rtl::Format(
                        "Error copying table \"%s\". Data type of field '%s' is not supported", {sourceName, defs[j].Name});
                    log += text;
                    log += kLineBreak;
                    if (!ignoreErrors) throw EVRDException(10499, text);
                    result = false;
                    continue;
                }
                TField* targetField = TargetFieldOf(source, target, *sourceField, matchByFieldId);
                if (targetField == nullptr) continue;
                try {
                    CopyFieldValue(*sourceField, *targetField);
                } catch (...) {
                    log += rtl::Format(
                        "Error copying table \"%s\". Record #%d, field '%s' was copied with Null value due to error: "
                        "%s\r\n",
                        {ownerName, counter, sourceField->FieldName(), CurrentMessage()});
                    Ignoring([&] { targetField->Clear(); });
                    if (!ignoreErrors) throw;
                    result = false;
                }
            }
        } catch (...) {
            Ignoring([&] { target.Cancel(); });
            throw;
        }
        try {
            target.Post();
        } catch (...) {
            log += rtl::Format("Error copying table \"%s\". Record #%d was not imported due to error: %s\r\n",
                               {ownerName, counter, CurrentMessage()});
            log += kLineBreak;
            Ignoring([&] { target.Cancel(); });
            if (!ignoreErrors) throw;
            result = false;
        }

        ++counter;
        try {
            source.Next();
        } catch (...) {
            // A record the source cannot read: go on at the next one that
            // it can position on, by number.
            bool moved = false;
            while (counter < source.RecordCount()) {
                try {
                    source.SetRecNo(counter);
                    moved = true;
                    break;
                } catch (...) {
                    log += "Record #" + std::to_string(counter) + " corrupted and skipped.";
                    log += kLineBreak;
                    ++counter;
                }
            }
            if (!moved) break;
        }

        if ((counter - 2) % every == 0) {
            const int32_t percent = CopyProgressPercent(counter, source.RecordCount(), progressLow, progressHigh);
            if (progress) {
                progress(source, percent, continueWork);
                if (!continueWork) {
                    log += "Terminated by User.";
                    log += kLineBreak;
                    result = false;
                    break;
                }
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------- repair

void TVRDTable::PrepareRepair() {
    SetDatabaseFlag(kFlagRepair, true);
    repair_ = true;
    const TVRDScopeExit release([this] {
        repair_ = false;
        SetDatabaseFlag(kFlagRepair, false);
    });
    CheckTableName();
    std::unique_ptr<TVRDLocalCursor> cursor(OpenEngineCursor());
    cursor->CloseTable();
}

}  // namespace vrd
