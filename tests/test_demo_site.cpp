// The demo site, fetched with the program's own site client and read with its own markers and
// patterns: every kind of page, the paging addresses, the redirect of a single match, the log.
#include "demo_site.h"
#include "markers.h"
#include "platform/codepage.h"
#include "printers.h"
#include "site.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// Compares two readings of the same books: dataBooks parses the data file under this directory,
// while the fixture's server sends pages that are cut up with the program's markers and patterns.
// Expected titles, page counts and chapter counts come from the data file, so the listing and book
// page tests first assert that it yielded something. The template tests need no server and fill
// the HTML files with sample text instead, and the last two groups start the program with options
// of their own.
const QString sourceDir = QStringLiteral(TOLVANE_SOURCE_DIR);
// These two sizes must match what the server uses when started without a --page-size option, since
// page and row counts are computed from them.
constexpr int listingPageSize = 10;
constexpr int searchPageSize = 20;

// What the data file says about a book, read plainly so that the pages can be checked against it.
struct DataBook {
    int id = 0;
    QString title;
    // Stays 0 when the book has no "class: " line; ListingCase uses 0 to mean every book, so such
    // a book counts only in the listings that aren't limited to a category.
    int category = 0;
    bool finished = false;
    // Counted from the "@chapter " lines rather than read from a number in the file.
    int chapters = 0;
};

// Reads the file afresh on each call and returns the books in file order. A file that can't be
// opened gives an empty list and no error, so a caller has to notice that itself.
std::vector<DataBook> dataBooks()
{
    QFile file(sourceDir + QStringLiteral("/demo-site/data/books.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<DataBook> books;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // The order of the branches matters: "@book " opens the entry that the later branches fill
        // through back(), and the empty() branch skips lines before the first book, where back()
        // would be undefined. The number in mid() is the length of the prefix, so "@book 12"
        // leaves "12".
        if (line.startsWith(QStringLiteral("@book ")))
            books.push_back(DataBook{line.mid(6).toInt(), {}, 0, false, 0});
        else if (books.empty())
            continue;
        else if (line.startsWith(QStringLiteral("title: ")))
            books.back().title = line.mid(7).trimmed();
        else if (line.startsWith(QStringLiteral("class: ")))
            books.back().category = line.mid(7).toInt();
        else if (line.startsWith(QStringLiteral("status: ")))
            books.back().finished = line.mid(8).trimmed() == QStringLiteral("已完成");
        else if (line.startsWith(QStringLiteral("@chapter ")))
            ++books.back().chapters;
    }
    return books;
}

// Division rounded up, and never less than one page, because a listing without rows still has a
// page to show. With 20 to a page, 21 rows give 40 / 20 = 2 pages, while 0 rows give 19 / 20 = 0,
// raised to 1.
int pagesFor(int rows, int pageSize) { return std::max(1, (rows + pageSize - 1) / pageSize); }

// One match of a row pattern. The list counts from 0 and the pattern's groups from 1, so
// fields[1], the title, is group 2.
struct Row {
    QStringList fields; // fields 1 to 8
};

// Collects the matches in page order, and gives an empty list when nothing matches. Eight strings
// are appended for each match, which is why callers may index fields[0] to fields[7] without
// checking the size.
std::vector<Row> scanRows(const QString &pattern, const QString &text)
{
    std::vector<Row> rows;
    site::PatternScan scan(pattern, text);
    while (scan.next()) {
        Row row;
        for (int k = 1; k <= 8; ++k)
            row.fields << scan.group(k);
        rows.push_back(row);
    }
    return rows;
}

// Starts one server for a whole suite but gives each test a new client, so that no cookie or
// recorded path passes from one test to the next. The parameterised classes below inherit the
// suite setup, and each of those suites starts and deletes a server through the same pointer.
class DemoSiteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_site = new DemoSite; }
    static void TearDownTestSuite()
    {
        delete s_site;
        // The next suite derived from this class assigns the pointer again; until then it must not
        // point to the deleted server.
        s_site = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a server that didn't start
        // shows up once per test and not as a string of failed requests.
        ASSERT_TRUE(s_site->isRunning());
        // A search with one match answers with a redirect, and SingleMatchRedirectsToTheBookPage
        // needs the page it leads to.
        client.setHandleRedirects(true);
    }

    static QString base() { return s_site->base(); }
    // Uses a buffer of its own for each request, so a caller can fetch further pages while it
    // scans an earlier one. A refused address comes out as the client's platform::Error, which
    // UnknownAddressesAnswer404 relies on.
    QString fetch(const QString &address)
    {
        site::ResponseBuffer buffer;
        client.get(address, buffer);
        return buffer.text();
    }

    // The eight fields of a listing or search row as the site must give them.
    void expectWellFormed(const Row &row)
    {
        // Escaped because the address goes into a pattern, where a bare dot would match any
        // character.
        const QString b = QRegularExpression::escape(base());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + b + QStringLiteral("/book/\\d+\\.html$"))
                        .match(row.fields[0])
                        .hasMatch())
            << row.fields[0].toStdString();
        EXPECT_FALSE(row.fields[1].isEmpty());
        // Field 3 leads to a chapter: two numbered folders, then a numbered page, as in
        // /files/article/html/0/5/1.html.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^") + b + QStringLiteral("/files/article/html/\\d+/\\d+/\\d+\\.html$"))
                .match(row.fields[2])
                .hasMatch())
            << row.fields[2].toStdString();
        EXPECT_FALSE(row.fields[3].isEmpty());
        EXPECT_FALSE(row.fields[4].isEmpty());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+字$")).match(row.fields[5]).hasMatch())
            << row.fields[5].toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$")).match(row.fields[6]).hasMatch())
            << row.fields[6].toStdString();
        // The second word is the one dataBooks looks for in a "status: " line, so page and data
        // file use the same term.
        EXPECT_TRUE(row.fields[7] == QStringLiteral("连载中") || row.fields[7] == QStringLiteral("已完成"))
            << row.fields[7].toStdString();
    }

    static DemoSite *s_site;
    site::HttpClient client;
};

DemoSite *DemoSiteTest::s_site = nullptr;

// --- Listings ---------------------------------------------------------------------------

struct ListingCase {
    // Becomes the last part of the test's name, so it has to be unique among the cases.
    std::string name;
    std::string firstPage; // as the reader asks for it
    // A page number and ".html" are put straight after it: "/sort/1_" gives "/sort/1_2.html" and
    // "/quanben/" gives "/quanben/2.html".
    std::string prefix;    // the page path prefix it must find
    // Chooses rankingPattern over categoryPattern for reading the rows.
    bool ranking;
    int category; // 0: every book
    bool finishedOnly;
};

void PrintTo(const ListingCase &c, std::ostream *os) { *os << c.name; }

class ListingTest : public DemoSiteTest, public ::testing::WithParamInterface<ListingCase> { };

// Follows the reader's path: opens the first page, takes the page count and path prefix out of it,
// then builds the address of each page from that prefix. Titles gathered over the pages must equal
// those the data file gives for this listing; their order isn't checked.
TEST_P(ListingTest, PagesYieldEveryBookOnceWithEightFields)
{
    const ListingCase &c = GetParam();
    // A set holds a repeated title once, and its size stands for the number of books below, so two
    // books of one listing must not share a title.
    std::set<QString> expectedTitles;
    for (const DataBook &book : dataBooks())
        if ((c.category == 0 || book.category == c.category) && (!c.finishedOnly || book.finished))
            expectedTitles.insert(book.title);
    // Without this, a category with no books would pass with one empty page.
    ASSERT_FALSE(expectedTitles.empty());
    const int pages = pagesFor(int(expectedTitles.size()), listingPageSize);

    const QString first = fetch(base() + QString::fromStdString(c.firstPage));
    EXPECT_EQ(site::jiequ(first, markers::pageCountLeft(), markers::pageCountRight()), QString::number(pages));
    // The site's base address is made part of the left marker, so what is cut out begins with the
    // path, "/sort/1_" for example.
    const QString prefix = site::jiequ(first, markers::pagePrefixLeft() + base(), markers::pagePrefixRight());
    // Fatal, since the page addresses in the loop are built from this prefix.
    ASSERT_EQ(prefix, QString::fromStdString(c.prefix));

    const QString pattern = c.ranking ? markers::rankingPattern() : markers::categoryPattern();
    // A multiset, so that a book listed on two pages counts twice and fails the comparison at the
    // end.
    std::multiset<QString> titles;
    for (int n = 1; n <= pages; ++n) {
        const QString page = fetch(base() + prefix + QString::number(n) + QStringLiteral(".html"));
        const std::vector<Row> rows = scanRows(pattern, page);
        // Pages before the last must be full and the last holds the rest: 23 titles make 3 pages,
        // the last with 23 - 2 * 10 = 3 rows. With exactly 20 titles the second page has 20 - 10 =
        // 10.
        EXPECT_EQ(int(rows.size()),
                  n < pages ? listingPageSize : int(expectedTitles.size()) - (pages - 1) * listingPageSize)
            << "page " << n;
        for (const Row &row : rows) {
            expectWellFormed(row);
            titles.insert(row.fields[1]);
        }
        if (n == 1) { // the first page by its path is the page the reader asked for
            // Compares the number of rows only; the contents are checked on the copy fetched by
            // its path.
            EXPECT_EQ(scanRows(pattern, first).size(), rows.size());
        }
    }
    EXPECT_EQ(titles, std::multiset<QString>(expectedTitles.begin(), expectedTitles.end()));
}

// Category 9 is left out because the site has no such listing: UnknownAddressesAnswer404 expects
// 404 for it. The "Finished" case has category 0, so its books are chosen by status alone.
std::vector<ListingCase> listingCases()
{
    std::vector<ListingCase> cases{
        {"Class1", "/modules/article/index.php?class=1&page=1", "/sort/1_", false, 1, false},
        {"Class2", "/modules/article/index.php?class=2&page=1", "/sort/2_", false, 2, false},
        {"Class3", "/modules/article/index.php?class=3&page=1", "/sort/3_", false, 3, false},
        {"Class4", "/modules/article/index.php?class=4&page=1", "/sort/4_", false, 4, false},
        {"Class5", "/modules/article/index.php?class=5&page=1", "/sort/5_", false, 5, false},
        {"Class6", "/modules/article/index.php?class=6&page=1", "/sort/6_", false, 6, false},
        {"Class7", "/modules/article/index.php?class=7&page=1", "/sort/7_", false, 7, false},
        {"Class8", "/modules/article/index.php?class=8&page=1", "/sort/8_", false, 8, false},
        {"Class10", "/modules/article/index.php?class=10&page=1", "/sort/10_", false, 10, false},
        {"Finished", "/modules/article/index.php?fullflag=1", "/quanben/", false, 0, true},
    };
    static const char *const keys[] = {"allvisit",     "allvote",      "monthvisit", "monthvote",
                                       "weekvisit",    "weekvote",     "postdate",   "lastupdate",
                                       "authorupdate", "masterupdate", "goodnum",    "size"};
    // The key is copied into a std::string so that + can join it to the literals. "size" makes the
    // case Top_size, which asks for toplist.php?sort=size&page=1 and must find the prefix
    // "/top/size_". Rankings hold every book, hence category 0 and no limit to finished ones.
    for (const std::string key : keys)
        cases.push_back({"Top_" + key, "/modules/article/toplist.php?sort=" + key + "&page=1", "/top/" + key + "_",
                         true, 0, false});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DemoSite, ListingTest, ::testing::ValuesIn(listingCases()),
                         [](const ::testing::TestParamInfo<ListingCase> &info) { return info.param.name; });

// Guards the data the other tests lean on. Were the file cut down until every listing fitted on
// one page, those tests would still pass but would no longer follow a path from one page to the
// next.
TEST_F(DemoSiteTest, BuiltInBooksFillSeveralListingPages)
{
    const std::vector<DataBook> books = dataBooks();
    EXPECT_GE(books.size(), 30u);
    std::map<int, int> perCategory;
    for (const DataBook &book : books)
        ++perCategory[book.category];
    int largest = 0;
    for (const auto &[category, count] : perCategory)
        largest = std::max(largest, count);
    // Strictly greater, because exactly ten books would still fit on one page.
    EXPECT_GT(largest, listingPageSize) << "one category listing needs two pages";
    EXPECT_GT(int(books.size()), searchPageSize) << "an empty search needs two pages";
}

// --- Search -----------------------------------------------------------------------------

struct SearchCase {
    const char *name;
    const char *keyword;
    // An empty list means no match, except together with an empty keyword, when the test puts in
    // every book of the data file.
    std::vector<const char *> titles; // the books found, in any order
};

void PrintTo(const SearchCase &c, std::ostream *os) { *os << c.name; }

class SearchTest : public DemoSiteTest, public ::testing::WithParamInterface<SearchCase> { };

// The address of a search as first sent, without a page number. The button's value is already
// percent-encoded and goes in as it stands; the keyword is still plain text and has to pass
// through formEncode.
QString firstSearchAddress(const QString &base, const QString &keyword)
{
    return base + QStringLiteral("/modules/article/search.php?button=+%BF%EC%CB%D9%CB%D1%CB%F7+&searchkey=")
           + site::formEncode(keyword) + QStringLiteral("&searchtype=articlename");
}

// Differs from the listings in how pages are reached: a result page gives no path prefix, so each
// page is asked for from search.php by number. A keyword with exactly one match doesn't belong
// among these cases, since the site answers it with a redirect to the book.
TEST_P(SearchTest, ResultPagesPageThroughSearchPhp)
{
    const SearchCase &c = GetParam();
    const QString keyword = QString::fromUtf8(c.keyword);
    std::multiset<QString> expected;
    for (const char *title : c.titles)
        expected.insert(QString::fromUtf8(title));
    if (c.titles.empty() && keyword.isEmpty())
        for (const DataBook &book : dataBooks())
            expected.insert(book.title);
    // A search without matches still expects one page, with the count "1" on it and no rows.
    const int pages = pagesFor(int(expected.size()), searchPageSize);

    const QString first = fetch(firstSearchAddress(base(), keyword));
    // This marker tells a single book's page from a list of results, so a list must not contain
    // it.
    EXPECT_FALSE(first.contains(markers::singleBookTest()));
    EXPECT_FALSE(first.contains(markers::pagePrefixRight()));
    EXPECT_EQ(site::jiequ(first, markers::pageCountLeft(), markers::pageCountRight()), QString::number(pages));
    // With the right marker absent there is nothing to cut out, and jiequ gives an empty string.
    EXPECT_EQ(site::jiequ(first, markers::pagePrefixLeft() + base(), markers::pagePrefixRight()), QString());

    std::multiset<QString> titles;
    for (int n = 1; n <= pages; ++n) {
        const QString page =
            fetch(base() + QStringLiteral("/modules/article/search.php?searchkey=") + site::formEncode(keyword)
                  + QStringLiteral("&searchtype=articlename&page=") + QString::number(n));
        const std::vector<Row> rows = scanRows(markers::searchPattern(), page);
        if (n == 1) {
            EXPECT_EQ(scanRows(markers::searchPattern(), first).size(), rows.size());
        }
        for (const Row &row : rows) {
            expectWellFormed(row);
            titles.insert(row.fields[1]);
        }
    }
    // When nothing is expected, this also proves that no row was read from the page.
    EXPECT_EQ(titles, expected);
}

INSTANTIATE_TEST_SUITE_P(DemoSite, SearchTest,
                         ::testing::Values(SearchCase{"SeveralMatches", "诗选", {"李白诗选", "杜甫诗选", "王维诗选"}},
                                           SearchCase{"EmptyKeywordMatchesAll", "", {}},
                                           SearchCase{"NoMatch", "没有这本书", {}},
                                           SearchCase{"LatinWordsWithBlank", "no such book", {}}),
                         [](const ::testing::TestParamInfo<SearchCase> &info) { return std::string(info.param.name); });

// The client follows the redirect by itself, so the text is already the book page, and only the
// recorded request path shows where the search ended.
TEST_F(DemoSiteTest, SingleMatchRedirectsToTheBookPage)
{
    const QString page = fetch(firstSearchAddress(base(), QStringLiteral("星海")));
    EXPECT_TRUE(page.contains(markers::singleBookTest()));
    EXPECT_EQ(client.recordedRequestPath(), QStringLiteral("/book/1.html"));
    EXPECT_EQ(site::jiequ(page, markers::titleLeft(), markers::titleRight()), QStringLiteral("星海符师"));
    // The entity stays as the page has it: jiequ cuts out raw HTML and decodes nothing.
    EXPECT_EQ(site::jiequ(page, markers::latestChapterLeft(), markers::latestChapterRight()),
              QStringLiteral("第三章 风&amp;雨"));
    EXPECT_EQ(site::jiequ(page, markers::authorLeft(), markers::authorRight()), QStringLiteral("林照夜"));
    // Only the form is checked here, because dataBooks reads no word count to compare with.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+字$"))
                    .match(site::jiequ(page, markers::wordCountLeft(), markers::wordCountRight()))
                    .hasMatch());
    EXPECT_EQ(site::jiequ(page, markers::lastUpdateLeft(), markers::lastUpdateRight()), QStringLiteral("2024-06-02"));
}

// --- Book pages, catalogues, chapters, TXT ----------------------------------------------

TEST_F(DemoSiteTest, EveryBookPageLeadsToItsChaptersIntroductionAndText)
{
    const std::vector<DataBook> books = dataBooks();
    // An empty list would skip the loop and pass without a single request.
    ASSERT_FALSE(books.empty());
    for (const DataBook &book : books) {
        SCOPED_TRACE(book.title.toStdString());
        site::ResponseBuffer buffer;
        client.get(base() + QStringLiteral("/book/%1.html").arg(book.id), buffer);
        const QString page = buffer.text();
        EXPECT_TRUE(page.contains(markers::singleBookTest()));
        EXPECT_EQ(site::jiequ(page, markers::titleLeft(), markers::titleRight()), book.title);

        // The introduction is indented with non-breaking-space entities. They are turned into
        // plain blanks before the markers are looked for, and the text must then begin with four
        // of them.
        QString withBlanks = page;
        withBlanks.replace(markers::nbspEntity(), QStringLiteral(" "));
        EXPECT_TRUE(site::jiequ(withBlanks, markers::introductionLeft(), markers::introductionRight())
                        .startsWith(QStringLiteral("    ")));
        const QString txtLink = site::jiequ(page, markers::txtLinkLeft(), markers::txtLinkRight());
        // Takes what follows the first equals sign, so a link ending in "id=12" gives "12".
        // Without one, indexOf gives -1 and the whole link is kept, which fails the comparison
        // below.
        const QString id = txtLink.mid(txtLink.indexOf(u'=') + 1);
        EXPECT_EQ(id, QString::number(book.id));
        EXPECT_TRUE(fetch(base() + QStringLiteral("/modules/article/txtarticle.php?id=") + id).startsWith(book.title));

        const QString catalogue = site::jiequ(page, markers::catalogueLeft(), markers::catalogueRight());
        // Fatal because the next step cuts off exactly this ending without looking at it.
        ASSERT_TRUE(catalogue.endsWith(QStringLiteral("index.html"))) << catalogue.toStdString();
        // "index.html" has ten characters. Cutting them off keeps the slash, so
        // /files/article/html/0/5/index.html leaves a folder to which "1.html" can be added
        // directly.
        const QString folder = catalogue.chopped(10);
        client.get(catalogue, buffer); // the reader scans both pages in one buffer
        // The chapters are fetched inside this loop through fetch, which has its own buffer, so
        // the catalogue's buffer isn't refilled during the scan.
        site::PatternScan scan(markers::chapterPattern(), buffer.text());
        int chapters = 0;
        while (scan.next()) {
            // Counted before the comparison because chapter files are numbered from 1: the first
            // match must be "1.html", the second "2.html", with no gap.
            ++chapters;
            EXPECT_EQ(scan.group(1), QStringLiteral("%1.html").arg(chapters));
            const QString chapter = fetch(folder + scan.group(1));
            EXPECT_FALSE(site::jiequ(chapter, markers::contentLeft(), markers::contentRight()).isEmpty());
        }
        // Catches a catalogue that stops early, which the checks inside the loop can't see.
        EXPECT_EQ(chapters, book.chapters);
    }
}

TEST_F(DemoSiteTest, ChapterTitlesKeepEntitiesAndLineBreaks)
{
    // Lists the second group of the chapter pattern for one book. The folder 0 is fixed, which
    // fits the low ids asked for here; the generated book 1001 further down is found under folder
    // 1.
    const auto titles = [this](int id) {
        QStringList list;
        site::PatternScan scan(markers::chapterPattern(),
                               fetch(base() + QStringLiteral("/files/article/html/0/%1/index.html").arg(id)));
        while (scan.next())
            list << scan.group(2);
        return list;
    };
    EXPECT_TRUE(titles(1).contains(QStringLiteral("第三章 风&amp;雨")));
    // The title runs over two lines, so the pattern has to match across a line break and keep it.
    EXPECT_TRUE(titles(2).contains(QStringLiteral("第二章 灯下\n旧约")));
}

// --- Addresses, headers, log ------------------------------------------------------------

TEST_F(DemoSiteTest, RepeatedLeadingSlashesServeTheSamePage)
{
    // One address each for a book, a catalogue and a search with a query string.
    const char *const paths[] = {"/book/1.html", "/files/article/html/0/1/index.html",
                                 "/modules/article/search.php?searchkey=%CA%AB&searchtype=articlename&page=1"};
    for (const char *path : paths) {
        const QString single = fetch(base() + QString::fromUtf8(path));
        // The base has no slash at its end, so the extra one makes "//book/1.html".
        EXPECT_EQ(fetch(base() + QStringLiteral("/") + QString::fromUtf8(path)), single) << path;
    }
}

TEST_F(DemoSiteTest, UnknownAddressesAnswer404)
{
    // Most of these have the form of a real address with one part wrong: an unknown or non-numeric
    // id, a chapter past the last, book 1 under folder 3 and not 0, a category or ranking that
    // doesn't exist.
    const char *const paths[] = {"/nothing.html",
                                 "/book/999.html",
                                 "/book/x.html",
                                 "/files/article/html/0/1/99.html",
                                 "/files/article/html/3/1/index.html",
                                 "/sort/9_1.html",
                                 "/top/nosuch_1.html",
                                 "/modules/article/index.php?class=9&page=1",
                                 "/modules/article/toplist.php?sort=nosuch&page=1",
                                 "/modules/article/txtarticle.php?id=999"};
    for (const char *path : paths) {
        try {
            fetch(base() + QString::fromUtf8(path));
            // Reached only if fetch returned normally, which means the address was served.
            ADD_FAILURE() << path << " was served";
        } catch (const platform::Error &error) {
            // Looks for the status in the message, so that another failure, such as a lost
            // connection, doesn't pass for a 404.
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("404")))
                << path << ": " << error.what();
        }
    }
}

TEST_F(DemoSiteTest, PagesAreGbkHtmlAndTheFirstAnswerSetsACookie)
{
    // A plain HTTP client, because the site client hands back decoded text and follows redirects,
    // while this test needs raw bytes, headers and the 302 itself. httplib doesn't follow
    // redirects unless told to.
    httplib::Client http("127.0.0.1", s_site->port());
    const char *const paths[] = {"/",
                                 "/sort/1_1.html",
                                 "/top/size_2.html",
                                 "/quanben/1.html",
                                 "/book/5.html",
                                 "/files/article/html/0/5/index.html",
                                 "/files/article/html/0/5/1.html",
                                 "/modules/article/search.php?searchkey=&searchtype=articlename&page=1"};
    for (const char *path : paths) {
        const auto answer = http.Get(path);
        // The result is false when no answer came, and must not be dereferenced then.
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 200) << path;
        EXPECT_EQ(answer->get_header_value("Content-Type"), "text/html; charset=gbk") << path;
        EXPECT_TRUE(answer->has_header("Set-Cookie")) << path; // this client never sends it back
        const QByteArray body = QByteArray::fromStdString(answer->body);
        // Decodes the body and encodes it again. A byte sequence that is no GBK character becomes
        // U+FFFD on the way in and can't come back as the same bytes.
        EXPECT_EQ(codepage::toAnsi(codepage::fromAnsi(body)), body) << path << " is not GBK";
    }
    const auto redirect = http.Get("/modules/article/search.php?searchkey=%D0%C7%BA%A3&searchtype=articlename");
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->status, 302);
    // The target is a full address including the base, not just a path.
    EXPECT_EQ(redirect->get_header_value("Location"), (base() + QStringLiteral("/book/1.html")).toStdString());

    const auto txt = http.Get("/modules/article/txtarticle.php?id=30");
    ASSERT_TRUE(txt);
    // The text file's first line, up to the first CR LF, is the book's title.
    EXPECT_EQ(codepage::fromAnsi(QByteArray::fromStdString(txt->body)).section(QStringLiteral("\r\n"), 0, 0),
              QStringLiteral("李白诗选"));
}

TEST_F(DemoSiteTest, LogHasOneLinePerRequestAndTheCookieComesBack)
{
    // A new client holds no cookie, so the first request goes out without one and the second
    // brings back what the first answer set. The log= part of each address singles out its line
    // among those of other tests.
    site::HttpClient fresh;
    site::ResponseBuffer buffer;
    fresh.get(base() + QStringLiteral("/book/2.html?log=first"), buffer);
    fresh.get(base() + QStringLiteral("/book/2.html?log=second"), buffer);
    // The request is meant to fail, and the client reports that by throwing. The error itself is
    // dropped because the log line is what gets checked, including its 404.
    try {
        fresh.get(base() + QStringLiteral("/book/0.html?log=missing"), buffer);
    } catch (const platform::Error &) {
    }

    // Gives the tab-separated fields of the one line containing the marker. No line within the
    // wait, or more than one, gives an empty list, which the size checks below turn into a
    // failure.
    const auto lineFor = [](const QString &marker) {
        QStringList found;
        // The server writes a line once the answer has gone out: wait until it is there.
        (void)QTest::qWaitFor([&] {
            // The whole log is read again on each try, so lines found on an earlier try would
            // otherwise be counted twice.
            found.clear();
            for (const QString &line : s_site->logLines())
                if (line.contains(marker))
                    found << line;
            return !found.isEmpty();
        });
        return found.size() == 1 ? found.front().split(u'\t') : QStringList();
    };
    const QStringList first = lineFor(QStringLiteral("log=first"));
    const QStringList second = lineFor(QStringLiteral("log=second"));
    const QStringList missing = lineFor(QStringLiteral("log=missing"));
    const QString userAgent = QString::fromUtf8(site::HttpClient::userAgent);
    const QString accept = QString::fromUtf8(site::HttpClient::accept);
    // Fatal, because the fields are read by index below.
    ASSERT_EQ(first.size(), 6);
    ASSERT_EQ(second.size(), 6);
    ASSERT_EQ(missing.size(), 6);
    // This sets the order of the fields: method, address with query, user agent, accept header,
    // cookie, status. The cookie field is present but empty on a first request, so the count stays
    // six.
    EXPECT_EQ(first, (QStringList{QStringLiteral("GET"), QStringLiteral("/book/2.html?log=first"), userAgent, accept,
                                  QString(), QStringLiteral("200")}));
    EXPECT_TRUE(second[4].startsWith(QStringLiteral("PHPSESSID="))) << second[4].toStdString();
    EXPECT_EQ(missing[1], QStringLiteral("/book/0.html?log=missing"));
    EXPECT_EQ(missing[5], QStringLiteral("404"));
}

// --- Templates --------------------------------------------------------------------------

QString templateText(const char *name)
{
    // The name is given without its ending. A template that can't be opened gives an empty string,
    // which shows up as missing markers in the tests that look for them.
    QFile file(sourceDir + QStringLiteral("/demo-site/templates/") + QString::fromUtf8(name) + QStringLiteral(".html"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Sample text of a template field: "V_" and its name, so that a pattern shows which field it took;
// page addresses end in ".html" like the site's.
QString sample(const QString &name)
{
    const bool address = name == QStringLiteral("book") || name == QStringLiteral("latest");
    return QStringLiteral("V_") + name + (address ? QStringLiteral(".html") : QString());
}

// Every "{{field}}" replaced by its value, or by its sample text.
QString filled(const QString &text, const std::map<QString, QString> &values = {})
{
    // Captures the bare field name, without the braces; static, so the pattern is compiled once.
    static const QRegularExpression field(QStringLiteral("\\{\\{(\\w+)\\}\\}"));
    QString out;
    qsizetype at = 0;
    // Copies the text between fields and puts a value in place of each one, with "at" marking the
    // end of the last field handled. "a{{title}}b" gives "a", then "V_title", moves "at" to 10,
    // and the "b" is added after the loop. Values aren't searched for fields themselves.
    for (auto it = field.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += text.mid(at, match.capturedStart() - at);
        // A field given an empty value is replaced by nothing; only a field absent from the map
        // gets its sample text.
        const auto value = values.find(match.captured(1));
        out += value != values.end() ? value->second : sample(match.captured(1));
        at = match.capturedEnd();
    }
    return out + text.mid(at);
}

TEST(DemoSiteTemplates, BookAndChapterTemplatesCarryTheirMarkers)
{
    const QString book = filled(templateText("book"));
    const QString markerList[] = {
        markers::singleBookTest(),    markers::titleLeft(),          markers::titleRight(),
        markers::latestChapterLeft(), markers::latestChapterRight(), markers::authorLeft(),
        markers::authorRight(),       markers::wordCountLeft(),      markers::wordCountRight(),
        markers::lastUpdateLeft(),    markers::lastUpdateRight(),    markers::catalogueLeft(),
        markers::catalogueRight(),    markers::introductionLeft(),   markers::introductionRight(),
        markers::txtLinkLeft(),       markers::txtLinkRight()};
    for (const QString &marker : markerList)
        EXPECT_TRUE(book.contains(marker)) << "book.html lacks " << marker.toStdString();
    // Searched as written, with its fields unfilled, so the content markers must stand in the
    // template itself.
    const QString chapter = templateText("chapter");
    EXPECT_TRUE(chapter.contains(markers::contentLeft()));
    EXPECT_TRUE(chapter.contains(markers::contentRight()));

    // Only the book page may look like a single book's page.
    for (const QString &name :
         QDir(sourceDir + QStringLiteral("/demo-site/templates")).entryList({QStringLiteral("*.html")})) {
        if (name == QStringLiteral("book.html"))
            continue;
        // templateText adds ".html" again, so the five characters are cut off first. The temporary
        // byte array lives until the end of the statement, which keeps the pointer valid during
        // the call.
        EXPECT_FALSE(templateText(name.chopped(5).toUtf8().constData()).contains(markers::singleBookTest()))
            << name.toStdString();
    }
}

struct RowTemplateCase {
    const char *name;
    const char *templateName;
    // A function and not its result, so the pattern is asked for only when the test runs.
    QString (*pattern)();
    std::vector<const char *> fields; // fields 1 to 8 by template field name
};

void PrintTo(const RowTemplateCase &c, std::ostream *os) { *os << c.name; }

class RowTemplateTest : public ::testing::TestWithParam<RowTemplateCase> { };

// Because each sample text carries its field's name, a pattern that takes the right number of
// groups from the wrong places fails here, and the message shows which field it took.
TEST_P(RowTemplateTest, PatternTakesEachFieldFromItsPlace)
{
    const RowTemplateCase &c = GetParam();
    const QString row = filled(templateText(c.templateName));
    // Two copies of the row show that a match ends within its own row: a pattern that ran on into
    // the next one would not find two.
    const std::vector<Row> rows = scanRows(c.pattern(), row + QStringLiteral("\n") + row);
    ASSERT_EQ(rows.size(), 2u) << row.toStdString();
    QStringList expected;
    for (const char *field : c.fields)
        expected << sample(QString::fromUtf8(field));
    EXPECT_EQ(rows[0].fields, expected);
    EXPECT_EQ(rows[1].fields, expected);
}

// In group order, and the same order that expectWellFormed indexes. The three row templates share
// it, so their patterns must agree on what each group means.
const std::vector<const char *> rowFields{"book",   "title", "latest",  "latest_title",
                                          "author", "words", "updated", "status"};

INSTANTIATE_TEST_SUITE_P(
    DemoSite, RowTemplateTest,
    ::testing::Values(RowTemplateCase{"Category", "row_category", &markers::categoryPattern, rowFields},
                      RowTemplateCase{"Ranking", "row_ranking", &markers::rankingPattern, rowFields},
                      RowTemplateCase{"Search", "row_search", &markers::searchPattern, rowFields}),
    [](const ::testing::TestParamInfo<RowTemplateCase> &info) { return std::string(info.param.name); });

TEST(DemoSiteTemplates, ChapterCellAndPagersCarryTheirMarkers)
{
    // The file name is given a value because its sample text would be "V_file", without the
    // ".html" a chapter address has.
    site::PatternScan cell(markers::chapterPattern(),
                           filled(templateText("chapter_cell"), {{QStringLiteral("file"), QStringLiteral("12.html")}}));
    ASSERT_TRUE(cell.next());
    EXPECT_EQ(cell.group(1), QStringLiteral("12.html"));
    EXPECT_EQ(cell.group(2), QStringLiteral("V_title"));

    // One set of values serves both pagers. "links" is empty on purpose, to keep its sample text
    // out of the page.
    const std::map<QString, QString> pageOne{{QStringLiteral("page"), QStringLiteral("1")},
                                             {QStringLiteral("pages"), QStringLiteral("7")},
                                             {QStringLiteral("base"), QStringLiteral("http://h:1")},
                                             {QStringLiteral("prefix"), QStringLiteral("/sort/3_")},
                                             {QStringLiteral("links"), QString()}};
    const QString listing = filled(templateText("pager_listing"), pageOne);
    EXPECT_EQ(site::jiequ(listing, markers::pageCountLeft(), markers::pageCountRight()), QStringLiteral("7"));
    EXPECT_EQ(
        site::jiequ(listing, markers::pagePrefixLeft() + QStringLiteral("http://h:1"), markers::pagePrefixRight()),
        QStringLiteral("/sort/3_"));

    const QString search = filled(templateText("pager_search"), pageOne);
    EXPECT_EQ(site::jiequ(search, markers::pageCountLeft(), markers::pageCountRight()), QStringLiteral("7"));
    // A search pager must not offer a path prefix; ResultPagesPageThroughSearchPhp checks the same
    // on a served page.
    EXPECT_FALSE(search.contains(markers::pagePrefixRight()));
}

// --- Command line ---------------------------------------------------------------------------

struct CommandLineRun {
    // Remains -1 when the program didn't start, ran too long or crashed, so it can't be mistaken
    // for the 0 or 2 the tests expect.
    int exitCode = -1;
    QByteArray out, err;
};

CommandLineRun runDemoSite(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(TOLVANE_DEMO_SITE_EXE), arguments);
    // Also ends a run in which the options were accepted and the server simply kept running. The
    // second wait lets the killed process finish before the QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // The exit code means something only after a normal exit, so a crash is reported as -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Help asked for goes to standard output with a successful exit; a wrong option is an error.
TEST(DemoSiteCommandLine, HelpIsPrintedToStandardOutputAndSucceeds)
{
    for (const char *option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const CommandLineRun run = runDemoSite({QString::fromLatin1(option)});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.contains("usage: tolvane-demo-site [--port N]")) << run.out.toStdString();
        // The line break and two blanks before the option mean that it must head a line of its own
        // in the list, not merely occur in the usage line.
        for (const char *described :
             {"--port N", "--log FILE", "--synthetic BOOKS:CHAPTERS", "--page-size N", "--chapter-size BYTES"})
            EXPECT_TRUE(run.out.contains(QByteArray("\n  ") + described)) << described;
        EXPECT_EQ(run.err, QByteArray());
    }
    // An unknown option is named so, with a value or standing last (not as one lacking its value).
    for (const QStringList &arguments : {QStringList{QStringLiteral("--colour"), QStringLiteral("red")},
                                         QStringList{QStringLiteral("--colour")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLineRun wrong = runDemoSite(arguments);
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_EQ(wrong.out, QByteArray());
        EXPECT_TRUE(wrong.err.startsWith("tolvane-demo-site: unknown option\nusage: tolvane-demo-site"))
            << wrong.err.toStdString();
    }
    // A known option standing last gets a different message from an unknown one, with the same
    // exit code.
    const CommandLineRun lacking = runDemoSite({QStringLiteral("--port")});
    EXPECT_EQ(lacking.exitCode, 2);
    EXPECT_TRUE(lacking.err.startsWith("tolvane-demo-site: an option lacks its value\n")) << lacking.err.toStdString();
}

// --- Generated books ----------------------------------------------------------------------

TEST(DemoSiteSynthetic, GeneratedBooksHaveTheAskedSizes)
{
    // A server of its own, apart from the fixture's: three generated books of 2500 chapters, seven
    // rows to a page and chapters of about 5000 bytes.
    DemoSite generated({QStringLiteral("--synthetic"), QStringLiteral("3:2500"), QStringLiteral("--page-size"),
                        QStringLiteral("7"), QStringLiteral("--chapter-size"), QStringLiteral("5000")});
    ASSERT_TRUE(generated.isRunning());
    site::HttpClient client;
    site::ResponseBuffer catalogue;
    client.get(generated.base() + QStringLiteral("/files/article/html/1/1001/index.html"), catalogue);
    site::PatternScan scan(markers::chapterPattern(), catalogue.text());
    int chapters = 0;
    while (scan.next())
        ++chapters;
    EXPECT_EQ(chapters, 2500);

    site::ResponseBuffer chapter;
    // The last chapter of the third book, so this also shows that the chapters reach the end of
    // the asked range.
    client.get(generated.base() + QStringLiteral("/files/article/html/1/1003/2500.html"), chapter);
    // Measured after encoding back to GBK, because the option counts bytes: a Chinese character is
    // one unit in a QString but two bytes on the page.
    const qsizetype bytes =
        codepage::toAnsi(site::jiequ(chapter.text(), markers::contentLeft(), markers::contentRight())).size();
    EXPECT_GE(bytes, 5000);
    // The size asked for is a lower bound, and the text may run over it by less than 300 bytes.
    EXPECT_LT(bytes, 5300);

    site::ResponseBuffer ranking;
    client.get(generated.base() + QStringLiteral("/modules/article/toplist.php?sort=allvisit&page=1"), ranking);
    // Generated books are added to those of the data file, not put in their place. With 30 in the
    // file there are 33, and seven to a page makes 39 / 7 = 5 pages.
    const int books = int(dataBooks().size()) + 3;
    EXPECT_EQ(site::jiequ(ranking.text(), markers::pageCountLeft(), markers::pageCountRight()),
              QString::number(pagesFor(books, 7)));
    EXPECT_EQ(scanRows(markers::rankingPattern(), ranking.text()).size(), 7u);
}

} // namespace
