// Pages made to lay out taller than the text engine can count, or to smuggle markup into it
// through a style sheet, show within bounds: each page is read from a page file as the reader
// reads a chapter (the web view's Navigate: the page file, the cleaner, the view's documents),
// laid out whole by Qt in a shown view, and its height is finite and below a bound that follows
// from the cleaner's. Before the cleaner bounded them, these pages crashed the reader or froze it
// for minutes. A page that still hangs the text engine ends the test program with a failure
// after a minute (a watchdog), so that it fails the run instead of stalling it.
#include "platform/codepage.h"
#include "platform/pagecleaner.h"
#include "platform/stylecleaner.h"
#include "platform/webview.h"
#include "text_tables.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

const QString visibleText = QStringLiteral("江水流春去欲尽");

// Ends the program with a failure unless it is destroyed within a minute.
class Watchdog {
public:
    explicit Watchdog(std::string what)
        : m_thread([this, what = std::move(what)] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::minutes(1), [this] { return m_finished; })) {
                  std::fprintf(stderr, "%s: the layout did not come back within a minute\n", what.c_str());
                  std::_Exit(EXIT_FAILURE);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

QString repeated(const char *unit, int times) { return QString::fromUtf8(unit).repeated(times); }

// The formats of the pictures of a page.
QList<QTextImageFormat> picturesOf(const QTextDocument *page)
{
    QList<QTextImageFormat> pictures;
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                pictures << it.fragment().charFormat().toImageFormat();
        }
    }
    return pictures;
}

struct Bounded {
    const char *name;
    std::function<QString()> page;
    // The page's height may not pass this, in pixels.
    double maxHeight;
    std::function<void(const QTextDocument *)> check = [](const QTextDocument *) {};
};

void PrintTo(const Bounded &bounded, std::ostream *os) { *os << bounded.name; }

class PageBounds : public ::testing::TestWithParam<Bounded> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("page.html"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write(codepage::toAnsi(GetParam().page())) >= 0);
    }

    QTemporaryDir folder;
    QString path;
};

TEST_P(PageBounds, LaysOutWithinBounds)
{
    // The reader window's web view at its designed size.
    platform::WebView view;
    view.resize(616, 314);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    double height = 0;
    {
        const Watchdog watchdog(GetParam().name);
        view.Navigate(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.pageComplete(); }, 30000));
        view.grab();
        height = view.document()->size().height(); // lays the whole page out
        GetParam().check(view.document());
    }
    EXPECT_TRUE(std::isfinite(height) && height > 0) << height;
    EXPECT_LE(height, GetParam().maxHeight);
    EXPECT_TRUE(view.document()->toPlainText().contains(visibleText));
}

// No table, and no text but the visible text: a style sheet's text is never page text.
void onlyTheVisibleText(const QTextDocument *page)
{
    EXPECT_TRUE(tablesOf(page->rootFrame()).isEmpty());
    EXPECT_TRUE(picturesOf(page).isEmpty());
    EXPECT_EQ(page->toPlainText().trimmed(), visibleText);
}

// The grids of the tables (each place is a cell laid out) within the cleaner's count.
void gridWithinBounds(const QTextDocument *page)
{
    using namespace platform::pagecleaner;
    qint64 places = 0;
    for (const QTextTable *table : tablesOf(page->rootFrame()))
        places += qint64(table->rows()) * table->columns();
    EXPECT_GT(places, 0);
    EXPECT_LE(places, maxCellsPerPage + maxCellsPerRow + maxRowsPerTable);
}

// A line of the page's text is some 21 pixels high at the view's font; a paragraph adds 12 above
// and below (the first and last of the page, one of them).
constexpr double line = 25;

INSTANTIATE_TEST_SUITE_P(
    Crafted, PageBounds,
    ::testing::Values(
        // A style element past the depth limit, its text 3,000 tables (51 KB): the reader crashed.
        Bounded{"StyleSheetPastTheDepthLimit",
                [] {
                    return visibleText + repeated("<div>", 40) + QStringLiteral("<style>")
                           + repeated("<table><tr><td>格", 3000);
                },
                4 * line, onlyTheVisibleText},
        // ... its text tables 20 deep (555 bytes): frozen 31.6 s.
        Bounded{"StyleSheetOfTablesTwentyDeep",
                [] {
                    return visibleText + repeated("<div>", 40) + QStringLiteral("<style>")
                           + repeated("<table><tr><td>", 20) + QStringLiteral("格");
                },
                4 * line, onlyTheVisibleText},
        // ... its text 400 pictures of 30000 by 30000: frozen over 90 s.
        Bounded{"PicturesInAStyleSheet",
                [] {
                    return visibleText + repeated("<div>", 40) + QStringLiteral("<style>")
                           + repeated("<img width=30000 height=30000>", 400);
                },
                4 * line, onlyTheVisibleText},
        // 53 bytes: did not finish in 280 s. A line is at most maxLineHeightFactor lines high.
        Bounded{"LineHeightOfAHundredMillionPercent",
                [] { return QStringLiteral("<p style=\"line-height:100000000%\">江水</p><p>流春</p>") + visibleText; },
                (platform::stylecleaner::maxLineHeightFactor + 3) * line},
        // 40 lines at line-height 1000000%: hung (30 lines finished in 8 ms).
        Bounded{
            "FortyLinesAtLineHeightOfAMillionPercent",
            [] { return QStringLiteral("<p style=\"line-height:1000000%\">") + repeated("江水流春去欲尽<br>", 40); },
            41 * platform::stylecleaner::maxLineHeightFactor *line},
        // margin-top:1e8px on each paragraph (188 KB): over 60 s. The text engine would read
        // 1e8 pixels; the declaration goes.
        Bounded{"MarginOfOneE8PixelsOnEachParagraph",
                [] { return repeated("<p style=\"margin-top:1e8px\">江水流春去欲尽</p>", 4200); }, 4200 * 2 * line},
        // The same written out: each margin within maxBoxLength.
        Bounded{"MarginOfAHundredMillionPixelsOnEachParagraph",
                [] { return repeated("<p style=\"margin-top:100000000px\">江水流春去欲尽</p>", 4200); },
                4200 * (platform::stylecleaner::maxBoxLength + 2 * line)},
        // Names and strings the text engine reads as numbers: an infinite line height, a margin
        // of infinitely many pixels, one of 1e8 in a string.
        Bounded{"InfiniteLineHeight",
                [] { return QStringLiteral("<p>江水</p><p style=\"line-height:inf\">流春</p>") + visibleText; },
                6 * line},
        Bounded{"InfiniteMargin",
                [] { return QStringLiteral("<p>江水</p><p style=\"margin-top:infpx\">流春</p>") + visibleText; },
                6 * line},
        Bounded{"MarginInAString",
                [] { return QStringLiteral("<p>江水</p><p style=\"margin-top:'1e8px'\">流春</p>") + visibleText; },
                6 * line},
        // A style sheet's lengths are bounded as a style attribute's.
        Bounded{"StyleSheetLengths",
                [] {
                    return QStringLiteral("<style>p{line-height:100000000%;margin-top:100000000px;"
                                          "margin-bottom:infpx}</style>")
                           + repeated("<p>江水流春去欲尽</p>", 100);
                },
                100 * (platform::stylecleaner::maxBoxLength + platform::stylecleaner::maxLineHeightFactor * line)},
        // 2,500 pictures of 4,096 by 4,096 (70 KB): over 60 s. Four fill the page's budget.
        Bounded{"PicturesOfTheLargestSize", [] { return visibleText + repeated("<img width=4096 height=4096>", 2500); },
                // (a picture after text stands on its baseline: its line is up to twice its height)
                4 * 2 * platform::pagecleaner::maxDeclaredImageSide + 4 * line,
                [](const QTextDocument *page) {
                    qint64 area = 0;
                    for (const QTextImageFormat &picture : picturesOf(page))
                        area += qint64(picture.width()) * qint64(picture.height());
                    EXPECT_LE(area, platform::pagecleaner::maxDeclaredImageArea);
                }},
        // A table's attributes took the page's height to -16,714,575 px; cellpadding of 1e8
        // hung the layout.
        Bounded{"TableAttributes",
                [] {
                    return QStringLiteral(
                        "<table border=100000000 cellspacing=100000000 cellpadding=100000000 "
                        "height=100000000><tr><td>江水流春去欲尽</td></tr></table>"
                        "<table cellspacing=-100000000 border=-1e9 height=-1e9><tr><td>格</td>"
                        "</tr></table><table cellpadding=nan height=inf><tr><td>格</td></tr></table>");
                },
                3 * (4096 + 6 * 100 + 4 * line)},
        // Cells that span rows push the cells of the rows below to the right: 78 rows of 64 such
        // cells made a grid of 78 by 4,992.
        Bounded{"RowSpansWideningTheGrid",
                [] {
                    const QString row = QStringLiteral("<tr>") + repeated("<td rowspan=200>格", 64);
                    return visibleText + QStringLiteral("<table>") + row.repeated(78) + QStringLiteral("</table>");
                },
                200 * 3 * line, gridWithinBounds}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
