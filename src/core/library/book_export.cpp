/*
 * Turns a chapter page's markup into plain text and writes a whole book as one UTF-8 text file.
 * plainText walks the markup once, and titleLines and plainTitle reuse it after turning a title's
 * own line breaks into tags. exportTxt pulls one chapter at a time from the ChapterSource and
 * appends it to a QSaveFile, so the target changes only at the final commit. Failures leave as
 * platform::Error with the wording of exportFailure.
 */
#include "book_export.h"

#include "platform/error.h"

#include <QCoreApplication>
#include <QHash>
#include <QSaveFile>

namespace library {

namespace {

// The named entities chapter pages use; an unknown name stays as it was written.
char32_t namedEntity(QStringView name)
{
    // Built on the first call and shared afterwards. Lookup is case-sensitive, and 0 serves as
    // "not found" because no entry maps to it.
    static const QHash<QString, char32_t> entities = {
        {QStringLiteral("nbsp"), U' '},        {QStringLiteral("amp"), U'&'},
        {QStringLiteral("lt"), U'<'},          {QStringLiteral("gt"), U'>'},
        {QStringLiteral("quot"), U'"'},        {QStringLiteral("apos"), U'\''},
        {QStringLiteral("ldquo"), U'\u201c'},  {QStringLiteral("rdquo"), U'\u201d'},
        {QStringLiteral("lsquo"), U'\u2018'},  {QStringLiteral("rsquo"), U'\u2019'},
        {QStringLiteral("hellip"), U'\u2026'}, {QStringLiteral("mdash"), U'\u2014'},
        {QStringLiteral("ndash"), U'\u2013'},  {QStringLiteral("middot"), U'\u00b7'},
        {QStringLiteral("times"), U'\u00d7'},  {QStringLiteral("copy"), U'\u00a9'},
        {QStringLiteral("reg"), U'\u00ae'},    {QStringLiteral("emsp"), U'\u2003'},
        {QStringLiteral("ensp"), U'\u2002'},   {QStringLiteral("thinsp"), U'\u2009'},
    };
    return entities.value(name.toString(), 0);
}

// The character an entity's body ("amp", "#38", "#x26") stands for; 0 when none.
char32_t entity(QStringView body)
{
    // "#38" parses "38" in base 10 and "#x26" parses "26" in base 16; both give 38, "&". Missing
    // digits, stray characters or an overflow leave ok false, which yields 0.
    if (body.startsWith(u'#')) {
        bool ok = false;
        const uint value = body.size() > 1 && (body[1] == u'x' || body[1] == u'X') ? body.sliced(2).toUInt(&ok, 16)
                                                                                   : body.sliced(1).toUInt(&ok, 10);
        // Halves of a surrogate pair and values above 0x10ffff are not characters, so their
        // entities stay as written.
        const bool surrogate = value >= 0xd800 && value <= 0xdfff;
        return ok && value > 0 && value <= 0x10ffff && !surrogate ? char32_t(value) : 0;
    }
    return namedEntity(body);
}

// The tag's name in lower case ("br", "p"), without a leading "/".
QString tagName(QStringView tag)
{
    // Reads letters and digits up to the first other character: "/DIV" gives "div", "br /" gives
    // "br", and "!DOCTYPE html" gives an empty name, which plainText drops like other tags it does
    // not know.
    qsizetype i = 0;
    if (i < tag.size() && tag[i] == u'/')
        ++i;
    const qsizetype start = i;
    while (i < tag.size() && tag[i].isLetterOrNumber())
        ++i;
    return tag.sliced(start, i - start).toString().toLower();
}

void paragraphBreak(QString &out)
{
    // Nothing is added at the very start or after an existing empty line, so "</p><p>" makes one
    // break. After a single line break one more completes the pair.
    if (out.isEmpty() || out.endsWith(QLatin1String("\n\n")))
        return;
    out += out.endsWith(u'\n') ? QStringLiteral("\n") : QStringLiteral("\n\n");
}

void writeAll(QSaveFile &file, const QString &text)
{
    // The count is compared in bytes of UTF-8, not characters; a short write counts as a failure
    // too.
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size())
        throw platform::Error(exportFailure(file.fileName(), file.errorString()));
}

} // namespace

QString missingChapterText() { return QStringLiteral("（本章尚未下载，不在此文件中）"); }

QString exportFailure(const QString &path, const QString &why)
{
    // The two-argument arg fills both places in one pass, so a "%2" inside the path is not taken
    // for the place of the reason.
    return QCoreApplication::translate("library::BookExport", "The book could not be exported to \"%1\": %2.")
        .arg(path, why);
}

QString exportCancelled() { return QCoreApplication::translate("library::BookExport", "the export was cancelled"); }

QString plainText(QStringView html)
{
    QString out;
    out.reserve(html.size());
    // Greatest distance from "&" to ";", so a body has at most 11 characters. A lone "&" in
    // running text is not paired with a semicolon far behind it.
    constexpr qsizetype longestEntity = 12;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html[i];
        // A "<" that opens no tag (a blank, a digit after it) is the text's own.
        const QChar after = i + 1 < html.size() ? html[i + 1] : QChar();
        if (c == u'<' && (after.isLetter() || after == u'/' || after == u'!')) {
            if (html.sliced(i).startsWith(u"<!--")) {
                const qsizetype end = html.indexOf(u"-->", i + 4);
                // end + 2 is the comment's ">", which the loop's ++i then steps over. A comment
                // that is never closed swallows the rest of the page.
                i = end < 0 ? html.size() : end + 2;
                continue;
            }
            // Without a closing ">" the "<" is kept as text and the scan goes on with the next
            // character.
            const qsizetype end = html.indexOf(u'>', i + 1);
            if (end < 0) {
                out += c;
                continue;
            }
            const QString name = tagName(html.sliced(i + 1, end - i - 1));
            if (name == QLatin1String("br"))
                out += u'\n';
            else if (name == QLatin1String("p") || name == QLatin1String("div"))
                paragraphBreak(out);
            i = end;
        } else if (c == u'&') {
            const qsizetype end = html.indexOf(u';', i + 1);
            // Both a missing ";" (end is -1) and an empty body "&;" fail the first test and leave
            // the "&" as text.
            const char32_t decoded =
                end > i + 1 && end - i <= longestEntity ? entity(html.sliced(i + 1, end - i - 1)) : 0;
            if (decoded) {
                // A control character written as an entity is not text (a line break is the page's).
                if (decoded >= 0x20 || decoded == U'\t')
                    out += QString::fromUcs4(&decoded, 1);
                // Jumping to the ";" means decoded text is not scanned again: "&amp;lt;" becomes
                // "&lt;", not "<".
                i = end;
            } else {
                out += c;
            }
        } else if (c != u'\r' && c != u'\n') {
            out += c;
        }
    }
    // Only line breaks are trimmed; blanks used as a paragraph indent stay.
    qsizetype start = 0;
    while (start < out.size() && out[start] == u'\n')
        ++start;
    qsizetype end = out.size();
    while (end > start && out[end - 1] == u'\n')
        --end;
    return out.sliced(start, end - start);
}

QStringList titleLines(QStringView html)
{
    // A line break the catalogue writes into a title is one of the title's own.
    QString marked = html.toString();
    // The pair CR LF is replaced first, otherwise it would count as two breaks: "A\r\nB" becomes
    // "A<br>B" and then two lines. An empty title still gives one, empty, line.
    marked.replace(QLatin1String("\r\n"), QLatin1String("<br>")).replace(u'\r', QLatin1String("<br>"));
    marked.replace(u'\n', QLatin1String("<br>"));
    return plainText(marked).split(u'\n');
}

QString plainTitle(QStringView html) { return titleLines(html).join(u' '); }

void exportTxt(const BookDescription &book, const ChapterSource &chapters, const QString &path,
               const ExportProgress &progress)
{
    // A temporary file beside the target, renamed over it by commit(); without a commit it goes.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw platform::Error(exportFailure(path, file.errorString()));
    writeAll(file, QStringLiteral("\ufeff") + plainTitle(book.title) + QStringLiteral("\n作者：")
                       + plainTitle(book.author) + u'\n' + book.bookPage + QStringLiteral("\n\n"));
    const int total = chapters.chapterCount();
    for (int index = 0; index < total; ++index) {
        const std::optional<QString> text = chapters.chapterText(index);
        writeAll(file, plainTitle(chapters.chapterTitle(index)) + QStringLiteral("\n\n")
                           + (text ? plainText(*text) : missingChapterText()) + QStringLiteral("\n\n"));
        // Progress is reported after the chapter's text is handed to the file, with done counted
        // from 1. On false, cancelWriting drops the temporary file's content, and the throw skips
        // the commit.
        if (progress && !progress(index + 1, total)) {
            file.cancelWriting();
            throw platform::Error(exportFailure(path, exportCancelled()));
        }
    }
    if (!file.commit())
        throw platform::Error(exportFailure(path, file.errorString()));
}

} // namespace library
