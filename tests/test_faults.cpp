// Every command that talks to the site, run against a site that misbehaves in one way: refused
// connections, resets, stalls, error statuses, redirect loops, redirects off the web, huge, broken
// or empty bodies, pages without markers and a header line too long to read. Each gives a clear
// message or its empty result, the busy state is left, nothing stored changes, and the same
// command works once the site is good.
#include "Unit1.h"
#include "Unit2.h"
#include "busy_check.h"
#include "file_bytes.h"
#include "misbehaving_server.h"
#include "platform/codepage.h"
#include "printers.h"
#include "site_pages.h"
#include "store_readingpositions.h"
#include "test_windows.h"
#include "window_fixtures.h"
#include "window_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>

namespace {

using Behaviour = MisbehavingServer::Behaviour;

// One page that serves every command: pagination, a row of each listing kind, a book page's
// catalogue link, introduction and TXT link, chapter links and chapter text. Search pages leave
// out the catalogue link, whose "dian.gif" would make them a single book's page.
QString goodPage(const QString &base, bool searchPage)
{
    using namespace sitepages;
    const auto book = [&base](int id, const char *title, const char *author, const char *words, const char *updated,
                              const char *status) {
        const QString page = base + QStringLiteral("/book/%1").arg(id);
        return QStringList{page + QStringLiteral(".html"), QString::fromUtf8(title),  page + QStringLiteral("/9.html"),
                           QStringLiteral("第九章"),       QString::fromUtf8(author), QString::fromUtf8(words),
                           QString::fromUtf8(updated),     QString::fromUtf8(status)};
    };
    QString page = QStringLiteral("<html><body>\r\n") + pagination(base, QStringLiteral("3"), QStringLiteral("/list_"))
                   + QStringLiteral("\r\n<table>\r\n")
                   + searchRow(book(1, "好书", "作者甲", "9000", "2024-01-01", "连载"))
                   + categoryRow(book(2, "类书", "作者乙", "8000", "2024-01-02", "完成"))
                   + rankingRow(book(3, "榜书", "作者丙", "7000", "2024-01-03", "<font color=\"red\">完成"))
                   + QStringLiteral("</table>\r\n");
    if (!searchPage)
        page +=
            catalogueLink(base + QStringLiteral("/book/1/index.html"), QStringLiteral("好书")) + QStringLiteral("\r\n");
    page += QStringLiteral("<table><tr>") + chapterCell(QStringLiteral("1.html"), QStringLiteral("第一章 开端"))
            + chapterCell(QStringLiteral("2.html"), QStringLiteral("第二章 远行")) + QStringLiteral("</tr></table>\r\n")
            + introduction(QStringLiteral("一本好书&nbsp;讲山水。")) + QStringLiteral("\r\n")
            + txtLink(base + QStringLiteral("/modules/article/txtarticle.php?id=42")) + QStringLiteral("\r\n")
            + chapterContent(QStringLiteral("山高水长，正文在此。")) + QStringLiteral("\r\n</body></html>\r\n");
    return page;
}

MisbehavingServer &server()
{
    static MisbehavingServer instance([](const std::string &target) {
        const bool search = target.find("/modules/article/search.php") != std::string::npos;
        return codepage::toAnsi(goodPage(server().base(), search));
    });
    return instance;
}

enum class Command { Search, Category, Ranking, Paging, ChapterList, Introduction, Download, Chapter };

const char *commandName(Command command)
{
    switch (command) {
    case Command::Search:
        return "Search";
    case Command::Category:
        return "Category";
    case Command::Ranking:
        return "Ranking";
    case Command::Paging:
        return "Paging";
    case Command::ChapterList:
        return "ChapterList";
    case Command::Introduction:
        return "Introduction";
    case Command::Download:
        return "Download";
    case Command::Chapter:
        return "Chapter";
    }
    return "?";
}

// How a fault shows: the command's error with a word that names the cause, or the command's
// ordinary result for a page that holds nothing it looks for.
struct Expectation {
    bool fails;
    QString hint; // part of the message, compared without case; empty: any clear text
};

Expectation expectationOf(Behaviour behaviour)
{
    switch (behaviour) {
    case Behaviour::Refuse:
        return {true, QStringLiteral("connect")};
    case Behaviour::ResetMidBody:
        return {true, {}};
    case Behaviour::Stall:
        return {true, QStringLiteral("time")};
    case Behaviour::NotFound:
        return {true, QStringLiteral("404")};
    case Behaviour::ServerError:
        return {true, QStringLiteral("500")};
    case Behaviour::RedirectLoop:
        return {true, QStringLiteral("redirect")};
    case Behaviour::RedirectToFile:
        return {true, QStringLiteral("file:")};
    case Behaviour::HugeHeaderLine:
        return {true, QStringLiteral("a line of its head is longer than 100 KB")};
    case Behaviour::Good:
    case Behaviour::Huge:
    case Behaviour::InvalidGbk:
    case Behaviour::EmptyBody:
    case Behaviour::NoMarkers:
        return {false, {}};
    }
    return {};
}

// The site layer of the fault tests: the one misbehaving server above.
struct SharedMisbehavingServer {
    QString base() const { return server().base(); }
};

class FaultTest : public WithReader<SiteTest<SharedMisbehavingServer>>,
                  public ::testing::WithParamInterface<std::tuple<Behaviour, Command>> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WithReader::SetUp());
        const QString base = server().base();
        server().setBehaviour(Behaviour::Good);

        // What is stored before the command, byte for byte.
        writeBytes(favouritesPath(),
                   codepage::toAnsi(QStringLiteral("[收藏]\r\n1=%1/book/1.html|好书|%1/book/1/9.html|第九章|"
                                                   "作者甲|9000|2024-01-01|连载\r\n2=%1/book/2.html|类书|"
                                                   "%1/book/2/9.html|第九章|作者乙|8000|2024-01-02|完成\r\n")
                                        .arg(base)));
        writeBytes(settingsPath(), codepage::toAnsi(QStringLiteral(
                                       "[系统设置]\r\n页面缩减=1.5\r\n字体加粗=open\r\n字体颜色=123456\r\n")));
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("temp")));
        writeBytes(pagePath(), "old page\r\n");
        // A local file that a redirect may point at; its text must never show.
        writeBytes(secretPath(), codepage::toAnsi(goodPage(QStringLiteral("SECRET"), true)));
        server().setFileRedirect(QStringLiteral("file://") + secretPath());
        storedBefore = stored();

        openWindows(ReaderActivation::AsInTheProgram);
        form1->show();
        // Short time-outs, so that a stalled site fails the command quickly; redirects are
        // followed, as after the first search of a run.
        form1->IdHTTP1.setTimeouts({1000, 1, 20000});
        form1->IdHTTP1.setHandleRedirects(true);

        // The favourites are listed (two rows), the first selected; a book's two chapters are
        // listed, the first selected; a listing of three pages is on page 1.
        ASSERT_EQ(form1->ListView1->rowCount(), 2);
        form1->ListView1->selectRow(0);
        for (int row = 1; row <= 2; ++row)
            form1->ListView2->appendRow(
                {QStringLiteral("旧第%1章").arg(row), {base + QStringLiteral("/book/1/%1.html").arg(row)}});
        form1->ListView2->selectRow(0);
        form1->fenyejici = QStringLiteral("3");
        form1->dangqianfenye = QStringLiteral("1");
        form1->dangqianyemian = QStringLiteral("/list_");
        form1->Label2->setText(QStringLiteral("当前页数:1/3"));
        form1->Edit1->setText(QStringLiteral("好书"));
        if (command() == Command::Chapter) {
            // The reader shows the first chapter; its "next" button asks for the second.
            form2->show();
            form2->setWindowTitle(QStringLiteral("好书----旧第1章"));
            settle();
        }
        server().clearTargets();
    }

    void TearDown() override
    {
        form2.reset();
        form1.reset();
        server().setBehaviour(Behaviour::Good);
    }

    Behaviour behaviour() const { return std::get<0>(GetParam()); }
    Command command() const { return std::get<1>(GetParam()); }

    QString favouritesPath() const { return folder.filePath(QStringLiteral("shoucang.ini")); }
    QString settingsPath() const { return folder.filePath(QStringLiteral("Config.ini")); }
    QString pagePath() const { return folder.filePath(QStringLiteral("temp/temp.html")); }
    QString secretPath() const { return folder.filePath(QStringLiteral("secret.html")); }

    // The stored files and the names in the program folder (a stray temporary file counts). The
    // record of reading positions is checked on its own (expectReadingPosition).
    QList<QByteArray> stored() const
    {
        QStringList names = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeOne(QStringLiteral("yuedu.ini"));
        return {readBytes(favouritesPath()), readBytes(settingsPath()), names.join(QLatin1Char('|')).toUtf8()};
    }

    // A chapter shown is remembered (for the rows that no load made, under an empty book); no
    // other command and no failed chapter leaves a record.
    void expectReadingPosition(bool chapterShown) const
    {
        QList<store::ReadingPosition> expected;
        if (chapterShown)
            expected.append({QString(), server().base() + QStringLiteral("/book/1/2.html"), QStringLiteral("旧第2章")});
        EXPECT_EQ(store::readReadingPositions(), expected);
        EXPECT_EQ(QFile::exists(store::readingPositionsPath()), chapterShown);
    }

    // Runs the command the way the user does, through the window's own connections, whose guard
    // shows an error's message.
    void run()
    {
        switch (command()) {
        case Command::Search:
            form1->Button1->click();
            break;
        case Command::Category:
            form1->N2->trigger();
            break;
        case Command::Ranking:
            form1->N13->trigger();
            break;
        case Command::Paging:
            form1->N28->trigger();
            break;
        case Command::ChapterList:
            platform::guarded([this] { form1->ListView1DblClick(); });
            break;
        case Command::Introduction:
            form1->N31->trigger();
            break;
        case Command::Download:
            form1->N37->trigger();
            break;
        case Command::Chapter:
            form2->Button3->click();
            break;
        }
        settle();
    }

    QStringList resultTitles() const
    {
        QStringList titles;
        for (int i = 0; i < form1->ListView1->rowCount(); ++i)
            titles << form1->ListView1->text(i, BookColumn::Title);
        return titles;
    }

    void expectNotBusy() const { ::expectNotBusy(*form1, form2.get()); }

    // Nothing that a page sent, or that a redirect pointed at, leaks into what is shown.
    void expectNoSecret() const
    {
        for (const QString &m : messages.messages)
            EXPECT_FALSE(m.contains(QStringLiteral("SECRET"))) << m.toStdString();
        for (int i = 0; i < form1->ListView1->rowCount(); ++i)
            EXPECT_FALSE(form1->ListView1->fields(i).join(QLatin1Char('|')).contains(QStringLiteral("SECRET")));
        EXPECT_FALSE(readBytes(pagePath()).contains("SECRET"));
    }

    void expectFailure(const Expectation &expected)
    {
        ASSERT_EQ(messages.messages.size(), 1) << messages.messages.join(QLatin1Char('\n')).toStdString();
        const QString message = messages.messages[0];
        RecordProperty("message", message.toStdString());
        EXPECT_FALSE(message.trimmed().isEmpty());
        EXPECT_TRUE(message.contains(expected.hint, Qt::CaseInsensitive)) << message.toStdString();
        EXPECT_TRUE(urls.urls.isEmpty());
        const auto targets = server().targets();
        switch (command()) {
        case Command::Search:
            // Both lists were emptied before the requests; the fallback was asked for too.
            EXPECT_EQ(form1->ListView1->rowCount(), 0);
            EXPECT_EQ(form1->ListView2->rowCount(), 0);
            EXPECT_TRUE(form1->N34->isChecked());
            if (behaviour() != Behaviour::Refuse) {
                EXPECT_TRUE(std::any_of(targets.begin(), targets.end(),
                                        [](const std::string &t) { return t.rfind("//", 0) == 0; }));
            }
            break;
        case Command::Category:
        case Command::Ranking:
        case Command::Paging:
            EXPECT_EQ(resultTitles(), (QStringList{QStringLiteral("好书"), QStringLiteral("类书")}));
            EXPECT_EQ(form1->Label2->text(), QStringLiteral("当前页数:1/3"));
            EXPECT_EQ(form1->fenyejici, QStringLiteral("3"));
            if (command() == Command::Paging) {
                EXPECT_EQ(form1->dangqianfenye, QStringLiteral("2"));
            }
            break;
        case Command::ChapterList:
            EXPECT_EQ(form1->ListView2->rowCount(), 2);
            break;
        case Command::Introduction:
        case Command::Download:
            break;
        case Command::Chapter:
            // The selection moved before the fetch and stays there: the reader was shown without
            // a chapter move, so it shows none of the list's rows. The page shown stays the old one.
            EXPECT_EQ(form1->selectedChapterRow(), 1);
            EXPECT_EQ(readBytes(pagePath()), QByteArray("old page\r\n"));
            EXPECT_EQ(form2->windowTitle(), QStringLiteral("好书----旧第1章"));
            EXPECT_TRUE(form2->isVisible());
            break;
        }
        if (behaviour() == Behaviour::RedirectLoop && command() != Command::Search) {
            // The first request and fourteen redirects followed.
            EXPECT_EQ(targets.size(), 15u);
        }
    }

    // A page that holds nothing the command looks for.
    void expectEmptyResult()
    {
        const auto noMessage = [this] {
            EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
        };
        switch (command()) {
        case Command::Search:
        case Command::Category:
        case Command::Ranking:
        case Command::Paging:
            noMessage();
            EXPECT_EQ(form1->ListView1->rowCount(), 0);
            EXPECT_EQ(form1->panelText(StatusPanel::FoundCount), QStringLiteral("0篇"));
            EXPECT_EQ(form1->panelText(StatusPanel::ToolState), QStringLiteral("搜索完成"));
            EXPECT_FALSE(form1->N34->isChecked());
            break;
        case Command::ChapterList:
            // No catalogue address on the page: the request for the empty address fails.
            ASSERT_EQ(messages.messages.size(), 1);
            EXPECT_FALSE(messages.messages[0].trimmed().isEmpty());
            EXPECT_EQ(form1->ListView2->rowCount(), 2);
            break;
        case Command::Introduction:
            EXPECT_EQ(messages.messages, QStringList{QString()});
            break;
        case Command::Download:
            noMessage();
            EXPECT_EQ(urls.urls, QStringList{server().base() + QStringLiteral("/modules/article/txtarticle.php?id=")});
            break;
        case Command::Chapter:
            noMessage();
            EXPECT_TRUE(form2->isVisible());
            EXPECT_EQ(form2->windowTitle(), QStringLiteral("好书----旧第2章"));
            EXPECT_NE(readBytes(pagePath()), QByteArray("old page\r\n"));
            EXPECT_LT(readBytes(pagePath()).size(), 200);
            break;
        }
    }

    // The command against the good site.
    void expectGoodResult()
    {
        if (command() != Command::Introduction) {
            EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
        }
        switch (command()) {
        case Command::Search:
        case Command::Paging:
            EXPECT_EQ(resultTitles(), QStringList{QStringLiteral("好书")});
            EXPECT_EQ(form1->panelText(StatusPanel::FoundCount), QStringLiteral("1篇"));
            break;
        case Command::Category:
            EXPECT_EQ(resultTitles(), QStringList{QStringLiteral("类书")});
            break;
        case Command::Ranking:
            EXPECT_EQ(resultTitles(), QStringList{QStringLiteral("榜书")});
            break;
        case Command::ChapterList:
            // The book page and the catalogue page both list the two chapters.
            ASSERT_EQ(form1->ListView2->rowCount(), 4);
            EXPECT_EQ(form1->ListView2->text(0, ChapterColumn::Title), QStringLiteral("第一章 开端"));
            EXPECT_EQ(form1->ListView2->text(0, ChapterColumn::Page),
                      server().base() + QStringLiteral("/book/1/1.html"));
            EXPECT_EQ(form1->panelText(StatusPanel::ChapterCount), QStringLiteral("4篇"));
            break;
        case Command::Introduction:
            EXPECT_EQ(messages.messages, QStringList{QStringLiteral("一本好书 讲山水。")});
            break;
        case Command::Download:
            EXPECT_EQ(urls.urls,
                      QStringList{server().base() + QStringLiteral("/modules/article/txtarticle.php?id=42")});
            break;
        case Command::Chapter:
            EXPECT_TRUE(form2->isVisible());
            EXPECT_FALSE(form1->isVisible());
            EXPECT_TRUE(readBytes(pagePath()).contains(codepage::toAnsi(QStringLiteral("山高水长，正文在此。"))));
            break;
        }
    }

    QList<QByteArray> storedBefore;
};

TEST_P(FaultTest, CommandEndsCleanlyAndTheProgramStaysUsable)
{
    server().setBehaviour(behaviour());
    run();

    const Expectation expected = expectationOf(behaviour());
    if (expected.fails)
        expectFailure(expected);
    else
        expectEmptyResult();
    expectNotBusy();
    expectNoSecret();
    EXPECT_EQ(stored(), storedBefore);
    expectReadingPosition(command() == Command::Chapter && !expected.fails);

    // The same command once the site answers properly.
    server().setBehaviour(Behaviour::Good);
    messages.messages.clear();
    urls.urls.clear();
    run();
    expectGoodResult();
    expectNotBusy();
    EXPECT_EQ(stored(), storedBefore);
    expectReadingPosition(command() == Command::Chapter);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Behaviour, Command>> &info)
{
    return std::string(behaviourName(std::get<0>(info.param))) + "_" + commandName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    SiteFaults, FaultTest,
    ::testing::Combine(::testing::Values(Behaviour::Refuse, Behaviour::ResetMidBody, Behaviour::Stall,
                                         Behaviour::NotFound, Behaviour::ServerError, Behaviour::RedirectLoop,
                                         Behaviour::RedirectToFile, Behaviour::Huge, Behaviour::InvalidGbk,
                                         Behaviour::EmptyBody, Behaviour::NoMarkers, Behaviour::HugeHeaderLine),
                       ::testing::Values(Command::Search, Command::Category, Command::Ranking, Command::Paging,
                                         Command::ChapterList, Command::Introduction, Command::Download,
                                         Command::Chapter)),
    caseName);

} // namespace
