#pragma once
// The library as the windows use it: shuku.db opened when first needed (never before the main
// window shows, and not at all for a user who never adds a book), its downloads, and the few
// questions the main window asks of it. A library that cannot be used is said so once and left
// alone; the program goes on without it.
#include "library/library_downloader.h"
#include "library/library_store.h"
#include "library/update_check.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace library {

// A book's chapter list as the library holds it: what the chapter list shows.
struct StoredChapterList {
    qint64 book = 0;
    QString prefix;            // wanzhengdizhi
    RowModel::Cells titleFile; // title and file name of each row
};

class Library {
public:
    // The library at path (libraryPath() when empty, taken at the first open).
    explicit Library(QString path = QString());
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // The file's path.
    QString path() const;
    // Whether a library file is there to open (nothing is opened).
    bool fileExists() const;

    // Opens the library if it is not open: when create is set a missing file is made. On the
    // first open the downloads wanted go on where they stopped. Returns the store, or nullptr with
    // *refusal set when the file cannot be used (and empty when there is no file and create is
    // off). A refusal of a damaged or newer file stands for the run; a library in use by another
    // copy is tried again at the next open.
    Store *open(bool create, QString *refusal = nullptr);
    Store *store() const { return m_store.get(); }
    Downloader *downloader() const { return m_downloader.get(); }
    // The update check, on the downloads' thread and pace (made with the downloader).
    UpdateCheck *updateCheck() const { return m_updateCheck.get(); }
    // The refusal of the last open, if it failed.
    const QString &refusal() const { return m_refusal; }

    // The commands of the library window and the main window (the library open).
    qint64 addBook(const QStringList &fields);
    void pauseBook(qint64 book);
    void continueBook(qint64 book);
    void removeBook(qint64 book);
    void setPauseSeconds(int seconds);

    // The chapter list of the book at bookPage, when it is in the library and its list has been
    // fetched. Needs the library open (or a file to open); asks the site nothing.
    std::optional<StoredChapterList> chapterList(const QString &bookPage);
    // The book's id when it is in the library.
    std::optional<qint64> bookOf(const QString &bookPage);
    // The stored text of the chapter at address of a book whose chapter addresses start with
    // prefix.
    std::optional<QString> chapterText(qint64 book, const QString &prefix, const QString &address);
    // A chapter fetched from the site by the reader, to be stored beside the downloads'.
    void keepChapter(qint64 book, const QString &prefix, const QString &address, const QString &text);

    DownloadActivity activity() const;

private:
    void startDownloads();

    QString m_path;
    QString m_refusal;
    bool m_refusedForGood = false;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Downloader> m_downloader; // goes before the store it writes
    std::unique_ptr<UpdateCheck> m_updateCheck; // goes before the downloader that serves it
};

} // namespace library
