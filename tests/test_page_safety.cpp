// A chapter page is shown, never run: a chapter whose text carries scripts, event attributes,
// pictures, style sheets, frames and the like that point at the site is opened in the reader, and
// the site's request log shows that nothing but the chapter page itself was fetched. A chapter
// that names files on this machine (devices, FIFOs, files beside the page or in the working
// folder) reads none of them, and a chapter made to wear the text engine out (deep nesting, huge
// tables, pictures and unbroken runs) shows within the view's bounds.
#include "Unit1.h"
#include "Unit2.h"
#include "platform/codepage.h"
#include "platform/pagecleaner.h"
#include "platform/webview.h"
#include "printers.h"
#include "site_pages.h"
#include "test_server.h"
#include "test_windows.h"
#include "text_tables.h"
#include "window_fixtures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The reader with a site whose one chapter carries the markup given.
class ChapterTest : public WithReader<SiteTest<TestServer>> {
protected:
    void serve(const QString &markup)
    {
        ASSERT_TRUE(folder.isValid());
        const QByteArray page = codepage::toAnsi(sitepages::chapterPage(markup));
        site.server().Get("/chapter\\.html", [page](const httplib::Request &, httplib::Response &res) {
            res.set_content(page.toStdString(), "text/html");
        });
        // Anything the page might ask for answers, so that a fetch would succeed and show.
        site.server().Get("/fetched/.*", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("body{color:red} p{}", "text/css");
        });
        site.start();

        openWindows(ReaderActivation::AsInTheProgram);
        form1->show();
        form1->ListView1->selectRow(form1->addBookRow(
            QStringLiteral("1"), {site.base() + QStringLiteral("/book.html"), QStringLiteral("春江花月夜"), QString(),
                                  QString(), QString(), QString(), QString(), QString()}));
        form1->ListView2->appendRow({QStringLiteral("第一章"), {site.base() + QStringLiteral("/chapter.html")}});
        form1->ListView2->selectRow(0);
    }

    void TearDown() override
    {
        form2.reset();
        form1.reset();
        site.stop();
    }

    std::vector<std::string> targets() const
    {
        std::vector<std::string> result;
        for (const auto &request : site.requests())
            result.push_back(request.target);
        return result;
    }

    QTextDocument *shownPage() const { return form2->WebBrowser1->document(); }
};

class PageSafetyTest : public ChapterTest, public ::testing::WithParamInterface<Hostile> {
protected:
    void SetUp() override
    {
        QString markup = QString::fromUtf8(GetParam().markup);
        markup.replace(QLatin1Char('@'), site.base());
        serve(markup);
    }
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
        Hostile{"StyleImport",
                "<style>@import url(\"@/fetched/import.css\"); p { color: blue }</style><p>江水流春去欲尽</p>",
                "@import"},
        Hostile{
            "StyleBackground",
            "<p style=\"background-image: url(@/fetched/bg.png)\">江水流春去欲尽</p>"
            "<table background=\"@/fetched/table.png\"><tr><td background=\"@/fetched/td.png\">格</td></tr></table>"},
        Hostile{"BodyBackground", "<body background=\"@/fetched/body.png\">江水流春去欲尽</body>"},
        Hostile{"Frame", "<iframe src=\"@/fetched/frame.html\"></iframe><frameset><frame "
                         "src=\"@/fetched/f.html\"></frameset>江水流春去欲尽"},
        Hostile{
            "Embedded",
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

// --- Files on this machine ---------------------------------------------------------------------

// Every picture the shown page holds, as the view gives it.
QList<QPixmap> picturesOf(QTextDocument *page)
{
    QList<QPixmap> pictures;
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat()) {
                pictures << qvariant_cast<QPixmap>(
                    page->resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name())));
            }
        }
    }
    return pictures;
}

// The names opened in the folders watched, from the moment it is made (inotify).
class OpenWatch {
public:
    OpenWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { }
    ~OpenWatch() { ::close(m_fd); }
    bool watch(const QString &folder)
    {
        return inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS) >= 0;
    }
    QStringList opened()
    {
        QStringList names;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0 && !(event->mask & IN_ISDIR))
                    names << QString::fromUtf8(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int m_fd;
};

struct LocalRead {
    const char *name;
    // The markup around the visible text; %PAGE% stands for the page file's folder, %ELSEWHERE%
    // for another folder. Each of them and the working folder holds decoy.png (a picture),
    // decoy.css (a style sheet) and pipe (a FIFO).
    const char *markup;
};

void PrintTo(const LocalRead &read, std::ostream *os) { *os << read.name; }

class LocalFileTest : public ChapterTest, public ::testing::WithParamInterface<LocalRead> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid() && here.isValid() && elsewhere.isValid());
        const QString pageFolder = folder.path() + QStringLiteral("/temp");
        ASSERT_TRUE(QDir().mkpath(pageFolder));
        previousCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(here.path()));
        QImage decoy(8, 8, QImage::Format_RGB32);
        decoy.fill(Qt::red);
        for (const QString &path : {pageFolder, here.path(), elsewhere.path()}) {
            ASSERT_TRUE(decoy.save(path + QStringLiteral("/decoy.png")));
            QFile css(path + QStringLiteral("/decoy.css"));
            ASSERT_TRUE(css.open(QIODevice::WriteOnly));
            css.write("body { background-color: red }");
            ASSERT_EQ(mkfifo(QFile::encodeName(path + QStringLiteral("/pipe")).constData(), 0600), 0);
            ASSERT_TRUE(watch.watch(path));
        }
        QString markup = QString::fromUtf8(GetParam().markup);
        markup.replace(QStringLiteral("%PAGE%"), pageFolder);
        markup.replace(QStringLiteral("%ELSEWHERE%"), elsewhere.path());
        serve(markup);
    }

    void TearDown() override
    {
        ChapterTest::TearDown();
        QDir::setCurrent(previousCurrent);
    }

    QTemporaryDir here;
    QTemporaryDir elsewhere;
    QString previousCurrent;
    OpenWatch watch;
};

TEST_P(LocalFileTest, ChapterReadsNoFile)
{
    form1->ListView2DblClick();
    QTest::qWait(200);
    ASSERT_TRUE(form2->isVisible());
    form2->WebBrowser1->grab(); // paints, and so lays out and loads, the whole screen
    QTest::qWait(100);

    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
    const QString shown = shownPage()->toPlainText();
    EXPECT_TRUE(shown.contains(visibleText)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QLatin1String("root:"))) << shown.toStdString();
    // Only the page file itself was opened.
    QStringList opened = watch.opened();
    opened.removeAll(QStringLiteral("temp.html"));
    EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char(' ')).toStdString();
    // No picture but an empty one, and the page's colours are its own.
    for (const QPixmap &picture : picturesOf(shownPage()))
        EXPECT_LE(picture.width() * picture.height(), 1);
    EXPECT_NE(shownPage()->rootFrame()->frameFormat().background().color(), QColor(Qt::red));
    EXPECT_EQ(targets(), std::vector<std::string>{"/chapter.html"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, LocalFileTest,
    ::testing::Values(
        LocalRead{"Devices",
                  "<img src=\"/dev/zero\"><p style=\"background-image: url(/dev/urandom)\">江水流春去欲尽</p>"
                  "<img src=\"file:///dev/zero\">"},
        LocalRead{"EtcPasswd", "江水流春去欲尽<img src=\"/etc/passwd\"><iframe src=\"/etc/passwd\"></iframe>"
                               "<link rel=stylesheet href=\"/etc/passwd\">"},
        LocalRead{"PictureBesideThePage", "<img src=\"decoy.png\"><img src=\"./decoy.png\">江水流春去欲尽"},
        LocalRead{"PictureByAbsoluteName", "<img src=\"%PAGE%/decoy.png\"><img src=\"file://%ELSEWHERE%/decoy.png\">"
                                           "<img src=\"../temp/decoy.png\">江水流春去欲尽"},
        LocalRead{"Fifo", "<img src=\"pipe\"><img src=\"%ELSEWHERE%/pipe\">江水流春去欲尽"
                          "<link rel=stylesheet href=\"%ELSEWHERE%/pipe\">"},
        LocalRead{"Backgrounds", "<body background=\"decoy.png\"><table background=\"%ELSEWHERE%/decoy.png\"><tr>"
                                 "<td background=\"decoy.png\">江水流春去欲尽</td></tr></table>"
                                 "<p style=\"background-image: url(decoy.png)\">二</p>"
                                 "<p style=\"background-image: u\\72l(%ELSEWHERE%/decoy.png)\">三</p></body>"},
        LocalRead{"StyleSheets",
                  "<style>@import url(%ELSEWHERE%/decoy.css); @import \"decoy.css\"; "
                  "@import url(/dev/zero);</style><p>江水流春去欲尽</p>"
                  "<link rel=stylesheet href=\"decoy.css\"><link rel=stylesheet href=\"%PAGE%/decoy.css\">"},
        LocalRead{"ProgramResources", "<img src=\":/banner.jpg\"><img src=\"qrc:/icon.png\">江水流春去欲尽"}),
    [](const auto &info) { return std::string(info.param.name); });

// The page file itself is read only when it is a regular file of at most 16 MB.
TEST(PageFile, AFifoOrAnOversizedFileShowsAnEmptyPage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("fifo.html"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = folder.filePath(QStringLiteral("large.html"));
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.write(QByteArray(16 * 1024 * 1024 + 1, 'a')));
    file.close();

    platform::WebView view;
    for (const QString &path : {fifo, large}) {
        view.Navigate(path); // returns: a FIFO does not block it
        EXPECT_TRUE(view.document()->isEmpty()) << path.toStdString();
    }
}

// The page shown is released before the next page file is read, so that a chapter move never
// holds two long pages at once.
TEST(PageFile, ThePageShownGoesBeforeTheNextIsRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString first = folder.filePath(QStringLiteral("first.html"));
    const QString second = folder.filePath(QStringLiteral("second.html"));
    for (const QString &path : {first, second}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write(codepage::toAnsi(visibleText + QFileInfo(path).baseName())));
    }

    platform::WebView view;
    view.Navigate(first);
    QPointer<QTextDocument> shown = view.document();
    ASSERT_TRUE(shown->toPlainText().endsWith(QStringLiteral("first")));
    // The second file is away while the first page is there, and comes back as that page goes:
    // the second page shows only when it was read after that.
    const QString away = second + QStringLiteral(".away");
    ASSERT_TRUE(QFile::rename(second, away));
    QObject::connect(shown, &QObject::destroyed, [&] { QFile::rename(away, second); });
    view.Navigate(second);
    EXPECT_TRUE(shown.isNull());
    EXPECT_TRUE(view.document()->toPlainText().endsWith(QStringLiteral("second")));
}

// --- Pages that wear the text engine out ---------------------------------------------------------

QString repeated(const char *unit, int times) { return QString::fromUtf8(unit).repeated(times); }

// A PNG of the size given, as a "data:" address; each mark gives another picture.
QString embeddedPng(int width, int height, int mark = 0)
{
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    image.setPixel(mark % width, mark / width % height, 1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The deepest nesting of tables in a frame (a table is a frame).
int tableDepth(const QTextFrame *frame)
{
    int deepest = 0;
    for (const QTextFrame *child : frame->childFrames())
        deepest = std::max(deepest, 1 + tableDepth(child));
    return deepest;
}

struct Heavy {
    const char *name;
    std::function<QString()> markup; // holds the visible text
    std::function<void(QTextDocument *)> check;
};

void PrintTo(const Heavy &heavy, std::ostream *os) { *os << heavy.name; }

class HeavyPageTest : public ChapterTest, public ::testing::WithParamInterface<Heavy> {
protected:
    void SetUp() override { serve(GetParam().markup()); }
};

TEST_P(HeavyPageTest, ChapterShowsWithinBounds)
{
    form1->ListView2DblClick();
    ASSERT_TRUE(form2->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form2->WebBrowser1->pageComplete(); }, 60000));
    form2->WebBrowser1->grab();
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shownPage()->toPlainText().contains(visibleText));
    GetParam().check(shownPage());
    // The window takes the next command.
    form1->ListView2DblClick();
    EXPECT_EQ(targets().size(), 2u);
}

void noCheck(QTextDocument *) { }

INSTANTIATE_TEST_SUITE_P(
    Heavy, HeavyPageTest,
    ::testing::Values(
        Heavy{"TablesNested3000Deep",
              [] { return visibleText + repeated("<table><tr><td>格", 3000) + repeated("</td></tr></table>", 3000); },
              [](QTextDocument *page) {
                  EXPECT_LE(tableDepth(page->rootFrame()), platform::pagecleaner::maxTableDepth);
              }},
        Heavy{"TablesNested20Deep",
              [] {
                  return repeated("<table border=1><tr><td>格", 20) + visibleText + repeated("</td></tr></table>", 20);
              },
              [](QTextDocument *page) {
                  EXPECT_LE(tableDepth(page->rootFrame()), platform::pagecleaner::maxTableDepth);
              }},
        Heavy{"DivsNested20000Deep", [] { return visibleText + repeated("<div>层", 20000); }, noCheck},
        Heavy{"TableOf50000Rows",
              [] {
                  return visibleText + QStringLiteral("<table>") + repeated("<tr><td>行</td></tr>", 50000)
                         + QStringLiteral("</table>");
              },
              [](QTextDocument *page) {
                  int cells = 0;
                  for (const QTextTable *table : tablesOf(page->rootFrame())) {
                      EXPECT_LE(table->rows(), platform::pagecleaner::maxRowsPerTable);
                      cells += table->rows() * table->columns();
                  }
                  EXPECT_LE(cells, platform::pagecleaner::maxCellsPerPage);
                  EXPECT_EQ(page->toPlainText().count(u'行'), 50000); // every row's text is there
              }},
        Heavy{"RowOf100000Cells",
              [] {
                  return visibleText + QStringLiteral("<table><tr>") + repeated("<td>格</td>", 100000)
                         + QStringLiteral("</tr></table>");
              },
              [](QTextDocument *page) {
                  int cells = 0;
                  for (const QTextTable *table : tablesOf(page->rootFrame())) {
                      EXPECT_LE(table->columns(), platform::pagecleaner::maxCellsPerRow);
                      EXPECT_LE(table->rows(), platform::pagecleaner::maxRowsPerTable);
                      cells += table->rows() * table->columns();
                  }
                  // (the grid counts the last row's missing cells too)
                  EXPECT_LE(cells, platform::pagecleaner::maxCellsPerPage + platform::pagecleaner::maxCellsPerRow);
                  EXPECT_EQ(page->toPlainText().count(u'格'), 100000);
                  // The cells past the limit go on in lines of a row's length, not one endless line.
                  qsizetype longest = 0;
                  for (const QStringView line : QStringView(page->toPlainText()).tokenize(u'\n'))
                      longest = std::max(longest, line.size());
                  EXPECT_LE(longest, 1000);
              }},
        Heavy{"UnbrokenRunOf400000", [] { return visibleText + QStringLiteral("<br>") + QString(400000, u'a'); },
              [](QTextDocument *page) {
                  const QString text = page->toPlainText();
                  qsizetype run = 0, longest = 0;
                  for (const QChar c : text) {
                      run = c == QChar(platform::pagecleaner::breakOpportunity) || c.isSpace() ? 0 : run + 1;
                      longest = std::max(longest, run);
                  }
                  EXPECT_LE(longest, platform::pagecleaner::maxUnbrokenRun);
                  EXPECT_EQ(text.count(u'a'), 400000);
              }},
        Heavy{
            "HugeDeclaredPictures",
            [] {
                return visibleText + repeated("<img width=30000 height=30000>", 200)
                       + repeated("<img src=\"%1\" width=\"30000px\" height=99999999999>", 200).arg(embeddedPng(8, 8));
            },
            [](QTextDocument *page) {
                for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
                    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                        const QTextImageFormat format = it.fragment().charFormat().toImageFormat();
                        if (format.isValid()) {
                            EXPECT_LE(format.width(), platform::pagecleaner::maxDeclaredImageSide);
                            EXPECT_LE(format.height(), platform::pagecleaner::maxDeclaredImageSide);
                        }
                    }
                }
            }},
        // A picture of few pixels but taller than the text engine lays out well (past some 8.4
        // million pixels its layout never ends): its place stays empty.
        Heavy{"PictureTooTall",
              [] { return visibleText + QStringLiteral("<img src=\"%1\">").arg(embeddedPng(1, 20000)); },
              [](QTextDocument *page) {
                  const QList<QPixmap> pictures = picturesOf(page);
                  ASSERT_EQ(pictures.size(), 1);
                  EXPECT_LE(pictures.first().height(), 1);
              }},
        // 16 pictures over the size of one, then 24 of 4 MB decoded each, of which 16 fill the
        // page's budget.
        Heavy{"EmbeddedPicturesOverBudget",
              [] {
                  QString markup = visibleText;
                  for (int k = 0; k < 16; ++k)
                      markup += QStringLiteral("<img src=\"%1\">").arg(embeddedPng(5600, 5600, k));
                  for (int k = 0; k < 24; ++k)
                      markup += QStringLiteral("<img src=\"%1\">").arg(embeddedPng(1024, 1024, k));
                  return markup;
              },
              [](QTextDocument *page) {
                  int shown = 0;
                  for (const QPixmap &picture : picturesOf(page)) {
                      EXPECT_TRUE(picture.width() <= 1 || picture.width() == 1024);
                      shown += picture.width() == 1024;
                  }
                  EXPECT_GE(shown, 1);
                  EXPECT_LE(shown, 16);
              }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
