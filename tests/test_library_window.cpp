// "我的书库", the library window, over a real shuku.db in the test's program folder: its rows, its
// commands on the selected book (pause, go on, remove after the question, open the book's page),
// the keyboard, the pause setting and its remembered place and size.
#include "file_bytes.h"
#include "library/library_controller.h"
#include "library/library_pace.h"
#include "library/library_rows.h"
#include "platform/codepage.h"
#include "printers.h"
#include "store_readingpositions.h"
#include "window_fixtures.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using library::Download;
using library::DownloadActivity;
using library::StoredBook;

namespace {

// Eight fields in the order singleBookFields gives them, with the page address both first and
// third. The id goes into the address alone, so id 2 gives the /book/2.html that the open-page
// test expects.
QStringList bookFields(int id, const QString &title, const QString &author)
{
    const QString page = QStringLiteral("http://127.0.0.1:9/book/%1.html").arg(id);
    return {page, title, page, QStringLiteral("最新"), author, QStringLiteral("1000"), QStringLiteral("2024"),
            QStringLiteral("连载")};
}

// Titles and file names alternate in one flat list, two cells to a chapter: a count of 3 gives six
// cells, from 第1章 and 1.html to 第3章 and 3.html. The names are relative to the folder address
// handed to setChapterList beside them.
RowModel::Cells titleFiles(int count)
{
    RowModel::Cells cells;
    for (int i = 1; i <= count; ++i) {
        cells.push_back(QStringLiteral("第%1章").arg(i));
        cells.push_back(QStringLiteral("%1.html").arg(i));
    }
    return cells;
}

// The controller is built after the base's SetUp and dropped in TearDown, which GoogleTest runs
// before the fixture is destroyed. So the window and the library go while the base's recorders
// (messages, urls) still exist.
class LibraryWindowTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        controller = std::make_unique<LibraryController>();
    }
    void TearDown() override { controller.reset(); }

    // Two books: the first with a list of three chapters, two stored and the second read; the
    // second paused before its list was fetched. Both kept from downloading (the site is nowhere).
    void makeLibrary()
    {
        // Tests start without shuku.db, so open(true) has to make the library here. Call this
        // before showWindow: the expected rows are read right after the window is shown.
        library::Library &library = controller->library();
        ASSERT_TRUE(library.open(true));
        library::Store &store = *library.store();
        first = store.addBook(bookFields(1, QStringLiteral("星海符师"), QStringLiteral("林远")));
        second = store.addBook(bookFields(2, QStringLiteral("山河旧梦"), QStringLiteral("苏晚")));
        store.setChapterList(first, QStringLiteral("http://127.0.0.1:9/files/1/index.html"),
                             QStringLiteral("http://127.0.0.1:9/files/1/"), titleFiles(3));
        // Two of the three listed chapters get a text, which is what makes the first row read 2/3.
        store.storeChapters({{first, QStringLiteral("1.html"), QStringLiteral("一"), 1},
                             {first, QStringLiteral("2.html"), QStringLiteral("二"), 1}});
        // Done is set by hand although the third chapter has no text: the state column follows
        // this value, not the chapter counts.
        store.setDownload(first, Download::Done);
        store.setDownload(second, Download::Paused);
        // The place last read is kept outside the library and is tied to the book by the folder
        // address, the same one given to setChapterList. The local variable named store does not
        // get in the way: before :: only namespaces and types are looked up.
        store::rememberChapter({QStringLiteral("http://127.0.0.1:9/files/1/"),
                                QStringLiteral("http://127.0.0.1:9/files/1/2.html"), QStringLiteral("第2章")});
    }

    // EXPECT_TRUE is used because the ASSERT macros return without a value and so compile only in
    // functions returning void. A missing window therefore reaches the caller as a null pointer.
    LibraryWindow *showWindow()
    {
        controller->showLibraryWindow();
        LibraryWindow *window = controller->window();
        EXPECT_TRUE(window && window->isVisible());
        return window;
    }

    QString cell(LibraryWindow *window, int row, LibraryColumn column)
    {
        // data() without a role asks for the display text, so the tests compare what the list
        // shows. The enumerator's value is the column number.
        return window->rows()->index(row, int(column)).data().toString();
    }

    std::unique_ptr<LibraryController> controller;
    // Both ids are 0 until makeLibrary stores what addBook returned.
    qint64 first = 0;
    qint64 second = 0;
};

TEST_F(LibraryWindowTest, OneRowPerBookWithItsStoredChaptersTheChapterLastReadAndItsState)
{
    makeLibrary();
    LibraryWindow *window = showWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("我的书库"));
    ASSERT_EQ(window->rows()->rowCount(), 2);
    EXPECT_EQ(window->rows()->headerData(int(LibraryColumn::Chapters), Qt::Horizontal).toString(),
              QStringLiteral("已存章节"));
    EXPECT_EQ(cell(window, 0, LibraryColumn::Title), QStringLiteral("星海符师"));
    EXPECT_EQ(cell(window, 0, LibraryColumn::Author), QStringLiteral("林远"));
    // Two chapters stored of three known.
    EXPECT_EQ(cell(window, 0, LibraryColumn::Chapters), QStringLiteral("2/3"));
    EXPECT_EQ(cell(window, 0, LibraryColumn::LastRead), QStringLiteral("第2章"));
    EXPECT_EQ(cell(window, 0, LibraryColumn::State), QStringLiteral("已完成"));
    EXPECT_EQ(cell(window, 1, LibraryColumn::Title), QStringLiteral("山河旧梦"));
    // The second book never got a chapter list, so its total is unknown and shows as a question
    // mark instead of 0.
    EXPECT_EQ(cell(window, 1, LibraryColumn::Chapters), QStringLiteral("0/?"));
    EXPECT_EQ(cell(window, 1, LibraryColumn::LastRead), QString());
    // This pause was stored without a reason, so no colon and text follow it.
    EXPECT_EQ(cell(window, 1, LibraryColumn::State), QStringLiteral("已暂停"));
    EXPECT_EQ(window->statusLine->text(), QStringLiteral("共2本书"));
    // The first row is selected and the list has the focus: the keys act at once.
    EXPECT_EQ(window->selectedBook(), std::optional<qint64>(first));
}

// The two text functions work on plain values, so neither a window nor a database is needed. The
// book and the activity are changed step by step, and each check builds on the values left by the
// one before.
TEST(LibraryRows, TheStateSaysWhatTheDownloadDoes)
{
    StoredBook book;
    book.id = 4;
    book.hasChapterList = true;
    book.chaptersKnown = 300;
    book.chaptersStored = 12;
    DownloadActivity idle;
    EXPECT_EQ(downloadStateText(book, idle), QStringLiteral("等待下载"));
    // The second value is the id of the book being fetched and has to equal book.id for the
    // activity to count. Its 13 then wins over the 12 stored in the book: 13/300.
    DownloadActivity fetching{true, 4, QStringLiteral("书"), 13, 300, QString(), 0};
    EXPECT_EQ(downloadStateText(book, fetching), QStringLiteral("正在下载 13/300"));
    EXPECT_EQ(chaptersText(book, fetching), QStringLiteral("13/300"));
    DownloadActivity other = fetching;
    // With the activity on book 5, book 4 is only waiting and falls back to its own count, 12/300.
    other.book = 5;
    EXPECT_EQ(downloadStateText(book, other), QStringLiteral("等待下载"));
    EXPECT_EQ(chaptersText(book, other), QStringLiteral("12/300"));
    DownloadActivity halted;
    // A halt names no book here, yet it shows on book 4, which is still waiting for its download.
    halted.halted = QStringLiteral("The disk is full.");
    EXPECT_EQ(downloadStateText(book, halted), QStringLiteral("已暂停：The disk is full."));
    book.download = Download::Paused;
    book.reason = QStringLiteral("paused after 5 failed requests in a row; the last: HTTP/1.1 500");
    EXPECT_EQ(downloadStateText(book, idle),
              QStringLiteral("已暂停：paused after 5 failed requests in a row; the last: HTTP/1.1 500"));
    book.download = Download::Failed;
    book.reason = QStringLiteral("2 chapters could not be fetched");
    EXPECT_EQ(downloadStateText(book, idle), QStringLiteral("失败：2 chapters could not be fetched"));
    book.download = Download::Done;
    // Done wins over an activity that still names this book, and the reason left from the failure
    // above is not shown.
    EXPECT_EQ(downloadStateText(book, fetching), QStringLiteral("已完成"));
    book.download = Download::Wanted;
    book.hasChapterList = false;
    book.chaptersKnown = 0;
    // Same book, but no chapter list yet: the text tells that the list is being read instead of
    // showing 0/0.
    DownloadActivity listing{true, 4, QStringLiteral("书"), 0, 0, QString(), 0};
    EXPECT_EQ(downloadStateText(book, listing), QStringLiteral("正在读取目录"));
}

TEST_F(LibraryWindowTest, DeleteRemovesTheBookOnlyAfterTheQuestionIsAnsweredYes)
{
    makeLibrary();
    LibraryWindow *window = showWindow();
    window->selectBook(first);
    window->bookList->setFocus();
    {
        // Each QuestionAnswers covers one block and records the questions asked in it, so the
        // second block counts from zero. The question names the 2 stored chapters, not the 3
        // listed.
        QuestionAnswers no(false);
        QTest::keyClick(window->bookList, Qt::Key_Delete);
        EXPECT_EQ(no.questions, QStringList{QStringLiteral("从书库中移除《星海符师》及其已存的2章？")});
    }
    EXPECT_EQ(window->rows()->rowCount(), 2);
    EXPECT_TRUE(controller->library().store()->book(first));
    {
        QuestionAnswers yes(true);
        QTest::keyClick(window->bookList, Qt::Key_Delete);
        EXPECT_EQ(yes.questions.size(), 1);
    }
    ASSERT_EQ(window->rows()->rowCount(), 1);
    EXPECT_EQ(cell(window, 0, LibraryColumn::Title), QStringLiteral("山河旧梦"));
    EXPECT_FALSE(controller->library().store()->book(first));
    // The stored texts have to go with the book, not just its row.
    EXPECT_FALSE(controller->library().store()->chapterText(first, u"1.html"));
}

TEST_F(LibraryWindowTest, TheCommandsActOnTheSelectedBookOnly)
{
    makeLibrary();
    LibraryWindow *window = showWindow();
    // Showing the window selects the first row, so the selection is taken away to reach the state
    // without a book.
    window->bookList->clearSelection();
    EXPECT_FALSE(window->readButton->isEnabled());
    EXPECT_FALSE(window->removeButton->isEnabled());

    window->selectBook(second);
    EXPECT_TRUE(window->pauseButton->isEnabled());
    QTest::mouseClick(window->openPageButton, Qt::LeftButton);
    EXPECT_EQ(urls.urls, QStringList{QStringLiteral("http://127.0.0.1:9/book/2.html")});
    urls.urls.clear();

    // Going on asks the site again (here nowhere: the failures pause it once more, with why).
    controller->library().setPauseSeconds(0);
    QTest::mouseClick(window->downloadButton, Qt::LeftButton);
    EXPECT_EQ(controller->library().store()->book(second)->download, Download::Wanted);
    // The downloader has to be at rest before the pause is clicked; otherwise it could still
    // change the book's state after the click.
    ASSERT_TRUE(controller->library().downloader()->waitUntilIdle(std::chrono::seconds(60)));
    QTest::mouseClick(window->pauseButton, Qt::LeftButton);
    EXPECT_EQ(controller->library().store()->book(second)->download, Download::Paused);
    window->refresh();
    // The pause by hand replaces the one made by the failures: the state is the bare word again,
    // without a reason. The row is looked up by id, so the check does not depend on the order of
    // the books.
    EXPECT_EQ(cell(window, window->rows()->rowOf(second), LibraryColumn::State), QStringLiteral("已暂停"));
    EXPECT_EQ(controller->library().store()->book(first)->download, Download::Done);
}

TEST_F(LibraryWindowTest, ThePauseBetweenRequestsIsASettingOfConfigIni)
{
    makeLibrary();
    LibraryWindow *window = showWindow();
    // With no setting stored yet the box shows 1 second; its range is 0 to 60.
    EXPECT_EQ(window->pauseSetting->value(), 1);
    EXPECT_EQ(window->pauseSetting->maximum(), 60);
    EXPECT_EQ(window->pauseSetting->minimum(), 0);
    // Changing the value is enough to store it; no button is pressed and the window stays open.
    window->pauseSetting->setValue(7);
    EXPECT_EQ(library::pace::storedPauseSeconds(), 7);
    // The file is in the ANSI code page, so its bytes are decoded before the Chinese key is
    // searched for.
    EXPECT_TRUE(codepage::fromAnsi(readBytes(inFolder(QStringLiteral("Config.ini"))))
                    .contains(QStringLiteral("书库请求间隔=7")));
}

TEST_F(LibraryWindowTest, ItIsLaidOutToItsSizeAndOpensWhereItWasLeft)
{
    makeLibrary();
    LibraryWindow *window = showWindow();
    window->resize(900, 600);
    window->move(40, 50);
    // Layouts are applied through posted events, so heights are read only after these have run.
    QCoreApplication::processEvents();
    const int listHeight = window->bookList->height();
    window->resize(900, 700);
    QCoreApplication::processEvents();
    // The 100 pixels added to the window all go to the list; the controls around it keep their
    // height.
    EXPECT_EQ(window->bookList->height(), listHeight + 100);
    EXPECT_LT(window->readButton->geometry().bottom(), window->height());
    // Taken before the close, as the size the next window has to come back with.
    const QRect left = window->geometry();
    window->close();

    // A new run's window opens where this one was left.
    controller.reset();
    controller = std::make_unique<LibraryController>();
    LibraryWindow *again = showWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(again->size(), left.size());
}

TEST_F(LibraryWindowTest, WithoutALibraryTheWindowSaysHowABookJoinsAndMakesNoFile)
{
    // makeLibrary is left out on purpose: showing the window must not make shuku.db, as opening
    // with true does.
    LibraryWindow *window = showWindow();
    EXPECT_EQ(window->rows()->rowCount(), 0);
    EXPECT_EQ(window->statusLine->text(), QStringLiteral("书库中还没有书：在结果列表的右键菜单中选择“加入书库”。"));
    EXPECT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("shuku.db"))));
}

TEST_F(LibraryWindowTest, ALibraryThatCannotBeUsedIsSaidOnceAndLeftAsItWas)
{
    // Plain text without the header of an SQLite file, so the library cannot be opened.
    writeBytes(inFolder(QStringLiteral("shuku.db")), QByteArray("not a library at all, just some bytes"));
    LibraryWindow *window = showWindow();
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(messages.messages.first().contains(inFolder(QStringLiteral("shuku.db"))));
    EXPECT_TRUE(messages.messages.first().contains(QStringLiteral("is not a database")));
    EXPECT_EQ(window->statusLine->text(), messages.messages.first());
    // Emptied so that the checks below count only what is said from here on.
    messages.messages.clear();
    // Inside a command the library is asked nothing more and says nothing.
    EXPECT_FALSE(controller->storedBook(QStringLiteral("http://127.0.0.1:9/book/1.html")));
    // Gives a message that was put off to the event loop the chance to appear before the list is
    // found empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.messages.isEmpty());
    // "加入书库" says it again and writes nothing.
    controller->addBook(bookFields(1, QStringLiteral("书"), QStringLiteral("人")));
    EXPECT_EQ(messages.messages.size(), 1);
    messages.messages.clear();
    // Compared byte for byte: neither the window, the lookup nor the attempt to add a book may
    // touch the file.
    EXPECT_EQ(readBytes(inFolder(QStringLiteral("shuku.db"))), QByteArray("not a library at all, just some bytes"));
}

} // namespace
