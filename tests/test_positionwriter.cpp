// The chapter first, the record after: yuedu.ini is written away from the window's thread. A disk
// whose syncs sleep (fsync and fdatasync below take the place of the C library's in this
// program) shows that neither a chapter move nor the page waits for the write; quick moves, a
// chapter list loaded at once and closing the windows lose no record; a failing disk loses
// nothing else and reports nothing.
#include "Unit1.h"
#include "Unit2.h"
#include "file_bytes.h"
#include "full_disk.h"
#include "platform/codepage.h"
#include "printers.h"
#include "readonly_folder.h"
#include "platform/quit_signals.h"
#include "scripted_site.h"
#include "shown_chapter_record.h"
#include "store_positionwriter.h"
#include "store_readingpositions.h"
#include "window_fixtures.h"
#include "window_helpers.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace store {
void PrintTo(const ReadingPosition &p, std::ostream *os)
{
    *os << "{" << p.book.toStdString() << " | " << p.address.toStdString() << " | " << p.title.toStdString() << "}";
}
} // namespace store

namespace {

// A disk whose syncs sleep while it is slow: each sync waits until the disk is fast again (at
// most ten seconds, so that a window thread caught in one comes back and the test can fail).
class SlowDisk {
public:
    static SlowDisk &instance()
    {
        static SlowDisk disk;
        return disk;
    }

    void setSlow(bool slow)
    {
        const std::lock_guard lock(m_mutex);
        m_slow = slow;
        m_changed.notify_all();
    }
    // Waits until a sync sleeps (a bound keeps a failing test from hanging).
    bool waitForSleeper()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_sleeping > 0; });
    }
    bool sleeping()
    {
        const std::lock_guard lock(m_mutex);
        return m_sleeping > 0;
    }
    int syncs()
    {
        const std::lock_guard lock(m_mutex);
        return m_syncs;
    }

    int sync(const char *name, int fd)
    {
        {
            std::unique_lock lock(m_mutex);
            ++m_syncs;
            if (m_slow) {
                ++m_sleeping;
                m_changed.notify_all();
                m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_slow; });
                --m_sleeping;
                m_changed.notify_all();
            }
        }
        using Sync = int (*)(int);
        const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, name));
        return real(fd);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_slow = false;
    int m_sleeping = 0;
    int m_syncs = 0;
};

// The disk is slow for as long as the guard lives.
struct SlowWhileAlive {
    SlowWhileAlive() { SlowDisk::instance().setSlow(true); }
    ~SlowWhileAlive() { SlowDisk::instance().setSlow(false); }
    SlowWhileAlive(const SlowWhileAlive &) = delete;
    SlowWhileAlive &operator=(const SlowWhileAlive &) = delete;
};

} // namespace

extern "C" int fsync(int fd) { return SlowDisk::instance().sync("fsync", fd); }
extern "C" int fdatasync(int fd) { return SlowDisk::instance().sync("fdatasync", fd); }

namespace {

using store::ReadingPosition;
using Positions = QList<ReadingPosition>;

QString u(const char *text) { return QString::fromUtf8(text); }

ReadingPosition position(const char *book, int chapter)
{
    const QString prefix = u("http://site.example/%1/").arg(QLatin1String(book));
    return {prefix, prefix + QString::number(chapter) + u(".html"), u("第%1章").arg(chapter)};
}

QByteArray twoBooks()
{
    return codepage::toAnsi(
        u("[阅读记录]\r\nbook1=http://site.example/a/\r\naddress1=http://site.example/a/3.html\r\n"
          "title1=第3章\r\nbook2=http://site.example/b/\r\naddress2=http://site.example/b/9.html\r\n"
          "title2=第9章\r\n"));
}

class WriterTest : public ProgramFolderTest {
protected:
    QString file() const { return folder.filePath(u("yuedu.ini")); }
};

TEST_F(WriterTest, TheFileIsWrittenThroughTheSlowDisk)
{
    const int before = SlowDisk::instance().syncs();
    ASSERT_TRUE(store::rememberChapter(position("a", 1)));
    EXPECT_GT(SlowDisk::instance().syncs(), before);
}

TEST_F(WriterTest, RecordsHandedOverWhileTheDiskSleepsAreWrittenInOrderBeforeTheWriterGoes)
{
    writeBytes(file(), twoBooks());
    const QByteArray before = readBytes(file());
    {
        store::ReadingPositionWriter writer;
        {
            SlowWhileAlive slow;
            writer.remember(position("c", 1));
            ASSERT_TRUE(SlowDisk::instance().waitForSleeper());
            // Handed over while the first write sleeps: they wait, and go in together.
            writer.remember(position("b", 10));
            writer.remember(position("c", 2));
            writer.remember(position("d", 1));
            EXPECT_EQ(readBytes(file()), before);
        }
    }
    EXPECT_EQ(store::readReadingPositions(),
              (Positions{position("d", 1), position("c", 2), position("b", 10), position("a", 3)}));
}

TEST_F(WriterTest, AReaderOfTheFileSeesEveryRecordHandedOverBeforeIt)
{
    store::ReadingPositionWriter writer;
    writer.remember(position("a", 1));
    writer.remember(position("b", 2));
    EXPECT_EQ(store::rememberedChapter(position("a", 1).book), position("a", 1).address);
    writer.remember(position("a", 7));
    EXPECT_EQ(store::readReadingPositions(), (Positions{position("a", 7), position("b", 2)}));
}

// SIGTERM, SIGINT and SIGHUP, taken through the event loop: the chapter held (its hand-over still
// posted) and the record waiting for its pause are written at once, and the loop ends with the
// status 128 + the signal's number, as main() then returns it. (tests/e2e/ending.sh ends the real
// program so, and by taking its X server away.)
struct QuitSignalCase {
    const char *name;
    int number;
    int status;
};

void PrintTo(const QuitSignalCase &c, std::ostream *os) { *os << c.name; }

class QuitSignalTest : public WriterTest, public ::testing::WithParamInterface<QuitSignalCase> { };

TEST_P(QuitSignalTest, WritesWhatWaitsAndEndsTheLoop)
{
    static const bool installed = [] {
        // The test may have been started with a signal ignored, which the program keeps so.
        for (const int number : {SIGTERM, SIGINT, SIGHUP})
            std::signal(number, SIG_DFL);
        platform::installQuitSignals();
        return true;
    }();
    ASSERT_TRUE(installed);
    {
        ShownChapterRecord record;
        record.rememberAfterPaint(position("a", 1));
        QCoreApplication::processEvents(); // handed over: waits for its pause
        record.rememberAfterPaint(position("b", 2)); // held, its hand-over posted
        ASSERT_EQ(std::raise(GetParam().number), 0);
        QTimer::singleShot(std::chrono::seconds(20), qApp, [] { QCoreApplication::exit(-1); });
        EXPECT_EQ(QCoreApplication::exec(), GetParam().status);
        // Read as bytes: the readers of the store would flush the writer first.
        const QByteArray written = readBytes(file());
        EXPECT_TRUE(written.contains("address1=http://site.example/b/2.html")) << written.toStdString();
        EXPECT_TRUE(written.contains("address2=http://site.example/a/1.html")) << written.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest,
                         ::testing::Values(QuitSignalCase{"SIGTERM", SIGTERM, 143},
                                           QuitSignalCase{"SIGINT", SIGINT, 130},
                                           QuitSignalCase{"SIGHUP", SIGHUP, 129}),
                         [](const auto &info) { return std::string(info.param.name); });

// Records handed over one after another, a few milliseconds apart as when the Right key is held
// down, go into the file in one rewrite once they stop, without a flush.
TEST_F(WriterTest, MovesInQuickSuccessionGoInOneRewriteOnceTheyStop)
{
    const auto waitForFile = [&](const QByteArray &unlike) {
        for (int tries = 0; tries < 1000 && readBytes(file()) == unlike; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    store::ReadingPositionWriter writer;
    // The syncs of one rewrite.
    const QByteArray missing = readBytes(file());
    int before = SlowDisk::instance().syncs();
    writer.remember(position("a", 1));
    waitForFile(missing);
    writer.flush();
    const int oneRewrite = SlowDisk::instance().syncs() - before;
    ASSERT_GT(oneRewrite, 0);

    const QByteArray written = readBytes(file());
    before = SlowDisk::instance().syncs();
    for (int chapter = 2; chapter <= 9; ++chapter) {
        writer.remember(position("a", chapter));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    waitForFile(written);
    writer.flush();
    EXPECT_EQ(SlowDisk::instance().syncs() - before, oneRewrite);
    EXPECT_EQ(store::readReadingPositions(), Positions{position("a", 9)});
}

struct FailingDiskCase {
    const char *name;
    std::function<std::shared_ptr<void>(const QString &folder)> during;
};

class FailingDiskTest : public WriterTest, public ::testing::WithParamInterface<FailingDiskCase> { };

// The writer's thread starts with the rights of the thread that hands the record over, so the
// guards (which take rights from this thread) hold for it too.
TEST_P(FailingDiskTest, LosesNothingElseAndReportsNothing)
{
    writeBytes(file(), twoBooks());
    const QByteArray before = readBytes(file());
    store::ReadingPositionWriter writer;
    {
        const auto guard = GetParam().during(folder.path());
        EXPECT_NO_THROW(writer.remember(position("c", 1)));
        writer.flush();
        EXPECT_EQ(readBytes(file()), before);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u("yuedu.ini")});
    }
    writer.remember(position("d", 4));
    EXPECT_EQ(store::readReadingPositions(), (Positions{position("d", 4), position("a", 3), position("b", 9)}));
}

INSTANTIATE_TEST_SUITE_P(
    Disks, FailingDiskTest,
    ::testing::Values(FailingDiskCase{"ReadOnlyFolder",
                                      [](const QString &folder) { return std::make_shared<ReadOnlyFolder>(folder); }},
                      FailingDiskCase{"Full", [](const QString &) { return std::make_shared<FullDisk>(64); }}),
    [](const auto &info) { return std::string(info.param.name); });

// --- The windows -------------------------------------------------------------------------------

QString catalogueLink(const QString &address)
{
    return u("<a title=\"点击阅读《书》\" href=\"") + address
           + u("\" target=\"_blank\"><IMG  src=\"/images/dian.gif\" border=0></a>");
}

QString chapterTitle(int row) { return u("第%1章").arg(row + 1); }

constexpr int chapters = 30;

// One book of 30 chapters, its chapter pages made up for any "/a/N.html".
class MovesOnASlowDiskTest : public WithReader<SiteTest<ScriptedSite>> {
protected:
    MovesOnASlowDiskTest() : WithReader(&MovesOnASlowDiskTest::chapterPage) { }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WithReader::SetUp());
        site.set("/book/a.html",
                 {200, u("<html>") + catalogueLink(site.base() + u("/a/index.html")) + u("</html>"), {}});
        QString catalogue = u("<table><tr>");
        for (int row = 0; row < chapters; ++row)
            catalogue += u("<td><a href=\"%1.html\">").arg(row + 1) + chapterTitle(row) + u("</a></td>");
        site.set("/a/index.html", {200, catalogue + u("</tr></table>"), {}});
        openWindows();
        form1->show();
        form1->addBookRow(u("1"), {site.base() + u("/book/a.html"), u("书a"), QString(), QString(), QString(),
                                   QString(), QString(), QString()});
    }

    static std::optional<Reply> chapterPage(const QString &target)
    {
        return Reply{200, u("<div id=\"content\">") + target + u("正文<center><div id=\"lastcp\">"), {}};
    }

    QString prefix() const { return site.base() + u("/a/"); }
    ReadingPosition chapter(int row) const
    {
        return {prefix(), prefix() + u("%1.html").arg(row + 1), chapterTitle(row)};
    }

    void loadBook()
    {
        selectRow(form1->ListView1, 0);
        form1->ListView1DblClick();
        settle();
    }
    void right() { QTest::keyClick(form2->WebBrowser1, Qt::Key_Right); }

    // The chapter list's mark of the chapter last shown.
    std::vector<int> markedRows() const { return ::markedRows(form1->ListView2); }
    // The reader shows row's chapter: its caption, its page, its mark in the list.
    void expectShown(int row)
    {
        EXPECT_EQ(form2->windowTitle(), u("书a----") + chapterTitle(row));
        EXPECT_TRUE(form2->WebBrowser1->toPlainText().contains(u("/a/%1.html").arg(row + 1)))
            << form2->WebBrowser1->toPlainText().toStdString();
        EXPECT_EQ(markedRows(), std::vector<int>{row});
    }
};

class AfterMovesTest;

struct AfterMovesCase {
    const char *name;
    std::function<void(AfterMovesTest &)> then; // after the last move, the disk fast again
};

class AfterMovesTest : public MovesOnASlowDiskTest, public ::testing::WithParamInterface<AfterMovesCase> {
public:
    using MovesOnASlowDiskTest::loadBook;
    using MovesOnASlowDiskTest::markedRows;
    std::unique_ptr<TForm1> &main() { return form1; }
    std::unique_ptr<TForm2> &reader() { return form2; }
};

TEST_P(AfterMovesTest, TheMovesDoNotWaitForTheDiskAndTheLastChapterShownIsRemembered)
{
    loadBook();
    selectRow(form1->ListView2, 2);
    form1->ListView2DblClick();
    settle();
    form2->ApplicationEvents1Activate();
    store::flushReadingPositionWriters();
    {
        SlowWhileAlive slow;
        right();
        settle();
        // The record of chapter 4 is being written, and sleeps in the disk's sync...
        ASSERT_TRUE(SlowDisk::instance().waitForSleeper());
        expectShown(3);
        // ...while the next moves show their pages.
        right();
        settle();
        expectShown(4);
        right();
        settle();
        expectShown(5);
        EXPECT_TRUE(SlowDisk::instance().sleeping());
        // The last one, as the reader asks for it, not even handed over yet.
        form1->openChapter(paging::ChapterMove::Next);
        expectShown(6);
        EXPECT_TRUE(SlowDisk::instance().sleeping());
    }
    form2->ApplicationEvents1Deactivate();
    GetParam().then(*this);
    EXPECT_EQ(store::readReadingPositions(), Positions{chapter(6)});
    EXPECT_TRUE(messages.messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Then, AfterMovesTest,
                         ::testing::Values(AfterMovesCase{"TheEventsRun", [](AfterMovesTest &) { settle(); }},
                                           AfterMovesCase{"TheChapterListIsLoadedAtOnce",
                                                          [](AfterMovesTest &test) {
                                                              test.reader()->close();
                                                              test.loadBook();
                                                              EXPECT_EQ(test.markedRows(), std::vector<int>{6});
                                                          }},
                                           // As at the end of main(): the reader goes, then the main window.
                                           AfterMovesCase{"TheWindowsAreDestroyed",
                                                          [](AfterMovesTest &test) {
                                                              test.reader().reset();
                                                              test.main().reset();
                                                          }}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
