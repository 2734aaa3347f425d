#pragma once
// shuku.db, the library of books kept on this computer: per book the eight fields of its book
// row, its chapter rows as last fetched, and each chapter fetched (its text exactly as cut from
// the chapter page, when, or why the fetch failed). SQLite in WAL mode with foreign keys on; every
// change in one transaction. Tables and versions: library_schema.h.
//
// One connection, held for the whole run in exclusive locking mode: a second copy of the program
// finds the file in use and goes on without it, and no shared-memory file is made beside it. The
// calls may come from any thread; they take turns.
#include "library/sqlite_handle.h"
#include "row_model.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace library {

// What the download of a book is to do (the books table's download column).
enum class Download { Paused = 0, Wanted = 1, Done = 2, Failed = 3 };

// A book of the library as the library window lists it.
struct StoredBook {
    qint64 id = 0;
    QStringList fields; // the book row's eight fields, as read when the book joined
    QString chapterPrefix;
    bool hasChapterList = false;
    int chaptersKnown = 0;  // distinct chapter addresses of the list
    int chaptersStored = 0; // chapters whose text is stored
    int chaptersFailed = 0; // chapters whose last fetch failed
    Download download = Download::Wanted;
    QString reason; // why the download paused or failed
};

// A chapter fetched, ready to be stored: file is the chapter row's file name (its address less
// the book's chapter prefix).
struct FetchedChapter {
    qint64 book = 0;
    QString file;
    QString text;
    qint64 fetchedAt = 0;
};

class Store {
public:
    // The library file at path, opened, checked and made ready. A missing file is made (with its
    // tables) only when create is set; without it, nothing is returned and *refusal stays empty.
    // A file that cannot be used (not a regular file, a symbolic link, not a database, damaged,
    // another program's, written by a newer version, in use by another copy of the program) is
    // neither replaced nor written: nothing is returned and *refusal says which file and why.
    static std::unique_ptr<Store> open(const QString &path, bool create, QString *refusal);

    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    const QString &path() const { return m_path; }

    // Every call below throws sql::Failure when SQLite fails (a full disk, a damaged page).

    std::optional<qint64> findBook(const QString &bookPage);
    // Adds a book by its eight fields (field 1, the book page address, is its key), wanted for
    // download; a book already in the library keeps its rows and is wanted again. Returns its id.
    qint64 addBook(const QStringList &fields);
    // Removes the book with everything stored of it.
    void removeBook(qint64 book);
    std::vector<StoredBook> books();
    std::optional<StoredBook> book(qint64 book);
    void setDownload(qint64 book, Download download, const QString &reason = QString());
    // Books wanted for download, in the order they joined.
    std::vector<qint64> wantedBooks();
    // At a start: books whose download ended with failures are wanted again.
    void wantFailedBooksAgain();

    // The chapter list of a book, replaced as a whole: titleFilePairs holds title and file name of
    // each row, one after the other. The chapters stored stay.
    void setChapterList(qint64 book, const QString &catalogue, const QString &prefix,
                        const RowModel::Cells &titleFilePairs);
    // The chapter list as stored: the prefix, and title and file name of each row appended to
    // *titleFilePairs. False when the book has no list yet.
    bool chapterList(qint64 book, QString *prefix, RowModel::Cells *titleFilePairs);

    // The stored text of a book's chapter, if one is stored.
    std::optional<QString> chapterText(qint64 book, QStringView file);
    // Stores the chapters, in one transaction; a failure recorded before is replaced. A chapter of
    // a book that is gone is dropped. Returns how many were stored.
    int storeChapters(const std::vector<FetchedChapter> &chapters);
    // Records why a chapter's fetch failed. A stored text is never replaced by a failure.
    void recordFailure(qint64 book, QStringView file, const QString &reason, qint64 at);

    // The first row after afterNumber (-1: from the start) whose chapter has no stored text.
    struct MissingChapter {
        int number = 0;
        QString file;
    };
    std::optional<MissingChapter> nextMissingChapter(qint64 book, int afterNumber);
    // The same for up to limit rows, in order.
    std::vector<MissingChapter> missingChapters(qint64 book, int afterNumber, int limit);
    int storedCount(qint64 book);

    // For the tables kept beside the books' (update_check.cpp): f(connection), under the store's
    // lock.
    template <class F>
    auto withConnection(F &&f)
    {
        const std::lock_guard lock(m_mutex);
        return f(m_db);
    }

private:
    Store(QString path, sql::Connection db) : m_path(std::move(path)), m_db(std::move(db)) { }
    StoredBook readBook(sql::Statement &row);

    const QString m_path;
    std::mutex m_mutex;
    sql::Connection m_db;
};

// "shuku.db" in the program folder.
QString libraryPath();

} // namespace library
