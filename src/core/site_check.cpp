/*
 * Walks through the site as a reader would and reports which of the markers and patterns used to
 * cut its pages are found there. runIfAsked() looks for the option on the command line and
 * checkSite() runs one Checker. Checker::run() goes from a search or listing page to a book page,
 * its catalogue and a chapter, taking each address from what the page before yielded, so an early
 * failure leaves later pages unfetched. Failed checks are collected and the walk goes on as far as
 * it can, but an unreachable site ends it at once. The closing result rests on the checks counted
 * and the failures listed along the way.
 */
#include "site_check.h"

#include "markers.h"
#include "platform/codepage.h"
#include "site.h"
#include "site_client_errors.h"

#include <QCoreApplication>
#include <cstring>
#include <curl/curl.h>
#include <vector>

namespace sitecheck {

namespace {

// The chapter pages of a book lie beside its catalogue page, whose file name takes the address's
// last ten characters (as the chapter list cuts it).
constexpr qsizetype catalogueFileNameLength = 10;
// Characters of the page shown before and after the place an excerpt is about.
constexpr qsizetype excerptBefore = 40;
// Also the length to which pair() shortens the cut it prints.
constexpr qsizetype excerptAfter = 70;

// The failures of a GET in which the site gave no answer at all: the site cannot be reached.
bool isUnreachable(const QString &message)
{
    // The error is judged by its message: a code counts when the message begins with the text
    // clientErrorText() makes for it. Other failures leave the run going and count as a failed
    // check.
    static const CURLcode codes[] = {
        CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_RESOLVE_PROXY, CURLE_COULDNT_CONNECT, CURLE_OPERATION_TIMEDOUT,
        CURLE_SSL_CONNECT_ERROR,    CURLE_GOT_NOTHING,           CURLE_SEND_ERROR,      CURLE_RECV_ERROR};
    for (const CURLcode code : codes) {
        if (message.startsWith(site::clientErrorText(code, "")))
            return true;
    }
    return false;
}

// One line of page text: line breaks and other control characters written as escapes.
QString oneLine(QStringView text)
{
    // The report is built of single lines, so a line break inside a page text or an address must
    // not start a new one.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// One page of the walk. fetch() sets only the fetched flag; the caller fills in the text, because
// a buffer may hold two pages and only the caller knows where the second begins.
struct Page {
    QString name;
    QString text;
    bool fetched = false;
};

// Holds the state of one run: counts and failures add up and are never reset, so each run needs a
// new object. The output file is borrowed and stays open.
class Checker {
public:
    Checker(const QString &siteBase, std::FILE *out) : m_base(siteBase), m_out(out) { }

    Status run(const std::optional<QString> &keyword);

private:
    void line(const QString &text) { std::fputs((text + u'\n').toUtf8().constData(), m_out); }
    // The byte position comes from encoding the text before the place. After two Chinese
    // characters and one ASCII letter, character 3 is byte 5. Both positions count from the start
    // of page.text, not of the buffer.
    QString where(const Page &page, qsizetype at) const
    {
        return QStringLiteral("at character %1 (byte %2)")
            .arg(at)
            .arg(codepage::toAnsi(QStringView(page.text).left(at)).size());
    }
    // Prints up to 40 characters before the place and 70 from it on, with an ellipsis on each side
    // where text was left out. For place 100 in a long page that is characters 60 to 169; for
    // place 10 it starts at 0 without an ellipsis. The place must lie within the text or at its
    // end.
    void excerpt(const Page &page, qsizetype at)
    {
        const qsizetype from = std::max<qsizetype>(0, at - excerptBefore);
        const qsizetype to = std::min(page.text.size(), at + excerptAfter);
        line(QStringLiteral("              | %1%2%3")
                 .arg(from > 0 ? QStringLiteral("…") : QString(),
                      oneLine(QStringView(page.text).sliced(from, to - from)),
                      to < page.text.size() ? QStringLiteral("…") : QString()));
    }
    void found(const QString &what)
    {
        ++m_checks;
        line(QStringLiteral("    found     ") + what);
    }
    // The page name goes into the stored entry because the summary at the end lists failures
    // without their page headings.
    void missing(const QString &pageName, const QString &what)
    {
        ++m_checks;
        m_missing << pageName + QStringLiteral(": ") + what;
        line(QStringLiteral("    MISSING   ") + what);
    }
    // Remarks are not counted, so they cannot change the result.
    void note(const QString &what) { line(QStringLiteral("    note      ") + what); }

    // GETs the address into the buffer; false when it failed (the failure is reported).
    bool fetch(Page &page, const QString &address, site::ResponseBuffer &buffer, bool searchFallback = false);
    void notFetched(const QString &name, const QString &why);
    // Where the longest beginning of a missing text occurs, for the excerpt.
    void nearest(const Page &page, const QString &text);
    // A marker alone (the single-book test).
    void marker(const Page &page, const QString &label, const QString &text, bool required);
    // A pair of markers for jiequ; gives the cut. A pair that is not required is only reported.
    QString pair(const Page &page, const QString &label, const QString &left, const QString &right,
                 bool required = true);
    // A pattern scanned over text (from the page's offset on); gives the groups of the first match.
    QStringList pattern(const Page &page, const QString &label, const QString &pattern, const QString &subject,
                        qsizetype pageOffset);
    void nearestPattern(const Page &page, const QString &pattern, const QString &subject, qsizetype pageOffset);
    void singleBookFields(const Page &page);

    // One client serves the whole run, so the redirect setting made for a search also holds for
    // the pages after it.
    site::HttpClient m_client;
    QString m_base;
    std::FILE *m_out;
    // Counts passed and failed checks alike, while m_missing holds the failed ones; the summary
    // prints both numbers.
    int m_checks = 0;
    QStringList m_missing;
    // Set only by fetch(). run() tests it after each fetch and stops when it has a value.
    std::optional<QString> m_unreachable;
};

bool Checker::fetch(Page &page, const QString &address, site::ResponseBuffer &buffer, bool searchFallback)
{
    line(QString());
    line(QStringLiteral("%1: GET %2").arg(page.name, oneLine(address)));
    // The buffer may already hold the book page when the catalogue is fetched; the difference in
    // size is what this request added.
    const qsizetype before = buffer.bytes().size();
    try {
        // The inner handler deals with the first failure of a search. Its rethrow, and a failure
        // of the second request, both arrive at the outer handler, so a page is reported as failed
        // only once.
        try {
            m_client.get(address, buffer);
        } catch (const platform::Error &error) {
            if (!searchFallback)
                throw;
            // The search asks once more, silently, at the path the client last requested.
            const QString fallback = m_base + QLatin1Char('/') + m_client.recordedRequestPath();
            note(QStringLiteral("the request failed (%1); the search asks again, as it does: GET %2")
                     .arg(oneLine(error.message()), oneLine(fallback)));
            m_client.get(fallback, buffer);
        }
    } catch (const platform::Error &error) {
        if (isUnreachable(error.message()))
            m_unreachable = error.message();
        // A failed fetch is one failed check, whatever number of markers the page would have been
        // tested for.
        ++m_checks;
        m_missing << page.name + QStringLiteral(": the page could not be fetched");
        line(QStringLiteral("    FAILED    the page could not be fetched: ") + oneLine(error.message()));
        return false;
    }
    page.fetched = true;
    line(QStringLiteral("    fetched   %1 bytes from %2")
             .arg(buffer.bytes().size() - before)
             .arg(oneLine(m_base + m_client.recordedRequestPath())));
    return true;
}

// A page that was never asked for still counts as a failed check, so a walk cut short cannot end
// with all checks passed.
void Checker::notFetched(const QString &name, const QString &why)
{
    line(QString());
    line(name + QStringLiteral(": not fetched: ") + why);
    ++m_checks;
    m_missing << name + QStringLiteral(": not fetched");
}

void Checker::nearest(const Page &page, const QString &text)
{
    // Tries ever shorter beginnings, from one character less than the whole, which marker() and
    // pair() have already failed to find. If "<div id=content>" has become "<div id=text>", the
    // first 8 of 16 characters match and the report shows what follows them. Below 4 characters a
    // match would say nothing.
    for (qsizetype length = text.size() - 1; length >= 4; --length) {
        const qsizetype at = page.text.indexOf(QStringView(text).left(length));
        if (at >= 0) {
            line(QStringLiteral("              nearest: its first %1 of %2 characters %3, then \"%4\"")
                     .arg(length)
                     .arg(text.size())
                     .arg(where(page, at), oneLine(page.text.mid(at + length, 12))));
            excerpt(page, at);
            return;
        }
    }
    line(QStringLiteral("              nothing like it in the page; it begins:"));
    excerpt(page, 0);
}

// Looks for the text anywhere in the page. Finding it counts as a passed check; its absence counts
// as a failure only when it is required, and is otherwise just noted.
void Checker::marker(const Page &page, const QString &label, const QString &text, bool required)
{
    const qsizetype at = page.text.indexOf(text);
    const QString what = QStringLiteral("%1 \"%2\"").arg(label, oneLine(text));
    if (at >= 0) {
        found(what + QLatin1Char(' ') + where(page, at));
        excerpt(page, at);
    } else if (required) {
        missing(page.name, what);
        nearest(page, text);
    } else {
        note(what + QStringLiteral(" not in the page"));
    }
}

QString Checker::pair(const Page &page, const QString &label, const QString &left, const QString &right, bool required)
{
    // Both markers are looked up from the page's start, independently of each other, so that the
    // report can tell a missing marker from one in the wrong place.
    const qsizetype l = page.text.indexOf(left);
    const qsizetype r = page.text.indexOf(right);
    QString cut = site::jiequ(page.text, left, right);
    // Reports one side of the pair. The place and the verdict are separate arguments, because a
    // right marker can be present and still be of no use for the cut.
    const auto report = [&](const QString &side, const QString &text, qsizetype at, bool good) {
        const QString what = QStringLiteral("%1, %2 marker \"%3\"").arg(label, side, oneLine(text));
        // Leaves before any counting: an optional pair can neither pass nor fail.
        if (!required) {
            note(what + (at >= 0 ? QLatin1Char(' ') + where(page, at) : QStringLiteral(" not in the page"))
                 + QStringLiteral(" (not needed on this page)"));
            return;
        }
        if (good) {
            found(what + QLatin1Char(' ') + where(page, at));
            excerpt(page, at);
            return;
        }
        missing(page.name, what);
        // Three cases are told apart here: the marker stands too early, only the right one is
        // absent, or there is nothing to point at but the nearest likeness.
        if (at >= 0) {
            // The right marker's first occurrence stands before the left marker's end.
            line(QStringLiteral("              it first occurs %1, before the end of the left marker (character "
                                "%2): the cut is empty")
                     .arg(where(page, at))
                     .arg(l + left.size()));
            excerpt(page, at);
        } else if (side == QLatin1String("right") && l >= 0) {
            line(QStringLiteral("              expected after the left marker:"));
            excerpt(page, l + left.size());
        } else {
            nearest(page, text);
        }
    };
    report(QStringLiteral("left"), left, l, l >= 0);
    // With a left marker of 7 characters at 100, a right marker passes from 107 on. Without a left
    // marker it only has to be present, so that one absent marker is not reported as two failures.
    report(QStringLiteral("right"), right, r, r >= 0 && (l < 0 || r >= l + left.size()));
    if (required && l >= 0 && r >= l + left.size())
        line(QStringLiteral("              cut: \"%1\"").arg(oneLine(cut.left(excerptAfter))));
    return cut;
}

// The pattern's beginnings that are patterns themselves: cut before each group, dot and escape
// that is not inside a group, longest first, the whole pattern excluded.
QStringList patternBeginnings(const QString &pattern)
{
    // For "a(b.)c.d" the result is "a(b.)c", then "a". The dot inside the group gives no cut, as
    // the beginning would end in an open group.
    QStringList beginnings;
    int depth = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (depth == 0 && i > 0 && (c == u'(' || c == u'.' || c == u'\\'))
            beginnings.prepend(pattern.left(i));
        // The escaped character is skipped along with its backslash, so an escaped parenthesis
        // does not change the depth. A cut is made before the backslash and never between the two.
        if (c == u'\\') {
            ++i;
            continue;
        }
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
    }
    return beginnings;
}

// Where a match of the group lies in the text it was scanned from (-1 when the group is a copy).
qsizetype offsetIn(const QString &subject, QStringView group)
{
    // Compares positions in memory instead of searching for the text, which could find an earlier
    // occurrence of the same words.
    const qsizetype at = group.data() - subject.constData();
    return at >= 0 && at <= subject.size() ? at : -1;
}

// Explains a pattern without a match by finding the longest beginning of it that does match, then
// showing the page from where that match ends: the place where page and pattern part.
void Checker::nearestPattern(const Page &page, const QString &pattern, const QString &subject, qsizetype pageOffset)
{
    for (const QString &beginning : patternBeginnings(pattern)) {
        // The whole beginning as group 1, to know where it matched.
        site::PatternScan scan(QLatin1Char('(') + beginning + QLatin1Char(')'), subject);
        if (!scan.next())
            continue;
        const QStringView match = scan.groupView(1);
        const qsizetype start = offsetIn(subject, match);
        // Passes over a copy (-1) and a match that begins in the text before this page, such as
        // the book page ahead of the catalogue, and goes on to the next shorter beginning.
        if (start < pageOffset)
            continue;
        // Turned from a position in the subject into one in the page: with an offset of 5,000, a
        // match of 30 characters at 5,200 ends at 230.
        const qsizetype end = start + match.size() - pageOffset;
        line(QStringLiteral("              its beginning up to \"%1\" matches %2; what follows it in the "
                            "pattern, \"%3\", does not:")
                 .arg(oneLine(beginning.right(30)), where(page, start - pageOffset),
                      oneLine(pattern.mid(beginning.size(), 40))));
        excerpt(page, end);
        return;
    }
    // Not even the text before the first group: where the longest beginning of it is.
    qsizetype literal = 0;
    // Takes the plain text in front of the first group, dot or escape, which nearest() can look
    // for as ordinary characters.
    while (literal < pattern.size() && pattern[literal] != u'(' && pattern[literal] != u'.'
           && pattern[literal] != u'\\')
        ++literal;
    nearest(page, pattern.left(literal));
}

// Scans the whole subject, which may hold an earlier page in front of the one being checked;
// pageOffset is where the checked page begins in it. An empty list tells the caller that nothing
// matched.
QStringList Checker::pattern(const Page &page, const QString &label, const QString &pattern, const QString &subject,
                             qsizetype pageOffset)
{
    site::PatternScan scan(pattern, subject);
    QStringList first;
    qsizetype firstAt = -1;
    int matches = 0;
    while (scan.next()) {
        // The scan goes on to the end for the number of matches, but only the first one's groups
        // are kept, as run() follows a single row.
        if (matches++ == 0) {
            for (int k = 1; k <= scan.groupCount(); ++k)
                first << scan.group(k);
            // The place reported is that of the first group, not of the whole match, so a pattern
            // passed here needs at least one group.
            firstAt = offsetIn(subject, scan.groupView(1));
        }
    }
    const QString what = QStringLiteral("%1 \"%2\"").arg(label, oneLine(pattern.left(60)) + QStringLiteral("…"));
    if (matches == 0) {
        missing(page.name, what);
        nearestPattern(page, pattern, subject, pageOffset);
        return {};
    }
    // The place is given within the page: with 5,000 characters in front of it, a group at 5,120
    // is shown at character 120.
    found(QStringLiteral("%1: %2 matches, the first %3").arg(what).arg(matches).arg(where(page, firstAt - pageOffset)));
    excerpt(page, std::max<qsizetype>(0, firstAt - pageOffset));
    line(QStringLiteral("              groups of the first: \"%1\"").arg(oneLine(first.join(QStringLiteral("\" \"")))));
    return first;
}

// Used both for a search that led straight to a book and for the book page itself. The cuts are
// not needed further, only the report pair() makes of them.
void Checker::singleBookFields(const Page &page)
{
    pair(page, QStringLiteral("title"), markers::titleLeft(), markers::titleRight());
    pair(page, QStringLiteral("latest chapter"), markers::latestChapterLeft(), markers::latestChapterRight());
    pair(page, QStringLiteral("author"), markers::authorLeft(), markers::authorRight());
    pair(page, QStringLiteral("word count"), markers::wordCountLeft(), markers::wordCountRight());
    pair(page, QStringLiteral("last update"), markers::lastUpdateLeft(), markers::lastUpdateRight());
}

Status Checker::run(const std::optional<QString> &keyword)
{
    line(QStringLiteral("tolvane-reader --check-site: %1, %2")
             .arg(m_base, keyword ? QStringLiteral("search for \"%1\"").arg(*keyword)
                                  : QStringLiteral("first category listing")));

    // The first page, as the search (redirects followed from then on) or a listing command on a
    // fresh start (redirects not followed) asks for it.
    QString bookAddress;
    // Tells whether the search pattern was tried, not whether it matched; the closing list of
    // unchecked patterns depends on it.
    bool searchPatternChecked = false;
    {
        site::ResponseBuffer buffer;
        Page page;
        bool listing = !keyword;
        if (keyword) {
            page.name = QStringLiteral("search page");
            // Has to come before the request, because a search may answer with a redirect to a
            // book's page.
            m_client.setHandleRedirects(true);
            fetch(page,
                  m_base + QStringLiteral("/modules/article/search.php?button=+%BF%EC%CB%D9%CB%D1%CB%F7+&searchkey=")
                      + site::formEncode(*keyword) + QStringLiteral("&searchtype=articlename"),
                  buffer, true);
        } else {
            page.name = QStringLiteral("category listing");
            fetch(page, m_base + QStringLiteral("/modules/article/index.php?class=1&page=1"), buffer);
        }
        // Only an unreachable site ends the run here. After another failure page.fetched is false,
        // the checks below are skipped and the book address stays empty.
        if (m_unreachable)
            return SiteUnreachable;
        page.text = buffer.text();
        // Tested only for a search; a listing is always read with its row pattern.
        const bool singleBook = keyword && page.fetched && page.text.contains(markers::singleBookTest());
        if (page.fetched && singleBook) {
            marker(page, QStringLiteral("single-book test"), markers::singleBookTest(), true);
            note(QStringLiteral("the search led to one book's page: its row is read with the single-book markers"));
            singleBookFields(page);
            // There is no result row to take an address from, so it is put together from the path
            // the client last requested. The page is then fetched again below as the book page.
            bookAddress = m_base + QLatin1Char('/') + m_client.recordedRequestPath();
        } else if (page.fetched) {
            if (!listing)
                note(QStringLiteral("no \"dian.gif\" in the page: it is read as a result page"));
            searchPatternChecked = !listing;
            const QStringList row =
                pattern(page, listing ? QStringLiteral("category pattern") : QStringLiteral("search pattern"),
                        listing ? markers::categoryPattern() : markers::searchPattern(), page.text, 0);
            pair(page, QStringLiteral("total page count"), markers::pageCountLeft(), markers::pageCountRight());
            // A search's result page gives no listing prefix: its further pages come from search.php.
            pair(page, QStringLiteral("page path prefix"), markers::pagePrefixLeft() + m_base,
                 markers::pagePrefixRight(), listing);
            // The first group of the row pattern is used as the book's address.
            if (!row.isEmpty())
                bookAddress = row.first();
        }
    }
    // Each page that can no longer be reached gets its own entry, so the summary shows the whole
    // walk and where it broke off.
    if (bookAddress.isEmpty()) {
        notFetched(QStringLiteral("book page"), QStringLiteral("no book address was read from the first page"));
        notFetched(QStringLiteral("catalogue page"), QStringLiteral("no book page"));
        notFetched(QStringLiteral("chapter page"), QStringLiteral("no catalogue page"));
    } else {
        // The book page and its catalogue into one buffer, scanned together, as the chapter list does.
        site::ResponseBuffer buffer;
        Page book{QStringLiteral("book page"), {}, false};
        fetch(book, bookAddress, buffer);
        if (m_unreachable)
            return SiteUnreachable;
        QString catalogue;
        if (book.fetched) {
            book.text = buffer.text();
            marker(book, QStringLiteral("single-book test"), markers::singleBookTest(), true);
            singleBookFields(book);
            // Stays empty when the book page was not fetched or a marker is missing; both cases
            // lead to the same "not fetched" entry below.
            catalogue =
                pair(book, QStringLiteral("catalogue address"), markers::catalogueLeft(), markers::catalogueRight());
            // The entities are replaced in a copy, since this changes the positions; the TXT link
            // is checked in the page as it came.
            Page replaced{book.name, book.text, true};
            replaced.text.replace(markers::nbspEntity(), QStringLiteral(" "));
            pair(replaced, QStringLiteral("introduction (each &nbsp; as a blank)"), markers::introductionLeft(),
                 markers::introductionRight());
            pair(book, QStringLiteral("TXT link"), markers::txtLinkLeft(), markers::txtLinkRight());
        }
        QString chapterAddress;
        if (catalogue.isEmpty()) {
            notFetched(QStringLiteral("catalogue page"),
                       QStringLiteral("no catalogue address was cut from the book page"));
        } else {
            // The file name gives way to that of the chapter: "/12/34/index.html" leaves
            // "/12/34/". An address of ten characters or fewer leaves no prefix.
            const QString prefix = catalogue.size() > catalogueFileNameLength
                                       ? catalogue.left(catalogue.size() - catalogueFileNameLength)
                                       : QString();
            // Marks where the catalogue will begin in the shared buffer's text, so that its own
            // part can be cut out and places counted from there.
            const qsizetype bookLength = book.text.size();
            Page page{QStringLiteral("catalogue page"), {}, false};
            fetch(page, catalogue, buffer);
            if (m_unreachable)
                return SiteUnreachable;
            if (page.fetched) {
                const QString both = buffer.text();
                page.text = both.mid(bookLength);
                // The pattern runs over both pages, while the places reported are those of the
                // catalogue alone.
                const QStringList chapter =
                    pattern(page, QStringLiteral("chapter pattern"), markers::chapterPattern(), both, bookLength);
                if (!chapter.isEmpty())
                    chapterAddress = prefix + chapter.first();
            }
        }
        if (chapterAddress.isEmpty()) {
            notFetched(QStringLiteral("chapter page"), QStringLiteral("no chapter was read from the catalogue"));
        } else {
            // A buffer of its own, so that the text markers are looked for in the chapter page
            // only.
            site::ResponseBuffer chapterBuffer;
            Page page{QStringLiteral("chapter page"), {}, false};
            fetch(page, chapterAddress, chapterBuffer);
            if (m_unreachable)
                return SiteUnreachable;
            if (page.fetched) {
                page.text = chapterBuffer.text();
                pair(page, QStringLiteral("chapter text"), markers::contentLeft(), markers::contentRight());
            }
        }
    }

    // The patterns of the pages this run did not ask for, so that the report names every one.
    line(QString());
    // For information only: what is listed here is not counted and does not affect the result.
    line(QStringLiteral("Not checked in this run:"));
    if (keyword)
        line(QStringLiteral("    the category pattern (run --check-site without a keyword to read the first category "
                            "listing)"));
    // Also printed after a keyword search that led to a single book or whose page could not be
    // fetched, since no result page was read then.
    if (!searchPatternChecked)
        line(QStringLiteral(
            "    the search pattern (run --check-site KEYWORD with a keyword that finds several books)"));
    line(QStringLiteral("    the ranking pattern (the ranking listings are not asked for)"));

    line(QString());
    // Fetch failures and pages never reached are in this list too, so an empty one means the walk
    // got to the chapter page and each required check passed.
    if (m_missing.isEmpty()) {
        line(QStringLiteral("Result: all %1 checks passed.").arg(m_checks));
        return AllFound;
    }
    line(QStringLiteral("Result: %1 of %2 checks failed:").arg(m_missing.size()).arg(m_checks));
    for (const QString &failure : m_missing)
        line(QStringLiteral("  - ") + failure);
    return SomethingMissing;
}

} // namespace

Status checkSite(const QString &siteBase, const std::optional<QString> &keyword, std::FILE *out)
{
    Checker checker(siteBase, out);
    const Status status = checker.run(keyword);
    // run() returns early in this case without a closing line of its own, so the result is written
    // here.
    if (status == SiteUnreachable) {
        std::fputs("\nResult: the site cannot be reached.\n", out);
    }
    std::fflush(out);
    return status;
}

// Returns nothing when the option is absent, so the caller can go on with its usual start;
// otherwise runs the check and returns its status as a number. If the option is given more than
// once, the last keyword read is used.
std::optional<int> runIfAsked(int argc, char **argv, const QString &siteBase)
{
    std::optional<QString> keyword;
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        // Steps over the value of --site, so that it is not taken for an option itself.
        if (std::strcmp(argv[i], "--site") == 0) {
            ++i;
        } else if (std::strcmp(argv[i], "--check-site") == 0) {
            asked = true;
            // The next argument is the keyword unless it begins with "--": "--check-site --site X"
            // therefore reads the category listing. A keyword that begins with "--" can be given
            // in the "--check-site=" form, whose 13 characters are cut off below.
            if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                keyword = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strncmp(argv[i], "--check-site=", 13) == 0) {
            asked = true;
            keyword = QString::fromLocal8Bit(argv[i] + 13);
        }
    }
    if (!asked)
        return std::nullopt;
    // Made only once the check is known to be wanted, as Qt allows one application object at a
    // time and a usual start needs its own.
    const QCoreApplication app(argc, argv);
    return checkSite(siteBase, keyword, stdout);
}

} // namespace sitecheck
