// The main window with the library: the two popup items at the menu's end, a book joining the
// library, its chapter list and chapters read from the library without the site (page file,
// caption, zoom, colours, bold and reading position as when fetched), a chapter not yet stored
// fetched as before and then stored, the library window's "read", the download's progress after
// the caption, and a book not in the library asked of the site exactly as before.
#include "Unit1.h"
#include "Unit2.h"
#include "busy_check.h"
#include "busy_state.h"
#include "demo_site.h"
#include "file_bytes.h"
#include "library/library_controller.h"
#include "library/library_pages.h"
#include "page_file.h"
#include "platform/codepage.h"
#include "printers.h"
#include "store_readingpositions.h"
#include "store_settings.h"
#include "window_fixtures.h"
#include "window_helpers.h"
#include "windows.h"

#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

using library::Download;
using namespace std::chrono_literals;

namespace {

QString u(const char16_t *text) { return QString::fromUtf16(text); }

// What the reader shows of a chapter: the page file's bytes, the caption, the zoom.
struct Shown {
    QByteArray page;
    QString caption;
    double zoom;
    bool operator==(const Shown &) const = default;
};

void PrintTo(const Shown &shown, std::ostream *os)
{
    PrintTo(shown.page, os);
    *os << " ";
    PrintTo(shown.caption, os);
    *os << " zoom " << shown.zoom;
}

class LibraryReadingTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        site = std::make_unique<DemoSite>(siteArguments);
        ASSERT_TRUE(site->isRunning());
        base = site->base();
        setLibraryPause(0);
        controller = std::make_unique<LibraryController>();
        form1 = makeMainWindow(base);
        form2 = makeReaderWindow(*form1);
        connectLibrary(*form1, *controller);
        form1->show();
        settle();
    }
    void TearDown() override
    {
        form2.reset();
        form1.reset();
        controller.reset();
        site.reset();
    }

    void setLibraryPause(int seconds)
    {
        platform::IniFile(store::settingsPath())
            .writeString(u(u"系统设置"), u(u"书库请求间隔"), QString::number(seconds));
    }

    // A search that lands on the demo site's first book: its row alone in the result list.
    void searchFirstBook()
    {
        form1->Edit1->setText(u(u"星海符师"));
        form1->Button1Click();
        ASSERT_EQ(form1->ListView1->rowCount(), 1);
        selectRow(form1->ListView1, 0);
    }
    void loadChapterList()
    {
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
        if (form2->isVisible())
            form2->close();
        settle();
    }
    qint64 joinLibraryAndWait()
    {
        form1->addToLibraryClick();
        EXPECT_TRUE(controller->library().downloader()->waitUntilIdle(60s));
        const std::optional<qint64> book = controller->library().bookOf(form1->ListView1->text(0, BookColumn::BookPage));
        EXPECT_TRUE(book);
        return book.value_or(0);
    }
    // The site's requests so far, the test's own marks left out. The site logs a request after
    // its answer has gone: a mark asked for now comes into the log after every request before it.
    qsizetype requestsSoFar()
    {
        const QString mark = u(u"/mark-%1").arg(++m_marks);
        try {
            site::HttpClient client;
            site::ResponseBuffer buffer;
            client.get(base + mark, buffer);
        } catch (const platform::Error &) {
            // 404, as meant
        }
        QStringList log;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            log = site->logLines();
            return !log.isEmpty() && log.last().contains(mark);
        }));
        return log.size() - m_marks;
    }
    // The requests after the first skip ones, the marks left out.
    QStringList requestsAfter(qsizetype skip)
    {
        requestsSoFar();
        QStringList requests;
        for (const QString &line : site->logLines())
            if (!line.contains(u(u"/mark-")))
                requests << line;
        return requests.mid(skip);
    }

    Shown shown() const { return {readBytes(pagefile::path()), form2->windowTitle(), form2->WebBrowser1->zoom()}; }

    QStringList siteArguments;
    std::unique_ptr<DemoSite> site;
    QString base;
    std::unique_ptr<LibraryController> controller;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;

private:
    int m_marks = 0;
};

TEST_F(LibraryReadingTest, ThePopupMenuEndsWithTheLibrarysItemsAfterASeparator)
{
    const QList<QAction *> existing{form1->N1,  form1->N12, form1->N25, form1->N26, form1->N27,
                                     form1->N28, form1->N29, form1->N30, form1->N31, form1->N35,
                                     form1->N32, form1->N33, form1->N34, form1->N36, form1->N37};
    const QList<QAction *> items = form1->PopupMenu1->actions();
    ASSERT_EQ(items.size(), existing.size() + 4);
    EXPECT_EQ(items.mid(0, existing.size()), existing);
    EXPECT_TRUE(items[15]->isSeparator());
    EXPECT_EQ(items[16], form1->AddToLibraryItem);
    EXPECT_EQ(items[16]->text(), u(u"加入书库"));
    EXPECT_EQ(items[17], form1->LibraryItem);
    EXPECT_EQ(items[17]->text(), u(u"我的书库"));
    EXPECT_EQ(items[18], form1->CheckUpdatesItem);
    EXPECT_EQ(items[18]->text(), u(u"检查更新"));

    // Without a selected row, 加入书库 refuses as the other book commands do, and makes no file.
    form1->ListView1->clearSelection();
    form1->AddToLibraryItem->trigger();
    EXPECT_EQ(messages.messages, QStringList{u(u"请至少选择一个项目")});
    messages.messages.clear();
    EXPECT_FALSE(QFileInfo::exists(inFolder(u(u"shuku.db"))));
}

TEST_F(LibraryReadingTest, AStoredBookIsReadWithoutTheSiteExactlyAsItWasFromTheSite)
{
    store::ReaderSettings settings;
    settings.setZoom(u(u"1.3"));
    settings.setFontColour(u(u"FF0000"));
    settings.setBackgroundColour(u(u"00FF00"));
    settings.setBold(u(u"open"));

    // From the site: the list and three chapters, the last two by the reader's next-page button.
    searchFirstBook();
    loadChapterList();
    ASSERT_EQ(form1->ListView2->rowCount(), 3);
    openChapter(0);
    std::vector<Shown> fromSite{shown()};
    for (int i = 1; i < 3; ++i) {
        form2->Button3Click();
        settle();
        fromSite.push_back(shown());
    }
    EXPECT_EQ(fromSite[0].caption, u(u"星海符师----第一章 观星台"));
    EXPECT_DOUBLE_EQ(fromSite[0].zoom, 1.3);
    closeReader();

    const qint64 book = joinLibraryAndWait();
    EXPECT_EQ(controller->library().store()->book(book)->download, Download::Done);

    // The site goes away.
    site.reset();
    loadChapterList();
    expectNotBusy(*form1, form2.get());
    EXPECT_EQ(form1->ListView2->rowCount(), 3);
    EXPECT_EQ(form1->panelText(StatusPanel::ToolState), u(u"搜索完成"));
    EXPECT_EQ(form1->panelText(StatusPanel::ChapterCount), u(u"3篇"));
    EXPECT_EQ(form1->wanzhengdizhi, base + u(u"/files/article/html/0/1/"));
    // The chapter last read (the third) is marked, as for a list from the site.
    EXPECT_EQ(markedRows(form1->ListView2), std::vector<int>{2});
    EXPECT_TRUE(messages.messages.isEmpty());

    openChapter(0);
    EXPECT_EQ(shown(), fromSite[0]);
    EXPECT_TRUE(form2->isVisible());
    EXPECT_FALSE(form1->isVisible());
    for (int i = 1; i < 3; ++i) {
        form2->Button3Click();
        settle();
        EXPECT_EQ(shown(), fromSite[size_t(i)]) << i;
        expectNotBusy(*form1, form2.get());
    }
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(u'\n').toStdString();
    closeReader();
    // The tool state says where the chapter came from.
    EXPECT_EQ(form1->panelText(StatusPanel::ToolState), u(u"已从书库载入"));
    // And the place is remembered as for a chapter from the site.
    const std::optional<QString> remembered = store::rememberedChapter(form1->wanzhengdizhi);
    EXPECT_EQ(remembered, std::optional<QString>(form1->wanzhengdizhi + u(u"3.html")));
}

TEST_F(LibraryReadingTest, AStoredBooksChapterListAndChaptersAskTheSiteNothing)
{
    searchFirstBook();
    joinLibraryAndWait();
    const qsizetype before = requestsSoFar();
    loadChapterList();
    openChapter(1);
    form2->Button4Click();
    settle();
    EXPECT_EQ(form2->windowTitle(), u(u"星海符师----第三章 风&amp;雨"));
    EXPECT_EQ(requestsSoFar(), before);
}

TEST_F(LibraryReadingTest, AChapterNotYetStoredIsFetchedAsBeforeAndThenStored)
{
    searchFirstBook();
    const QStringList fields = form1->ListView1->fields(0);
    // In the library with its list, its download paused before any chapter.
    library::Library &library = controller->library();
    ASSERT_TRUE(library.open(true));
    const qint64 book = library.store()->addBook(fields);
    library.store()->setDownload(book, Download::Paused);
    {
        site::HttpClient client;
        site::ResponseBuffer buffer;
        client.get(fields[0], buffer);
        const QString catalogue = library::pages::catalogueAddress(buffer.text());
        client.get(catalogue, buffer);
        library.store()->setChapterList(book, catalogue, library::pages::chapterPrefix(catalogue),
                                        library::pages::chapterRows(buffer.text()));
    }
    const qsizetype before = requestsSoFar();
    loadChapterList();
    EXPECT_EQ(requestsSoFar(), before); // the list came from the library
    openChapter(1);
    const QStringList asked = requestsAfter(before);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().contains(u(u"/files/article/html/0/1/2.html"))) << asked.first().toStdString();
    const QByteArray fromSite = readBytes(pagefile::path());
    EXPECT_NE(form1->panelText(StatusPanel::ToolState), u(u"已从书库载入"));

    // Stored after the command; opened again, it comes from the library.
    ASSERT_TRUE(library.downloader()->waitUntilIdle(10s));
    EXPECT_TRUE(library.store()->chapterText(book, u"2.html"));
    closeReader();
    openChapter(1);
    EXPECT_EQ(requestsSoFar(), before + 1);
    EXPECT_EQ(readBytes(pagefile::path()), fromSite);
    EXPECT_EQ(form1->panelText(StatusPanel::ToolState), u(u"已从书库载入"));
}

TEST_F(LibraryReadingTest, ABookNotInTheLibraryIsAskedOfTheSiteAsBefore)
{
    // A library with another book in it.
    form1->Edit1->setText(u(u"九霄灯火"));
    form1->Button1Click();
    ASSERT_EQ(form1->ListView1->rowCount(), 1);
    selectRow(form1->ListView1, 0);
    joinLibraryAndWait();

    searchFirstBook();
    const qsizetype before = requestsSoFar();
    loadChapterList();
    openChapter(0);
    const QStringList asked = requestsAfter(before);
    ASSERT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked[0].contains(u(u"/book/1.html")));
    EXPECT_TRUE(asked[1].contains(u(u"/files/article/html/0/1/index.html")));
    EXPECT_TRUE(asked[2].contains(u(u"/files/article/html/0/1/1.html")));
    EXPECT_FALSE(controller->library().bookOf(base + u(u"/book/1.html")));
    EXPECT_NE(form1->panelText(StatusPanel::ToolState), u(u"已从书库载入"));
    // The TXT download goes to the browser as for any other book.
    form1->N37Click();
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_TRUE(urls.urls.first().startsWith(base + u(u"/modules/article/txtarticle.php?id=")));
    urls.urls.clear();
}

TEST_F(LibraryReadingTest, TheLibraryWindowsReadShowsTheBookAndOpensTheChapterLastRead)
{
    searchFirstBook();
    loadChapterList();
    openChapter(1);
    closeReader();
    const qint64 book = joinLibraryAndWait();
    // The favourites are shown: reading from the library replaces them with the book's row.
    form1->N34Click();
    ASSERT_TRUE(form1->N34->isChecked());

    controller->showLibraryWindow();
    LibraryWindow *window = controller->window();
    ASSERT_TRUE(window);
    window->selectBook(book);
    EXPECT_EQ(window->rows()->index(0, int(LibraryColumn::LastRead)).data().toString(), u(u"第二章 会说话的符纸"));
    window->bookList->setFocus();
    QTest::keyClick(window->bookList, Qt::Key_Return);
    settle();
    ASSERT_EQ(form1->ListView1->rowCount(), 1);
    EXPECT_EQ(form1->ListView1->text(0, BookColumn::Title), u(u"星海符师"));
    EXPECT_FALSE(form1->N34->isChecked());
    EXPECT_EQ(form1->ListView2->rowCount(), 3);
    EXPECT_TRUE(form2->isVisible());
    EXPECT_EQ(form2->windowTitle(), u(u"星海符师----第二章 会说话的符纸"));
    EXPECT_EQ(form1->panelText(StatusPanel::ToolState), u(u"已从书库载入"));
}

TEST_F(LibraryReadingTest, ALibraryThatCannotBeOpenedLeavesEverythingAsBeforeAndIsSaidOnceAfterTheCommand)
{
    writeBytes(inFolder(u(u"shuku.db")), QByteArray(5000, 'x'));
    searchFirstBook();
    const qsizetype before = requestsSoFar();
    form1->ListView1DblClick();
    EXPECT_EQ(form1->ListView2->rowCount(), 3);
    // Said after the command, once.
    EXPECT_TRUE(messages.messages.isEmpty());
    settle();
    EXPECT_EQ(requestsSoFar(), before + 2);
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(messages.messages.first().contains(inFolder(u(u"shuku.db"))));
    messages.messages.clear();
    openChapter(0);
    settle();
    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(readBytes(inFolder(u(u"shuku.db"))), QByteArray(5000, 'x'));
}

class LibraryProgressTest : public LibraryReadingTest {
protected:
    LibraryProgressTest() { siteArguments = {u(u"--synthetic"), u(u"1:50")}; }
};

TEST_F(LibraryProgressTest, ADownloadShowsItsProgressAfterTheCaptionAndNowhereElse)
{
    setLibraryPause(1);
    const QString caption = form1->windowTitle();
    EXPECT_EQ(caption, u(u"Tolvane小说阅读器Ver2.0"));
    QList<QRect> panels;
    for (const QLabel *panel : form1->StatusBar1->findChildren<QLabel *>())
        panels << panel->geometry();

    form1->Edit1->setText(u(u"合成长卷1"));
    form1->Button1Click();
    ASSERT_EQ(form1->ListView1->rowCount(), 1);
    selectRow(form1->ListView1, 0);
    form1->addToLibraryClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->library().activity().stored > 0; }, 20000));
    {
        // Inside a command's busy state (whose one processing of events runs the timers) the
        // library shows nothing: it waits for the command's end.
        const QList<QLabel *> labels = form1->StatusBar1->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(labels.size(), 6);
        BusyState busy({form1->ListView1, form1->ListView2, form1->Button1, labels.at(5)},
                       {form1->ListView2, form1->Panel2, labels.at(3)});
        form1->showLibraryProgress(std::nullopt);
        busy.enter(BusyEntering::ChapterList);
        controller->showProgress();
        EXPECT_EQ(form1->windowTitle(), caption);
        busy.leave(BusyLeaving::ChapterList);
    }
    controller->showProgress();
    const int stored = controller->library().activity().stored;
    EXPECT_TRUE(form1->windowTitle().startsWith(caption + u(u"  [书库下载 "))) << form1->windowTitle().toStdString();
    EXPECT_TRUE(form1->windowTitle().endsWith(u(u"/50]"))) << form1->windowTitle().toStdString();
    EXPECT_GE(form1->windowTitle().section(u' ', -1).section(u'/', 0, 0).toInt(), stored);
    // Nothing else of the window moved or changed.
    QList<QRect> now;
    for (const QLabel *panel : form1->StatusBar1->findChildren<QLabel *>())
        now << panel->geometry();
    EXPECT_EQ(now, panels);

    controller->library().pauseBook(controller->library().store()->books().front().id);
    ASSERT_TRUE(controller->library().downloader()->waitUntilIdle(10s));
    controller->showProgress();
    EXPECT_EQ(form1->windowTitle(), caption);
}

// The library opens only once the main window has shown, and only when there is one.
TEST_F(LibraryReadingTest, ALibraryIsOpenedAfterTheWindowShowsAndGoesOnDownloading)
{
    controller->openSoon();
    QTest::qWait(LibraryController::openDelayMs + 100);
    EXPECT_FALSE(controller->library().store());
    EXPECT_FALSE(QFileInfo::exists(inFolder(u(u"shuku.db"))));

    // A library left by a run that was downloading.
    searchFirstBook();
    const QStringList fields = form1->ListView1->fields(0);
    {
        library::Library left(inFolder(u(u"shuku.db")));
        ASSERT_TRUE(left.open(true));
        left.store()->addBook(fields);
    }
    form2.reset();
    form1.reset();
    controller = std::make_unique<LibraryController>();
    form1 = makeMainWindow(base);
    form2 = makeReaderWindow(*form1);
    connectLibrary(*form1, *controller);
    EXPECT_FALSE(controller->library().store());
    form1->show();
    controller->openSoon();
    EXPECT_FALSE(controller->library().store());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->library().store() != nullptr; }, 5000));
    ASSERT_TRUE(controller->library().downloader()->waitUntilIdle(30s));
    EXPECT_EQ(controller->library().store()->books().front().download, Download::Done);
    EXPECT_EQ(controller->library().store()->books().front().chaptersStored, 3);
}

} // namespace
