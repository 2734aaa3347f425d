#pragma once
// The library on the window side: the library itself (opened when first needed: after the main
// window has shown when a library file is there, else at the first "加入书库"), the library window,
// made when first shown, and what the main window asks of them (BookLibrary). While the
// library is open a timer shows what the downloads are doing, in the library window and in the
// main window's small indicator; it reads a snapshot and never waits for the downloads.
#include "library/library.h"
#include "library/library_link.h"
#include "library/library_window.h"

#include <QObject>
#include <QTimer>
#include <memory>

class LibraryController : public QObject, public BookLibrary {
public:
    // The library at path (shuku.db in the program folder when empty).
    explicit LibraryController(const QString &path = QString());
    ~LibraryController() override;

    // The main window (none: reading and the indicator do nothing).
    void connectHost(LibraryHost *host);

    // Once the main window shows: a library that is there is opened a moment later, so that its
    // downloads go on; none is made.
    void openSoon();
    static constexpr int openDelayMs = 300;
    // How often the windows show the downloads' progress.
    static constexpr int progressIntervalMs = 500;

    library::Library &library() { return *m_library; }
    // The library window, once shown.
    LibraryWindow *window() const { return m_window.get(); }
    // Shows the downloads' progress now, as the timer does.
    void showProgress();

    // BookLibrary.
    void addBook(const QStringList &fields) override;
    void showLibraryWindow() override;
    std::optional<qint64> storedBook(const QString &bookPage) override;
    std::optional<library::StoredChapterList> storedChapterList(const QString &bookPage) override;
    std::optional<QString> storedChapter(qint64 book, const QString &prefix, const QString &address) override;
    void keepChapter(qint64 book, const QString &prefix, const QString &address, const QString &text) override;
    void checkUpdates() override;
    std::map<QString, library::UpdateResult> updateNews() override;

    // Starts an automatic update check when they are on and one is due (library_updates.cpp).
    void checkAutomaticallyWhenDue();
    // How often an automatic check is looked for.
    static constexpr int automaticLookIntervalMs = 10 * 60 * 1000;

private:
    // Opens the library; a refusal is shown (at once when told, else after the command that
    // met it, and then only once a run).
    library::Store *open(bool create, bool tellNow);
    void opened();

    std::unique_ptr<library::Library> m_library;
    std::unique_ptr<LibraryWindow> m_window; // goes before the library it shows
    LibraryHost *m_host = nullptr;
    QTimer m_progress;
    QTimer m_automaticCheck;
    quint64 m_updateChanges = 0; // the update check's progress as last shown
    bool m_refusalShown = false;
};
