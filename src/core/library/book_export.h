#pragma once
// A stored book written out as a file for other readers: TXT here, EPUB 3 in epub_writer.h. Both
// take the book as a plain description and its chapters through ChapterSource, one chapter at a
// time, so that memory stays flat for a book of any size; both write a temporary file in the
// target folder that replaces the target only once it is whole, so a failed export leaves no half
// file (and an older file under the name stays as it was).
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace library {

struct BookDescription {
    QString title; // as the site gives it (markup and entities are turned into text)
    QString author;
    QString bookPage; // the book page's address
};

// The chapters of a book in reading order. Each call gives one chapter's part; the exports call
// chapterTitle and chapterText once or twice for each index, in increasing order.
class ChapterSource {
public:
    virtual ~ChapterSource() = default;
    virtual int chapterCount() const = 0;
    // The chapter's title as the catalogue gives it (its markup and entities as the site wrote them).
    virtual QString chapterTitle(int index) const = 0;
    // The stored text, as cut from the chapter page (HTML: <br />, &nbsp;, <p>...); nothing when
    // the chapter is not stored: the file names it as missing.
    virtual std::optional<QString> chapterText(int index) const = 0;
};

// Called after each chapter written (done of total); false cancels the export, which then fails.
using ExportProgress = std::function<bool(int done, int total)>;

// What a file says in place of a chapter that is not stored.
QString missingChapterText();

// The message of a failed export: "The book could not be exported to "PATH": WHY." (translated).
QString exportFailure(const QString &path, const QString &why);
// The WHY of an export that its progress callback cancelled.
QString exportCancelled();

// The page's markup turned into text: <br> a line break; <p>, </p>, <div>, </div> a paragraph
// break (an empty line; several in a row make one); other tags and comments dropped; the page's
// own line breaks dropped (the site marks its breaks with tags); entities decoded, &nbsp; as a
// blank (as the introduction is shown), one that stands for a control character other than tab
// (&#13;, &#10;) dropped; line breaks at the start and the end dropped.
QString plainText(QStringView html);
// A title's lines: plainText, where a line break written into the title also breaks it.
QStringList titleLines(QStringView html);
// A title on one line: its lines joined by blanks.
QString plainTitle(QStringView html);

// Writes the book as UTF-8 text (with a byte-order mark, which readers of Chinese text files use
// to tell UTF-8 from GBK): the title, "作者：" and the author, the book page's address, then for
// each chapter its title and its text (or missingChapterText()), separated by empty lines.
// Throws platform::Error with a message naming the file and why when it cannot be written, or
// when progress cancels; no file is left then.
void exportTxt(const BookDescription &book, const ChapterSource &chapters, const QString &path,
               const ExportProgress &progress = {});

} // namespace library
