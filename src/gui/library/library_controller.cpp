/*
 * Opens the library when something first needs it and keeps the library window and the main window
 * told of its work. Openings go through open(), and the one that turns a closed library into an
 * open one starts both timers by way of opened(). From then on showProgress() takes a snapshot at
 * each tick and hands it to the library window, when visible, and to the host, when connected. The
 * chapter questions of the main window are passed on to the library, with storedBook() opening it
 * quietly beforehand.
 */
#include "library/library_controller.h"

#include "platform/messages.h"

LibraryController::LibraryController(const QString &path) : m_library(std::make_unique<library::Library>(path))
{
    m_progress.setInterval(progressIntervalMs);
    connect(&m_progress, &QTimer::timeout, this, &LibraryController::showProgress);
    m_automaticCheck.setInterval(automaticLookIntervalMs);
    connect(&m_automaticCheck, &QTimer::timeout, this, &LibraryController::checkAutomaticallyWhenDue);
}

LibraryController::~LibraryController()
{
    // The window goes before the library because it holds a reference to it, and its export panel
    // waits for an export that may still be reading.
    m_progress.stop();
    m_window.reset();
    m_library.reset();
}

void LibraryController::connectHost(LibraryHost *host)
{
    m_host = host;
    if (m_window)
        m_window->connectHost(host);
}

void LibraryController::openSoon()
{
    // The store is looked at again when the delay ends, since a command may have opened the
    // library in the meantime.
    QTimer::singleShot(openDelayMs, this, [this] {
        if (!m_library->store() && m_library->fileExists())
            open(false, true);
    });
}

library::Store *LibraryController::open(bool create, bool tellNow)
{
    // Noted before the call, so that opened() runs only on the change from closed to open and not
    // each time a command asks for the store.
    const bool wasOpen = m_library->store() != nullptr;
    QString refusal;
    library::Store *store = m_library->open(create, &refusal);
    if (store) {
        if (!wasOpen)
            opened();
        return store;
    }
    // No store and no refusal is not a failure to report: the caller just gets null.
    if (refusal.isEmpty())
        return nullptr;
    // A box shown here also sets the flag, so a later quiet opening that is refused stays silent;
    // an opening with tellNow shows its box every time.
    if (tellNow) {
        m_refusalShown = true;
        platform::showMessage(refusal);
    } else if (!m_refusalShown) {
        // Met inside a command, which shows no box of the library's: after it.
        m_refusalShown = true;
        QTimer::singleShot(0, this, [refusal] { platform::showMessage(refusal); });
    }
    return nullptr;
}

void LibraryController::opened()
{
    m_progress.start();
    m_automaticCheck.start();
    // Both are called at once, as the timers' first ticks come only after half a second and ten
    // minutes.
    showProgress();
    checkAutomaticallyWhenDue();
}

void LibraryController::showProgress()
{
    const library::DownloadActivity activity = m_library->activity();
    const library::UpdateProgress check =
        m_library->updateCheck() ? m_library->updateCheck()->progress() : library::UpdateProgress();
    // The counter tells whether the check stored something since the last look, so the news is not
    // redrawn at every tick.
    const bool checked = check.changes != m_updateChanges;
    m_updateChanges = check.changes;
    if (m_window && m_window->isVisible()) {
        m_window->showActivity(activity);
        if (checked)
            m_window->showUpdateProgress(check);
    }
    if (!m_host)
        return;
    if (checked)
        m_host->showUpdateNews();
    // A download, running or halted, takes precedence over the update check. With no download and
    // a check at 3 of 10, the host gets 3, 10 and the check's label; with neither, nullopt clears
    // the indicator.
    if (activity.busy || !activity.halted.isEmpty())
        m_host->showLibraryProgress(LibraryProgress{activity.title, activity.stored, activity.known, activity.halted, {}});
    else if (check.running)
        m_host->showLibraryProgress(LibraryProgress{{}, check.done, check.total, {}, QStringLiteral("检查更新")});
    else
        m_host->showLibraryProgress(std::nullopt);
}

void LibraryController::addBook(const QStringList &fields)
{
    if (!open(true, true))
        return;
    m_library->addBook(fields);
    if (m_window && m_window->isVisible())
        m_window->refresh();
    showProgress();
}

void LibraryController::showLibraryWindow()
{
    // Without a library file the window shows an empty library; none is made until a book joins.
    if (!m_library->store() && m_library->fileExists())
        open(false, true);
    if (!m_window) {
        m_window = std::make_unique<LibraryWindow>(*m_library);
        m_window->connectHost(m_host);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // A window already visible gets no show event, so it is refreshed here. The hint below must
    // come after this, because refresh() overwrites the status line when there is no store.
    m_window->refresh();
    if (!m_library->store() && m_library->refusal().isEmpty())
        m_window->statusLine->setText(
            QStringLiteral("书库中还没有书：在结果列表的右键菜单中选择“加入书库”。"));
}

std::optional<qint64> LibraryController::storedBook(const QString &bookPage)
{
    // The file is tested before open(), so a mere question neither creates a library nor shows a
    // box inside the command.
    if (!m_library->store() && (!m_library->fileExists() || !open(false, false)))
        return std::nullopt;
    return m_library->bookOf(bookPage);
}

std::optional<library::StoredChapterList> LibraryController::storedChapterList(const QString &bookPage)
{
    if (!storedBook(bookPage))
        return std::nullopt;
    return m_library->chapterList(bookPage);
}

std::optional<QString> LibraryController::storedChapter(qint64 book, const QString &prefix, const QString &address)
{
    return m_library->chapterText(book, prefix, address);
}

void LibraryController::keepChapter(qint64 book, const QString &prefix, const QString &address, const QString &text)
{
    m_library->keepChapter(book, prefix, address, text);
}
