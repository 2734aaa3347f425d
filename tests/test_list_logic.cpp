// The logic behind the two lists that needs no window: the rows the lists keep, the page
// counters of the paging commands, the reader's chapter moves and the single-book row a search
// makes from a book's own page.
#include "book_page.h"
#include "markers.h"
#include "paging.h"
#include "platform/error.h"
#include "printers.h"
#include "row_model.h"
#include "shown_text.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

QStringList captions() { return {u("编号"), QString(), u("标题")}; }

QStringList allTexts(const RowModel &model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.caption(row) + u(":") + model.fields(row).join(u("/"));
    return texts;
}

} // namespace

// --- rows -------------------------------------------------------------------------------------

TEST(RowModel, KeepsCaptionsAndFieldsPaddingShortRowsAndDroppingExtraFields)
{
    RowModel model(captions());
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), u("编号"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), u("标题"));
    EXPECT_FALSE(model.headerData(3, Qt::Horizontal).isValid());

    std::vector<ListRow> rows;
    rows.push_back({u("1"), {u("a"), u("b")}});
    rows.push_back({u("2"), {u("c")}});
    rows.push_back({u("3"), {u("d"), u("e"), u("extra")}});
    model.appendRows(std::move(rows));
    EXPECT_EQ(allTexts(model), (QStringList{u("1:a/b"), u("2:c/"), u("3:d/e")}));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), u("c"));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::EditRole).toString(), u("2"));
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);

    // Rows added later go after the rows there, in one insertion.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.appendCells({u("4"), u("f"), u("g"), u("5"), u("h"), u("i")});
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 3);
    EXPECT_EQ(inserted[0][2].toInt(), 4);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.text(4, 2), u("i"));

    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// A list filled from empty is reset once (the view lays out nothing per row); nothing to add
// changes nothing.
TEST(RowModel, FillsAnEmptyListInOneReset)
{
    RowModel model(captions());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.appendCells({});
    model.appendRows({});
    EXPECT_EQ(reset.count(), 0);
    model.appendCells({u("1"), u("a"), u("b")});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(allTexts(model), QStringList{u("1:a/b")});
}

// The reading-position mark is a font on a caption; removing a row keeps each mark on its row.
TEST(RowModel, KeepsFontsOnTheirRowsAcrossRemovals)
{
    RowModel model(captions());
    model.appendCells({u("1"), u("a"), u(""), u("2"), u("b"), u(""), u("3"), u("c"), u("")});
    // The model keeps the value as it is given (the window gives a bold QFont).
    const QVariant mark(u("bold"));
    EXPECT_TRUE(model.setData(model.index(2, 0), mark, Qt::FontRole));
    EXPECT_FALSE(model.setData(model.index(2, 1), mark, Qt::FontRole)); // captions only
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::FontRole).isValid());

    ASSERT_TRUE(model.removeRows(0, 1));
    EXPECT_EQ(allTexts(model), (QStringList{u("2:b/"), u("3:c/")}));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::FontRole), mark);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::FontRole).isValid());
    EXPECT_FALSE(model.removeRows(2, 1));

    // The mark taken off again; a text changed in place.
    EXPECT_TRUE(model.setData(model.index(1, 0), QVariant(), Qt::FontRole));
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::FontRole).isValid());
    EXPECT_TRUE(model.setData(model.index(1, 1), u("z")));
    EXPECT_EQ(model.text(1, 1), u("z"));
}

// A text of any length is handed to the view only as far as a cell can show it (never half a
// character); the row keeps it whole, and a text that fits is shown as it is.
TEST(RowModel, ShowsABoundedTextAndKeepsTheWholeOne)
{
    const QString title(1'000'000, QChar(0x4e66)); // 书
    QString fourByte = QString(ui::shownTextLimit - 1, QLatin1Char('a'));
    fourByte += QString::fromUcs4(U"\U00020000\U00020001");
    RowModel model({u("章节标题"), u("1")});
    model.appendRows({{title, {u("1.html")}}, {fourByte, {u("2.html")}}, {u("第三章"), {title}}});

    const struct {
        int row, column;
        QString whole;
    } cells[] = {{0, 0, title}, {1, 0, fourByte}, {2, 0, u("第三章")}, {2, 1, title}};
    for (const auto &c : cells) {
        SCOPED_TRACE(c.row * 10 + c.column);
        const QString shown = model.data(model.index(c.row, c.column)).toString();
        EXPECT_LE(shown.size(), ui::shownTextLimit);
        EXPECT_TRUE(c.whole.startsWith(shown));
        EXPECT_EQ(shown.size(), std::min(c.whole.size(), ui::shownTextLimit - (c.row == 1 ? 1 : 0)));
        EXPECT_EQ(model.text(c.row, c.column), c.whole);
    }
    EXPECT_EQ(model.caption(0), title);
    EXPECT_EQ(model.fields(2), QStringList{title});
}

// A prefix the last column's texts share is kept once; every text reads whole, and a text
// without the prefix, written or added later, is kept whole.
TEST(RowModel, KeepsASharedPrefixOfTheLastColumnOnce)
{
    RowModel model({u("章节标题"), u("1")});
    model.appendCells({u("第一章"), u("1.html"), u("第二章"), u("2.html")}, u("http://s/b/"));
    EXPECT_EQ(allTexts(model), (QStringList{u("第一章:http://s/b/1.html"), u("第二章:http://s/b/2.html")}));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), u("http://s/b/2.html"));

    // Under the prefix: kept as a file name; elsewhere: every text is spelled out first.
    EXPECT_TRUE(model.setData(model.index(0, 1), u("http://s/b/9.html")));
    EXPECT_EQ(model.text(0, 1), u("http://s/b/9.html"));
    EXPECT_TRUE(model.setData(model.index(1, 1), u("http://other/7.html")));
    EXPECT_EQ(allTexts(model), (QStringList{u("第一章:http://s/b/9.html"), u("第二章:http://other/7.html")}));

    // Rows added with another prefix (or none) after rows with one.
    RowModel second({u("章节标题"), u("1")});
    second.appendCells({u("甲"), u("1.html")}, u("http://s/b/"));
    second.appendCells({u("乙"), u("2.html")}, u("http://s/c/"));
    second.appendRows({{u("丙"), {u("http://s/d/3.html")}}});
    EXPECT_EQ(allTexts(second),
              (QStringList{u("甲:http://s/b/1.html"), u("乙:http://s/c/2.html"), u("丙:http://s/d/3.html")}));
    // A clear forgets the prefix.
    second.clear();
    second.appendCells({u("丁"), u("4.html")});
    EXPECT_EQ(allTexts(second), QStringList{u("丁:4.html")});
}

// The texts of a long list lie in several buffers: each reads back whole, also a text longer
// than a buffer, an empty one and texts changed or removed many times over.
TEST(CellTexts, KeepsEveryTextWholeAcrossBuffersChangesAndRemovals)
{
    QStringList expected;
    CellTexts cells;
    for (int i = 0; i < 30000; ++i) {
        const QString text = i % 997 == 0   ? QString(20000 + i, QChar(0x4e66))
                             : i % 101 == 0 ? QString()
                                            : u("第%1章 标题").arg(i);
        cells.push_back(text);
        expected << text;
    }
    // Every text changed many times: the leftovers of old texts are taken back on the way.
    for (int round = 0; round < 20; ++round) {
        for (int i = round; i < int(expected.size()); i += 7) {
            expected[i] = u("改%1-%2").arg(round).arg(i);
            cells.replace(size_t(i), expected[i]);
        }
    }
    cells.erase(10, 5000);
    expected.remove(10, 5000);
    cells.push_back(u("最后"));
    expected << u("最后");

    ASSERT_EQ(cells.size(), size_t(expected.size()));
    for (int i = 0; i < int(expected.size()); ++i)
        ASSERT_EQ(cells[size_t(i)].toString(), expected[i]) << i;

    CellTexts more{u("甲"), u("乙")};
    cells.append(std::move(more));
    EXPECT_TRUE(more.empty());
    EXPECT_EQ(cells[cells.size() - 1].toString(), u("乙"));
    EXPECT_EQ(cells[cells.size() - 3].toString(), u("最后"));
}

// --- page counters ----------------------------------------------------------------------------

TEST(Paging, MovesThePageCounterAsText)
{
    using paging::PageMove;
    struct Case {
        PageMove move;
        const char *counter, *total, *expected;
    };
    const Case cases[] = {
        {PageMove::First, "3", "5", "1"},
        {PageMove::First, "x", "y", "1"},
        {PageMove::Previous, "3", "5", "2"},
        {PageMove::Previous, "1", "5", "0"},
        {PageMove::Previous, " +7", "5", "6"},
        {PageMove::Previous, "-2147483648", "5", "2147483647"}, // wraps as a 32-bit integer
        {PageMove::Next, "3", "5", "4"},
        {PageMove::Next, "2147483647", "5", "-2147483648"},
        {PageMove::Last, "3", "5", "5"},
        {PageMove::Last, "3", "", ""}, // the total as it stands, even empty
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.counter) + " / " + c.total);
        EXPECT_EQ(paging::movedPageCounter(c.move, u(c.counter), u(c.total)), u(c.expected));
    }
    EXPECT_THROW(paging::movedPageCounter(PageMove::Next, u("abc"), u("5")), platform::Error);
    EXPECT_THROW(paging::movedPageCounter(PageMove::Previous, u(""), u("5")), platform::Error);
}

TEST(Paging, FetchesPagesFromOneUpToTheTotal)
{
    struct Case {
        const char *counter, *total;
        bool fetched;
    };
    const Case cases[] = {
        {"1", "5", true},  {"5", "5", true},   {" 3", "5", true}, {"6", "5", false},
        {"0", "5", false}, {"-1", "5", false}, {"1", "0", false}, {"2147483647", "2147483647", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.counter) + " / " + c.total);
        EXPECT_EQ(paging::pageIsFetched(u(c.counter), u(c.total)), c.fetched);
    }
    // The counter is read first.
    try {
        paging::pageIsFetched(u("a"), u("b"));
        ADD_FAILURE() << "no error";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.message(), u("'a' is not a valid integer value"));
    }
    EXPECT_THROW(paging::pageIsFetched(u("1"), u("")), platform::Error);
}

// --- chapter moves ----------------------------------------------------------------------------

TEST(Paging, MovesTheChapterRowWithinTheList)
{
    using paging::ChapterMove;
    struct Case {
        ChapterMove move;
        int selected, count, expected;
    };
    // A value beyond the named moves (tiaozhuan takes any integer) stays like ChapterMove::Stay.
    const ChapterMove beyond = ChapterMove(5);
    const Case cases[] = {
        {ChapterMove::First, 5, 10, 0},    {ChapterMove::Previous, 5, 10, 4},
        {ChapterMove::Previous, 0, 10, 0}, {ChapterMove::Next, 5, 10, 6},
        {ChapterMove::Next, 9, 10, 9},     {ChapterMove::Last, 5, 10, 9},
        {ChapterMove::Stay, 5, 10, 5},     {beyond, 5, 10, 5},
        {ChapterMove::First, 0, 1, 0},     {ChapterMove::Last, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.move) << " from " << c.selected << " of " << c.count);
        EXPECT_EQ(paging::movedChapterRow(c.move, c.selected, c.count), c.expected);
    }
}

// --- the single-book row ----------------------------------------------------------------------

TEST(BookPage, MakesTheSingleBookRowFromTheBooksPage)
{
    const QString address = u("http://127.0.0.1:1/book/7.html");
    const QString page = u("<html>") + markers::titleLeft() + u("星海符师") + markers::titleRight()
                         + markers::latestChapterLeft() + u("第九章 归来") + markers::latestChapterRight()
                         + markers::authorLeft() + u("青山") + markers::authorRight() + markers::wordCountLeft()
                         + u("123456") + markers::wordCountRight() + markers::lastUpdateLeft() + u("2026-12-01")
                         + markers::lastUpdateRight();
    EXPECT_EQ(bookpage::singleBookFields(page, address),
              (QStringList{address, u("星海符师"), address, u("第九章 归来"), u("青山"), u("123456"), u("2026-12-01"),
                           u("未知")}));

    // A page without the markers still gives eight fields: the address twice and the status.
    EXPECT_EQ(bookpage::singleBookFields(u("<html></html>"), address),
              (QStringList{address, QString(), address, QString(), QString(), QString(), QString(), u("未知")}));
}
