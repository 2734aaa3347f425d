#include "library/library_schema.h"

namespace library::schema {

namespace {

// Version 1.
//
// books: one row per book in the library, known by its book page address (field 1 of the book
// row). The eight fields as they were read when the book joined; the catalogue's address and the
// prefix of the chapter addresses (wanzhengdizhi) once the chapter list has been fetched; the
// download's wish (download: 0 paused, 1 wanted, 2 done, 3 ended with chapters that failed) and
// the reason of a pause or a failure.
//
// chapters: the chapter rows of a book's list as last fetched, in the list's order (number from
// 0): title and file name (group 1 of the chapter pattern); a row's address is the book's
// chapter_prefix followed by the file name.
//
// chapter_texts: per chapter fetched (by file name, so that a text outlives a new list that moves
// its row), the chapter text exactly as it was cut from the page, when, and for one that failed
// the reason instead of a text. Time stamps are seconds since 1970 (UTC).
const char *const version1 = R"sql(
CREATE TABLE books (
    id INTEGER PRIMARY KEY,
    book_page TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    latest_chapter_page TEXT NOT NULL,
    latest_chapter_title TEXT NOT NULL,
    author TEXT NOT NULL,
    word_count TEXT NOT NULL,
    last_update TEXT NOT NULL,
    status TEXT NOT NULL,
    added_at INTEGER NOT NULL,
    catalogue_page TEXT,
    chapter_prefix TEXT,
    chapters_fetched_at INTEGER,
    chapter_count INTEGER NOT NULL DEFAULT 0,
    download INTEGER NOT NULL DEFAULT 1,
    reason TEXT NOT NULL DEFAULT ''
);
CREATE TABLE chapters (
    book_id INTEGER NOT NULL REFERENCES books (id) ON DELETE CASCADE,
    number INTEGER NOT NULL,
    title TEXT NOT NULL,
    file TEXT NOT NULL,
    PRIMARY KEY (book_id, number)
) WITHOUT ROWID;
CREATE TABLE chapter_texts (
    id INTEGER PRIMARY KEY,
    book_id INTEGER NOT NULL REFERENCES books (id) ON DELETE CASCADE,
    file TEXT NOT NULL,
    fetched_at INTEGER NOT NULL,
    text TEXT,
    failure TEXT,
    attempts INTEGER NOT NULL DEFAULT 1,
    UNIQUE (book_id, file),
    CHECK ((text IS NULL) <> (failure IS NULL))
);
CREATE INDEX chapter_texts_stored ON chapter_texts (book_id, failure IS NULL);
)sql";

// Version 2.
//
// update_checks: the last update check of a favourite or a library book, known by its book page
// address (a favourite need not be in the library, so no key to books): the newest chapter's
// title its page named, how many chapters are new since the chapter last read when its
// catalogue was read (NULL otherwise), whether it has news, when it was checked, and why the
// check failed (then the other columns keep the check before).
const char *const version2 = R"sql(
CREATE TABLE update_checks (
    book_page TEXT PRIMARY KEY,
    newest_title TEXT NOT NULL DEFAULT '',
    new_chapters INTEGER,
    has_news INTEGER NOT NULL DEFAULT 0,
    checked_at INTEGER NOT NULL,
    failure TEXT NOT NULL DEFAULT ''
) WITHOUT ROWID;
)sql";

} // namespace

void create(sql::Connection &db)
{
    sql::Transaction transaction(db);
    db.execute(version1);
    db.execute(version2);
    // Pragmas take no bound values; these are the program's own constants.
    db.execute(QByteArray("PRAGMA application_id = " + QByteArray::number(applicationId)).constData());
    db.execute(QByteArray("PRAGMA user_version = " + QByteArray::number(currentVersion)).constData());
    transaction.commit();
}

void migrate(sql::Connection &db, int from)
{
    sql::Transaction transaction(db);
    for (int version = from + 1; version <= currentVersion; ++version) {
        switch (version) {
        case 2:
            db.execute(version2);
            break;
        // (each later version adds its step here)
        default:
            break;
        }
    }
    db.execute(QByteArray("PRAGMA user_version = " + QByteArray::number(currentVersion)).constData());
    transaction.commit();
}

} // namespace library::schema
