// What the reader shows, pixel for pixel: the web view against a plain text browser that shows
// the same page file whole (one setHtml), as the web view did before it took long pages in
// parts. Both render in this process with the same fonts and style, so the comparison holds on
// any machine without stored pictures. Pages are compared at their first paint and, once whole,
// at the top, the middle and the end.
//
// The reader window shows the demo site's chapters: every chapter of its written books, and a
// generated book of 200 KB chapters, plain and styled (font colour, background colour, bold, zoom
// in and out). The web view alone shows long pages written here with what the site's chapters
// lack: font sizes, margins and indents, right-to-left text, lists, tables, alignment.
#include "Unit1.h"
#include "Unit2.h"
#include "demo_site.h"
#include "platform/codepage.h"
#include "platform/programfolder.h"
#include "platform/webview.h"
#include "pictures.h"
#include "printers.h"
#include "store_settings.h"
#include "window_fixtures.h"
#include "window_helpers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

namespace {

// The demo site's written books are numbered from 1; the generated one has 3 chapters of 200 KB.
constexpr int writtenBooks = 33;
constexpr int longBook = 1001;
constexpr int longChapterBytes = 200000;
// The page's natural text size at zoom 1: an embedded browser's "medium" (16 pixels at 96 dpi).
constexpr double naturalPointSize = 12.0;
// The reader window's web view at the window's designed size.
const QSize readerViewSize(616, 314);

// A plain text browser showing a page file whole, set up as the web view is: same widget font,
// the page's natural size times the zoom, links not followed, no undo.
class PlainPage : public QTextBrowser {
public:
    explicit PlainPage(const QWidget &shown)
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setUndoRedoEnabled(false);
        setFont(shown.font());
        resize(shown.size());
        show();
    }

    void load(const QString &path, double zoom)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QFont font = document()->defaultFont();
        font.setPointSizeF(naturalPointSize * zoom);
        document()->setDefaultFont(font);
        document()->setBaseUrl(QUrl::fromLocalFile(path));
        setHtml(codepage::fromAnsi(file.readAll()));
        QCoreApplication::processEvents();
    }
};

// Grabs what a view painted at its next paint, before anything else runs: the step a paint asks
// for runs after this one, which is asked for first.
class PaintCapture : public QObject {
public:
    struct Screen {
        QImage viewport;
        QSize viewSize;
        bool pageComplete = false;
        double zoom = 0;
        int scroll = 0;
    };

    explicit PaintCapture(platform::WebView *view) : m_view(view) { view->viewport()->installEventFilter(this); }

    // Arms the capture of the next paint into screen; then runs then.
    void next(std::optional<Screen> &screen, std::function<void()> then = {})
    {
        screen.reset();
        m_armed = true;
        m_capture = [this, &screen, then] {
            screen = Screen{m_view->viewport()->grab().toImage(), m_view->size(), m_view->pageComplete(),
                            m_view->zoom(), m_view->verticalScrollBar()->value()};
            if (then)
                then();
        };
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_armed) {
            m_armed = false;
            QMetaObject::invokeMethod(
                this, [capture = m_capture] { capture(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    platform::WebView *m_view;
    std::function<void()> m_capture;
    bool m_armed = false;
};

// Comparisons of a web view with the plain browser, both showing the page file at pagePath.
class PagePictures {
public:
    PagePictures(platform::WebView *view, QString pagePath)
        : m_view(view), m_pagePath(std::move(pagePath)), m_plain(*view), m_capture(view)
    {
    }

    void captureNextPaint(std::optional<PaintCapture::Screen> &screen, std::function<void()> then = {})
    {
        m_capture.next(screen, std::move(then));
    }

    // The captured screen against the plain page's viewport at the same place and zoom.
    void expectScreenAsPlain(const std::optional<PaintCapture::Screen> &screen, const QString &what)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.has_value(); }, 10000)) << "no paint";
        m_plain.resize(screen->viewSize);
        m_plain.load(m_pagePath, screen->zoom);
        m_plain.verticalScrollBar()->setValue(screen->scroll);
        EXPECT_TRUE(samePicture(screen->viewport, m_plain.viewport()->grab().toImage(), what));
    }

    // Once the page is whole and laid out to its end: the whole view where it was left, at the
    // top, the middle and the end of the page.
    void expectWholePageAsPlain(const QString &what)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->pageComplete(); }, 10000));
        m_plain.resize(m_view->size());
        m_plain.load(m_pagePath, m_view->zoom());
        QScrollBar *shown = m_view->verticalScrollBar();
        QScrollBar *plain = m_plain.verticalScrollBar();
        // The rest of the page is laid out in steps from the event loop.
        const bool laidOut = QTest::qWaitFor([&] { return shown->maximum() == plain->maximum(); }, 10000);
        ASSERT_TRUE(laidOut) << "scroll range " << shown->maximum() << " against " << plain->maximum();
        ASSERT_EQ(m_view->toPlainText(), m_plain.toPlainText());
        const int left = shown->value();
        const int end = shown->maximum();
        for (const auto &[where, value] : {std::pair{"left", left}, {"top", 0}, {"middle", end / 2}, {"end", end}}) {
            shown->setValue(value);
            plain->setValue(value);
            EXPECT_TRUE(samePicture(m_view->grab().toImage(), m_plain.grab().toImage(),
                                    what + QLatin1Char('-') + QLatin1String(where)));
        }
        shown->setValue(left);
    }

private:
    platform::WebView *m_view;
    QString m_pagePath;
    PlainPage m_plain;
    PaintCapture m_capture;
};

// --- The reader window with the demo site's chapters --------------------------------------

struct Styling {
    const char *fontColour = nullptr;
    const char *background = nullptr;
    bool bold = false;
    const char *zoom = nullptr; // as stored
};

class ReaderRenderTest : public WithReader<SiteTest<SuiteDemoSite>> {
protected:
    static void SetUpTestSuite()
    {
        SuiteDemoSite::start({QStringLiteral("--synthetic"), QStringLiteral("1:3"), QStringLiteral("--chapter-size"),
                              QString::number(longChapterBytes)});
    }
    static void TearDownTestSuite() { SuiteDemoSite::stop(); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WithReader::SetUp());
        ASSERT_TRUE(site.isRunning());
        openWindows();
        form1->show();
        pictures =
            std::make_unique<PagePictures>(form2->WebBrowser1, folder.path() + QStringLiteral("/temp/temp.html"));
    }

    void TearDown() override
    {
        pictures.reset();
        form2.reset();
        form1.reset();
    }

    platform::WebView *view() const { return form2->WebBrowser1; }

    static void style(const Styling &styling)
    {
        store::ReaderSettings settings;
        settings.setFontColour(QString::fromUtf8(styling.fontColour ? styling.fontColour : ""));
        settings.setBackgroundColour(QString::fromUtf8(styling.background ? styling.background : ""));
        settings.setBold(styling.bold ? store::boldOn() : store::boldOff());
        settings.setZoom(QString::fromUtf8(styling.zoom ? styling.zoom : ""));
    }

    // Loads the book's chapter list from the demo site; returns its number of chapters.
    int openBook(int id)
    {
        form1->ListView1->clear();
        const int row =
            form1->addBookRow(QStringLiteral("1"), {site->base() + QStringLiteral("/book/%1.html").arg(id)});
        form1->ListView1->selectRow(row);
        form1->ListView1DblClick();
        return form1->ListView2->rowCount();
    }

    std::unique_ptr<PagePictures> pictures;
};

// Every chapter of the demo site's written books, opened one after the other with "下一页".
TEST_F(ReaderRenderTest, EveryWrittenChapterLooksAsInAPlainBrowser)
{
    for (int book = 1; book <= writtenBooks; ++book) {
        const int chapters = openBook(book);
        ASSERT_GT(chapters, 0) << "book " << book;
        selectRow(form1->ListView2, 0);
        for (int chapter = 0; chapter < chapters; ++chapter) {
            const QString what = QStringLiteral("book%1-chapter%2").arg(book).arg(chapter + 1);
            SCOPED_TRACE(what.toStdString());
            std::optional<PaintCapture::Screen> screen;
            pictures->captureNextPaint(screen);
            if (chapter == 0)
                form1->ListView2DblClick();
            else
                form2->Button3Click();
            pictures->expectScreenAsPlain(screen, what + QStringLiteral("-first-paint"));
            EXPECT_TRUE(screen && screen->pageComplete); // a short page is shown whole at once
            pictures->expectWholePageAsPlain(what);
        }
        form2->close();
    }
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(u'\n').toStdString();
}

struct ReaderCase {
    const char *name;
    int book;
    int chapter; // the row opened first; the next one follows
    Styling styling;
    int zoomIns = 0;
    int zoomOuts = 0;
    // Done at the first paint of the first chapter: scroll down, or widen the window.
    int scrollAtFirstPaint = 0;
    QSize resizeAtFirstPaint = {};
};

void PrintTo(const ReaderCase &c, std::ostream *os) { *os << c.name; }

class ReaderStyledRenderTest : public ReaderRenderTest, public ::testing::WithParamInterface<ReaderCase> { };

// A chapter opened with a double-click (the reader appears), zoomed, scrolled to the middle, then
// the next chapter with "下一页": each at its first paint and then whole.
TEST_P(ReaderStyledRenderTest, LooksAsInAPlainBrowser)
{
    const ReaderCase &c = GetParam();
    const bool longPage = c.book == longBook;
    style(c.styling);
    ASSERT_GT(openBook(c.book), c.chapter + 1);
    selectRow(form1->ListView2, c.chapter);

    std::optional<PaintCapture::Screen> first, afterResize;
    pictures->captureNextPaint(first, [&] {
        if (c.scrollAtFirstPaint)
            view()->verticalScrollBar()->setValue(c.scrollAtFirstPaint);
        if (c.resizeAtFirstPaint.isValid()) {
            pictures->captureNextPaint(afterResize);
            form2->resize(c.resizeAtFirstPaint);
        }
    });
    form1->ListView2DblClick();
    ASSERT_TRUE(form2->isVisible());
    // A long page comes in parts: its first part at once (at the window's first zoom, 1; the
    // stored zoom follows when the page has loaded, and if the part then falls short of the
    // screen, the whole page is laid in before the first paint: the pictures tell).
    EXPECT_EQ(view()->pageComplete(), !longPage);
    pictures->expectScreenAsPlain(first, QStringLiteral("opened-first-paint"));
    if (c.resizeAtFirstPaint.isValid())
        pictures->expectScreenAsPlain(afterResize, QStringLiteral("widened-first-paint"));
    pictures->expectWholePageAsPlain(QStringLiteral("opened"));
    if (c.scrollAtFirstPaint) {
        EXPECT_EQ(view()->verticalScrollBar()->value(), c.scrollAtFirstPaint);
    }

    for (int i = 0; i < c.zoomIns; ++i)
        form2->Button5Click();
    for (int i = 0; i < c.zoomOuts; ++i)
        form2->Button6Click();
    if (c.zoomIns || c.zoomOuts)
        pictures->expectWholePageAsPlain(QStringLiteral("zoomed"));

    view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum() / 2);
    std::optional<PaintCapture::Screen> next;
    pictures->captureNextPaint(next);
    form2->Button3Click();
    // (Below zoom 1 the part the screen needs may be most of the page, which then comes whole.)
    if (!longPage || view()->zoom() >= 1) {
        EXPECT_EQ(view()->pageComplete(), !longPage);
    }
    pictures->expectScreenAsPlain(next, QStringLiteral("next-first-paint"));
    EXPECT_EQ(next->scroll, 0); // the next chapter opens at its top
    pictures->expectWholePageAsPlain(QStringLiteral("next"));
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ReaderStyledRenderTest,
    ::testing::Values(
        ReaderCase{"ShortPlain", 1, 0, {}}, ReaderCase{"ShortStyled", 2, 0, {"1E90FF", "FFF8DC", true, nullptr}, 2, 1},
        ReaderCase{"ShortZoomedOut", 3, 1, {"FFFFFF", "000080", false, "0.7"}, 0, 2},
        // Taller than the view: the next chapter opens at its top, not where this one was left.
        ReaderCase{"ShortLargeZoom", 4, 0, {nullptr, "E6E6FA", false, "3"}}, ReaderCase{"LongPlain", longBook, 0, {}},
        ReaderCase{"LongStyled", longBook, 1, {"8B0000", "F0FFF0", true, "1.5"}, 1, 3},
        ReaderCase{"LongLargeZoom", longBook, 0, {nullptr, "DDDDDD", true, "2.5"}, 1, 0},
        // The stored zoom, applied when the page has loaded, shrinks the first part of the page
        // towards the top of the screen, or above its bottom.
        ReaderCase{"LongSmallZoom", longBook, 0, {"333333", nullptr, false, "0.5"}, 0, 1},
        ReaderCase{"LongTinyZoom", longBook, 1, {nullptr, nullptr, false, "0.1"}},
        ReaderCase{"LongScrolledAtFirstPaint", longBook, 1, {nullptr, "FAEBD7", false, nullptr}, 0, 0, 120},
        ReaderCase{
            "LongWidenedAtFirstPaint", longBook, 0, {"006400", nullptr, true, nullptr}, 0, 0, 0, QSize(1100, 700)}),
    [](const ::testing::TestParamInfo<ReaderCase> &info) { return std::string(info.param.name); });

// --- The web view with long pages of every kind --------------------------------------------

struct PageCase {
    const char *name;
    const char *head;      // once at the start
    const char *unit;      // repeated until the page is long
    const char *tail = ""; // once at the end
};

void PrintTo(const PageCase &c, std::ostream *os) { *os << c.name; }

class WebViewRenderTest : public ::testing::TestWithParam<PageCase> { };

TEST_P(WebViewRenderTest, LongPageLooksAsInAPlainBrowser)
{
    const PageCase &c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("page.html"));
    QString html = QString::fromUtf8(c.head);
    for (int k = 1; html.size() < 60000; ++k)
        html += QString::fromUtf8(c.unit).replace(QStringLiteral("%n"), QString::number(k));
    html += QString::fromUtf8(c.tail);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(codepage::toAnsi(html));
    file.close();

    platform::WebView view;
    view.resize(readerViewSize);
    view.show();
    PagePictures pictures(&view, path);
    std::optional<PaintCapture::Screen> screen;
    pictures.captureNextPaint(screen);
    view.Navigate(path);
    pictures.expectScreenAsPlain(screen, QString::fromUtf8(c.name) + QStringLiteral("-first-paint"));
    pictures.expectWholePageAsPlain(QString::fromUtf8(c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebViewRenderTest,
    ::testing::Values(
        // The empty line a break leaves is as high as the break's font.
        PageCase{"FontSizes", "",
                 "<font size=6>大字第%n段<br><br></font><font size=1>小字<br><br><br></font>"
                 "正文正文正文正文正文正文正文正文正文正文正文正文正文正文<br>"},
        // Margins around the paragraph and the indent of its first line only.
        PageCase{"MarginsAndIndent", "",
                 "<p style=\"margin-top:14px; margin-bottom:22px; text-indent:3em\">第%n段开头，"
                 "一行文字一行文字一行文字一行文字一行文字<br>第二行<br><br>第四行</p>"},
        // The direction of the whole paragraph, from its first strong character, holds for every
        // line; alignment follows it. (Hebrew and Arabic as character references: the page file
        // is GBK.)
        PageCase{"RightToLeft", "",
                 "<p>&#x5E9;&#x5DC;&#x5D5;&#x5DD; %n<br>English line after a Hebrew one<br>123 456</p>"
                 "<p>English first %n<br>&#x5E2;&#x5D5;&#x5DC;&#x5DD;<br>&#x645;&#x631;&#x62D;&#x628;&#x627;</p>"
                 "<p align=right>right %n<br>aligned</p>"},
        // Digits and signs take the script of the text around them, across line breaks.
        PageCase{"MixedScripts", "", "中文第%n行<br>123 English words<br>456，789<br>English 中文<br>2024-%n<br><br>"},
        PageCase{"AlignedAndJustified", "",
                 "<p align=center>居中第%n段<br>居中第二行</p><p align=justify>两端对齐的一段文字，"
                 "足够长以便折行。两端对齐的一段文字，足够长以便折行。两端对齐的一段文字。<br>短行</p>"},
        // Lines of a list item stay in their item; a page with a table stays as it is.
        PageCase{"ListsAndTables", "<ul><li>列表<br>第二行</li><li>又一项</li></ul>",
                 "<ol><li>第%n项<br>续行</li></ol><table border=1><tr><td>格子<br>第二行</td>"
                 "<td>另一格</td></tr></table>段落<br>下一行<br>"},
        // A part may end after a table or another block, outside any table: tables whose columns
        // are set by a later row, and blocks without line breaks.
        PageCase{"TablesAndBlocksWithoutBreaks",
                 "<table border=1><tr><td>窄</td><td>列</td></tr><tr><td>第二行</td><td>宽宽宽宽宽宽宽宽宽宽"
                 "宽宽宽宽宽宽宽宽</td></tr></table>",
                 "<table border=1 cellspacing=3><tr><td>第%n表</td><td>格</td></tr><tr><td>长一些的一格文字"
                 "</td><td>x</td></tr></table><div style=\"margin-left:2em\">缩进的第%n块</div>"
                 "<p>段落%n，<b>粗体</b><i>斜体</i><font color=#884400>彩色</font></p><ul><li>列表%n</li></ul>"},
        PageCase{"Preformatted", "", "<pre>  第%n段 预排格式\n  第二行\n\n</pre>普通文字<br><br>"},
        // Line breaks inside a comment are no place to cut the page.
        PageCase{"LineBreaksInAComment", "可见的开头<br><!-- 注释<br>", "注释里的第%n行<br>",
                 "注释完 --> 注释之后<br>"},
        PageCase{"StyledBody", "<body bgcolor=#FFEEDD><font color=#224466><body bgcolor=#FFEEDD><b>",
                 "&nbsp;&nbsp;&nbsp;&nbsp;第%n段，粗体彩色的正文。<br /><br />"},
        // A long page is laid in piece by piece, each piece after a line break or a table: the
        // elements open there, blanks after the break, a block right after it; tables one after
        // another, and text after a table.
        PageCase{"PiecesAfterBreaks", "<div style=\"margin-left:1em\"><font color=#226644>",
                 "　　第%n段，<b>粗体</b>正文<br>\n　　第二行<br>\n  <span style=\"color:#884400\">彩色</span>"
                 "<br><p style=\"margin-top:9px\">第%n个段落<br>续行</p><br>",
                 "</font></div>"},
        PageCase{"PiecesAfterTables", "<font color=#443322>",
                 "<table border=1 cellspacing=2><tr><td>第%n表</td><td>格子</td></tr><tr><td>x</td>"
                 "<td>长一些的格子</td></tr></table>",
                 "后面的文字<br></font>"}),
    [](const ::testing::TestParamInfo<PageCase> &info) { return std::string(info.param.name); });

// --- Keys typed while a long page comes in ---------------------------------------------------

struct KeyCase {
    const char *name;
    Qt::Key key;
    int times;
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class WebViewKeysTest : public ::testing::TestWithParam<KeyCase> { };

// Keys queued before the first screen is replaced by the whole page (typed while the chapter was
// fetched) scroll the view where they scroll the page shown whole.
TEST_P(WebViewKeysTest, KeysTypedWhileALongPageComesInActOnTheWholePage)
{
    const KeyCase &c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("page.html"));
    QString html;
    for (int k = 1; html.size() < 60000; ++k)
        html += QStringLiteral("第%1段，").arg(k) + QStringLiteral("一行文字").repeated(30) + QStringLiteral("<br>");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(codepage::toAnsi(html));
    file.close();

    // The page shown whole, laid out to its end, then the keys.
    platform::WebView whole;
    whole.resize(readerViewSize);
    whole.show();
    whole.Navigate(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return whole.pageComplete(); }, 10000));
    whole.document()->size();
    QCoreApplication::processEvents();
    for (int i = 0; i < c.times; ++i)
        QTest::keyClick(&whole, c.key);
    const int expected = whole.verticalScrollBar()->value();
    ASSERT_GT(expected, 0);

    // The keys queued as the page comes in.
    platform::WebView view;
    view.resize(readerViewSize);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.Navigate(path);
    ASSERT_FALSE(view.pageComplete()); // only the first screen is in
    for (int i = 0; i < c.times; ++i) {
        QCoreApplication::postEvent(&view, new QKeyEvent(QEvent::KeyPress, c.key, Qt::NoModifier));
        QCoreApplication::postEvent(&view, new QKeyEvent(QEvent::KeyRelease, c.key, Qt::NoModifier));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.pageComplete(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.verticalScrollBar()->value(), expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, WebViewKeysTest,
                         ::testing::Values(KeyCase{"End", Qt::Key_End, 1},
                                           KeyCase{"FivePageDowns", Qt::Key_PageDown, 5}),
                         [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

} // namespace
