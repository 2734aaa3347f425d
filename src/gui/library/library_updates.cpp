// The update check on the window side: "检查更新" of the result list, the results the favourites
// are marked with, and the automatic check (off by default; when on, at most once an interval).
#include "library/library_controller.h"

#include "library/update_settings.h"
#include "store_favourites.h"

#include <QDateTime>

void LibraryController::checkUpdates()
{
    library::Store *store = open(true, true);
    if (!store || !m_library->updateCheck())
        return;
    // shoucang.ini is only read here; the results go to the library.
    m_library->updateCheck()->start(library::everyTarget(*store, store::readFavouritesInOrder()));
    showProgress();
}

std::map<QString, library::UpdateResult> LibraryController::updateNews()
{
    if (!m_library->store() && (!m_library->fileExists() || !open(false, false)))
        return {};
    try {
        return library::updateResults(*m_library->store());
    } catch (const library::sql::Failure &) {
        return {};
    }
}

void LibraryController::checkAutomaticallyWhenDue()
{
    library::Store *store = m_library->store();
    if (!store || !m_library->updateCheck() || m_library->updateCheck()->progress().running)
        return;
    try {
        if (!library::updates::automaticChecksOn()
            || !library::automaticCheckDue(*store, QDateTime::currentSecsSinceEpoch(), library::updates::checkInterval()))
            return;
        m_library->updateCheck()->start(library::everyTarget(*store, store::readFavouritesInOrder()));
    } catch (const library::sql::Failure &) {
        // The library's trouble shows in its window; the next look tries again.
    }
}
