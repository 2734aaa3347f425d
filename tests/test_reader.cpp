// The reader: tiaozhuan and the page file it writes, and the reader window's commands, against
// chapter pages served in GBK by a local site.
#include "Unit1.h"
#include "Unit2.h"
#include "file_bytes.h"
#include "full_disk.h"
#include "markers.h"
#include "platform/codepage.h"
#include "printers.h"
#include "readonly_folder.h"
#include "shown_text.h"
#include "site_cuts.h"
#include "site_pages.h"
#include "store_settings.h"
#include "target_log.h"
#include "test_server.h"
#include "window_fixtures.h"
#include "window_helpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Runs the main window and the reader window against a local HTTP server and checks what opening,
// moving, zooming and colouring leave behind: the page file, the selected row, the caption, the
// request log and Config.ini. The fixture registers the chapter pages, and each test then calls
// start(), which starts the site, opens the windows and fills the lists with addresses on that
// site. From there openChapter or a reader button takes the selected row's address, fetches the
// page and writes temp/temp.html, which the reader's browser shows. Settings reach the program
// through Config.ini on disk, so a test writes that file before the page load it should affect.
// Handlers called directly let platform::Error reach the test, while real clicks turn it into a
// recorded message.
QString chapterTitle(int row) { return QStringLiteral("第%1章").arg(row + 1); }
// Rows count from 0 and the text from 1, so row 1 gives 第2章正文. The entities and line breaks stay
// as markup: the tests expect this very string in the page file, so decoding or trimming it on the
// way would fail them.
QString chapterText(int row) { return QStringLiteral("第%1章正文&nbsp;&nbsp;山高水长。<br /><br />").arg(row + 1); }

// The windows, the temporary folder, the site and the message recorder come from the base classes.
// This class adds the chapter pages and the request log. SetUp leaves start() to the test, so that
// a test can first write Config.ini, put files in the folder or serve more pages.
class ReaderTest : public WithReader<SiteTest<TestServer>> {
protected:
    static constexpr int chapterCount = 3;

    void SetUp() override
    {
        // Leaves SetUp at once if the base fixture failed fatally, so that no page is registered
        // on a half-made one.
        ASSERT_NO_FATAL_FAILURE(WithReader::SetUp());
        for (int row = 0; row < chapterCount; ++row)
            serveChapter(row, chapterText(row));
        // The path is a regular expression, hence the escaped dot. The request is recorded before
        // the 500 is set, so a failed fetch still shows in the log.
        site.server().Get("/broken\\.html", [this](const httplib::Request &request, httplib::Response &response) {
            log.record(request);
            response.status = 500;
        });
    }

    // Serves a chapter page whose text is encoded with codec (GBK unless told).
    void serveChapter(int row, const QString &text, const char *codec = "GBK")
    {
        QStringEncoder encoder(codec);
        const QByteArray page = encoder.encode(sitepages::chapterPage(text));
        // The handler runs later, on the server's side, so it holds its own copy of the encoded
        // page; the local byte array is gone by then. Rows from 0 to 2 are served by SetUp. A test
        // that wants a special page takes a higher number, such as 7, and points a list row at it.
        site.server().Get(
            QStringLiteral("/c/%1\\.html").arg(row).toStdString(),
            [this, body = page.toStdString()](const httplib::Request &request, httplib::Response &response) {
                log.record(request);
                response.set_content(body, "text/html");
            });
    }

    // The main window with two book rows (the first selected) and the chapter list, and the
    // hidden reader window.
    void start()
    {
        // The site has to run before the lists are filled, since the book and chapter addresses
        // are built from site.base().
        site.start();
        openWindows();
        form1->show();
        for (const char *title : {"书名甲", "书名乙"}) {
            // The row number is taken before the row is added: 0 rows give "1", then 1 row gives
            // "2". The first two fields are the address and the title; the other six stay empty
            // because these tests don't read them.
            form1->addBookRow(QString::number(form1->ListView1->rowCount() + 1),
                              {site.base() + QStringLiteral("/book.html"), QString::fromUtf8(title), QString(),
                               QString(), QString(), QString(), QString(), QString()});
        }
        // The reader's caption starts with the title of the selected book row, so the tests expect
        // 书名甲 until they select another row.
        selectBook(0);
        // The caption goes in column 0 and the address in column 1. Tests that need another page
        // replace column 1 with setText(row, 1, address).
        for (int row = 0; row < chapterCount; ++row)
            form1->ListView2->appendRow({chapterTitle(row), {chapterAddress(row)}});
    }

    QString chapterAddress(int row) const { return site.base() + QStringLiteral("/c/%1.html").arg(row); }

    void selectBook(int row) { selectRow(form1->ListView1, row); }
    void selectChapter(int row) { selectRow(form1->ListView2, row); }
    int selectedChapter() const { return selectedRow(form1->ListView2); }

    // Opens a chapter as a double-click does and lets the page load.
    void openChapter(int row)
    {
        // The handler acts on the selected row, so the selection comes first. It is called
        // directly and not through a mouse event, so an error thrown inside it reaches the test.
        selectChapter(row);
        form1->ListView2DblClick();
        settle();
    }

    QString pagePath() const { return folder.path() + QStringLiteral("/temp/temp.html"); }
    QByteArray pageBytes() const { return readBytes(pagePath()); }

    void writeConfig(const QString &text)
    {
        // Opening with WriteOnly empties the file, so each call replaces the whole of Config.ini:
        // a key left out of text is missing afterwards, even if an earlier call had written it.
        // The text is stored in the ANSI code page, as the section and key names are Chinese.
        QFile file(store::settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(codepage::toAnsi(text));
    }

    // Filled by the server's handlers and read by the tests. Tests clear it just before the action
    // they look at, so that the expected list holds the requests of that action alone.
    TargetLog log;
};

// --- The page file ------------------------------------------------------------------------

struct PageCase {
    const char *name;
    const char *config; // nullptr: no Config.ini
    const char *file;   // the page file with TEXT in place of the chapter text
};

class PageFileTest : public ReaderTest, public ::testing::WithParamInterface<PageCase> { };

TEST_P(PageFileTest, WrapsTheChapterTextAsTheSettingsSay)
{
    const PageCase &c = GetParam();
    // Written before the windows exist, so the settings are in place however early they are read.
    if (c.config)
        writeConfig(QString::fromUtf8(c.config));
    start();
    openChapter(1);

    // The expected file is built from the pattern. For BoldOnly, "<b>TEXT</b>\r\n" becomes <b>,
    // the text of row 1 with its &nbsp; and <br /> markup, </b> and a line break, compared byte
    // for byte in the ANSI code page.
    QString expected = QString::fromUtf8(c.file);
    expected.replace(QStringLiteral("TEXT"), chapterText(1));
    EXPECT_EQ(pageBytes(), codepage::toAnsi(expected));
    EXPECT_EQ(form2->WebBrowser1->locationPath(), pagePath());
}

// The nesting shows the order of the wraps: bold lies innermost, then the background, then the
// font colour, then the background a second time. With no font colour the two body tags therefore
// stand directly inside each other. Bold needs exactly "open"; "Open" leaves the text plain. A
// colour is put behind the # as it stands, so "red" gives #red, and an empty value adds no tag at
// all.
INSTANTIATE_TEST_SUITE_P(
    Settings, PageFileTest,
    ::testing::Values(PageCase{"NoConfig", nullptr, "TEXT\r\n"},
                      PageCase{"AllWraps", "[系统设置]\r\n字体颜色=0000FF\r\n背景颜色=FFFFCC\r\n字体加粗=open\r\n",
                               "<body bgcolor=#FFFFCC><font color=#0000FF><body bgcolor=#FFFFCC><b>TEXT</b>"
                               "</body></font></body>\r\n"},
                      PageCase{"BackgroundOnly", "[系统设置]\r\n背景颜色=FFFFCC\r\n",
                               "<body bgcolor=#FFFFCC><body bgcolor=#FFFFCC>TEXT</body></body>\r\n"},
                      PageCase{"FontColourAndCapitalOpen", "[系统设置]\r\n字体颜色=0000FF\r\n字体加粗=Open\r\n",
                               "<font color=#0000FF>TEXT</font>\r\n"},
                      PageCase{"BoldOnly", "[系统设置]\r\n字体加粗=open\r\n", "<b>TEXT</b>\r\n"},
                      PageCase{"ValuesGoInUnchecked", "[系统设置]\r\n字体颜色=red\r\n页面缩减=abc\r\n",
                               "<font color=#red>TEXT</font>\r\n"},
                      PageCase{"EmptyValuesAsMissing", "[系统设置]\r\n字体颜色=\r\n背景颜色=\r\n字体加粗=\r\n",
                               "TEXT\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReaderTest, ThePageFileIsReplacedNotAppended)
{
    // The folder is made here because the old page must be on disk before the program writes its
    // first one. An appending write would leave "an old page" ahead of the chapter text.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("temp")));
    {
        QFile old(pagePath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an old page\r\n");
    }
    start();
    openChapter(0);
    EXPECT_EQ(pageBytes(), codepage::toAnsi(chapterText(0) + QStringLiteral("\r\n")));
}

// The process's resident memory and its peak, from /proc/self/status; the peak is set back to the
// present with /proc/self/clear_refs.
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// An answer of tens of megabytes (the client takes up to 256) is cut and written a part at a
// time: the page file holds exactly what the whole text would give, and the chapter takes at most
// twice the answer's size, the answer itself included. (Decoded whole, the text, its cut, the
// wrapped text and its bytes took five times the answer.)
TEST_F(ReaderTest, AVeryLargeAnswerIsWrittenWithinTwiceItsSize)
{
    writeConfig(QStringLiteral("[系统设置]\r\n字体加粗=open\r\n背景颜色=FFF8DC\r\n字体颜色=1E90FF\r\n"));
    const QByteArray line =
        codepage::toAnsi(QStringLiteral("　　江水流春去欲尽，江潭落月复西斜。<br />")) + "\x95\x32\x82\x36\xFF";
    auto answer = std::make_shared<QByteArray>(codepage::toAnsi(sitepages::chapterPage(QStringLiteral("CUT"))));
    const qsizetype cut = answer->indexOf("CUT");
    answer->replace(cut, 3, line.repeated(64 * 1024 * 1024 / line.size()));
    site.server().Get("/c/large\\.html", [answer](const httplib::Request &, httplib::Response &response) {
        response.set_content_provider(
            size_t(answer->size()), "text/html", [answer](size_t offset, size_t length, httplib::DataSink &sink) {
                sink.write(answer->constData() + offset, std::min<size_t>(length, size_t(answer->size()) - offset));
                return true;
            });
    });
    start();
    form1->ListView2->appendRow({QStringLiteral("长章"), {site.base() + QStringLiteral("/c/large.html")}});
    const bool measured = resetPeakResident();
    const qint64 before = statusBytes("VmRSS");
    openChapter(chapterCount);
    const qint64 growth = statusBytes("VmHWM") - before;
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(u'\n').toStdString();
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true; // the address sanitizer keeps freed memory back for a while
#else
    const bool sanitized = false;
#endif
    if (measured && !sanitized) {
        EXPECT_LE(growth, 2 * answer->size())
            << growth / (1 << 20) << " MB for " << answer->size() / (1 << 20) << " MB";
    }
    const QString text = site::jiequ(codepage::fromAnsi(*answer), markers::contentLeft(), markers::contentRight());
    const QByteArray expected =
        codepage::toAnsi(QStringLiteral("<body bgcolor=#FFF8DC><font color=#1E90FF><body bgcolor=#FFF8DC><b>") + text
                         + QStringLiteral("</b></body></font></body>"))
        + "\r\n";
    EXPECT_EQ(pageBytes().size(), expected.size());
    EXPECT_TRUE(pageBytes() == expected);
    // The view shows a page file over its limit empty.
    EXPECT_TRUE(form2->WebBrowser1->document()->isEmpty());
}

TEST_F(ReaderTest, CharactersOutsideGbkArriveAsTheDefaultCharacter)
{
    // GB18030 carries the emoji in four bytes; GBK has no place for it.
    serveChapter(7, QStringLiteral("甲😀乙"), "GB18030");
    start();
    // Row 2 now leads to the page served under number 7, so the list's own three pages stay as
    // they were.
    form1->ListView2->setText(2, 1, chapterAddress(7));
    openChapter(2);
    // The two characters around the emoji keep their two-byte GBK codes. The emoji becomes a
    // single question mark, although it takes two UTF-16 units in a QString and four bytes on the
    // wire.
    EXPECT_EQ(pageBytes(), QByteArray("\xbc\xd7?\xd2\xd2\r\n"));
}

TEST_F(ReaderTest, SaveToTxtAppendsTheTextAndALineBreak)
{
    start();
    const QString path = folder.path() + QStringLiteral("/saved.txt");
    // The first call creates the file and the second adds to its end. Each call writes its own
    // line break after the text, so two calls give two complete lines.
    EXPECT_TRUE(form1->SaveToTxt(path, QStringLiteral("一")));
    EXPECT_TRUE(form1->SaveToTxt(path, QStringLiteral("二")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), codepage::toAnsi(QStringLiteral("一\r\n二\r\n")));
    // A file that cannot be created ends the caller.
    EXPECT_THROW(form1->SaveToTxt(folder.path() + QStringLiteral("/no/such/folder.txt"), QStringLiteral("x")),
                 platform::Error);
}

// --- Moving through the chapters ----------------------------------------------------------

TEST_F(ReaderTest, WhileTheReaderIsHiddenEveryIndexOpensTheSelectedChapter)
{
    start();
    // Indexes 1 to 4 move the selection when the reader is visible, as the next test shows, and 9
    // stands for a value outside the known ones. Here all of them must fetch row 1.
    for (int index : {0, 1, 2, 3, 4, 9}) {
        SCOPED_TRACE(index);
        // The previous round left the reader shown and the main window hidden. Without this reset,
        // later rounds would run with a visible reader, where the index moves the selection.
        form2->hide();
        form1->show();
        selectChapter(1);
        log.clear();
        form1->tiaozhuan(index);
        settle();
        EXPECT_EQ(selectedChapter(), 1);
        EXPECT_EQ(log.received(), std::vector<std::string>{"/c/1.html"});
        EXPECT_TRUE(form2->isVisible());
        EXPECT_FALSE(form1->isVisible());
        EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名甲----第2章"));
        EXPECT_EQ(pageBytes(), codepage::toAnsi(chapterText(1) + QStringLiteral("\r\n")));
    }
}

TEST_F(ReaderTest, WhileTheReaderShowsTheIndexMovesTheSelectionBeforeTheFetch)
{
    // Each entry holds the row selected before, the index passed and the row expected after. Index
    // 1 goes to the first chapter, 2 to the previous, 3 to the next and 4 to the last; 0, 5 and -1
    // stay. Moves stop at the ends: {0, 2, 0} is "previous" from the first row and {2, 3, 2} is
    // "next" from the last of three.
    const struct {
        int start, index, shown;
    } cases[] = {{1, 0, 1}, {1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {0, 2, 0}, {1, 3, 2},
                 {2, 3, 2}, {1, 4, 2}, {0, 4, 2}, {1, 5, 1}, {1, -1, 1}};
    start();
    // Makes the reader visible, which is the condition for an index to move the selection.
    openChapter(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.start << " index " << c.index);
        selectChapter(c.start);
        log.clear();
        form1->tiaozhuan(c.index);
        settle();
        EXPECT_EQ(selectedChapter(), c.shown);
        // One request is expected even when the row does not change, so a move stopped at either
        // end loads its chapter again.
        EXPECT_EQ(log.received(), std::vector<std::string>{"/c/" + std::to_string(c.shown) + ".html"});
        EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名甲----") + chapterTitle(c.shown));
        EXPECT_EQ(pageBytes(), codepage::toAnsi(chapterText(c.shown) + QStringLiteral("\r\n")));
        EXPECT_TRUE(form2->isVisible());
        EXPECT_FALSE(form1->isVisible());
    }
}

TEST_F(ReaderTest, TheCaptionTakesTheBookRowSelectedNow)
{
    start();
    openChapter(0);
    selectBook(1); // clicked, not opened: the chapter list still belongs to the first book
    // Moves the chapter from row 0 to row 1, hence 第2章, while the first half of the caption comes
    // from the book row selected a moment ago.
    form2->Button3Click();
    settle();
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名乙----第2章"));

    // With no book row selected the title part is empty, but the dashes stay and the chapter still
    // moves on, from row 1 to row 2.
    form1->ListView1->clearSelection();
    form2->Button3Click();
    settle();
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("----第3章"));
    EXPECT_FALSE(form1->isVisible());
}

// A title of any length reaches the caption only as far as a title bar can show it; the row
// keeps it whole.
TEST_F(ReaderTest, TheCaptionHoldsABoundedText)
{
    start();
    // Both titles are made far longer than the limit, so neither the book's part nor the chapter's
    // part can slip into the caption unbounded.
    const QString title(1'000'000, QChar(0x4e66)); // 书
    form1->ListView1->setText(0, 2, title);
    form1->ListView2->setText(0, 0, title);
    openChapter(0);
    EXPECT_LE(form2->windowTitle().size(), ui::shownTextLimit);
    // The book title alone fills the caption, so the cut falls before the dashes and the chapter
    // title, and the caption is a plain prefix of the title.
    EXPECT_TRUE(title.startsWith(form2->windowTitle()));
    EXPECT_EQ(form1->ListView1->text(0, BookColumn::Title), title);
    EXPECT_EQ(form1->ListView2->caption(0), title);
}

TEST_F(ReaderTest, AFailedFetchLeavesPageAndCaptionButHidesTheLoadingPanel)
{
    start();
    form1->ListView2->setText(2, 1, site.base() + QStringLiteral("/broken.html"));
    openChapter(1);
    const QByteArray page = pageBytes();
    const QString caption = form2->windowTitle();

    EXPECT_THROW(form2->Button3Click(), platform::Error);
    // Moved before the fetch, and back on the chapter shown after it failed.
    EXPECT_EQ(selectedChapter(), 1);
    EXPECT_EQ(pageBytes(), page);
    EXPECT_EQ(form2->windowTitle(), caption);
    EXPECT_TRUE(form2->Panel2->isHidden());
    EXPECT_TRUE(form2->isVisible());
    EXPECT_FALSE(form1->isVisible());

    // A click runs the handler under the guard: the error is shown and the reader stays usable.
    form2->Button3->click();
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(form2->Panel2->isHidden());
    EXPECT_EQ(selectedChapter(), 1);

    // The list filled anew since the reader's chapter was shown: the reader shows none of its
    // rows, and the selection stays where the move put it.
    form1->ListView2->clear();
    for (int row = 0; row < chapterCount; ++row)
        form1->ListView2->appendRow({chapterTitle(row), {chapterAddress(row)}});
    form1->ListView2->setText(2, 1, site.base() + QStringLiteral("/broken.html"));
    selectChapter(1);
    EXPECT_THROW(form2->Button3Click(), platform::Error);
    EXPECT_EQ(selectedChapter(), 2);
}

// A chapter whose page fails once is not skipped: after the message the selection is back on the
// chapter shown, and the next move, by button or arrow key, asks for the failed one again.
TEST_F(ReaderTest, AChapterThatFailedIsAskedForAgainByTheNextMove)
{
    std::atomic<int> answers{0};
    site.server().Get("/flaky\\.html", [&](const httplib::Request &request, httplib::Response &response) {
        log.record(request);
        if (answers++ < 2) {
            response.status = 500;
            return;
        }
        response.set_content(codepage::toAnsi(sitepages::chapterPage(chapterText(1))).toStdString(), "text/html");
    });
    start();
    form1->ListView2->setText(1, 1, site.base() + QStringLiteral("/flaky.html"));
    openChapter(0);
    const QByteArray page = pageBytes();
    form2->ApplicationEvents1Activate();
    log.clear();

    form2->Button3->click();
    settle();
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(messages.messages[0].contains(QStringLiteral("500"))) << messages.messages[0].toStdString();
    EXPECT_EQ(selectedChapter(), 0);
    QTest::keyClick(form2->WebBrowser1, Qt::Key_Right);
    settle();
    EXPECT_EQ(messages.messages.size(), 2);
    EXPECT_EQ(selectedChapter(), 0);
    EXPECT_EQ(pageBytes(), page);
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名甲----第1章"));

    QTest::keyClick(form2->WebBrowser1, Qt::Key_Right);
    settle();
    form2->ApplicationEvents1Deactivate();
    EXPECT_EQ(log.received(), (std::vector<std::string>{"/flaky.html", "/flaky.html", "/flaky.html"}));
    EXPECT_EQ(selectedChapter(), 1);
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名甲----第2章"));
    EXPECT_EQ(pageBytes(), codepage::toAnsi(chapterText(1) + QStringLiteral("\r\n")));
    EXPECT_EQ(messages.messages.size(), 2);
}

// The disk fills up while the page file is written: the message names the file and what is
// wrong, and the reader keeps the chapter it shows, its selection too.
TEST_F(ReaderTest, AFullDiskWhileThePageFileIsWrittenIsNamedAndTheReaderKeepsItsChapter)
{
    start();
    openChapter(0);
    const QString shown = form2->WebBrowser1->toPlainText();
    ASSERT_TRUE(shown.contains(QStringLiteral("第1章正文")));
    {
        const FullDisk full(16);
        form2->Button3->click();
    }
    settle();
    const QString expected = QStringLiteral("Cannot write file \"%1\". %2")
                                 .arg(QDir::toNativeSeparators(pagePath()), QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(messages.messages, QStringList{expected});
    EXPECT_EQ(selectedChapter(), 0);
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名甲----第1章"));
    EXPECT_EQ(form2->WebBrowser1->toPlainText(), shown);
    EXPECT_TRUE(form2->Panel2->isHidden());
    EXPECT_TRUE(form2->isVisible());
    EXPECT_FALSE(form1->isVisible());

    // With room again, the next move writes and shows the chapter that could not be written.
    messages.messages.clear();
    form2->Button3->click();
    settle();
    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(selectedChapter(), 1);
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名甲----第2章"));
    EXPECT_EQ(pageBytes(), codepage::toAnsi(chapterText(1) + QStringLiteral("\r\n")));
}

// Without a temp folder the page file cannot be made: the reader is neither shown nor
// navigated and the main window stays as it was.
TEST_F(ReaderTest, APageFileThatCannotBeCreatedShowsNothing)
{
    start();
    selectChapter(1);
    // Shown by hand so that the check at the end proves something: the failing open has to hide a
    // panel that was really visible.
    form2->showLoadingPanel();
    {
        // The guard covers just the attempt to open the chapter. It is gone before the events are
        // processed and the results are checked.
        ReadOnlyFolder readOnly(folder.path());
        EXPECT_THROW(form1->ListView2DblClick(), platform::Error);
    }
    settle();
    EXPECT_FALSE(QFileInfo::exists(folder.path() + QStringLiteral("/temp")));
    EXPECT_FALSE(form2->isVisible());
    // An empty location shows that the browser was not sent to a page file that does not exist.
    EXPECT_TRUE(form2->WebBrowser1->locationPath().isEmpty());
    EXPECT_TRUE(form2->windowTitle().isEmpty());
    EXPECT_TRUE(form1->isVisible());
    EXPECT_TRUE(form2->Panel2->isHidden());
}

TEST_F(ReaderTest, NoSelectedChapterDoesNothing)
{
    start();
    openChapter(0);
    form1->ListView2->clearSelection();
    log.clear();
    const QByteArray page = pageBytes();
    // These are real clicks on all four chapter buttons. With no row selected there is no chapter
    // to start from, so each must return without a request, a message or a loading panel left on
    // screen.
    for (QPushButton *button : {form2->Button1, form2->Button2, form2->Button3, form2->Button4}) {
        button->click();
        EXPECT_TRUE(form2->Panel2->isHidden());
    }
    EXPECT_TRUE(log.received().empty());
    EXPECT_EQ(pageBytes(), page);
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ReaderTest, ClosingTheReaderBringsBackTheMainWindowOnTheLastChapterRead)
{
    start();
    openChapter(0);
    // The last-chapter button selects row 2 and the previous-chapter button row 1. The main window
    // must come back on row 1, not on row 0, where the reader was opened.
    form2->Button4Click();
    settle();
    form2->Button2Click();
    settle();
    EXPECT_TRUE(form2->close());
    EXPECT_FALSE(form2->isVisible());
    EXPECT_TRUE(form1->isVisible());
    EXPECT_EQ(selectedChapter(), 1);
    // Hidden, not destroyed: the next chapter shows it again.
    openChapter(2);
    EXPECT_TRUE(form2->isVisible());
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名甲----第3章"));
}

// Counts the paint events of a widget where the server's thread can read them.
class PaintCounter : public QObject {
public:
    std::atomic<int> count{0};

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false passes the event on, so the watched widget still paints itself.
        return false;
    }
};

// The reader's loading panel, shown by the chapter buttons and the arrow keys, is painted before
// the chapter is asked for (the request then blocks the window until the page has arrived).
TEST_F(ReaderTest, TheLoadingPanelIsPaintedBeforeTheChapterIsAskedFor)
{
    PaintCounter paints;
    std::mutex mutex;
    std::vector<int> paintsAtRequest;
    site.server().Get("/painted/([0-9])\\.html", [&](const httplib::Request &request, httplib::Response &response) {
        {
            // The handler runs on the server's thread while the test clears and reads the list on
            // its own, hence the lock. The count is taken when the request arrives, which is the
            // moment that matters: later paints must not help the test pass.
            std::lock_guard lock(mutex);
            paintsAtRequest.push_back(paints.count);
        }
        // The pattern captures exactly one digit, so the conversion to a number cannot fail.
        const int row = std::stoi(request.matches[1].str());
        response.set_content(codepage::toAnsi(sitepages::chapterPage(chapterText(row))).toStdString(), "text/html");
    });
    start();
    for (int row = 0; row < chapterCount; ++row)
        form1->ListView2->setText(row, 1, site.base() + QStringLiteral("/painted/%1.html").arg(row));
    openChapter(1);
    // A window that is not yet exposed gets no paint events, so without this wait the count could
    // stay at 0 for reasons unrelated to the order being tested.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form2.get()));
    // Must come before the arrow key commands below, which read HotID and HotID2 from the window
    // when they run.
    form2->ApplicationEvents1Activate(); // the arrow keys' ids
    form2->Panel2->installEventFilter(&paints);

    const std::pair<const char *, std::function<void()>> commands[] = {
        {"next chapter button", [&] { form2->Button3->click(); }},
        {"first chapter button", [&] { form2->Button1->click(); }},
        {"Right arrow",
         [&] {
             form2->HotKeyMsg({platform::wmHotKey, form2->HotID2});
         }},
        {"Left arrow",
         [&] {
             form2->HotKeyMsg({platform::wmHotKey, form2->HotID});
         }},
    };
    for (const auto &[name, command] : commands) {
        SCOPED_TRACE(name);
        // Lets the page of the previous command finish loading, so the panel is hidden again and
        // each command has to show and paint it afresh.
        settle();
        ASSERT_TRUE(form2->Panel2->isHidden());
        paints.count = 0;
        {
            std::lock_guard lock(mutex);
            paintsAtRequest.clear();
        }
        // Called without holding the mutex. The command blocks until the server has answered, and
        // the server's handler needs the same mutex, so holding it here would leave the two
        // waiting for each other.
        command();
        std::lock_guard lock(mutex);
        ASSERT_EQ(paintsAtRequest.size(), 1u);
        // At least one paint is asked for, not exactly one, since the system may repaint a panel
        // more than once.
        EXPECT_GE(paintsAtRequest.front(), 1);
    }
    form2->ApplicationEvents1Deactivate();
    EXPECT_TRUE(messages.messages.isEmpty());
}

// --- The end of the program -----------------------------------------------------------------

// Counts the requests to end the program that reach the application.
class QuitCounter : public QObject {
public:
    // The filter sits on the application object and so sees the events of every object in the
    // program's main thread. That is why eventFilter also compares the watched object: just the
    // Quit events sent to the application itself count.
    QuitCounter() { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            ++count;
        return false;
    }
};

// Real message boxes, closed by their button and by the window's close, while the main window is
// hidden behind the reader and the program is not active: the program runs on. Closing the reader
// does not end it either; closing the main window does.
TEST_F(ReaderTest, OnlyClosingTheMainWindowEndsTheProgram)
{
    start();
    openChapter(0);
    const MessageRecorder realBoxes{MessageRecorder::RealBoxes()}; // real message boxes from here on
    QuitCounter quits;
    QStringList boxesClosed;
    std::vector<int> quitsSeen;
    // Runs inside the application's own event loop, the one a request to end the program ends.
    QTimer::singleShot(0, qApp, [&] {
        ASSERT_TRUE(form2->isVisible());
        ASSERT_FALSE(form1->isVisible());
        // The two ways a user can dismiss a box: its OK button and the close button of its window.
        // Each is used once, for the first and the second click on the check box.
        const std::function<void(QMessageBox *)> closings[] = {
            [](QMessageBox *box) { box->button(QMessageBox::Ok)->click(); },
            [](QMessageBox *box) { box->close(); },
        };
        for (const auto &close : closings) {
            QApplication::setActiveWindow(nullptr); // another program is active
            ASSERT_EQ(QApplication::activeWindow(), nullptr);
            // Runs in the message box's own loop.
            QTimer::singleShot(0, qApp, [&] {
                // The code that opens the box hands out no pointer to it, so the visible box is
                // looked up among the top-level windows. Its text is noted before it is closed.
                for (QWidget *window : QApplication::topLevelWidgets()) {
                    auto *box = qobject_cast<QMessageBox *>(window);
                    if (box && box->isVisible()) {
                        boxesClosed << box->text();
                        close(box);
                    }
                }
            });
            // This call returns after the box is gone, since the box runs its own loop inside the
            // click. The timer therefore has to be queued first. The first round ticks the box and
            // the second unticks it.
            form2->CheckBox1->click(); // "字体加粗下一章开启," or "字体加粗下一章关闭,"
            // Delivers a quit request that may have been posted meanwhile, so that the count read
            // next includes it. The same step follows both window closes below.
            QCoreApplication::processEvents();
            quitsSeen.push_back(quits.count);
        }
        form2->close();
        QCoreApplication::processEvents();
        quitsSeen.push_back(quits.count);
        EXPECT_TRUE(form1->isVisible());
        form1->close();
        QCoreApplication::processEvents();
        quitsSeen.push_back(quits.count);
        // Ends the loop should nothing else have done so.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(7); });
    });
    const int status = QApplication::exec();
    EXPECT_EQ(boxesClosed, (QStringList{QStringLiteral("字体加粗下一章开启,"), QStringLiteral("字体加粗下一章关闭,")}));
    // The entries follow the steps above: after each of the two boxes, after closing the reader,
    // and after closing the main window, which is the first to raise the count.
    EXPECT_EQ(quitsSeen, (std::vector<int>{0, 0, 0, 1}));
    // The fallback timer would end the loop with 7, so 0 means that the quit request itself ended
    // it.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(store::ReaderSettings().bold(), QStringLiteral("close"));
}

// --- The reader window ----------------------------------------------------------------------

TEST_F(ReaderTest, TheWindowAsDesigned)
{
    start();
    EXPECT_EQ(form2->size(), QSize(616, 344));
    EXPECT_TRUE(form2->windowTitle().isEmpty());
    EXPECT_EQ(form2->font().pixelSize(), 11);
    EXPECT_EQ(form2->Panel1->font().pixelSize(), 21);
    EXPECT_TRUE(form2->Panel1->font().bold());
    EXPECT_FALSE(form2->CheckBox1->isChecked());
    EXPECT_TRUE(form2->Panel1->isHidden());
    EXPECT_TRUE(form2->Panel2->isHidden());

    // Positions from the design, before the window is shown or resized. The window is 616 wide, so
    // Button8 at 682, Button9 at 760 and the check box at 841 start beyond its right edge. Button5
    // and the two colour buttons sit one pixel higher than the rest.
    const struct {
        QWidget *control;
        QString caption;
        QRect bounds;
    } controls[] = {
        {form2->Button1, QStringLiteral("首页"), {3, 317, 89, 25}},
        {form2->Button2, QStringLiteral("上一页"), {94, 317, 103, 25}},
        {form2->Button3, QStringLiteral("下一页"), {199, 317, 106, 25}},
        {form2->Button4, QStringLiteral("尾页"), {307, 317, 100, 25}},
        {form2->Button5, QStringLiteral("放大页面"), {410, 316, 89, 25}},
        {form2->Button6, QStringLiteral("缩小页面"), {501, 317, 89, 25}},
        {form2->Button7, QStringLiteral("原始大小"), {591, 317, 89, 25}},
        {form2->Button8, QStringLiteral("字体颜色"), {682, 316, 75, 25}},
        {form2->Button9, QStringLiteral("背景颜色"), {760, 316, 75, 25}},
        {form2->CheckBox1, QStringLiteral("字体加粗"), {841, 319, 73, 17}},
        {form2->Panel2, QStringLiteral("正在载入,请稍等.........."), {207, 144, 241, 41}},
        {form2->Panel1, QStringLiteral("失去焦点,热键自动屏蔽"), {80, 39, 476, 243}},
    };
    for (const auto &c : controls) {
        SCOPED_TRACE(c.caption.toStdString());
        EXPECT_EQ(c.control->geometry(), c.bounds);
        // Read through the property system because the table mixes widget types that it knows just
        // as QWidget.
        const QString caption = c.control->property("text").toString();
        EXPECT_EQ(caption, c.caption);
    }

    // Later controls lie above earlier ones.
    const QList<QWidget *> stacking{form2->CheckBox1,   form2->Button8, form2->Button9, form2->Button5, form2->Button6,
                                    form2->Button7,     form2->Button1, form2->Button2, form2->Button3, form2->Button4,
                                    form2->WebBrowser1, form2->Panel2,  form2->Panel1};
    // Qt keeps child widgets in stacking order with the topmost last, so comparing the list checks
    // the order and also that the window has no further direct child widget.
    EXPECT_EQ(form2->findChildren<QWidget *>(Qt::FindDirectChildrenOnly), stacking);

    const QList<QWidget *> tabOrder{form2->Button1,     form2->Button2, form2->Button3, form2->Button4,
                                    form2->WebBrowser1, form2->Button5, form2->Button6, form2->Button7,
                                    form2->CheckBox1,   form2->Button8, form2->Button9};
    // The focus chain is a ring and may also hold inner parts of the controls. The loop walks once
    // round from Button1 and keeps just the listed controls, in the order in which they are met.
    QList<QWidget *> chain;
    QWidget *w = form2->Button1;
    do {
        if (tabOrder.contains(w) && !chain.contains(w))
            chain << w;
        w = w->nextInFocusChain();
    } while (w != form2->Button1);
    EXPECT_EQ(chain, tabOrder);
}

// The reader's buttons with the focus are clicked by Return, keypad Enter and Space.
TEST_F(ReaderTest, TheFocusedButtonsAreClickedByReturnEnterAndSpace)
{
    start();
    openChapter(0);
    form2->activateWindow();
    if (!QTest::qWaitForWindowActive(form2.get()))
        GTEST_SKIP() << "the platform gives no window activation";
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, Qt::NoModifier}};
    for (const auto &[key, modifiers] : keys) {
        SCOPED_TRACE(key);
        // Last chapter, then first chapter: the two alternate, so every key press has to change
        // both the request and the caption, and a key that does nothing cannot pass on an earlier
        // result.
        for (const auto &[button, shown] : {std::pair{form2->Button4, 2}, std::pair{form2->Button1, 0}}) {
            log.clear();
            button->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), button);
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            settle();
            EXPECT_EQ(log.received(), std::vector<std::string>{"/c/" + std::to_string(shown) + ".html"});
            EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名甲----第%1章").arg(shown + 1));
        }
        // Natural size, too: it stores the zoom.
        QFile::remove(store::settingsPath());
        // The settings file was removed just before, so a stored "1" has to come from this key
        // press and not from the key tried in the previous round.
        form2->Button7->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        EXPECT_EQ(store::ReaderSettings().zoom(), QStringLiteral("1"));
    }
    EXPECT_TRUE(messages.messages.isEmpty());
}

// The reader first shows with the focus on its page (not on 首页, the first control of its tab
// order): Space scrolls the page and asks for no chapter, and Down then Space ticks nothing.
TEST_F(ReaderTest, TheFirstFocusIsOnThePage)
{
    start();
    openChapter(1);
    form2->activateWindow();
    if (!QTest::qWaitForWindowActive(form2.get()))
        GTEST_SKIP() << "the platform gives no window activation";
    EXPECT_EQ(QApplication::focusWidget(), form2->WebBrowser1);

    log.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_TRUE(log.received().empty());
    EXPECT_EQ(store::ReaderSettings().zoom(), QString());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_TRUE(log.received().empty());
    EXPECT_FALSE(form2->CheckBox1->isChecked());
    EXPECT_EQ(store::ReaderSettings().bold(), QString());
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ReaderTest, TheLayoutFollowsTheClientSize)
{
    start();
    form2->show();
    const QSize sizes[] = {{616, 344}, {1000, 600}, {914, 400}, {300, 100}};
    // The left edges do not depend on the window's width; just the heights move things. At a
    // height of 344 the browser is 314 high, the buttons lie at 317 and the check box at 319. This
    // evens out the one-pixel differences of the design, and at a width of 300 the right-hand
    // controls are simply out of view.
    const int lefts[] = {3, 94, 199, 307, 410, 501, 591, 682, 760};
    for (const QSize &size : sizes) {
        SCOPED_TRACE(size.width());
        form2->resize(size);
        EXPECT_EQ(form2->WebBrowser1->geometry(), QRect(0, 0, size.width(), size.height() - 30));
        const QPushButton *buttons[] = {form2->Button1, form2->Button2, form2->Button3, form2->Button4, form2->Button5,
                                        form2->Button6, form2->Button7, form2->Button8, form2->Button9};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(buttons[i]->pos(), QPoint(lefts[i], size.height() - 27));
        EXPECT_EQ(form2->CheckBox1->pos(), QPoint(841, size.height() - 25));
    }
    form2->resize(616, 344);
    form2->showLoadingPanel();
    // Half the window minus half the panel, each half rounded down by itself: 308 - 120 = 188 and
    // 172 - 20 = 152 for a panel of 241 by 41. Rounding once, as in (616 - 241) / 2, would give
    // 187.
    EXPECT_EQ(form2->Panel2->pos(), QPoint(188, 152));
    EXPECT_TRUE(form2->Panel2->isVisible());
    // Odd sizes check the rounding of the window's half: 1001 gives 500 and 601 gives 300. The
    // panel is placed when it is shown, so showLoadingPanel is called again after the resize.
    form2->resize(1001, 601);
    form2->showLoadingPanel();
    EXPECT_EQ(form2->Panel2->pos(), QPoint(500 - 120, 300 - 20));
}

// --- Zoom ---------------------------------------------------------------------------------

struct ZoomCase {
    const char *name;
    const char *stored; // nullptr: no Config.ini
    int button;         // 5, 6 or 7
    const char *after;  // stored afterwards; nullptr: still no Config.ini
    double pageZoom;    // the page's zoom afterwards
    const char *error;  // the handler's error, if any
};

class ZoomTest : public ReaderTest, public ::testing::WithParamInterface<ZoomCase> { };

TEST_P(ZoomTest, ActsOnTheStoredValueAndThePage)
{
    const ZoomCase &c = GetParam();
    if (c.stored)
        writeConfig(QStringLiteral("[系统设置]\r\n页面缩减=") + QString::fromUtf8(c.stored));
    start();
    openChapter(0);
    const std::function<void()> handlers[] = {[&] { form2->Button5Click(); }, [&] { form2->Button6Click(); },
                                              [&] { form2->Button7Click(); }};
    try {
        // Buttons 5, 6 and 7 map to entries 0, 1 and 2. The line after it is reached when nothing
        // was thrown, so a case that expects an error fails there.
        handlers[c.button - 5]();
        EXPECT_EQ(c.error, nullptr);
    } catch (const platform::Error &e) {
        // An error in a case that expects none is compared with "(no error)", so the failure
        // report shows the message that came.
        EXPECT_EQ(e.message(), QString::fromUtf8(c.error ? c.error : "(no error)"));
    }
    if (c.after)
        EXPECT_EQ(store::ReaderSettings().zoom(), QString::fromUtf8(c.after));
    else
        EXPECT_FALSE(QFile::exists(store::settingsPath()));
    // Compared with a tolerance because steps of 0.1 are not exact in a double.
    EXPECT_NEAR(form2->WebBrowser1->zoom(), c.pageZoom, 1e-12);
}

// The stored value and the page's zoom part at zero: "0", "-0.1" and "-0.4" are stored as
// calculated, but the page is shown at 1. Without a value, zooming in counts from 1 and stores
// "1.1", while zooming out stores nothing. Text that is no number stops both steps with an error
// and stays in the file; natural size replaces it without reading it as a number.
INSTANTIATE_TEST_SUITE_P(
    Commands, ZoomTest,
    ::testing::Values(ZoomCase{"InWithoutValue", nullptr, 5, "1.1", 1.1, nullptr},
                      ZoomCase{"OutWithoutValue", nullptr, 6, nullptr, 1, nullptr},
                      ZoomCase{"NaturalWithoutValue", nullptr, 7, "1", 1, nullptr},
                      ZoomCase{"InFrom15", "1.5", 5, "1.6", 1.6, nullptr},
                      ZoomCase{"OutFrom15", "1.5", 6, "1.4", 1.4, nullptr},
                      ZoomCase{"NaturalFrom15", "1.5", 7, "1", 1, nullptr},
                      ZoomCase{"OutToZeroShowsAtOne", "0.1", 6, "0", 1, nullptr},
                      ZoomCase{"OutBelowZero", "0", 6, "-0.1", 1, nullptr},
                      ZoomCase{"InFromNegative", "-0.5", 5, "-0.4", 1, nullptr},
                      ZoomCase{"InOnText", "abc", 5, "abc", 1, "'abc' is not a valid floating point value"},
                      ZoomCase{"OutOnText", "abc", 6, "abc", 1, "'abc' is not a valid floating point value"},
                      ZoomCase{"NaturalReplacesText", "abc", 7, "1", 1, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReaderTest, EveryLoadedPageOpensAtTheStoredZoom)
{
    const struct {
        const char *stored; // nullptr: missing key
        double zoom;
    } cases[] = {{"1.4", 1.4}, {nullptr, 1}, {"", 1}, {"2", 2}, {"abc", 1}, {"0", 1}, {"-1", 1}};
    start();
    openChapter(0);
    // Measured while there is no Config.ini, so the page is at zoom 1 and this is the unscaled
    // font size.
    const double naturalSize = form2->WebBrowser1->document()->defaultFont().pointSizeF();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        writeConfig(c.stored ? QStringLiteral("[系统设置]\r\n页面缩减=") + QString::fromUtf8(c.stored)
                             : QStringLiteral("[系统设置]\r\n"));
        // Goes from row 0 to 1 to 2 and then stays on the last row, which still loads the page
        // again, so each round gets a fresh page.
        form2->Button3Click();
        settle();
        EXPECT_NEAR(form2->WebBrowser1->zoom(), c.zoom, 1e-12);
        // The size must come from the natural size each time. If zooms built on one another, the
        // round with the missing key would still show the 1.4 of the round before it.
        EXPECT_NEAR(form2->WebBrowser1->document()->defaultFont().pointSizeF(), naturalSize * c.zoom, 1e-9);
    }
}

TEST_F(ReaderTest, ZoomBeforeAnyPageChangesOnlyTheStoredValue)
{
    start();
    form2->Button5Click();
    form2->Button5Click();
    // The second step starts from the stored "1.1". In doubles 1.1 + 0.1 is 1.2000000000000002, so
    // the value has to be rounded when it is written as text.
    EXPECT_EQ(store::ReaderSettings().zoom(), QStringLiteral("1.2"));
    EXPECT_FALSE(form2->WebBrowser1->hasDocument());
    EXPECT_EQ(form2->WebBrowser1->zoom(), 1);
    openChapter(0);
    EXPECT_NEAR(form2->WebBrowser1->zoom(), 1.2, 1e-12);
}

TEST_F(ReaderTest, ZoomOutAfterAFailedWriteKeepsThePageZoom)
{
    writeConfig(QStringLiteral("[系统设置]\r\n页面缩减=1.5\r\n"));
    start();
    openChapter(0);
    // Set after the chapter is open, since opening it has to write the page file into the same
    // folder.
    ReadOnlyFolder readOnly(folder.path());
    try {
        form2->Button6Click();
        ADD_FAILURE() << "the write did not fail";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + store::settingsPath());
    }
    // The page changes before the value is written, so a failed write leaves the two apart: 1.4 on
    // the page and 1.5 in the file.
    EXPECT_NEAR(form2->WebBrowser1->zoom(), 1.4, 1e-12);
    EXPECT_EQ(store::ReaderSettings().zoom(), QStringLiteral("1.5"));
}

// --- Colours and bold ---------------------------------------------------------------------

TEST_F(ReaderTest, ColourCommandsStoreTheChoiceForTheNextPage)
{
    QList<QColor> openedOn;
    // One answer for each of the four clicks below, taken from the front; std::nullopt stands for
    // a cancelled dialog. A further dialog would find the list empty, so a new click needs a new
    // answer.
    std::vector<std::optional<QColor>> answers{QColor(255, 0, 0), QColor(0x12, 0x34, 0x56), std::nullopt, std::nullopt};
    const ColourDialogAnswers answerer([&](const QColor &initial) {
        openedOn << initial;
        const auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    start();
    openChapter(0);
    const QString shown = form2->WebBrowser1->toHtml();

    form2->Button8->click(); // red as the font colour
    form2->Button9->click(); // 123456 as the background
    form2->Button8->click(); // cancelled
    form2->Button9->click(); // cancelled

    // Both buttons share one starting colour, the last one chosen. The background dialog opens on
    // the red just picked for the font, and the font dialog then opens on the background's 123456.
    // Cancelling changes neither this colour nor the stored values.
    EXPECT_EQ(openedOn,
              (QList<QColor>{Qt::black, QColor(255, 0, 0), QColor(0x12, 0x34, 0x56), QColor(0x12, 0x34, 0x56)}));
    store::ReaderSettings settings;
    EXPECT_EQ(settings.fontColour(), QStringLiteral("FF0000"));
    EXPECT_EQ(settings.backgroundColour(), QStringLiteral("123456"));
    EXPECT_EQ(form2->WebBrowser1->toHtml(), shown); // nothing repainted until the next page
    EXPECT_TRUE(messages.messages.isEmpty());

    form2->Button2Click(); // the same chapter again: previous of the first
    settle();
    EXPECT_EQ(pageBytes(), codepage::toAnsi(QStringLiteral("<body bgcolor=#123456><font color=#FF0000>"
                                                           "<body bgcolor=#123456>")
                                            + chapterText(0) + QStringLiteral("</body></font></body>\r\n")));
    const QTextDocument *document = form2->WebBrowser1->document();
    // The page file alone would not show that the browser understands the nested tags, so the
    // colours are also read from the loaded document: the background from its root frame and the
    // font colour from the first piece of text.
    EXPECT_EQ(document->rootFrame()->frameFormat().background().color(), QColor(0x12, 0x34, 0x56));
    const QTextCharFormat text = document->begin().begin().fragment().charFormat();
    EXPECT_EQ(text.foreground().color(), QColor(255, 0, 0));
}

TEST_F(ReaderTest, BoldShowsItsMessageThenStoresTheValue)
{
    start();
    // Changing the state runs the handler just as a click does, so the message and the stored
    // value follow within this call.
    form2->CheckBox1->setChecked(true);
    EXPECT_EQ(store::ReaderSettings().bold(), QStringLiteral("open"));
    form2->CheckBox1->setChecked(false);
    EXPECT_EQ(store::ReaderSettings().bold(), QStringLiteral("close"));
    EXPECT_EQ(messages.messages,
              (QStringList{QStringLiteral("字体加粗下一章开启,"), QStringLiteral("字体加粗下一章关闭,")}));

    // The message comes first: a failing write follows it.
    messages.messages.clear();
    {
        ReadOnlyFolder readOnly(folder.path());
        form2->CheckBox1->setChecked(true);
    }
    // The failed write arrives as a second message, after the one about bold type, and the earlier
    // "close" stays in the file although the box is now ticked.
    EXPECT_EQ(messages.messages, (QStringList{QStringLiteral("字体加粗下一章开启,"),
                                              QStringLiteral("Unable to write to ") + store::settingsPath()}));
    EXPECT_EQ(store::ReaderSettings().bold(), QStringLiteral("close"));

    // Brings the box back in line with the stored value, so the chapter opened next is expected
    // without the bold tags.
    form2->CheckBox1->setChecked(false);
    openChapter(0);
    EXPECT_EQ(pageBytes(), codepage::toAnsi(chapterText(0) + QStringLiteral("\r\n")));
}

TEST_F(ReaderTest, ThePageNeverReachesTheNetwork)
{
    // The link leads to a chapter page whose handler records requests, so following it would add a
    // second entry to the log.
    serveChapter(8, QStringLiteral("<img src=\"") + site.base() + QStringLiteral("/picture.png\"><a href=\"")
                        + site.base() + QStringLiteral("/c/1.html\">下一章</a>"));
    start();
    form1->ListView2->setText(0, 1, chapterAddress(8));
    openChapter(0);
    // Forces a layout of the whole document, the step at which a text document asks for its
    // images.
    form2->WebBrowser1->document()->adjustSize();
    settle();
    EXPECT_EQ(log.received(), std::vector<std::string>{"/c/8.html"});
    // Asks for the picture directly: an invalid QVariant means that the browser supplies nothing
    // for a network address.
    EXPECT_EQ(form2->WebBrowser1->loadResource(QTextDocument::ImageResource,
                                               QUrl(site.base() + QStringLiteral("/picture.png"))),
              QVariant());
}

} // namespace
