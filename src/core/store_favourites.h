#pragma once
// shoucang.ini in the program folder: the favourites, section "收藏", keys "1", "2"... without
// leading zeros, each value a book row's eight fields joined by "|", read up to 2,047 characters
// (never half a character).
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace store {

// The program folder followed by "shoucang.ini".
QString favouritesPath();

// Cuts a stored value into parts: a part ends at "|", CR or LF; CR and LF at a part's start are
// skipped; a quote (' or ") opens a stretch up to the next same quote, inside which "|", CR and LF
// do not end the part (the quotes stay in the text); empty parts are dropped.
QStringList splitFavourite(const QString &value);

// The eight fields a stored value shows as, or nothing when it is not shown. A value that does
// not split into eight parts but holds exactly seven "|" gives the pieces between them, so a
// favourite with an empty field is still shown.
std::optional<QStringList> favouriteFields(const QString &value);

// The fields the loader shows for a stored value, which it reads as a single read does.
std::optional<QStringList> shownFields(const QString &storedValue);

// The stored form of a book row: the fields joined by "|", each line break inside a field
// written as a blank so that it cannot end the entry.
QString favouriteValue(const QStringList &fields);

// The value under key number (empty when the file or the key is missing).
QString readFavourite(int number);
// The values under the keys 1, 2, 3... up to the first key whose value is missing or empty, as
// readFavourite gives them one by one, from one reading of the file.
QStringList readFavouritesInOrder();
// Stores value under key number. Throws platform::Error "Unable to write to PATH" on failure.
void writeFavourite(int number, const QString &value);
// Stores a new favourite after the count favourites known, and returns its key: count + 1, or the
// first key after it that holds no favourite, so that a stored one is never replaced. Throws as
// writeFavourite does.
int addFavourite(int count, const QString &value);

// Rewrites the file after a deletion from the shown favourites and returns n, the number of
// favourites now under the keys 1..n. rows: the fields of every row of the list before the
// deletion, in list order; deletedRow: the row taken out (-1: none).
// The keys 1..n hold the rows left, then the stored favourites that no row stands for (values
// that show no row, values behind a gap, favourites added since the list was loaded), in key
// order. A row that stands for a stored value, and every such kept value, is written as the bytes
// it was stored as. Entries under keys the loader never reads (not a number from 1 without leading
// zeros, or a later copy of a key) follow as they were, where the loader still does not read
// them. Only the first section "收藏" is rewritten; the rest of the file stays as it was (emptied,
// the section keeps its header when a later "收藏" follows, so that one stays unread). Written
// completely before the old file is replaced; with nothing left in the file, no file remains. Throws platform::Error "Unable to write to PATH" on failure, the old file unchanged.
int rewriteAfterDeletion(const QList<QStringList> &rows, qsizetype deletedRow);

} // namespace store
