/*
 * Turns catalogue data into the site's HTML pages, and into a plain text version of a whole book.
 * Most pages are built inside out: rows or paragraphs are gathered into a string, that string
 * fills a body template, and page() puts the body into the common layout; the book page alone
 * fills a complete template of its own. Templates are loaded once, when Pages is constructed, and
 * the rendering methods are const and keep nothing between calls. Page and chapter numbers count
 * from 1, and the callers must have checked them, since the code here does not reject bad ones.
 */
#include "pages.h"

#include <algorithm>

namespace demosite {

// Runs once, from the Pages constructor, so requests render from templates already in memory. A
// new template needs both a field in the struct and a line here.
Templates Templates::load()
{
    Templates t;
    t.layout = loadTemplate(QStringLiteral("layout"));
    t.nav = loadTemplate(QStringLiteral("nav"));
    t.home = loadTemplate(QStringLiteral("home"));
    t.listing = loadTemplate(QStringLiteral("listing"));
    t.categoryRow = loadTemplate(QStringLiteral("row_category"));
    t.rankingRow = loadTemplate(QStringLiteral("row_ranking"));
    t.listingPager = loadTemplate(QStringLiteral("pager_listing"));
    t.pagerLink = loadTemplate(QStringLiteral("pager_link"));
    t.search = loadTemplate(QStringLiteral("search"));
    t.searchRow = loadTemplate(QStringLiteral("row_search"));
    t.searchPager = loadTemplate(QStringLiteral("pager_search"));
    t.book = loadTemplate(QStringLiteral("book"));
    t.catalogue = loadTemplate(QStringLiteral("catalogue"));
    t.chapterCell = loadTemplate(QStringLiteral("chapter_cell"));
    t.chapter = loadTemplate(QStringLiteral("chapter"));
    t.notFound = loadTemplate(QStringLiteral("not_found"));
    return t;
}

namespace {

QString number(qint64 n) { return QString::number(n); }

// Rounds up, and gives an empty list one page so that "page 1 of 1" and the last-page link still
// make sense. With 21 rows of 10, (21 + 9) / 10 is 3; with 0 rows, 9 / 10 is 0 and becomes 1. The
// page size must be above 0, as it is the divisor.
int pageCount(size_t rows, int pageSize)
{
    return std::max<int>(1, int((rows + size_t(pageSize) - 1) / size_t(pageSize)));
}

// Rows [first, last) of page `page`.
std::pair<size_t, size_t> pageRange(size_t rows, int pageSize, int page)
{
    // Multiplied in 64 bits because a page number from an address can have nine digits, and its
    // product with the page size would overflow an int. Page 3 of 21 rows by 10 starts at 20 and
    // ends at min(21, 30), which is 21. The page must be at least 1, or the start turns negative.
    const qint64 first = qint64(page - 1) * pageSize;
    // A page past the end gets an empty range, so the row loops do not run and the page shows no
    // rows instead of reading outside the list.
    if (first >= qint64(rows))
        return {rows, rows};
    return {size_t(first), std::min(rows, size_t(first + pageSize))};
}

QString wordCount(const Book &book) { return number(book.words) + QStringLiteral("字"); }

// Plain text of a title or paragraph for the TXT file.
QString plainText(QString html)
{
    // Catalogue texts are held as HTML, so these few entities are turned back into characters;
    // other entities stay as they are written.
    html.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    html.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    // The ampersand has to come last. "&amp;lt;" stands for the visible text "&lt;"; replaced
    // first, it would become "&lt;" and then wrongly "<".
    html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return html;
}

// Non-breaking spaces, because a browser collapses ordinary spaces at the start of a line. The
// text file uses four plain spaces instead.
const QString indent = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");

} // namespace

// The catalogue is kept by reference, so it must outlive this object; the page sizes are copied.
Pages::Pages(const Catalog &catalog, const PageSizes &sizes)
    : m_catalog(catalog), m_sizes(sizes), m_templates(Templates::load())
{
}

QString Pages::bookAddress(const QString &base, const Book &book)
{
    return base + QStringLiteral("/book/") + number(book.id) + QStringLiteral(".html");
}

// Books are grouped by thousands through integer division: book 1234 lies in
// "/files/article/html/1/1234/" and book 999 in group 0. Router::bookFiles checks the same rule,
// so the two must change together.
QString Pages::bookFolder(const Book &book)
{
    return QStringLiteral("/files/article/html/%1/%2/").arg(book.id / 1000).arg(book.id);
}

// The body goes into the layout as finished HTML, which is why callers render their own template
// first.
QString Pages::page(const QString &title, const QString &body) const
{
    return m_templates.layout.render({{u"title", title}, {u"nav", m_templates.nav.render({})}, {u"body", body}});
}

// Makes only the text of the page; the 404 status is set by Router::notFound.
QString Pages::notFound() const { return page(QStringLiteral("页面不存在"), m_templates.notFound.render({})); }

QString Pages::home(const QString &base) const
{
    QString latest;
    // The key must name an existing ranking, since the pointer is used without a check for null.
    // Router::rankingPage makes that check because its key comes from the request.
    const std::vector<int> &order = *m_catalog.ranking(QStringLiteral("lastupdate"));
    for (size_t i = 0; i < std::min<size_t>(order.size(), 10); ++i) {
        // Rankings and listings hold positions in books(), not book ids, so the entry indexes the
        // vector directly.
        const Book &book = m_catalog.books()[size_t(order[i])];
        latest += QStringLiteral("<li><a href=\"") + bookAddress(base, book) + QStringLiteral("\">") + book.title
                  + QStringLiteral("</a> ") + book.author + QStringLiteral("</li>\n");
    }
    return page(QStringLiteral("首页"),
                m_templates.home.render({{u"count", number(qint64(m_catalog.books().size()))}, {u"latest", latest}}));
}

// Appends to the caller's string, so a listing builds up in one buffer. Category, ranking and
// search rows share this one set of values and differ only in the template passed in.
void Pages::renderRow(QString &out, const QString &base, const Book &book, const Template &row) const
{
    // Chapters are numbered from 1, so the chapter count is also the number of the newest chapter
    // and of its file.
    const int last = m_catalog.chapterCount(book);
    const QString latest = base + bookFolder(book) + number(last) + QStringLiteral(".html");
    const bool finished = book.finished;
    row.renderInto(out, {{u"book", bookAddress(base, book)},
                         {u"title", book.title},
                         {u"latest", latest},
                         {u"latest_title", m_catalog.chapterTitle(book, last)},
                         {u"author", book.author},
                         {u"words", wordCount(book)},
                         {u"updated", book.updated},
                         {u"status", book.status()},
                         {u"status_colour", finished ? QStringLiteral("#008000") : QStringLiteral("#CC0000")}});
    out += u'\n';
}

QString Pages::listing(const QString &base, const QString &heading, const std::vector<int> &order, RowKind kind,
                       const QString &prefix, int pageNumber) const
{
    const int size = m_sizes.listing;
    const int pages = pageCount(order.size(), size);
    const auto [first, last] = pageRange(order.size(), size, pageNumber);
    const Template &row = kind == RowKind::Category ? m_templates.categoryRow : m_templates.rankingRow;
    QString rows;
    // A rough guess at the characters per row, to save reallocations as rows are appended; a
    // longer row only makes the string grow.
    rows.reserve(qsizetype(last - first) * 700);
    for (size_t i = first; i < last; ++i)
        renderRow(rows, base, m_catalog.books()[size_t(order[i])], row);

    // The prefix must be a form that Router::answer reads back, such as "/sort/3_", which gives
    // "/sort/3_2.html" for page 2.
    const auto pageAddress = [&](int n) { return base + prefix + number(n) + QStringLiteral(".html"); };
    QString links;
    // The second condition matters for pages past the end. With 3 pages, page 4 still links back
    // to page 3, but page 5 gets no link because page 4 does not exist either.
    if (pageNumber > 1 && pageNumber - 1 <= pages)
        links += m_templates.pagerLink.render(
            {{u"href", pageAddress(pageNumber - 1)}, {u"kind", u"prev"}, {u"text", u"&lt;"}});
    // False on the last page and on those past it, so no link leads beyond the end.
    if (pageNumber < pages)
        links += m_templates.pagerLink.render(
            {{u"href", pageAddress(pageNumber + 1)}, {u"kind", u"next"}, {u"text", u"&gt;"}});
    const QString pager = m_templates.listingPager.render({{u"page", number(pageNumber)},
                                                           {u"pages", number(pages)},
                                                           {u"base", base},
                                                           {u"prefix", prefix},
                                                           {u"links", links}});
    return page(heading, m_templates.listing.render({{u"heading", heading}, {u"rows", rows}, {u"pager", pager}}));
}

QString Pages::searchResults(const QString &base, const QString &keywordQuery, const QString &searchType,
                             const std::vector<int> &found, int pageNumber) const
{
    // The page links are relative, unlike a listing's first-page link, so that a reader finds
    // no listing page prefix here and pages through search.php.
    const int size = m_sizes.search;
    const int pages = pageCount(found.size(), size);
    const auto [first, last] = pageRange(found.size(), size, pageNumber);
    QString rows;
    rows.reserve(qsizetype(last - first) * 600);
    for (size_t i = first; i < last; ++i)
        renderRow(rows, base, m_catalog.books()[size_t(found[i])], m_templates.searchRow);

    // The keyword is inserted as it stands, so it must already be form encoded; a raw "&" in it
    // would end the parameter early. The search type is carried along so that further pages repeat
    // the same search.
    const auto pageAddress = [&](int n) {
        return QStringLiteral("/modules/article/search.php?searchkey=") + keywordQuery + QStringLiteral("&searchtype=")
               + searchType + QStringLiteral("&page=") + number(n);
    };
    QString links;
    if (pageNumber > 1 && pageNumber - 1 <= pages)
        links += m_templates.pagerLink.render(
            {{u"href", pageAddress(pageNumber - 1)}, {u"kind", u"prev"}, {u"text", u"&lt;"}});
    if (pageNumber < pages)
        links += m_templates.pagerLink.render(
            {{u"href", pageAddress(pageNumber + 1)}, {u"kind", u"next"}, {u"text", u"&gt;"}});
    // The last-page link is valid even when nothing was found, because pageCount never returns
    // less than 1.
    const QString pager = m_templates.searchPager.render({{u"page", number(pageNumber)},
                                                          {u"pages", number(pages)},
                                                          {u"first", pageAddress(1)},
                                                          {u"last", pageAddress(pages)},
                                                          {u"links", links}});
    // The keyword is not echoed: a page that held, say, "dian.gif" would read as a book page.
    return page(
        QStringLiteral("搜索结果"),
        m_templates.search.render({{u"count", number(qint64(found.size()))}, {u"rows", rows}, {u"pager", pager}}));
}

QString Pages::bookPage(const QString &base, const Book &book) const
{
    const int last = m_catalog.chapterCount(book);
    QString intro;
    for (const QString &paragraph : book.intro)
        intro += indent + paragraph + QStringLiteral("<br />");
    const QString id = number(book.id);
    // This template is rendered without page(), so the navigation has to be supplied here;
    // elsewhere the layout receives it.
    return m_templates.book.render({{u"nav", m_templates.nav.render({})},
                                    {u"id", id},
                                    {u"title", book.title},
                                    {u"author", book.author},
                                    {u"category", categoryName(book.category)},
                                    {u"words", wordCount(book)},
                                    {u"updated", book.updated},
                                    {u"posted", book.posted},
                                    {u"status", book.status()},
                                    {u"latest", base + bookFolder(book) + number(last) + QStringLiteral(".html")},
                                    {u"latest_title", m_catalog.chapterTitle(book, last)},
                                    {u"catalogue", base + bookFolder(book) + QStringLiteral("index.html")},
                                    {u"intro", intro},
                                    {u"txt", QStringLiteral("/modules/article/txtarticle.php?id=") + id}});
}

QString Pages::cataloguePage(const QString &base, const Book &book) const
{
    constexpr int cellsPerRow = 4;
    const int count = m_catalog.chapterCount(book);
    QString rows;
    rows.reserve(qsizetype(count) * 64);
    for (int k = 1; k <= count; ++k) {
        // Opens a table row at chapters 1, 5, 9 and so on. The test relies on more than one cell
        // per row: with cellsPerRow at 1 the remainder is always 0 and no row would be opened.
        if (k % cellsPerRow == 1)
            rows += QStringLiteral("<tr>");
        // The file name is relative, which works because the catalogue page and the chapters share
        // the folder given by bookFolder().
        m_templates.chapterCell.renderInto(
            rows, {{u"file", number(k) + QStringLiteral(".html")}, {u"title", m_catalog.chapterTitle(book, k)}});
        // The last chapter also closes its row, so a short one is not left open. Six chapters give
        // a row of four and a row of two; a multiple of four closes just once.
        if (k % cellsPerRow == 0 || k == count)
            rows += QStringLiteral("</tr>\n");
    }
    return page(book.title + QStringLiteral("目录"), m_templates.catalogue.render({{u"title", book.title},
                                                                                   {u"author", book.author},
                                                                                   {u"book", bookAddress(base, book)},
                                                                                   {u"count", number(count)},
                                                                                   {u"rows", rows}}));
}

// The chapter number must lie between 1 and the chapter count; Router::bookFiles checks this
// before calling.
QString Pages::chapterPage(const Book &book, int chapterNumber) const
{
    const int count = m_catalog.chapterCount(book);
    QString text;
    for (const QString &paragraph : m_catalog.chapterParagraphs(book, chapterNumber))
        text += indent + paragraph + QStringLiteral("<br /><br />");
    // The first chapter's "previous" link and the last chapter's "next" link lead to the
    // catalogue. In a book of one chapter both do.
    const QString index = QStringLiteral("index.html");
    const QString previous = chapterNumber > 1 ? number(chapterNumber - 1) + QStringLiteral(".html") : index;
    const QString next = chapterNumber < count ? number(chapterNumber + 1) + QStringLiteral(".html") : index;
    const QString title = m_catalog.chapterTitle(book, chapterNumber);
    return page(book.title + QStringLiteral(" ") + title, m_templates.chapter.render({{u"book_title", book.title},
                                                                                      {u"title", title},
                                                                                      {u"text", text},
                                                                                      {u"previous", previous},
                                                                                      {u"next", next}}));
}

// Builds the whole book in memory as Unicode text; Router::txtDownload converts it to bytes.
// Titles and paragraphs pass through plainText(), since entities would show up literally in a text
// file.
QString Pages::bookText(const Book &book) const
{
    const QString crlf = QStringLiteral("\r\n");
    QString text = plainText(book.title) + crlf + QStringLiteral("作者：") + plainText(book.author) + crlf + crlf;
    for (const QString &paragraph : book.intro)
        text += QStringLiteral("    ") + plainText(paragraph) + crlf;
    const int count = m_catalog.chapterCount(book);
    for (int k = 1; k <= count; ++k) {
        // A line break inside a title becomes a space, so that each chapter heading stays on a
        // single line between its blank lines.
        text += crlf + plainText(m_catalog.chapterTitle(book, k)).replace(u'\n', QStringLiteral(" ")) + crlf + crlf;
        for (const QString &paragraph : m_catalog.chapterParagraphs(book, k))
            text += QStringLiteral("    ") + plainText(paragraph) + crlf;
    }
    return text;
}

} // namespace demosite
