/*
 * Writes a book as an EPUB 3 archive through libzip. exportEpub only registers the files: each
 * gets an Entry holding a function that makes its content later. The real work happens inside
 * zip_close, when libzip calls entryCallback for each Entry, which fetches its Pieces one by one
 * and copies them out. Errors and cancellation raised there are kept in the shared Writing,
 * because they cannot be thrown through libzip, and exportEpub turns them into a platform::Error
 * once zip_close has failed.
 */
#include "epub_writer.h"

#include "platform/error.h"

#include <QDateTime>
#include <QFile>
#include <QUuid>
#include <zip.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace library {

namespace {

// Deflate's fastest level: chapters are plain text, and the best level costs several times the
// time for a few percent of size.
constexpr zip_uint32_t compressionLevel = 1;

// The pieces of one archive file, made one after another while libzip reads it; nothing at the
// end. A chapter is one piece; the package and navigation documents give one line per chapter.
using Pieces = std::function<std::optional<QByteArray>()>;

// What the archive's files share while libzip writes them: why the export failed, if it did.
struct Writing {
    // Holds the first failure; later ones do not replace it. Empty means that a failed zip_close
    // has to be explained by libzip's own error text.
    std::string failure;
    ExportProgress progress;
    int total = 0;
};

// One file of the archive for libzip's callback source: its pieces are asked for when libzip
// opens it (at zip_close, in the order the files were added) and dropped when it closes it.
struct Entry {
    // Returns a fresh sequence on each call, so opening the file again starts from its first
    // piece.
    std::function<Pieces()> open;
    Writing *writing = nullptr;
    Pieces pieces;
    QByteArray piece;
    // Bytes of piece before this offset have already been handed out; it equals piece.size() when
    // the next piece is due.
    qsizetype at = 0;
    zip_error_t error{};
    time_t mtime = 0;

    // Fills the buffer across piece borders. With 3 bytes left in the piece and a length of 100,
    // those 3 are copied, then the next piece is fetched and the rest comes from it. Fewer bytes
    // than asked for, down to 0, are returned only when the pieces have run out, which tells
    // libzip the file has ended.
    zip_int64_t read(char *out, zip_uint64_t length)
    {
        zip_uint64_t written = 0;
        while (written < length) {
            // Also true for an empty piece, which is simply passed over. It must not end the file:
            // once() produces such a piece as its foot.
            if (at == piece.size()) {
                std::optional<QByteArray> next = pieces();
                if (!next)
                    break;
                piece = std::move(*next);
                at = 0;
                continue;
            }
            const auto n = std::min<zip_uint64_t>(length - written, zip_uint64_t(piece.size() - at));
            std::memcpy(out + written, piece.constData() + at, n);
            written += n;
            at += qsizetype(n);
        }
        return zip_int64_t(written);
    }
};

// Speaks libzip's source protocol for one Entry. libzip decides when each command comes; state is
// the Entry given to zip_source_function, and the source owns it until ZIP_SOURCE_FREE.
zip_int64_t entryCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *entry = static_cast<Entry *>(state);
    // Nothing thrown may cross libzip: a failure is kept and the write is ended with an error.
    try {
        switch (command) {
        // The content is made here, not when the file was added, so an exception from the
        // ChapterSource or the progress callback surfaces in this call.
        case ZIP_SOURCE_OPEN:
            entry->pieces = entry->open();
            entry->piece.clear();
            entry->at = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return entry->read(static_cast<char *>(data), length);
        // Releases the pieces and the last buffer at once, so a finished chapter does not stay in
        // memory while the following ones are written.
        case ZIP_SOURCE_CLOSE:
            entry->pieces = {};
            entry->piece = QByteArray();
            return 0;
        // Only the modification time is marked valid. The size is left out because it is not known
        // before the pieces have been made.
        case ZIP_SOURCE_STAT: {
            auto *stat = static_cast<zip_stat_t *>(data);
            zip_stat_init(stat);
            stat->mtime = entry->mtime;
            stat->valid |= ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&entry->error, data, length);
        // The source's last command: the Entry is gone afterwards. It must not touch writing,
        // which exportEpub declares after the archive and which is therefore already destroyed
        // when the archive is discarded on a throw.
        case ZIP_SOURCE_FREE:
            zip_error_fini(&entry->error);
            delete entry;
            return 0;
        // Declares a source that can be opened, read and closed, without seeking; the default
        // branch refuses other commands.
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            zip_error_set(&entry->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    } catch (const std::exception &failure) {
        // The first failure is the cause worth reporting, so it is not overwritten. The -1 makes
        // zip_close fail, and exportEpub reads the text from there.
        if (entry->writing->failure.empty())
            entry->writing->failure = failure.what();
        zip_error_set(&entry->error, ZIP_ER_INTERNAL, 0);
        return -1;
    }
}

// Runs only when the export is given up, since success releases the pointer. zip_discard drops the
// archive without writing it and frees its sources, and with them the Entry objects.
struct ArchiveCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

QByteArray utf8(const QString &text) { return text.toUtf8(); }

// Index 0 gives "chapter00001.xhtml". Five digits are a minimum width, so index 99999 gives
// "chapter100000.xhtml". The manifest, the navigation list and the archive names all call this,
// which keeps the links in step.
QString chapterFile(int index) { return QStringLiteral("chapter%1.xhtml").arg(index + 1, 5, 10, QLatin1Char('0')); }

// A title for a heading or a link: never empty (a link without text is not allowed).
QString shownTitle(const QString &title, int index)
{
    // A title that is blank once its markup is gone is replaced by the chapter's number: index 4
    // gives "5".
    const QString text = plainTitle(title).trimmed();
    return text.isEmpty() ? QString::number(index + 1) : text;
}

// Wraps a body in a full XHTML page. The title is plain text and is escaped here; the body is
// inserted as it is, so callers must already have escaped the text in it.
QString page(const QString &title, const QString &body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                          "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                          "xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"zh\" lang=\"zh\">\n"
                          "<head>\n<meta charset=\"UTF-8\"/>\n<title>")
           + xmlText(title)
           + QStringLiteral("</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n"
                            "<body>\n")
           + body + QStringLiteral("</body>\n</html>\n");
}

// Each line of the text as a paragraph.
QString paragraphs(const QString &text)
{
    QString body;
    // Blank lines are dropped, so a single line break and an empty line both just start a new
    // paragraph. The line itself is written untrimmed.
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (!line.trimmed().isEmpty())
            body += QStringLiteral("<p>") + xmlText(line) + QStringLiteral("</p>\n");
    }
    return body;
}

QString chapterPage(const QString &title, int index, const std::optional<QString> &text)
{
    // A title of several lines keeps them in the heading.
    QStringList lines;
    // Each line is escaped before joining, so that the "<br/>" between lines remains markup:
    // "A<br>B" in the catalogue becomes "A<br/>B" in the heading.
    for (const QString &line : titleLines(title))
        lines << xmlText(line);
    QString heading = lines.join(QStringLiteral("<br/>"));
    if (plainTitle(title).trimmed().isEmpty())
        heading = QString::number(index + 1);
    QString body = QStringLiteral("<h2>") + heading + QStringLiteral("</h2>\n");
    // A stored but empty chapter gives a page with only its heading; the notice is for a chapter
    // that is not stored at all.
    if (text)
        body += paragraphs(plainText(*text));
    else
        body += QStringLiteral("<p class=\"missing\">") + xmlText(missingChapterText()) + QStringLiteral("</p>\n");
    return page(shownTitle(title, index), body);
}

// A list of lines: head, one line per chapter, foot.
Pieces perChapter(const QByteArray &head, int count, const std::function<QByteArray(int)> &line, const QByteArray &foot)
{
    // The position is shared because std::function may copy the closure; a plain int would be
    // copied along with it and each copy would count alone.
    auto next = std::make_shared<int>(-1);
    return [=]() -> std::optional<QByteArray> {
        // Counts from -1. With count 2 the calls see -1 (head), 0 and 1 (lines), 2 (foot), then 3
        // and beyond (nothing), so asking again after the end is harmless.
        const int index = (*next)++;
        if (index == -1)
            return head;
        if (index < count)
            return line(index);
        if (index == count)
            return foot;
        return std::nullopt;
    };
}

// With a count of 0, line is not called, so the empty function is fine. The result is the bytes,
// an empty foot, then the end.
Pieces once(const QByteArray &bytes) { return perChapter(bytes, 0, {}, {}); }

// Gives the package document only up to the last metadata line: the caller must close the metadata
// element and add the manifest and spine.
QString packageDocument(const BookDescription &book, const QString &title)
{
    // A name-based UUID depends only on its namespace and the address, so exporting the same book
    // page again yields the same identifier.
    const QString identifier =
        QUuid::createUuidV5(QUuid(QStringLiteral("{6ba7b811-9dad-11d1-80b4-00c04fd430c8}")), book.bookPage)
            .toString(QUuid::WithoutBraces);
    QString metadata = QStringLiteral("<dc:identifier id=\"book-id\">urn:uuid:") + identifier
                       + QStringLiteral("</dc:identifier>\n<dc:title>") + xmlText(title)
                       + QStringLiteral("</dc:title>\n");
    // Author and source are optional in a package, so an empty one is omitted rather than written
    // as an empty element.
    const QString author = plainTitle(book.author).trimmed();
    if (!author.isEmpty())
        metadata += QStringLiteral("<dc:creator>") + xmlText(author) + QStringLiteral("</dc:creator>\n");
    metadata += QStringLiteral("<dc:language>zh</dc:language>\n");
    if (!book.bookPage.isEmpty())
        metadata += QStringLiteral("<dc:source>") + xmlText(book.bookPage) + QStringLiteral("</dc:source>\n");
    metadata += QStringLiteral("<meta property=\"dcterms:modified\">")
                + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))
                + QStringLiteral("</meta>\n");
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                          "unique-identifier=\"book-id\" xml:lang=\"zh\">\n"
                          "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n")
           + metadata;
}

} // namespace

// Escapes text for use in elements and in double-quoted attributes: "a<b & c" becomes "a&lt;b
// &amp; c". Characters that XML 1.0 does not allow are dropped, since even one makes the document
// unreadable to a parser.
QString xmlText(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        // A complete pair is copied as a unit and the index moves past its second half. The pair
        // test has to come first, because the next branch drops surrogates, which by then can only
        // be lone ones.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (c.isSurrogate() || u == 0xfffe || u == 0xffff || (u < 0x20 && u != u'\t' && u != u'\n')) {
            continue;
        } else if (u == u'&') {
            out += QStringLiteral("&amp;");
        } else if (u == u'<') {
            out += QStringLiteral("&lt;");
        } else if (u == u'>') {
            out += QStringLiteral("&gt;");
        } else if (u == u'"') {
            out += QStringLiteral("&quot;");
        } else {
            out += c;
        }
    }
    return out;
}

void exportEpub(const BookDescription &book, const ChapterSource &chapters, const QString &path,
                const ExportProgress &progress)
{
    // Throws, so the code after a call to it does not run; the archive pointer then discards the
    // archive on the way out.
    const auto fail = [&](const QString &why) { throw platform::Error(exportFailure(path, why)); };
    int openError = 0;
    // libzip writes the archive to a temporary file beside path at zip_close and renames it then.
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &openError));
    // Without an archive there is no zip_strerror to ask, so the code from zip_open is turned into
    // text through an error object of its own.
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail(why);
    }
    Writing writing;
    writing.progress = progress;
    writing.total = chapters.chapterCount();
    const time_t now = time(nullptr);
    // Registers one file without making its content. The closures passed in may hold references to
    // book, chapters and writing because zip_close runs them before this function returns.
    const auto add = [&](const char *name, std::function<Pieces()> open, zip_int32_t method) {
        auto *entry = new Entry{std::move(open), &writing, {}, {}, 0, {}, now};
        zip_error_init(&entry->error);
        zip_source_t *source = zip_source_function(archive.get(), entryCallback, entry);
        // Ownership changes here. Until a source exists the Entry must be deleted by hand;
        // afterwards freeing the source deletes it through ZIP_SOURCE_FREE, and once zip_file_add
        // succeeds the archive owns the source.
        if (!source) {
            delete entry;
            fail(QString::fromUtf8(zip_strerror(archive.get())));
        }
        const zip_int64_t index = zip_file_add(archive.get(), name, source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail(QString::fromUtf8(zip_strerror(archive.get())));
        }
        zip_set_file_compression(archive.get(), zip_uint64_t(index), method,
                                 method == ZIP_CM_STORE ? 0 : compressionLevel);
    };

    const int total = writing.total;
    const QString title = [&] {
        const QString text = plainTitle(book.title).trimmed();
        return text.isEmpty() ? QStringLiteral("无题") : text;
    }();
    // First and stored, as the format asks: readers know the file by it. Its size is given, so
    // that its header carries no extra field.
    {
        // Static because libzip reads the buffer at zip_close, after this block has ended. The
        // size leaves out the string's closing zero, and the last argument 0 tells libzip not to
        // free the buffer.
        static const char mimetype[] = "application/epub+zip";
        zip_source_t *source = zip_source_buffer(archive.get(), mimetype, sizeof mimetype - 1, 0);
        const zip_int64_t index = source ? zip_file_add(archive.get(), "mimetype", source, 0) : -1;
        // Covers both a source that could not be made and one that could not be added;
        // zip_source_free does nothing for a null source.
        if (index < 0) {
            zip_source_free(source);
            fail(QString::fromUtf8(zip_strerror(archive.get())));
        }
        zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_STORE, 0);
        zip_file_set_mtime(archive.get(), zip_uint64_t(index), now, 0);
    }
    add(
        "META-INF/container.xml",
        [] {
            return once("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                        "<rootfiles>\n<rootfile full-path=\"OEBPS/content.opf\" "
                        "media-type=\"application/oebps-package+xml\"/>\n</rootfiles>\n</container>\n");
        },
        ZIP_CM_DEFLATE);
    add(
        "OEBPS/content.opf",
        [&book, title, total] {
            const QByteArray head =
                utf8(packageDocument(book, title)
                     + QStringLiteral("</metadata>\n<manifest>\n"
                                      "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
                                      "properties=\"nav\"/>\n"
                                      "<item id=\"title-page\" href=\"title.xhtml\" "
                                      "media-type=\"application/xhtml+xml\"/>\n"
                                      "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n"));
            // The manifest's chapter lines, then the spine's: two lists of one line per chapter.
            return perChapter(
                head, 2 * total,
                [total](int i) {
                    // With total 3, i from 0 to 2 gives the items c1 to c3, and i from 3 to 5
                    // gives the itemrefs c1 to c3. The ids must match between the two halves.
                    if (i < total)
                        return utf8(
                            QStringLiteral("<item id=\"c%1\" href=\"%2\" media-type=\"application/xhtml+xml\"/>\n")
                                .arg(i + 1)
                                .arg(chapterFile(i)));
                    QByteArray line = utf8(QStringLiteral("<itemref idref=\"c%1\"/>\n").arg(i - total + 1));
                    // The first spine line carries the end of the manifest and the start of the
                    // spine. With no chapters this line never comes, so the foot below carries
                    // them instead.
                    if (i == total)
                        line.prepend("</manifest>\n<spine>\n<itemref idref=\"title-page\"/>\n"
                                     "<itemref idref=\"nav\"/>\n");
                    return line;
                },
                total == 0 ? QByteArray("</manifest>\n<spine>\n<itemref idref=\"title-page\"/>\n<itemref "
                                        "idref=\"nav\"/>\n</spine>\n</package>\n")
                           : QByteArray("</spine>\n</package>\n"));
        },
        ZIP_CM_DEFLATE);
    add(
        "OEBPS/style.css",
        [] {
            return once("body { margin: 0 5%; line-height: 1.6; }\nh1, h2 { text-align: center; }\n"
                        "p { text-indent: 2em; margin: 0.3em 0; }\np.missing { font-style: italic; }\n"
                        ".title-page p { text-indent: 0; text-align: center; }\n");
        },
        ZIP_CM_DEFLATE);
    add(
        "OEBPS/title.xhtml",
        [&book, title] {
            QString body =
                QStringLiteral("<div class=\"title-page\">\n<h1>") + xmlText(title) + QStringLiteral("</h1>\n");
            const QString author = plainTitle(book.author).trimmed();
            if (!author.isEmpty())
                body += QStringLiteral("<p>") + xmlText(author) + QStringLiteral("</p>\n");
            if (!book.bookPage.isEmpty())
                body += QStringLiteral("<p>") + xmlText(book.bookPage) + QStringLiteral("</p>\n");
            return once(utf8(page(title, body + QStringLiteral("</div>\n"))));
        },
        ZIP_CM_DEFLATE);
    add(
        "OEBPS/nav.xhtml",
        [&chapters, title, total] {
            // Everything before "</body>" of an empty page serves as the head, and the foot closes
            // what remains open. A title cannot contain that tag, because page escapes it.
            const QByteArray head = utf8(page(title, {}).section(QStringLiteral("</body>"), 0, 0)
                                         + QStringLiteral("<nav epub:type=\"toc\" id=\"toc\">\n<h1>目录</h1>\n<ol>\n"));
            return perChapter(
                head, total,
                [&chapters](int i) {
                    // This asks for the chapter titles one at a time while the navigation file is
                    // written. They are asked for a second time when the chapter pages are made.
                    return utf8(QStringLiteral("<li><a href=\"%1\">").arg(chapterFile(i))
                                + xmlText(shownTitle(chapters.chapterTitle(i), i)) + QStringLiteral("</a></li>\n"));
                },
                total == 0 ? QByteArray("<li><a href=\"title.xhtml\">") + utf8(xmlText(title))
                                 + QByteArray("</a></li>\n</ol>\n</nav>\n</body>\n</html>\n")
                           : QByteArray("</ol>\n</nav>\n</body>\n</html>\n"));
        },
        ZIP_CM_DEFLATE);
    // Only names and closures are stored in this loop; a chapter's text is loaded when libzip
    // opens its file, so the texts are not all held at once.
    for (int index = 0; index < total; ++index) {
        const std::string name = (QStringLiteral("OEBPS/") + chapterFile(index)).toStdString();
        add(
            name.c_str(),
            [&chapters, &writing, index] {
                const QByteArray bytes =
                    utf8(chapterPage(chapters.chapterTitle(index), index, chapters.chapterText(index)));
                // Runs once the page is built and before libzip reads it. The throw is caught in
                // entryCallback, which keeps its message and makes zip_close fail.
                if (writing.progress && !writing.progress(index + 1, writing.total))
                    throw platform::Error(exportCancelled());
                return once(bytes);
            },
            ZIP_CM_DEFLATE);
    }
    // Makes and writes the contents of all the files added above. On failure libzip leaves the
    // archive open, so the pointer still owns it and discards it when fail throws; on success it
    // is already freed and must not be discarded again.
    if (zip_close(archive.get()) != 0) {
        const QString why = writing.failure.empty() ? QString::fromUtf8(zip_strerror(archive.get()))
                                                    : QString::fromStdString(writing.failure);
        fail(why);
    }
    // Closed and written: nothing left to discard.
    (void)archive.release();
}

} // namespace library
