#pragma once
// A stored book written out as an EPUB 3 file (libzip): "mimetype" first and stored, the
// container, the package document (title, author, language zh, the book page as source), a
// navigation document listing every chapter, a generated title page and one XHTML file per
// chapter. Each file of the archive is made when libzip reads it, one chapter at a time, so
// memory stays flat for a book of any size.
#include "book_export.h"

#include <QString>

namespace library {

// Text for XHTML: &, <, > and " escaped; characters XML cannot carry (control characters other
// than tab, lone surrogates, U+FFFE and U+FFFF) dropped. Characters outside the BMP stay.
QString xmlText(QStringView text);

// Writes the book to path through a temporary file in its folder, renamed over path once whole.
// Chapter texts go through plainText (book_export.h); each line becomes a paragraph. A chapter
// that is not stored gets its page, saying missingChapterText(). Throws platform::Error with a
// message naming the file and why when it cannot be written, or when progress cancels; no file
// is left then.
void exportEpub(const BookDescription &book, const ChapterSource &chapters, const QString &path,
                const ExportProgress &progress = {});

} // namespace library
