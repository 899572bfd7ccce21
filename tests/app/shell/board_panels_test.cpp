// The main window is the board's panels for the room rules: a deleted
// room's panel leaves the board, and the selection with it.

#include <gtest/gtest.h>

#include "app/admin/data_module.h"
#include "app/model/hotel_model.h"
#include "app/model/registers.h"
#include "app/model/room_board.h"
#include "app/shell/app_context.h"
#include "app/program/desktop.h"
#include "app/shell/ui/main_window.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/app_environment.h"

namespace quarvel {
namespace {

// Starts a whole desk, puts two rooms in its database and deletes them one at a time through the
// model's room table. After each delete the window is asked which panels it still has and which
// one is selected, with no refresh of the board in between. The desk must be started first,
// because the window, data module and model all come from it.
TEST(BoardPanelsTest, ADeletedRoomsPanelLeavesTheBoardWithTheSelection) {
    test::ShellApp();
    vrd::test::AppEnvironment env;
    DesktopDesk desk;
    ASSERT_TRUE(desk.Start());
    THOTELJanelaMenuPrincipal& window = *desk.Window();
    TDM& dm = *desk.Context().DM();
    model::HotelModel& m = *desk.Context().Model();
    // The model reaches its board through this register, so the panel checks below mean something
    // only if it is this very window.
    ASSERT_EQ(m.Regs().Board, &window);
    for (const char* sql :
         {"INSERT INTO CATEGORIA (CAT_CODCATEGORIA, CAT_CATEGORIA) VALUES ('000001', 'Luxo')",
          "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO, APA_CODENTRADA) "
          "VALUES ('000001', '000001', '101', 'LIVRE', '')",
          "INSERT INTO APARTAMENTO (APA_CODAPARTAMENTO, APA_CODCATEGORIA, APA_APARTAMENTO, APA_SITUACAO, APA_CODENTRADA) "
          "VALUES ('000002', '000001', '102', 'LIVRE', '')"})
        ASSERT_TRUE(dm.RunSQL(dm.Qry2(), QString::fromUtf8(sql), true)) << sql;
    // Rows inserted by plain SQL show on the board once its query is closed and reopened; room
    // code 000001 then becomes Panel000001.
    dm.FechaAbre(m.Board().QryTBRecep());
    ASSERT_TRUE(window.HasPanel("Panel000001"));
    ASSERT_TRUE(window.HasPanel("Panel000002"));
    window.SelectPanel("Panel000002");

    // Another room's delete leaves the selection.
    vrd::TVRDTable& rooms = m.TBApart();
    rooms.Open();
    ASSERT_TRUE(rooms.Locate("APA_CODAPARTAMENTO", vrd::rtl::TVariant::String("000001"), 0));
    rooms.Delete();
    EXPECT_FALSE(window.HasPanel("Panel000001"));
    EXPECT_EQ(window.SelectedPanel(), "Panel000002");
    // The selected room's delete clears it.
    ASSERT_TRUE(rooms.Locate("APA_CODAPARTAMENTO", vrd::rtl::TVariant::String("000002"), 0));
    // The row has to be located again first, as the earlier delete moved the cursor.
    rooms.Delete();
    EXPECT_FALSE(window.HasPanel("Panel000002"));
    EXPECT_EQ(window.SelectedPanel(), "");
    // An empty name means no selection, so it must not count as a match even though
    // SelectedPanel() also returns an empty string.
    EXPECT_FALSE(window.IsSelectedPanel(""));
}

}  // namespace
}  // namespace quarvel
