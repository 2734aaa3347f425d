// The update check as the windows show it, against the demo site: "检查更新" at the end of the
// result list's popup menu checks the favourites in the background; the favourites shown then
// mark a favourite with news in bold (as the chapter list marks the chapter last read) with a
// tooltip saying what is new, and shoucang.ini is never written. The library window's "全部检查"
// and "检查更新" show each book's news after its state.
#include "Unit1.h"
#include "book_page.h"
#include "demo_site.h"
#include "file_bytes.h"
#include "library/library_controller.h"
#include "library/update_settings.h"
#include "printers.h"
#include "site.h"
#include "store_favourites.h"
#include "store_readingpositions.h"
#include "store_settings.h"
#include "window_fixtures.h"
#include "window_helpers.h"
#include "windows.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QString u(const char16_t *text) { return QString::fromUtf16(text); }

class UpdateNewsTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        site = std::make_unique<DemoSite>();
        ASSERT_TRUE(site->isRunning());
        platform::IniFile(store::settingsPath()).writeString(u(u"系统设置"), u(u"书库请求间隔"), QStringLiteral("0"));
        controller = std::make_unique<LibraryController>();
        form1 = makeMainWindow(site->base());
        connectLibrary(*form1, *controller);
        form1->show();
        settle();
    }
    void TearDown() override
    {
        form1.reset();
        controller.reset();
        site.reset();
    }

    QStringList fieldsOf(int book)
    {
        const QString page = site->base() + QStringLiteral("/book/%1.html").arg(book);
        site::HttpClient client;
        site::ResponseBuffer buffer;
        client.get(page, buffer);
        return bookpage::singleBookFields(buffer.text(), page);
    }
    // Favourites 1 (its latest chapter as the site names it now) and 2 (an older one).
    QByteArray writeFavourites()
    {
        QStringList older = fieldsOf(2);
        older[3] = u(u"第一章 旧的");
        store::writeFavourite(1, store::favouriteValue(fieldsOf(1)));
        store::writeFavourite(2, store::favouriteValue(older));
        return readBytes(store::favouritesPath());
    }
    void waitForTheCheck()
    {
        ASSERT_TRUE(controller->library().updateCheck());
        ASSERT_TRUE(controller->library().updateCheck()->waitUntilDone(60s));
        controller->showProgress();
        settle();
    }
    QVariant caption(int row, int role) const { return form1->ListView1->model()->index(row, 0).data(role); }

    std::unique_ptr<DemoSite> site;
    std::unique_ptr<LibraryController> controller;
    std::unique_ptr<TForm1> form1;
};

TEST_F(UpdateNewsTest, TheResultListsCheckMarksTheFavouritesWithNewsAndLeavesShoucangIniAsItWas)
{
    const QByteArray before = writeFavourites();
    form1->N34Click();
    ASSERT_EQ(form1->ListView1->rowCount(), 2);
    EXPECT_FALSE(caption(1, Qt::FontRole).isValid());

    ASSERT_EQ(form1->PopupMenu1->actions().last(), form1->CheckUpdatesItem);
    form1->CheckUpdatesItem->trigger();
    waitForTheCheck();
    // The favourites shown are marked as soon as the results are in.
    EXPECT_FALSE(caption(0, Qt::FontRole).isValid());
    EXPECT_FALSE(caption(0, Qt::ToolTipRole).isValid());
    ASSERT_TRUE(caption(1, Qt::FontRole).isValid());
    EXPECT_TRUE(caption(1, Qt::FontRole).value<QFont>().bold());
    const QString tip = caption(1, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(u(u"有更新"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(fieldsOf(2).value(3))) << tip.toStdString();

    // And again when the favourites are shown anew.
    form1->N34Click();
    EXPECT_TRUE(caption(1, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(caption(0, Qt::FontRole).isValid());
    EXPECT_EQ(readBytes(store::favouritesPath()), before);
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(u'\n').toStdString();
}

TEST_F(UpdateNewsTest, TheLibraryWindowChecksOneBookOrAllAndShowsTheNewsAfterTheState)
{
    const QByteArray before = writeFavourites();
    controller->addBook(fieldsOf(1));
    ASSERT_TRUE(controller->library().downloader()->waitUntilIdle(60s));
    controller->showLibraryWindow();
    LibraryWindow *window = controller->window();
    ASSERT_TRUE(window);
    window->selectBook(controller->library().bookOf(fieldsOf(1).value(0)).value_or(0));
    ASSERT_TRUE(window->checkButton->isEnabled());
    QTest::mouseClick(window->checkButton, Qt::LeftButton);
    waitForTheCheck();
    QString state = window->rows()->index(0, int(LibraryColumn::State)).data().toString();
    // Never read: the chapters new since the list before, none.
    EXPECT_EQ(state, u(u"已完成")) << state.toStdString();
    std::map<QString, library::UpdateResult> results = controller->updateNews();
    ASSERT_EQ(results.size(), size_t(1));
    EXPECT_EQ(results.begin()->second.newChapters, 0);

    // Read up to the first chapter: every later one is new.
    const std::optional<library::StoredChapterList> list = controller->library().chapterList(fieldsOf(1).value(0));
    ASSERT_TRUE(list && list->titleFile.size() >= 4);
    const int count = int(list->titleFile.size() / 2);
    ASSERT_TRUE(store::rememberChapter({list->prefix, list->prefix + list->titleFile[1].toString(),
                                        list->titleFile[0].toString(), 0}));
    QTest::mouseClick(window->checkButton, Qt::LeftButton);
    waitForTheCheck();
    state = window->rows()->index(0, int(LibraryColumn::State)).data().toString();
    EXPECT_TRUE(state.startsWith(u(u"已完成 · %1 章新：").arg(count - 1))) << state.toStdString();

    QTest::mouseClick(window->checkAllButton, Qt::LeftButton);
    waitForTheCheck();
    results = controller->updateNews();
    EXPECT_EQ(results.size(), size_t(2)); // the library book and the other favourite
    EXPECT_TRUE(results.at(fieldsOf(2).value(0)).hasNews);
    EXPECT_FALSE(window->cancelCheckButton->isEnabled());
    EXPECT_EQ(readBytes(store::favouritesPath()), before);
}

TEST_F(UpdateNewsTest, TheAutomaticCheckIsOffByDefaultAndWhenOnRunsOnlyWhenDue)
{
    writeFavourites();
    controller->addBook(fieldsOf(1));
    ASSERT_TRUE(controller->library().downloader()->waitUntilIdle(60s));
    EXPECT_FALSE(library::updates::automaticChecksOn());
    EXPECT_EQ(library::updates::checkInterval(), 6h);
    controller->checkAutomaticallyWhenDue();
    EXPECT_FALSE(controller->library().updateCheck()->progress().running);
    EXPECT_TRUE(controller->updateNews().empty());

    library::updates::storeAutomaticChecks(true);
    controller->checkAutomaticallyWhenDue();
    waitForTheCheck();
    const std::map<QString, library::UpdateResult> results = controller->updateNews();
    EXPECT_EQ(results.size(), size_t(2));
    // Checked just now: not due again for 6 hours.
    controller->checkAutomaticallyWhenDue();
    EXPECT_FALSE(controller->library().updateCheck()->progress().running);
}

} // namespace
