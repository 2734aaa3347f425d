#pragma once
// A book of the library written out as a file: its chapters read from the store for the exports
// of book_export.h and epub_writer.h. The chapter list (titles and file names) is read once; each
// chapter's text is read from the store when the export asks for it, so that only one chapter is
// in memory at a time. The store's one connection is held in exclusive locking mode, so the
// export reads through it (its calls take turns with the downloads'), from any thread.
#include "library/book_export.h"
#include "library/library_store.h"

#include <QString>

namespace library {

enum class ExportFormat { Txt, Epub };

class StoredChapters : public ChapterSource {
public:
    // The book's chapter list as stored now, in the catalogue's order (none when it has no list
    // yet). Throws sql::Failure when SQLite fails.
    StoredChapters(Store &store, qint64 book);

    int chapterCount() const override { return int(m_titleFile.size() / 2); }
    QString chapterTitle(int index) const override { return m_titleFile[size_t(index) * 2].toString(); }
    // Nothing when the chapter is not stored (or its last fetch failed).
    std::optional<QString> chapterText(int index) const override;

private:
    Store *m_store;
    qint64 m_book;
    RowModel::Cells m_titleFile; // title and file name of each row
};

// The book as its file describes it: title, author and book page from its book row.
BookDescription describeBook(const StoredBook &book);

// The name proposed for the book's file: its title on one line, less what a file name cannot
// hold ("/" and control characters become blanks), cut to a length every file system takes, with
// the suffix ("txt") after a dot. A book without a title is "book".
QString exportFileName(const StoredBook &book, const QString &suffix);

// Writes the stored book to path in the format (see exportTxt and exportEpub). Throws
// platform::Error naming the file and why when it cannot be written, when SQLite fails while the
// chapters are read, or when progress cancels; no file is left then.
void exportStoredBook(Store &store, const StoredBook &book, ExportFormat format, const QString &path,
                      const ExportProgress &progress = {});

} // namespace library
