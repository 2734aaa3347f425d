// The place inside a chapter: the first line shown is remembered with the chapter in yuedu.ini,
// and opening that chapter again shows the same first line in its first paint, at any zoom and
// window size; any other chapter opens at its top.
#include "Unit1.h"
#include "Unit2.h"
#include "platform/codepage.h"
#include "reading/page_place.h"
#include "scripted_site.h"
#include "store_readingpositions.h"
#include "store_settings.h"
#include "window_fixtures.h"
#include "window_helpers.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

QString u(const char *text) { return QString::fromUtf8(text); }

constexpr int chapters = 5;
constexpr int linesPerChapter = 400;

// The book's link to its catalogue (two blanks after IMG, as the site writes it).
QString catalogueLink(const QString &address)
{
    return u("<a title=\"点击阅读《书》\" href=\"") + address
           + u("\" target=\"_blank\"><IMG  src=\"/images/dian.gif\" border=0></a>");
}

// Every chapter is many screens of numbered lines, each line unique in the book.
std::optional<Reply> chapterPage(const QString &target)
{
    QString text;
    for (int line = 1; line <= linesPerChapter; ++line)
        text += u("&nbsp;&nbsp;%1第%2行，山高水长。<br /><br />").arg(target).arg(line);
    return Reply{200, u("<div id=\"content\">") + text + u("<center><div id=\"lastcp\">"), {}};
}

// The text of the first line wholly shown at the top of the view that holds text, read from the
// view's own layout.
QString firstLineShown(const QTextEdit &view)
{
    const QTextDocument *page = view.document();
    const int top = view.verticalScrollBar()->value();
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        const QRectF bounds = page->documentLayout()->blockBoundingRect(block);
        if (bounds.bottom() < top)
            continue;
        const QTextLayout *lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const QString text = block.text().mid(line.textStart(), line.textLength()).trimmed();
            if (bounds.top() + line.y() >= top - 0.5 && !text.isEmpty())
                return text;
        }
    }
    return {};
}

// Records the first line shown at the view's first paint.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QTextEdit *view) : m_view(view) { view->viewport()->installEventFilter(this); }
    std::optional<QString> line;
    std::optional<int> scroll;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !line) {
            line = firstLineShown(*m_view);
            scroll = m_view->verticalScrollBar()->value();
        }
        return false;
    }

private:
    QTextEdit *m_view;
};

class ReadingPlaceTest : public WithReader<SiteTest<ScriptedSite>> {
protected:
    ReadingPlaceTest() : WithReader(&chapterPage) { }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WithReader::SetUp());
        site.set("/book/a.html", {200, u("<html>") + catalogueLink(site.base() + u("/a/index.html")) + u("</html>"), {}});
        QString catalogue = u("<table><tr>");
        for (int row = 0; row < chapters; ++row)
            catalogue += u("<td><a href=\"%1.html\">第%1章</a></td>").arg(row + 1);
        // The last chapter's page fails.
        catalogue += u("<td><a href=\"%1.html\">坏章</a></td>").arg(chapters + 1);
        site.set("/a/" + std::to_string(chapters + 1) + ".html", {500, u("failed"), {}});
        site.set("/a/index.html", {200, catalogue + u("</tr></table>"), {}});
        start();
    }

    // The program's windows as a new run makes them, with the book's chapter list loaded.
    void start()
    {
        openWindows();
        form1->show();
        form1->addBookRow(u("1"), {site.base() + u("/book/a.html"), u("书a"), QString(), QString(), QString(),
                                   QString(), QString(), QString()});
        selectRow(form1->ListView1, 0);
        form1->ListView1DblClick();
        settle();
        ASSERT_EQ(form1->ListView2->rowCount(), chapters + 1);
    }

    // Ends the run: the windows go, and with them whatever was still to be written.
    void restart()
    {
        form2.reset();
        form1.reset();
        start();
    }

    void setZoom(const QString &zoom) { store::ReaderSettings().setZoom(zoom); }

    void openChapter(int row)
    {
        selectRow(form1->ListView2, row);
        form1->ListView2DblClick();
        settle();
    }

    void pageDown(int times)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(form2->WebBrowser1, Qt::Key_PageDown);
        settle();
    }

    void closeReader()
    {
        ASSERT_TRUE(form2->close());
        settle();
    }

    int scrolled() const { return form2->WebBrowser1->verticalScrollBar()->value(); }
    store::ReadingPosition remembered() const
    {
        const auto positions = store::readReadingPositions();
        return positions.isEmpty() ? store::ReadingPosition{} : positions.first();
    }
    QString address(int row) const { return site.base() + u("/a/%1.html").arg(row + 1); }
};

struct PlaceCase {
    const char *name;
    const char *zoom;
    QSize size;
};

class PlaceAtZoomAndSizeTest : public ReadingPlaceTest, public ::testing::WithParamInterface<PlaceCase> { };

TEST_P(PlaceAtZoomAndSizeTest, TheSameFirstLineInTheFirstPaintAfterARestart)
{
    const PlaceCase &c = GetParam();
    openChapter(2);
    pageDown(3);
    const QString line = firstLineShown(*form2->WebBrowser1);
    ASSERT_FALSE(line.isEmpty());
    ASSERT_GT(scrolled(), 0);
    closeReader();
    EXPECT_EQ(remembered().address, address(2));
    EXPECT_GT(remembered().place, 0);

    restart();
    setZoom(u(c.zoom));
    form2->resize(c.size);
    FirstPaint firstPaint(form2->WebBrowser1);
    selectRow(form1->ListView2, 2);
    form1->ListView2DblClick();
    // Already there before the event loop runs (where any paint would come from).
    ASSERT_TRUE(form2->isVisible());
    EXPECT_EQ(firstLineShown(*form2->WebBrowser1), line);
    settle();
    EXPECT_EQ(form2->WebBrowser1->zoom(), u(c.zoom).toDouble());
    EXPECT_EQ(firstLineShown(*form2->WebBrowser1), line);
    ASSERT_TRUE(firstPaint.line.has_value()) << "the page was never painted";
    EXPECT_EQ(*firstPaint.line, line);
    EXPECT_EQ(*firstPaint.scroll, scrolled());

    // Reopened at once, from the main window: the same line again.
    closeReader();
    openChapter(2);
    EXPECT_EQ(firstLineShown(*form2->WebBrowser1), line);
}

INSTANTIATE_TEST_SUITE_P(Views, PlaceAtZoomAndSizeTest,
                         ::testing::Values(PlaceCase{"NaturalDesigned", "1", {616, 344}},
                                           PlaceCase{"LargerDesigned", "1.6", {616, 344}},
                                           PlaceCase{"SmallerDesigned", "0.7", {616, 344}},
                                           PlaceCase{"NaturalWide", "1", {1100, 700}},
                                           PlaceCase{"LargerWide", "1.6", {1100, 700}},
                                           PlaceCase{"SmallerWide", "0.7", {1100, 700}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReadingPlaceTest, ThePlaceIsStoredOnceScrollingPauses)
{
    openChapter(1);
    EXPECT_EQ(remembered().place, 0);
    pageDown(2);
    const int place = reading::firstShownPlace(*form2->WebBrowser1);
    ASSERT_GT(place, 0);
    // Not at every step of the scroll, but once it rests.
    QTest::qWait(TForm2::placePauseMs + 200);
    EXPECT_EQ(remembered(), (store::ReadingPosition{site.base() + u("/a/"), address(1), u("第2章"), place}));
    // The key is in the file.
    QFile file(store::readingPositionsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(codepage::fromAnsi(file.readAll()).contains(u("place1=%1\r\n").arg(place)));
}

TEST_F(ReadingPlaceTest, AnyOtherChapterOpensAtItsTop)
{
    openChapter(1);
    pageDown(3);
    form2->Button3->click(); // 下一页
    settle();
    EXPECT_EQ(scrolled(), 0);
    EXPECT_EQ(remembered().address, address(2));
    EXPECT_EQ(remembered().place, 0);
    // The chapter left is no longer the remembered one: it opens at its top too.
    form2->Button2->click();
    settle();
    EXPECT_EQ(scrolled(), 0);
    closeReader();
    restart();
    openChapter(1);
    EXPECT_EQ(scrolled(), 0);
}

TEST_F(ReadingPlaceTest, AChapterMoveStoresThePlaceFirst)
{
    openChapter(chapters - 1);
    pageDown(3);
    const int place = reading::firstShownPlace(*form2->WebBrowser1);
    ASSERT_GT(place, 0);
    // 下一页 to a chapter whose page fails: the chapter shown stays remembered, at its place.
    form2->Button3->click();
    settle();
    ASSERT_FALSE(messages.messages.isEmpty());
    EXPECT_EQ(remembered().address, address(chapters - 1));
    EXPECT_EQ(remembered().place, place);
}

TEST_F(ReadingPlaceTest, APlaceFromAFileOfTodayIsTheTop)
{
    // A file written before places were kept: three keys to the entry.
    closeReader();
    ASSERT_TRUE(store::rememberChapter({site.base() + u("/a/"), address(3), u("第4章")}));
    restart();
    openChapter(3);
    EXPECT_EQ(scrolled(), 0);
    EXPECT_EQ(form2->windowTitle(), u("书a----第4章"));
}

// The place is counted in the page's text, whichever way its lines were laid in.
TEST(PagePlace, CountsTheTextBeforeTheFirstLineShown)
{
    QTextEdit view;
    view.resize(300, 200);
    QString html;
    for (int line = 1; line <= 200; ++line)
        html += u("&nbsp;&nbsp;第%1行<br />").arg(line, 3, 10, QLatin1Char('0'));
    view.setHtml(html);
    view.show();
    EXPECT_EQ(reading::firstShownPlace(view), 0);
    // Each line is "第NNN行": five characters counted.
    reading::showPlace(view, 5 * 99);
    EXPECT_EQ(firstLineShown(view), u("第100行"));
    EXPECT_EQ(reading::firstShownPlace(view), 5 * 99);
    // A place inside a line shows that line.
    reading::showPlace(view, 5 * 99 + 3);
    EXPECT_EQ(firstLineShown(view), u("第100行"));
    // Past the end: as far as the page goes.
    reading::showPlace(view, 1000000);
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

} // namespace
