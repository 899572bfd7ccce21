#pragma once
// A running engine with a GUESTS table in the "MEMORY" storage, and test
// datasets on it owned by one form.
//
//   GUESTS: ID Integer (primary index PK), CODE Integer (unique index
//           UCODE, constraint C_Unique$CODE), NAME String 20 (not null),
//           ARRIVAL Date, CHECKIN Time, STAMP DateTime, NOTE WideString 8.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/meta/meta_defs.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/component.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/dataset/test_dataset.h"
#include "tests/support/table_fixture.h"

namespace vrd::test {

inline void GuestsDefs(TVRDFieldDefs& fields, TVRDIndexDefs& indexes, TVRDConstraintDefs& constraints) {
    AddFields(fields, {{"ID", DataType::Integer},
                       {"CODE", DataType::Integer},
                       {"NAME", DataType::String, 20},
                       {"ARRIVAL", DataType::Date},
                       {"CHECKIN", DataType::Time},
                       {"STAMP", DataType::DateTime},
                       {"NOTE", DataType::WideString, 8}});
    AddIndexDef(indexes, "PK", "ID", true);
    AddIndexDef(indexes, "UCODE", "CODE", false);
    indexes.GetIndexDef(1)->Unique = true;
    for (int32_t i = 0; i < indexes.GetCount(); ++i) IndexDefToConstraintDef(*indexes.GetIndexDef(i), constraints);
    constraints.AddNotNull()->SetTargetName("NAME");
}

inline void CreateGuests(TVRDDatabase& database, const std::string& tableName = "GUESTS") {
    TVRDFieldDefs fields;
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    GuestsDefs(fields, indexes, constraints);
    CreateTable(database, tableName, fields, indexes, constraints);
}

class GuestsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
        // Held for the whole test, so that the MEMORY component (and the
        // table in its storage) outlives the datasets.
        memory_ = DefaultSession()->OpenDatabase("MEMORY");
        CreateGuests(*memory_);
    }
    void TearDown() override {
        form_.reset();
        DefaultSession()->CloseDatabase(memory_);
        EngineTest::TearDown();
    }

    TestDataSet& MakeDataSet(const std::string& databaseName = "MEMORY", const std::string& table = "GUESTS") {
        auto* dataSet = data::MakeComponent<TestDataSet>(form_.get());
        dataSet->SetDatabaseName(databaseName);
        dataSet->SetTableName(table);
        return *dataSet;
    }
    // Guests 1..count through the dataset: CODE 100 + ID, NAME "Hospede ID".
    static void AddGuests(TestDataSet& dataSet, int32_t from, int32_t count) {
        for (int32_t id = from; id < from + count; ++id) {
            dataSet.Append();
            dataSet.FieldByName("ID").SetAsInteger(id);
            dataSet.FieldByName("CODE").SetAsInteger(100 + id);
            dataSet.FieldByName("NAME").SetAsString("Hospede " + std::to_string(id));
            dataSet.Post();
        }
    }
    static int32_t CurrentId(TestDataSet& dataSet) { return dataSet.FieldByName("ID").AsInteger(); }

    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* memory_ = nullptr;
};

}  // namespace vrd::test
