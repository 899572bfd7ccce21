/*
 * Runs a desk's closing statements while its database is still open, then closes it and takes the
 * backup. The first exception to reach the outer handler is held in an exception_ptr, so the
 * backup is still tried.
 */
#include "app/shell/desk_shutdown.h"

#include <exception>

#include "app/admin/data_module.h"
#include "app/admin/database_admin.h"
#include "app/admin/desk_network.h"
#include "engine/sql/session/database.h"

namespace quarvel {

void CloseDeskDatabase(TDM& dm, const std::function<void()>& freeBoard) {
    std::exception_ptr failure;
    try {
        const QString id = dm.Rede().IdComputador();
        dm.ProcessaSQL(dm.StrucSQL(), QStringLiteral("Delete From REDEMSG WHERE Slot = :id Or Slot = ''"), true,
                       {{QStringLiteral("id"), id}});
        if (dm.Rede().GetDBConnectionsCount() == 1)
            dm.ProcessaSQL(dm.StrucSQL(),
                           QStringLiteral("DROP TABLE MEMORY OCUPADO; DROP TABLE MEMORY RESERVADO; "
                                          "DROP TABLE MEMORY MAPCHART;"),
                           true);
        try {
            dm.Admin().FechaBD();
            if (freeBoard) freeBoard();
        } catch (...) {
            dm.IBD().Close();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // This stands outside the try, so a failure above cannot skip it; the caller sees that failure
    // only after the backup has returned.
    dm.SaveBackUp();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quarvel
