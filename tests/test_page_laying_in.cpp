// How the web view lays a long page in: by bounded pieces from the event loop, between which the
// window takes input; a very large page, or one of very many elements, as its text alone under a
// line saying so; a page too tall for the text engine cut short with a line saying so; and a page
// too heavy to lay out again whole made anew by pieces when the zoom changes.
#include "platform/codepage.h"
#include "platform/pagebuilder.h"
#include "platform/webview.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// The reader window's web view at the window's designed size, shown.
class LayingInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        view.resize(616, 314);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    QString write(const QString &markup, const char *name = "page.html")
    {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(codepage::toAnsi(markup));
        return path;
    }

    bool waitForWholePage(int ms = 60000)
    {
        return QTest::qWaitFor([&] { return view.pageComplete(); }, ms);
    }

    QTemporaryDir folder;
    platform::WebView view;
};

// A long page comes in by pieces: between them the event loop runs (a timer due at once fires
// many times, and the document grows in many steps), and a key pressed while much of the page is
// still to come is taken at once, without waiting for the rest.
TEST_F(LayingInTest, ALongPageComesInByPiecesBetweenWhichTheWindowTakesInput)
{
    const QString line = u("　　江水流春去欲尽，江潭落月复西斜。斜月沉沉藏海雾，碣石潇湘无限路。<br><br>");
    view.Navigate(write(line.repeated(12000)));
    ASSERT_FALSE(view.pageComplete());
    ASSERT_FALSE(view.textAlone());
    const int firstScreen = view.document()->characterCount();

    int ticks = 0;
    QSet<int> sizes;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (view.pageComplete())
            return;
        ++ticks;
        sizes.insert(view.document()->characterCount());
    });
    tick.start();
    // A key, while most of the page is still to come.
    QTest::qWait(50);
    ASSERT_FALSE(view.pageComplete());
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_FALSE(view.pageComplete()) << "the key waited for the whole page";
    ASSERT_TRUE(waitForWholePage());
    EXPECT_GE(ticks, 10);
    EXPECT_GE(sizes.size(), 5);
    EXPECT_GT(view.document()->characterCount(), 10 * firstScreen);
    EXPECT_EQ(view.document()->toPlainText().count(u("江潭落月")), 12000);
}

// A page of very many elements, and a very large one, show as their text alone, under the line
// that says so, in the look where their text begins.
TEST_F(LayingInTest, APageOfVeryManyElementsShowsAsItsTextUnderALineSayingSo)
{
    view.Navigate(write(u("<body bgcolor=#FFF8DC><font color=#1E90FF>") + u("<b>字</b>").repeated(80000)));
    EXPECT_TRUE(view.textAlone());
    ASSERT_TRUE(waitForWholePage());
    const QTextDocument *page = view.document();
    EXPECT_EQ(page->begin().text(), platform::textAloneNote());
    EXPECT_EQ(page->toPlainText().count(u'字') - platform::textAloneNote().count(u'字'), 80000);
    EXPECT_EQ(page->rootFrame()->frameFormat().background().color(), QColor(0xFF, 0xF8, 0xDC));
    const QTextCharFormat text = page->lastBlock().begin().fragment().charFormat();
    EXPECT_EQ(text.foreground().color(), QColor(0x1E, 0x90, 0xFF));
    EXPECT_EQ(text.fontWeight(), QFont::Bold);
    EXPECT_TRUE(page->rootFrame()->childFrames().isEmpty());
}

TEST_F(LayingInTest, AVeryLargePageShowsAsItsTextUnderALineSayingSo)
{
    const QString words = u("The river flows with spring; the moon sinks over the pool. ");
    view.Navigate(write(u("<p>") + words.repeated(2 * 1024 * 1024 / words.size()) + u("</p>")));
    EXPECT_TRUE(view.textAlone());
    EXPECT_EQ(view.document()->begin().text(), platform::textAloneNote());
    ASSERT_TRUE(waitForWholePage());
    EXPECT_EQ(view.document()->toPlainText().count(u("spring")), 2 * 1024 * 1024 / words.size());
}

// A long page with style sheets comes in by pieces too, each with all of the page's style sheets,
// whose rules hold for the whole page (one at its end, too) as they do when it is laid out whole.
TEST_F(LayingInTest, ALongPageWithAStyleSheetComesInByPiecesUnderItsRules)
{
    const QString line = u("　　江水流春去欲尽，<b>江潭落月</b>复西斜。<br>");
    view.Navigate(write(u("<style>b { color: #FF0000 }</style>") + line.repeated(8000)
                        + u("<style>b { font-style: italic }</style>")));
    EXPECT_FALSE(view.pageComplete());
    ASSERT_TRUE(waitForWholePage());
    const QTextDocument *page = view.document();
    int bold = 0;
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text() != u("江潭落月"))
                continue;
            ++bold;
            EXPECT_EQ(it.fragment().charFormat().foreground().color(), QColor(0xFF, 0, 0)) << bold;
            EXPECT_TRUE(it.fragment().charFormat().fontItalic()) << bold;
        }
    }
    EXPECT_EQ(bold, 8000);
}

// The text engine cannot lay out a document past some 8.4 million pixels (its layout never ends):
// a page that would grow taller stops short of that with the line that says the rest is not shown,
// whether it comes as markup or as text.
TEST_F(LayingInTest, APageTooTallForTheTextEngineIsCutShortWithALineSayingSo)
{
    view.Navigate(write(u("开始")));
    for (const auto &[lines, zoom] : {std::pair{30000, 20.0}, std::pair{120000, 5.0}}) {
        view.setZoom(zoom);
        view.Navigate(write(u("字<br>").repeated(lines)));
        EXPECT_EQ(view.textAlone(), lines > platform::mostElementsOfMarkupPage); // one "<" a line
        ASSERT_TRUE(waitForWholePage(120000)) << lines;
        const QTextDocument *page = view.document();
        EXPECT_EQ(page->lastBlock().text(), platform::cutShortNote()) << lines;
        EXPECT_LT(page->documentLayout()->documentSize().height(), platform::PageBuilder::tallestPage);
        EXPECT_GT(page->toPlainText().count(u'字'), 1000);
    }
}

// A page too heavy to lay out again whole is made anew by pieces, at the new zoom, when the zoom
// changes; a light one is laid out again.
TEST_F(LayingInTest, AHeavyPageIsMadeAnewByPiecesWhenTheZoomChanges)
{
    const QString line = u("　　江水流春去欲尽，江潭落月复西斜。斜月沉沉藏海雾，碣石潇湘无限路。<br>");
    view.Navigate(write(line.repeated(70000)));
    ASSERT_TRUE(view.textAlone());
    ASSERT_TRUE(waitForWholePage());
    QPointer<QTextDocument> heavy = view.document();
    view.setZoom(1.5);
    EXPECT_TRUE(heavy.isNull());
    EXPECT_FALSE(view.pageComplete());
    EXPECT_DOUBLE_EQ(view.document()->defaultFont().pointSizeF(), 18);
    ASSERT_TRUE(waitForWholePage());
    EXPECT_EQ(view.document()->toPlainText().count(u("江潭落月")), 70000);

    view.Navigate(write(line.repeated(100)));
    ASSERT_TRUE(waitForWholePage());
    QPointer<QTextDocument> light = view.document();
    view.setZoom(2);
    EXPECT_EQ(view.document(), light.data());
    EXPECT_DOUBLE_EQ(light->defaultFont().pointSizeF(), 24);
}

} // namespace
