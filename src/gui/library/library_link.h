#pragma once
// How the main window and the library meet: what the main window's commands ask of the library
// (BookLibrary, implemented by LibraryController), and what the library asks of the main window
// (LibraryHost, implemented by TForm1). Neither includes the other's header; makeWindows()
// connects the two (windows.h).
#include "library/library.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

class BookLibrary {
public:
    // "加入书库": the book row's eight fields join the library, and its download starts.
    virtual void addBook(const QStringList &fields) = 0;
    // "我的书库": the library window.
    virtual void showLibraryWindow() = 0;

    // Asked inside the commands, and answered without a request and without a message (a library
    // that cannot be used says so after the command). The book at bookPage, when it is in the
    // library; its chapter list, when it has been fetched.
    virtual std::optional<qint64> storedBook(const QString &bookPage) = 0;
    virtual std::optional<library::StoredChapterList> storedChapterList(const QString &bookPage) = 0;
    // The stored text of the chapter at address of a book whose addresses start with prefix.
    virtual std::optional<QString> storedChapter(qint64 book, const QString &prefix, const QString &address) = 0;
    // A chapter of a library book fetched from the site by the reader: stored after the command.
    virtual void keepChapter(qint64 book, const QString &prefix, const QString &address, const QString &text) = 0;

    // "检查更新" of the result list: every favourite and every library book, in the background.
    virtual void checkUpdates() = 0;
    // The last check's results by book page, read without a request (none without a library).
    virtual std::map<QString, library::UpdateResult> updateNews() = 0;

protected:
    ~BookLibrary() = default;
};

// The download's progress as the main window shows it, small, beside its status bar.
struct LibraryProgress {
    QString title;
    int stored = 0;
    int known = 0;
    QString halted; // why the download stands still, if it does
    QString what;   // what runs, when it is not the download (the update check)
};

class LibraryHost {
public:
    // The library window's "阅读": the book's chapter list from the library, and its chapter last
    // read (or its first) in the reader.
    virtual void readStoredBook(const QStringList &fields) = 0;
    // The download's progress, or nothing while none runs.
    virtual void showLibraryProgress(const std::optional<LibraryProgress> &progress) = 0;
    // The update check stored results: the favourites shown mark their news afresh.
    virtual void showUpdateNews() = 0;

protected:
    ~LibraryHost() = default;
};
