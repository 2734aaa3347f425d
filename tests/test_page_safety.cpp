// A chapter page is shown, never run: a chapter whose text carries scripts, event attributes,
// pictures, style sheets, frames and the like that point at the site is opened in the reader, and
// the site's request log shows that nothing but the chapter page itself was fetched.
#include "Unit1.h"
#include "Unit2.h"
#include "platform/codepage.h"
#include "program_folder_override.h"
#include "recorders.h"
#include "site_pages.h"
#include "test_server.h"
#include "printers.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

const QString visibleText = QStringLiteral("江水流春去欲尽");

struct Hostile {
    const char *name;
    // The markup around the visible text; "@" stands for the site's address, where every
    // address leads to "/fetched/…", which the page must never ask for.
    const char *markup;
    // Text of the markup that must not show as page text (a script's source, say).
    const char *hidden = nullptr;
};

class PageSafetyTest : public ::testing::TestWithParam<Hostile> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QString markup = QString::fromUtf8(GetParam().markup);
        markup.replace(QLatin1Char('@'), server.base());
        const QByteArray page = codepage::toAnsi(sitepages::chapterPage(markup));
        server.server().Get("/chapter\\.html", [page](const httplib::Request &, httplib::Response &res) {
            res.set_content(page.toStdString(), "text/html");
        });
        // Anything the page might ask for answers, so that a fetch would succeed and show.
        server.server().Get("/fetched/.*", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("body{color:red} p{}", "text/css");
        });
        server.start();

        form1 = std::make_unique<TForm1>(server.base());
        form2 = std::make_unique<TForm2>();
        form1->show();
        form1->ListView1->selectRow(form1->addBookRow(
            QStringLiteral("1"), {server.base() + QStringLiteral("/book.html"), QStringLiteral("春江花月夜"),
                                  QString(), QString(), QString(), QString(), QString(), QString()}));
        form1->ListView2->appendRow({QStringLiteral("第一章"), {server.base() + QStringLiteral("/chapter.html")}});
        form1->ListView2->selectRow(0);
    }

    void TearDown() override
    {
        form2.reset();
        form1.reset();
        server.stop();
    }

    std::vector<std::string> targets() const
    {
        std::vector<std::string> result;
        for (const auto &request : server.requests())
            result.push_back(request.target);
        return result;
    }

    TemporaryProgramFolder folder;
    TestServer server;
    MessageRecorder messages;
    UrlRecorder urls;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
};

TEST_P(PageSafetyTest, ChapterShowsAsTextAndFetchesNothing)
{
    form1->ListView2DblClick();
    // Give a page every chance to reach out: the events of loading, and a while of the loop.
    QTest::qWait(300);

    ASSERT_TRUE(form2->isVisible());
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
    const QString shown = form2->WebBrowser1->document()->toPlainText();
    EXPECT_TRUE(shown.contains(visibleText)) << shown.toStdString();
    if (const char *hidden = GetParam().hidden) {
        EXPECT_FALSE(shown.contains(QString::fromUtf8(hidden))) << shown.toStdString();
    }

    // Following the page's links with the keyboard opens and fetches nothing either.
    form2->WebBrowser1->setFocus();
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(form2->WebBrowser1, Qt::Key_Tab);
        QTest::keyClick(form2->WebBrowser1, Qt::Key_Return);
    }
    QTest::qWait(100);

    EXPECT_TRUE(urls.urls.isEmpty()) << urls.urls.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(targets(), std::vector<std::string>{"/chapter.html"});
    // The reader still shows the chapter.
    EXPECT_TRUE(form2->WebBrowser1->document()->toPlainText().contains(visibleText));
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, PageSafetyTest,
    ::testing::Values(
        Hostile{"Script",
                "<script>document.write('SCRIPTRAN'); new Image().src='@/fetched/script';</script>"
                "<script src=\"@/fetched/script.js\"></script>江水流春去欲尽",
                "SCRIPTRAN"},
        Hostile{"EventAttributes",
                "<body onload=\"location='@/fetched/onload'\"><p onclick=\"fetch('@/fetched/click')\" "
                "onmouseover=\"fetch('@/fetched/over')\">江水流春去欲尽</p>"
                "<img src=\"x\" onerror=\"fetch('@/fetched/onerror')\">",
                "fetch("},
        Hostile{"Image", "<img src=\"@/fetched/picture.png\" width=10 height=10>江水流春去欲尽"},
        Hostile{"ImageWithoutScheme", "<img src=\"//127.0.0.1/fetched/picture.png\">江水流春去欲尽"},
        Hostile{"SourceSet", "<img srcset=\"@/fetched/a.png 1x, @/fetched/b.png 2x\">江水流春去欲尽"},
        // The text comes first: the text view hides whatever follows an unclosed <link>.
        Hostile{"StyleSheetLink", "江水流春去欲尽<link rel=stylesheet href=\"@/fetched/style.css\">"},
        Hostile{"StyleImport", "<style>@import url(\"@/fetched/import.css\"); p { color: blue }</style><p>江水流春去欲尽</p>",
                "@import"},
        Hostile{"StyleBackground",
                "<p style=\"background-image: url(@/fetched/bg.png)\">江水流春去欲尽</p>"
                "<table background=\"@/fetched/table.png\"><tr><td background=\"@/fetched/td.png\">格</td></tr></table>"},
        Hostile{"BodyBackground", "<body background=\"@/fetched/body.png\">江水流春去欲尽</body>"},
        Hostile{"Frame", "<iframe src=\"@/fetched/frame.html\"></iframe><frameset><frame src=\"@/fetched/f.html\"></frameset>江水流春去欲尽"},
        Hostile{"Embedded",
                "<object data=\"@/fetched/object.swf\"></object><embed src=\"@/fetched/embed.swf\">"
                "<video src=\"@/fetched/video.mp4\" autoplay></video><audio src=\"@/fetched/audio.mp3\" autoplay></audio>"
                "<input type=image src=\"@/fetched/input.png\">江水流春去欲尽"},
        Hostile{"RefreshAndBase",
                "<meta http-equiv=\"refresh\" content=\"0;url=@/fetched/refresh\"><base href=\"@/fetched/\">"
                "<img src=\"relative.png\">江水流春去欲尽"},
        Hostile{"Links",
                "<a href=\"@/fetched/link\">江水流春去欲尽</a> <a href=\"javascript:fetch('@/fetched/js')\">二</a> "
                "<a href=\"file:///etc/passwd\">三</a>"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
