// Where the user stopped in each book: yuedu.ini on its own (awkward addresses and titles, the
// limit of 1,000 books, files in bad shape), and the main window against a scripted site (the
// chapter last shown is remembered after every move, and marked and centred when the book's
// chapter list loads, without touching the selection).
#include "Unit1.h"
#include "Unit2.h"
#include "file_bytes.h"
#include "full_disk.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/inifile.h"
#include "platform/programfolder.h"
#include "printers.h"
#include "readonly_folder.h"
#include "scripted_site.h"
#include "store_positionwriter.h"
#include "store_readingpositions.h"
#include "window_fixtures.h"
#include "window_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace store {
void PrintTo(const ReadingPosition &p, std::ostream *os)
{
    *os << "{" << p.book.toStdString() << " | " << p.address.toStdString() << " | " << p.title.toStdString() << " | "
        << p.place << "}";
}
} // namespace store

namespace {

using store::ReadingPosition;
using Positions = QList<ReadingPosition>;

QString u(const char *text) { return QString::fromUtf8(text); }

ReadingPosition position(const QString &book, int chapter)
{
    return {book, book + QString::number(chapter) + u(".html"), u("第%1章").arg(chapter)};
}

QStringList books(const Positions &positions)
{
    QStringList result;
    for (const ReadingPosition &p : positions)
        result << p.book;
    return result;
}

class StoreTest : public ProgramFolderTest {
protected:
    QString file() const { return folder.filePath(u("yuedu.ini")); }
    QStringList folderEntries() const
    {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// --- Awkward addresses and titles -------------------------------------------------------------

struct TextCase {
    const char *name;
    QString text;
};

class RoundTripTest : public StoreTest, public ::testing::WithParamInterface<TextCase> { };

TEST_P(RoundTripTest, ReadsBackExactlyAndStaysOneEntry)
{
    const QString text = GetParam().text;
    // The text as the book, inside the address and as the title, beside an ordinary book.
    const ReadingPosition awkward{text, u("http://site.example/") + text, text};
    const ReadingPosition plain = position(u("http://site.example/plain/"), 1);
    ASSERT_TRUE(store::rememberChapter(plain));
    ASSERT_TRUE(store::rememberChapter(awkward));

    EXPECT_EQ(store::readReadingPositions(), (Positions{awkward, plain}));
    EXPECT_EQ(store::rememberedChapter(text), awkward.address);
    EXPECT_EQ(store::rememberedChapter(plain.book), plain.address);

    // Six values under the six keys: nothing split off into keys or sections of its own, and no
    // value that a reader could trim or take as quoted.
    const QByteArray bytes = readBytes(file());
    EXPECT_EQ(codepage::toAnsi(codepage::fromAnsi(bytes)), bytes);
    const auto entries = platform::IniFile(file()).readSection(u("阅读记录"), -1);
    QStringList keys;
    for (const auto &[key, value] : entries) {
        keys << key;
        SCOPED_TRACE(value.toStdString());
        for (const QChar c : value) {
            EXPECT_FALSE(c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char(';')
                         || c.unicode() < 0x20);
        }
        if (!value.isEmpty()) {
            EXPECT_NE(value.front(), QLatin1Char(' '));
            EXPECT_NE(value.back(), QLatin1Char(' '));
        }
    }
    EXPECT_EQ(keys, (QStringList{u("book1"), u("address1"), u("title1"), u("book2"), u("address2"), u("title2")}));
    EXPECT_EQ(QString(codepage::fromAnsi(bytes)).count(u("[")), 1 + 3 * text.count(u("[")));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTripTest,
    ::testing::Values(TextCase{"Equals", u("read.php?id=5&a=b=c")}, TextCase{"Brackets", u("[阅读记录]")},
                      TextCase{"SectionAndKeyInjection", u("x\r\n[阅读记录]\r\nbook1=evil\nbook2=")},
                      TextCase{"Semicolons", u(";comment; a;")}, TextCase{"Chinese", u("第十二章 风起云涌（上）")},
                      TextCase{"BlanksAtBothEnds", u("  两头有空格  ")}, TextCase{"OnlyABlank", u(" ")},
                      TextCase{"Tabs", u("\t制表\t")}, TextCase{"DoubleQuotesAround", u("\"引号\"")},
                      TextCase{"SingleQuotesAround", u("'单引号'")}, TextCase{"OneQuoteEach", u("\"a'")},
                      TextCase{"PercentSigns", u("100%0041 %zz %")}, TextCase{"OutsideGbk", u("甲😀乙\u200B丙")},
                      TextCase{"Euro", u("€5")}, TextCase{"LoneSurrogate", QString(QChar(0xD800)) + u("孤")},
                      TextCase{"IdeographicBlanks", u("\u3000章\u3000")}, TextCase{"Empty", QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoreTest, ChineseIsStoredAsGbkTextAndOnlyTheAwkwardIsEscaped)
{
    ASSERT_TRUE(store::rememberChapter(
        {u("http://site.example/html/1/"), u("http://site.example/html/1/7.html"), u(" 第七章 \"夜\"; 100%")}));
    EXPECT_EQ(readBytes(file()), codepage::toAnsi(u("[阅读记录]\r\nbook1=http://site.example/html/1/\r\n"
                                                    "address1=http://site.example/html/1/7.html\r\n"
                                                    "title1=%0020第七章 %0022夜%0022%003B 100%0025\r\n")));
    EXPECT_EQ(store::decodePositionText(u("%0041%00e9%zz%12")), u("A\u00e9%zz%12"));
}

// --- The limit and the order ------------------------------------------------------------------

TEST_F(StoreTest, ThousandAndFirstBookDropsTheOldestAndRereadingMovesABookToTheFront)
{
    const auto bookName = [](int n) { return u("http://site.example/html/%1/").arg(n); };
    // A full record of books 1,000 (the most recent) down to 1, as the file holds it.
    QList<platform::IniFile::Entry> entries;
    for (int n = 1; n <= store::maxReadingPositions; ++n) {
        const ReadingPosition p = position(bookName(store::maxReadingPositions + 1 - n), n);
        entries << platform::IniFile::Entry{u("book%1").arg(n), p.book}
                << platform::IniFile::Entry{u("address%1").arg(n), p.address}
                << platform::IniFile::Entry{u("title%1").arg(n), p.title};
    }
    platform::IniFile(file()).replaceSection(u("阅读记录"), entries);
    Positions stored = store::readReadingPositions();
    ASSERT_EQ(stored.size(), store::maxReadingPositions);
    EXPECT_EQ(stored.front(), position(bookName(1000), 1));
    EXPECT_EQ(stored.back(), position(bookName(1), 1000));

    // Book 1 is read again: it moves to the front with its new chapter, nothing is dropped.
    ASSERT_TRUE(store::rememberChapter(position(bookName(1), 2)));
    stored = store::readReadingPositions();
    ASSERT_EQ(stored.size(), store::maxReadingPositions);
    EXPECT_EQ(stored[0], position(bookName(1), 2));
    EXPECT_EQ(stored[1], position(bookName(1000), 1));
    EXPECT_EQ(stored.back(), position(bookName(2), 999));

    // Book 1,001 is read: the oldest, book 2, goes.
    ASSERT_TRUE(store::rememberChapter(position(bookName(1001), 1)));
    stored = store::readReadingPositions();
    ASSERT_EQ(stored.size(), store::maxReadingPositions);
    EXPECT_EQ(stored[0], position(bookName(1001), 1));
    EXPECT_EQ(stored[1], position(bookName(1), 2));
    EXPECT_EQ(stored.back(), position(bookName(3), 998));
    EXPECT_FALSE(store::rememberedChapter(bookName(2)).has_value());
    EXPECT_EQ(store::rememberedChapter(bookName(3)), bookName(3) + u("998.html"));
    EXPECT_EQ(platform::IniFile(file()).readSection(u("阅读记录")).size(), 3 * 1000);

    // An entry numbered beyond the limit (edited by hand) is not read.
    writeBytes(file(), codepage::toAnsi(u("[阅读记录]\r\nbook1001=x\r\naddress1001=y\r\ntitle1001=z\r\n")));
    EXPECT_TRUE(store::readReadingPositions().isEmpty());
}

TEST_F(StoreTest, ReadingABookAgainMovesItToTheFront)
{
    const QString a = u("http://site.example/a/"), b = u("http://site.example/b/"), c = u("http://site.example/c/");
    for (const auto &p : {position(a, 1), position(b, 1), position(c, 1), position(a, 5)})
        ASSERT_TRUE(store::rememberChapter(p));
    EXPECT_EQ(store::readReadingPositions(), (Positions{position(a, 5), position(c, 1), position(b, 1)}));
    EXPECT_EQ(store::rememberedChapter(a), a + u("5.html"));
    EXPECT_FALSE(store::rememberedChapter(u("http://site.example/")).has_value());
}

// --- Files in bad shape -----------------------------------------------------------------------

// What is in force while the reader works: a read-only folder or file, a locked file, a full disk.
using During = std::function<std::shared_ptr<void>(const QString &folder, const QString &file)>;

std::shared_ptr<void> nothing(const QString &, const QString &) { return {}; }

const QString bookA = u("http://site.example/a/");
const QString bookB = u("http://site.example/b/");
const QString bookC = u("http://site.example/c/");
const QString newBook = u("http://site.example/new/");

QByteArray twoBooks()
{
    return codepage::toAnsi(u("[阅读记录]\r\nbook1=") + bookA + u("\r\naddress1=") + bookA
                            + u("3.html\r\ntitle1=第3章\r\nbook2=") + bookB + u("\r\naddress2=") + bookB
                            + u("9.html\r\ntitle2=第9章\r\n"));
}

// Entries lacking a key, a book twice, a gap, a stray line, a key in capitals, an escape that is
// not one, an entry in another section.
QByteArray spoiltEntries()
{
    return codepage::toAnsi(u("garbage\r\n[阅读记录]\r\nbook1=") + bookA + u("\r\naddress1=") + bookA
                            + u("1.html\r\ntitle1=一\r\nbook2=x\r\naddress2=y\r\nbook3=") + bookA
                            + u("\r\naddress3=z\r\ntitle3=z\r\nBOOK5=") + bookC + u("\r\naddress5=") + bookC
                            + u("5.html\r\nTitle5=%zz\r\n[其他]\r\nbook4=") + bookB
                            + u("\r\naddress4=b\r\ntitle4=b\r\n"));
}

// The place inside the chapter: its own key, written only when it is not the top; a file
// without it (as written before places were kept) or with a spoilt one reads as the top.
TEST_F(StoreTest, ThePlaceInsideTheChapterHasAKeyOfItsOwn)
{
    const QString book = u("http://site.example/html/1/");
    ReadingPosition read = position(book, 7);
    read.place = 12345;
    const ReadingPosition other = position(u("http://site.example/html/2/"), 3);
    ASSERT_TRUE(store::rememberChapter(other));
    ASSERT_TRUE(store::rememberChapter(read));
    EXPECT_EQ(store::readReadingPositions(), (Positions{read, other}));
    EXPECT_EQ(store::rememberedPosition(book), read);
    EXPECT_EQ(store::rememberedPosition(other.book), other);
    EXPECT_FALSE(store::rememberedPosition(u("x")).has_value());
    QStringList keys;
    for (const auto &[key, value] : platform::IniFile(file()).readSection(u("阅读记录"), -1))
        keys << key + QLatin1Char('=') + (key.startsWith(u("place")) ? value : QString());
    EXPECT_EQ(keys, (QStringList{u("book1="), u("address1="), u("title1="), u("place1=12345"), u("book2="),
                                 u("address2="), u("title2=")}));

    writeBytes(file(), codepage::toAnsi(u("[阅读记录]\r\nbook1=a\r\naddress1=a1\r\ntitle1=一\r\nplace1=12x\r\n"
                                          "book2=b\r\naddress2=b1\r\ntitle2=二\r\nplace2=-5\r\n"
                                          "book3=c\r\naddress3=c1\r\ntitle3=三\r\nPLACE3=42\r\n"
                                          "book4=d\r\naddress4=d1\r\ntitle4=四\r\n")));
    EXPECT_EQ(store::readReadingPositions(), (Positions{{u("a"), u("a1"), u("一"), 0},
                                                        {u("b"), u("b1"), u("二"), 0},
                                                        {u("c"), u("c1"), u("三"), 42},
                                                        {u("d"), u("d1"), u("四"), 0}}));
}

TEST_F(StoreTest, SpoiltEntriesReadAsWhatIsWholeInThem)
{
    writeBytes(file(), spoiltEntries());
    EXPECT_EQ(store::readReadingPositions(),
              (Positions{{bookA, bookA + u("1.html"), u("一")}, {bookC, bookC + u("5.html"), u("%zz")}}));
    EXPECT_EQ(store::rememberedChapter(bookA), bookA + u("1.html"));
    EXPECT_FALSE(store::rememberedChapter(bookB).has_value());
    EXPECT_FALSE(store::rememberedChapter(u("x")).has_value());
}

struct FileCase {
    const char *name;
    std::function<void(const QString &file)> prepare;
    During during;
    QStringList booksAtStart; // what is remembered while the guard is in force
    bool writeSucceeds;
    QStringList booksAfter; // after the new book was read, the guard gone
};

class BadFileTest : public StoreTest, public ::testing::WithParamInterface<FileCase> { };

TEST_P(BadFileTest, RemembersWhatItCanAndNeverFailsLoudly)
{
    const FileCase &c = GetParam();
    c.prepare(file());
    const QByteArray before = readBytes(file());
    const QStringList entriesBefore = folderEntries();
    {
        const auto guard = c.during(folder.path(), file());
        EXPECT_EQ(books(store::readReadingPositions()), c.booksAtStart);
        bool written = false;
        EXPECT_NO_THROW(written = store::rememberChapter(position(newBook, 4)));
        EXPECT_EQ(written, c.writeSucceeds);
    }
    if (!c.writeSucceeds) {
        EXPECT_EQ(readBytes(file()), before);
        // No temporary file is left behind by the failed write.
        EXPECT_EQ(folderEntries(), entriesBefore);
    }
    EXPECT_EQ(books(store::readReadingPositions()), c.booksAfter);
}

void none(const QString &) { }
void writeTwoBooks(const QString &file) { writeBytes(file, twoBooks()); }

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(
        FileCase{"Missing", none, nothing, {}, true, {newBook}},
        FileCase{"Good", writeTwoBooks, nothing, {bookA, bookB}, true, {newBook, bookA, bookB}},
        // Rewritten whole: nothing of the random bytes stays.
        FileCase{"RandomBytes",
                 [](const QString &file) { writeBytes(file, randomBytes(7, 8192)); },
                 nothing,
                 {},
                 true,
                 {newBook}},
        // Entries lacking a key, a book twice, a gap, a stray line, a key in capitals, an
        // escape that is not one: what is whole is kept, and the rewrite keeps only that.
        FileCase{"SpoiltEntries",
                 [](const QString &file) { writeBytes(file, spoiltEntries()); },
                 nothing,
                 {bookA, bookC},
                 true,
                 {newBook, bookA, bookC}},
        // A file that exists but cannot be read is never replaced: once readable again, every
        // position in it is back.
        FileCase{"Unreadable",
                 writeTwoBooks,
                 [](const QString &, const QString &file) { return std::make_shared<UnreadableFile>(file); },
                 {},
                 false,
                 {bookA, bookB}},
        FileCase{"Fifo",
                 [](const QString &file) { ASSERT_EQ(mkfifo(QFile::encodeName(file).constData(), 0600), 0); },
                 nothing,
                 {},
                 false,
                 {}},
        FileCase{"LinkToDevZero",
                 [](const QString &file) { ASSERT_TRUE(QFile::link(u("/dev/zero"), file)); },
                 nothing,
                 {},
                 false,
                 {}},
        FileCase{"Over16MB", [](const QString &file) { writeOversizedFile(file, twoBooks()); }, nothing, {}, false, {}},
        FileCase{"ReadOnlyFile",
                 writeTwoBooks,
                 [](const QString &, const QString &file) {
                     return std::make_shared<PermissionsTaken>(file,
                                                               QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
                 },
                 {bookA, bookB},
                 false,
                 {bookA, bookB}},
        FileCase{"ReadOnlyFolder",
                 writeTwoBooks,
                 [](const QString &folder, const QString &) { return std::make_shared<ReadOnlyFolder>(folder); },
                 {bookA, bookB},
                 false,
                 {bookA, bookB}},
        FileCase{
            "FolderInTheWay", [](const QString &file) { ASSERT_TRUE(QDir().mkdir(file)); }, nothing, {}, false, {}},
        FileCase{"DiskFullWhileWriting",
                 writeTwoBooks,
                 [](const QString &, const QString &) { return std::make_shared<FullDisk>(16); },
                 {bookA, bookB},
                 false,
                 {bookA, bookB}}),
    [](const auto &info) { return std::string(info.param.name); });

// Other sections and a later section of the same name stay as they were, line for line; only the
// first section of the name is read and rewritten.
TEST_F(StoreTest, OnlyTheFirstSectionIsReadAndRewritten)
{
    const QByteArray later =
        codepage::toAnsi(u("[阅读记录]\r\nbook1=") + bookC + u("\r\naddress1=") + bookC + u("1.html\r\ntitle1=c\r\n"));
    const QByteArray other = codepage::toAnsi(u("; 注\r\n[其他]\r\nx=1\r\n"));
    writeBytes(file(), other + twoBooks() + later);
    EXPECT_EQ(books(store::readReadingPositions()), (QStringList{bookA, bookB}));
    ASSERT_TRUE(store::rememberChapter(position(newBook, 4)));
    const QByteArray after = readBytes(file());
    EXPECT_TRUE(after.startsWith(other));
    EXPECT_TRUE(after.endsWith(later));
    EXPECT_EQ(books(store::readReadingPositions()), (QStringList{newBook, bookA, bookB}));
}

// Books, addresses and titles are kept to 1,000 characters, cut before a character that would
// not fit whole, whether they come to be remembered or are found longer in the file.
TEST_F(StoreTest, LongTextsAreCutToAThousandCharacters)
{
    const QString wide = QString::fromUcs4(U"\U00020000");
    const QString longBook = u("http://site.example/") + QString(2000, QLatin1Char('b')) + u("/");
    const QString longAddress = u("http://site.example/") + QString(979, QLatin1Char('a')) + wide + u("x.html");
    const QString longTitle = QString(5000, QChar(0x7AE0)); // 章
    ASSERT_TRUE(longAddress[999].isHighSurrogate());
    ASSERT_TRUE(store::rememberChapter({longBook, longAddress, longTitle}));
    const ReadingPosition kept{longBook.left(1000), longAddress.left(999), longTitle.left(1000)};
    EXPECT_EQ(store::readReadingPositions(), Positions{kept});
    EXPECT_EQ(store::rememberedChapter(kept.book), kept.address);
    EXPECT_EQ(store::rememberedChapter(longBook), kept.address); // the book as the list knows it

    writeBytes(file(), codepage::toAnsi(u("[阅读记录]\r\nbook1=") + bookA + u("\r\naddress1=") + bookA
                                        + u("1.html\r\ntitle1=") + longTitle + u("\r\n")));
    EXPECT_EQ(store::readReadingPositions(), (Positions{{bookA, bookA + u("1.html"), longTitle.left(1000)}}));
}

// Lines that are no entry (junk bytes, keys of no entry) drop only themselves.
TEST_F(StoreTest, LinesThatCannotBeParsedDropOnlyThemselves)
{
    QByteArray junk = randomBytes(11, 3000);
    for (char &c : junk) {
        if (c == '\r' || c == '\n' || c == '[')
            c = 'j';
    }
    QByteArray bytes = codepage::toAnsi(u("[阅读记录]\r\n"));
    for (const QByteArray &line : twoBooks().split('\n').mid(1)) {
        if (line.isEmpty())
            continue;
        bytes += junk.left(300) + "\r\n" + line + "\n";
        junk = junk.mid(300);
    }
    bytes += "book3\r\naddress3=" + junk.left(200) + "\r\ntitle3==\r\n";
    writeBytes(file(), bytes);
    EXPECT_EQ(books(store::readReadingPositions()), (QStringList{bookA, bookB}));
    EXPECT_EQ(store::rememberedChapter(bookB), bookB + u("9.html"));
}

// --- The main window --------------------------------------------------------------------------

// The link on a book page that leads to its catalogue (two blanks after IMG).
QString catalogueLink(const QString &address)
{
    return u("<a title=\"点击阅读《书》\" href=\"") + address
           + u("\" target=\"_blank\"><IMG  src=\"/images/dian.gif\" border=0></a>");
}

QString chapterTitle(int row) { return u("第%1章").arg(row + 1); }

constexpr int chaptersOfA = 300;
constexpr int chaptersOfB = 40;

// Book "a" has 300 chapters, book "b" 40; book "c"'s catalogue fails. Chapter pages are made up
// for any "/x/N.html".
class ReadingWindowTest : public WithReader<SiteTest<ScriptedSite>> {
protected:
    enum Book { A, B, C };

    ReadingWindowTest() : WithReader(&ReadingWindowTest::chapterPage) { }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WithReader::SetUp());
        serveBook("a", chaptersOfA);
        serveBook("b", chaptersOfB);
        site.set("/book/c.html", {200, catalogueLink(site.base() + u("/c/index.html")), {}});
        site.set("/c/index.html", {500, u("failed"), {}});
        openWindows();
        form1->show();
        for (const char *id : {"a", "b", "c"}) {
            form1->addBookRow(QString::number(form1->ListView1->rowCount() + 1),
                              {site.base() + u("/book/%1.html").arg(QLatin1String(id)), u("书") + QLatin1String(id),
                               QString(), QString(), QString(), QString(), QString(), QString()});
        }
    }

    void serveBook(const char *id, int chapters)
    {
        const QString name = QLatin1String(id);
        site.set("/book/" + std::string(id) + ".html",
                 {200, u("<html>") + catalogueLink(site.base() + u("/") + name + u("/index.html")) + u("</html>"), {}});
        QString catalogue = u("<table><tr>");
        for (int row = 0; row < chapters; ++row) {
            catalogue += u("<td><a href=\"%1.html\">").arg(row + 1) + chapterTitle(row) + u("</a></td>");
        }
        site.set("/" + std::string(id) + "/index.html", {200, catalogue + u("</tr></table>"), {}});
    }

    static std::optional<Reply> chapterPage(const QString &target)
    {
        return Reply{200, u("<div id=\"content\">") + target + u("正文<center><div id=\"lastcp\">"), {}};
    }

    QString prefix(Book book) const
    {
        return site.base() + QLatin1Char('/') + QLatin1Char("abc"[book]) + QLatin1Char('/');
    }
    QString address(Book book, int row) const { return prefix(book) + u("%1.html").arg(row + 1); }
    ReadingPosition chapter(Book book, int row) const { return {prefix(book), address(book, row), chapterTitle(row)}; }

    void loadBook(Book book)
    {
        selectRow(form1->ListView1, book);
        form1->ListView1DblClick();
        settle();
    }
    void openChapter(int row)
    {
        selectRow(form1->ListView2, row);
        form1->ListView2DblClick();
        settle();
    }
    void closeReader()
    {
        ASSERT_TRUE(form2->close());
        settle();
    }

    // The chapter list's mark of the chapter last shown.
    std::vector<int> markedRows() const { return ::markedRows(form1->ListView2); }

    // The row lies wholly inside the list's visible part, its middle within a row of the list's.
    ::testing::AssertionResult centred(int row) const
    {
        const QRect rect = form1->ListView2->rowRect(row);
        const QRect viewport = form1->ListView2->viewport()->rect();
        if (!viewport.contains(rect))
            return ::testing::AssertionFailure() << "row " << row << " is not in view";
        if (std::abs(rect.center().y() - viewport.center().y()) > rect.height())
            return ::testing::AssertionFailure()
                   << "row " << row << " at " << rect.center().y() << ", middle at " << viewport.center().y();
        return ::testing::AssertionSuccess();
    }

    QString file() const { return folder.filePath(u("yuedu.ini")); }
};

enum class Scroll { Top, Middle, Bottom };

struct MarkCase {
    const char *name;
    int rememberedRow; // of book A; -1: another book's chapter, -2: an address A does not list
    int markedRow;     // -1: none
    Scroll scroll;
};

class MarkTest : public ReadingWindowTest, public ::testing::WithParamInterface<MarkCase> { };

TEST_P(MarkTest, TheRememberedChapterIsMarkedAndScrolledToButNotSelected)
{
    const MarkCase &c = GetParam();
    if (c.rememberedRow >= 0)
        ASSERT_TRUE(store::rememberChapter(chapter(A, c.rememberedRow)));
    else if (c.rememberedRow == -1)
        ASSERT_TRUE(store::rememberChapter(chapter(B, 20)));
    else
        ASSERT_TRUE(store::rememberChapter({prefix(A), prefix(A) + u("999.html"), u("第999章")}));
    ASSERT_TRUE(store::rememberChapter(chapter(B, 5))); // another book read since

    loadBook(A);
    ASSERT_EQ(form1->ListView2->rowCount(), chaptersOfA);
    EXPECT_EQ(site.targets(), (std::vector<std::string>{"/book/a.html", "/a/index.html"}));

    if (c.markedRow >= 0) {
        EXPECT_EQ(markedRows(), std::vector<int>{c.markedRow});
        // Bold in the list's own font.
        QFont expected = form1->ListView2->font();
        expected.setBold(true);
        EXPECT_EQ(form1->ListView2->rows()
                      ->index(c.markedRow, 0)
                      .data(Qt::FontRole)
                      .value<QFont>()
                      .resolve(form1->ListView2->font()),
                  expected);
    } else {
        EXPECT_TRUE(markedRows().empty());
    }
    const QScrollBar *bar = form1->ListView2->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    switch (c.scroll) {
    case Scroll::Top:
        EXPECT_EQ(bar->value(), 0);
        break;
    case Scroll::Middle:
        EXPECT_TRUE(centred(c.markedRow));
        break;
    case Scroll::Bottom:
        EXPECT_EQ(bar->value(), bar->maximum());
        break;
    }
    if (c.markedRow >= 0) {
        const QRect rect = form1->ListView2->rowRect(c.markedRow);
        EXPECT_TRUE(form1->ListView2->viewport()->rect().contains(rect));
    }

    // Nothing is selected, so nothing opens without the user choosing a chapter.
    EXPECT_TRUE(form1->ListView2->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(form1->selectedChapterRow(), std::nullopt);
    site.clear();
    form1->tiaozhuan(int(paging::ChapterMove::Next));
    settle();
    EXPECT_TRUE(site.targets().empty());
    EXPECT_FALSE(form2->isVisible());
    EXPECT_TRUE(messages.messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, MarkTest,
                         ::testing::Values(MarkCase{"InTheMiddle", 150, 150, Scroll::Middle},
                                           MarkCase{"NearTheTop", 1, 1, Scroll::Top},
                                           MarkCase{"TheLast", chaptersOfA - 1, chaptersOfA - 1, Scroll::Bottom},
                                           MarkCase{"NotListed", -2, -1, Scroll::Top},
                                           MarkCase{"OnlyAnotherBooksChapter", -1, -1, Scroll::Top}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReadingWindowTest, EveryChapterShownIsRememberedWhateverMovedThere)
{
    loadBook(A);
    openChapter(2);
    ASSERT_TRUE(form2->isVisible());
    form2->ApplicationEvents1Activate();
    const struct {
        const char *move;
        std::function<void()> act;
        int shown;
    } moves[] = {
        {"double-click", [] {}, 2},
        {"下一页", [&] { form2->Button3->click(); }, 3},
        {"上一页", [&] { form2->Button2->click(); }, 2},
        {"尾页", [&] { form2->Button4->click(); }, chaptersOfA - 1},
        {"首页", [&] { form2->Button1->click(); }, 0},
        {"Right", [&] { QTest::keyClick(form2->WebBrowser1, Qt::Key_Right); }, 1},
        {"Right", [&] { QTest::keyClick(form2->Button1, Qt::Key_Right); }, 2},
        {"Left", [&] { QTest::keyClick(form2->WebBrowser1, Qt::Key_Left); }, 1},
        {"上一页 on the first",
         [&] {
             form2->Button1->click();
             settle();
             form2->Button2->click();
         },
         0},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.move);
        m.act();
        settle();
        EXPECT_EQ(selectedRow(form1->ListView2), m.shown);
        EXPECT_EQ(form2->windowTitle(), u("书a----") + chapterTitle(m.shown));
        EXPECT_EQ(store::readReadingPositions(), Positions{chapter(A, m.shown)});
        EXPECT_EQ(markedRows(), std::vector<int>{m.shown});
    }
    form2->ApplicationEvents1Deactivate();
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ReadingWindowTest, ABookReadThenAnotherThenTheFirstAgainHasItsMarkBack)
{
    loadBook(A);
    EXPECT_TRUE(markedRows().empty());
    openChapter(120);
    closeReader();

    loadBook(B);
    EXPECT_TRUE(markedRows().empty());
    openChapter(7);
    form2->Button3->click();
    settle();
    closeReader();
    EXPECT_EQ(store::readReadingPositions(), (Positions{chapter(B, 8), chapter(A, 120)}));

    loadBook(A);
    EXPECT_EQ(markedRows(), std::vector<int>{120});
    EXPECT_TRUE(centred(120));
    EXPECT_TRUE(form1->ListView2->selectionModel()->selectedIndexes().isEmpty());

    loadBook(B);
    EXPECT_EQ(markedRows(), std::vector<int>{8});
    EXPECT_TRUE(form1->ListView2->selectionModel()->selectedIndexes().isEmpty());
    // Loading records nothing: the order is still the order of reading.
    EXPECT_EQ(store::readReadingPositions(), (Positions{chapter(B, 8), chapter(A, 120)}));
    EXPECT_TRUE(messages.messages.isEmpty());
}

// A catalogue that fails leaves the previous book's rows in the list while wanzhengdizhi already
// holds the new book's prefix: a chapter read from the rows still belongs to the previous book.
TEST_F(ReadingWindowTest, AChapterIsRememberedForTheBookWhoseRowsTheListHolds)
{
    loadBook(A);
    selectRow(form1->ListView1, C);
    EXPECT_THROW(form1->ListView1DblClick(), platform::Error);
    ASSERT_EQ(form1->wanzhengdizhi, prefix(C));
    ASSERT_EQ(form1->ListView2->rowCount(), chaptersOfA);

    openChapter(3);
    EXPECT_EQ(store::readReadingPositions(), Positions{chapter(A, 3)});
    EXPECT_FALSE(store::rememberedChapter(prefix(C)).has_value());
}

TEST_F(ReadingWindowTest, AFailedWriteDoesNotDisturbReading)
{
    loadBook(A);
    openChapter(1);
    // The records are written by a thread the move starts, with the rights the window has then.
    store::flushReadingPositionWriters();
    const QByteArray stored = readBytes(file());
    {
        PermissionsTaken readOnly(file(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        form2->Button3->click();
        settle();
        store::flushReadingPositionWriters();
    }
    EXPECT_EQ(form2->windowTitle(), u("书a----第3章"));
    EXPECT_EQ(readBytes(file()), stored);
    EXPECT_EQ(markedRows(), std::vector<int>{2}); // this run still knows where the user is

    ASSERT_TRUE(QFile::remove(file()));
    ASSERT_TRUE(QDir().mkdir(file()));
    form2->Button3->click();
    settle();
    EXPECT_EQ(form2->windowTitle(), u("书a----第4章"));
    EXPECT_TRUE(QFileInfo(file()).isDir());
    EXPECT_EQ(markedRows(), std::vector<int>{3});
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(u("\n")).toStdString();
}

} // namespace
