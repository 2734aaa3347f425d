/*
 * Maps a request target to an answer: it splits off the query, matches the path against the site's
 * address forms, looks up the book or listing in the catalogue and has Pages render it. The page
 * text is then converted to code page bytes, which form the body. Script addresses with a query
 * and static-looking ".html" addresses end in the same helper methods, so both show the same
 * listings. Numbers from the request are parsed and checked here, because Pages relies on them,
 * and whatever does not match gets the 404 page.
 */
#include "router.h"

#include "platform/codepage.h"

#include <optional>

namespace demosite {

namespace {

// Accepts decimal digits alone: a sign, a space or a trailing letter gives no value, while leading
// zeros are allowed, so "007" is 7.
std::optional<int> parseNumber(std::string_view text)
{
    // Nine digits at most: every page and id fits an int.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Returns -1 for a character that is no hex digit, which formDecode uses to recognise a broken
// escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The result is raw bytes, not text: a GBK character may span two escapes, so the conversion to
// Unicode has to wait until the whole value is decoded. "%C4" becomes 12 * 16 + 4, the byte 196.
// An incomplete or malformed escape such as "%G1" is kept literally.
QByteArray formDecode(std::string_view text)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            bytes += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits; the loop's own increment steps past the percent sign.
            i += 2;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

// The page parameter of a listing or search; pages count from 1.
int pageParameter(const std::string &query)
{
    const auto value = queryValue(query, "page");
    if (!value)
        return 1;
    const auto page = parseNumber(std::string_view(value->constData(), size_t(value->size())));
    // A zero or unreadable page in a query falls back to page 1, whereas the ".html" addresses
    // answer 404 for it.
    return page && *page > 0 ? *page : 1;
}

// Cuts the prefix off only when it matches; otherwise the view is left untouched.
bool consume(std::string_view &text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool consumeSuffix(std::string_view &text, std::string_view suffix)
{
    if (!text.ends_with(suffix))
        return false;
    text.remove_suffix(suffix.size());
    return true;
}

} // namespace

// The counterpart of formDecode, working on code page bytes. Characters with a meaning in a query,
// such as "&", "=", "+" and "%", are escaped, so the result can be put into a link as one value.
QString formEncodeGbk(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : codepage::toAnsi(text)) {
        // Unsigned, because bytes from 0x80 up may be negative as char and would index outside the
        // hex table below. Byte 0xC4 gives digits 12 and 4, hence "%C4".
        const auto b = uchar(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')
            || QByteArrayView("!$'()*-.@_").contains(c)) {
            out += QLatin1Char(char(b));
        } else if (b == ' ') {
            out += u'+';
        } else {
            out += u'%';
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

// Returns the first parameter of that name, decoded; the name itself is compared undecoded. A
// parameter that is present without a value gives an empty array, which differs from no result for
// one that is absent.
std::optional<QByteArray> queryValue(const std::string &query, const std::string &name)
{
    std::string_view rest(query);
    while (!rest.empty()) {
        const size_t end = rest.find('&');
        const std::string_view pair = rest.substr(0, end);
        const size_t equals = pair.find('=');
        // Without an equals sign, npos + 1 would wrap to 0 and return the name as its own value,
        // so that case is handled separately.
        if (pair.substr(0, equals) == name)
            return formDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

Answer Router::html(const QString &page) const
{
    Answer answer;
    answer.body = codepage::toAnsi(page);
    return answer;
}

Answer Router::notFound() const
{
    Answer answer = html(m_pages.notFound());
    answer.status = 404;
    return answer;
}

// The path is matched as sent, without percent decoding. The views below point into the target,
// which must stay alive during the call.
Answer Router::answer(const QString &base, const std::string &target) const
{
    const size_t mark = target.find('?');
    std::string_view path = std::string_view(target).substr(0, mark);
    const std::string query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
    // The reader joins the base and a path that starts with "/" by another "/".
    while (path.starts_with("//"))
        path.remove_prefix(1);

    if (path == "/" || path == "/index.html")
        return html(m_pages.home(base));
    if (path == "/modules/article/search.php")
        return search(base, query);
    if (path == "/modules/article/index.php")
        return articleIndex(base, query);
    if (path == "/modules/article/toplist.php")
        return topList(base, query);
    if (path == "/modules/article/txtarticle.php")
        return txtDownload(query);

    std::string_view rest = path;
    if (consume(rest, "/sort/") && consumeSuffix(rest, ".html")) {
        // "/sort/3_2.html" has been cut to "3_2" here: category 3, page 2. Both numbers are
        // required.
        const size_t underscore = rest.find('_');
        const auto category = parseNumber(rest.substr(0, underscore));
        const auto page =
            underscore == std::string_view::npos ? std::nullopt : parseNumber(rest.substr(underscore + 1));
        if (category && page && *page > 0)
            return categoryPage(base, *category, *page);
        return notFound();
    }
    // A failed attempt may already have removed the prefix, so each address form starts again from
    // the full path.
    rest = path;
    if (consume(rest, "/top/") && consumeSuffix(rest, ".html")) {
        // Splits at the last underscore, so a ranking key may contain underscores itself: "a_b_2"
        // is key "a_b", page 2.
        const size_t underscore = rest.rfind('_');
        const auto page =
            underscore == std::string_view::npos ? std::nullopt : parseNumber(rest.substr(underscore + 1));
        if (page && *page > 0) {
            const std::string_view key = rest.substr(0, underscore);
            return rankingPage(base, QString::fromLatin1(key.data(), qsizetype(key.size())), *page);
        }
        return notFound();
    }
    rest = path;
    if (consume(rest, "/quanben/") && consumeSuffix(rest, ".html")) {
        const auto page = parseNumber(rest);
        return page && *page > 0 ? finishedPage(base, *page) : notFound();
    }
    rest = path;
    if (consume(rest, "/book/") && consumeSuffix(rest, ".html")) {
        const auto id = parseNumber(rest);
        const Book *book = id ? m_catalog.find(*id) : nullptr;
        return book ? html(m_pages.bookPage(base, *book)) : notFound();
    }
    rest = path;
    if (consume(rest, "/files/article/html/"))
        return bookFiles(base, std::string(rest));
    return notFound();
}

Answer Router::search(const QString &base, const std::string &query) const
{
    const QString keyword = codepage::fromAnsi(queryValue(query, "searchkey").value_or(QByteArray())).trimmed();
    // Any other search type, or none, searches by title.
    const bool byAuthor = queryValue(query, "searchtype").value_or(QByteArray()) == "author";
    const std::vector<int> found = m_catalog.search(keyword, byAuthor);
    // A single hit leads straight to the book's page by redirect, without a result list.
    if (found.size() == 1) {
        Answer answer;
        answer.status = 302;
        answer.headers.emplace_back("Location",
                                    Pages::bookAddress(base, m_catalog.books()[size_t(found.front())]).toStdString());
        return answer;
    }
    const QString type = byAuthor ? QStringLiteral("author") : QStringLiteral("articlename");
    // The keyword is encoded anew from the trimmed text, so the page links repeat the search that
    // was actually made.
    return html(m_pages.searchResults(base, formEncodeGbk(keyword), type, found, pageParameter(query)));
}

Answer Router::articleIndex(const QString &base, const std::string &query) const
{
    // The flag for finished books wins over a category given in the same query.
    if (queryValue(query, "fullflag").value_or(QByteArray()) == "1")
        return finishedPage(base, pageParameter(query));
    const QByteArray category = queryValue(query, "class").value_or(QByteArray());
    const auto id = parseNumber(std::string_view(category.constData(), size_t(category.size())));
    return id ? categoryPage(base, *id, pageParameter(query)) : notFound();
}

Answer Router::topList(const QString &base, const std::string &query) const
{
    const QString key = QString::fromLatin1(queryValue(query, "sort").value_or(QByteArray()));
    return rankingPage(base, key, pageParameter(query));
}

Answer Router::categoryPage(const QString &base, int category, int page) const
{
    const std::vector<int> *order = m_catalog.categoryListing(category);
    if (!order)
        return notFound();
    // The prefix must match the "/sort/" form parsed in answer(), or the page links would lead
    // nowhere.
    return html(m_pages.listing(base, categoryName(category), *order, RowKind::Category,
                                QStringLiteral("/sort/%1_").arg(category), page));
}

Answer Router::finishedPage(const QString &base, int page) const
{
    return html(m_pages.listing(base, QStringLiteral("完成作品"), m_catalog.finishedListing(), RowKind::Category,
                                QStringLiteral("/quanben/"), page));
}

Answer Router::rankingPage(const QString &base, const QString &key, int page) const
{
    // The key comes from the request, so an unknown one has to end in a 404 here, before it is
    // used in the page links.
    const std::vector<int> *order = m_catalog.ranking(key);
    if (!order)
        return notFound();
    QString heading;
    for (const RankingKind &kind : rankingKinds())
        if (kind.key == key)
            heading = kind.name;
    return html(m_pages.listing(base, heading, *order, RowKind::Ranking, QStringLiteral("/top/") + key + u'_', page));
}

Answer Router::bookFiles(const QString &base, const std::string &rest) const
{
    // "G/ID/index.html" or "G/ID/N.html", G being ID / 1000.
    const size_t slash1 = rest.find('/');
    const size_t slash2 = slash1 == std::string::npos ? std::string::npos : rest.find('/', slash1 + 1);
    if (slash2 == std::string::npos)
        return notFound();
    const std::string_view view(rest);
    // For "1/1234/5.html" the slashes are at 1 and 6, which gives group 1, book 1234 and file
    // "5.html".
    const auto group = parseNumber(view.substr(0, slash1));
    const auto id = parseNumber(view.substr(slash1 + 1, slash2 - slash1 - 1));
    const Book *book = id ? m_catalog.find(*id) : nullptr;
    // The group must fit the id, so each book has just one folder: "0/1234/" is not found.
    if (!book || !group || *group != book->id / 1000)
        return notFound();
    std::string_view file = view.substr(slash2 + 1);
    if (file == "index.html")
        return html(m_pages.cataloguePage(base, *book));
    if (!consumeSuffix(file, ".html"))
        return notFound();
    const auto chapter = parseNumber(file);
    // This check keeps the chapter number in the range that Pages::chapterPage expects.
    if (!chapter || *chapter < 1 || *chapter > m_catalog.chapterCount(*book))
        return notFound();
    return html(m_pages.chapterPage(*book, *chapter));
}

Answer Router::txtDownload(const std::string &query) const
{
    const QByteArray idText = queryValue(query, "id").value_or(QByteArray());
    const auto id = parseNumber(std::string_view(idText.constData(), size_t(idText.size())));
    const Book *book = id ? m_catalog.find(*id) : nullptr;
    if (!book)
        return notFound();
    Answer answer;
    answer.contentType = "text/plain; charset=gbk";
    answer.body = codepage::toAnsi(m_pages.bookText(*book));
    // The file is named after the numeric id, not the title, so the header needs no quoting or
    // encoding.
    answer.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + std::to_string(book->id) + ".txt\"");
    return answer;
}

} // namespace demosite
