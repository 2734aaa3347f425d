#pragma once
// yuedu.ini in the program folder: where the user stopped in each book, so that the book's
// chapter list can show the place again. A book is known by the address prefix of its chapter
// pages (wanzhengdizhi). Section "阅读记录"; entry n, 1 the most recent, is the three keys
// "bookN", "addressN" and "titleN", and "placeN", the place inside that chapter, written only
// when it is not the chapter's top (so an older file, whose entries lack it, reads as before). At most 1,000 books are kept; the
// oldest goes first.
//
// The file only helps: a missing, unreadable or spoilt one means nothing is remembered (an
// unreadable one is never replaced), and a write that fails is not reported. Nothing is held in memory.
#include <QList>
#include <QString>
#include <optional>

namespace store {

// The program folder followed by "yuedu.ini".
QString readingPositionsPath();

struct ReadingPosition {
    QString book;    // address prefix of the book's chapter pages
    QString address; // the chapter page's address
    QString title;   // the chapter title as the chapter list shows it
    // The place of the first line shown in that chapter, in characters of its text (blanks and
    // line breaks not counted), so that it is the same at any zoom, size or font; 0 is the top.
    int place = 0;
    bool operator==(const ReadingPosition &) const = default;
};

// Books kept in the file.
inline constexpr int maxReadingPositions = 1000;
// Characters kept of a book, an address or a title (longer ones are cut, never within a
// character), so that the file stays far below the size the program reads.
inline constexpr int maxPositionTextChars = 1000;

// The readers below first wait for every position handed to a ReadingPositionWriter
// (store_positionwriter.h), so that they see them.

// The stored positions, the most recent first, each book once. Entries that lack one of their
// three keys are skipped (a missing or malformed place reads as 0), and so is every line that is no such key; a file that cannot be read
// gives none.
QList<ReadingPosition> readReadingPositions();

// The address of the chapter last shown of book, if one is stored.
std::optional<QString> rememberedChapter(const QString &book);
// The whole stored position of book, if one is stored.
std::optional<ReadingPosition> rememberedPosition(const QString &book);

// Makes position the one of its book and the book the most recent, dropping the oldest books
// beyond the limit, and rewrites the section (the rest of the file stays as it was). A file that
// exists but cannot be read, or cannot be written, is left alone. Returns false when nothing was
// written.
bool rememberChapter(const ReadingPosition &position);
// The same for several positions, in order, in one rewrite of the file at path (a yuedu.ini).
bool rememberChapters(const QList<ReadingPosition> &positions, const QString &path);

// A text as it is stored in a value, and back. "%" and four upper-case hex digits stand for a
// UTF-16 unit that the INI file would not give back as it was: "%", quotes, ";", control
// characters, blanks at either end, and whatever GBK cannot hold (surrogates included). Any
// other text, Chinese included, is stored as it is.
QString encodePositionText(const QString &text);
QString decodePositionText(const QString &value);

} // namespace store
