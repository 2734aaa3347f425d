// The lists' cells: a cell of one line of text that fits is drawn by the program itself, with the
// very pixels Qt's item drawing gives; every other cell (a selected one among them) is left to Qt.
#include "cell_painting.h"
#include "pictures.h"
#include "row_list.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

QImage blankImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

struct CellCase {
    const char *what;
    QString text;
    std::function<void(QStyleOptionViewItem &)> change; // from an enabled, active, unselected cell
    bool drawnByUs;
};

class CellPaintingTest : public ::testing::TestWithParam<CellCase> {
protected:
    // A cell as a list view hands it to its delegate, in a list of the program's own.
    QStyleOptionViewItem cellOf(const QString &text) const
    {
        QStyleOptionViewItem cell;
        cell.initFrom(&list);
        cell.state |= QStyle::State_Active | QStyle::State_Enabled;
        cell.rect = QRect(3, 2, 160, 20);
        cell.text = text;
        cell.font = list.font();
        cell.fontMetrics = QFontMetrics(cell.font);
        cell.features = QStyleOptionViewItem::HasDisplay;
        cell.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        cell.textElideMode = Qt::ElideRight;
        cell.viewItemPosition = QStyleOptionViewItem::Middle;
        cell.widget = &list;
        return cell;
    }

    RowList list{{QStringLiteral("章节")}, {160}};
};

TEST_P(CellPaintingTest, GivesQtsPixelsOrLeavesTheCellToQt)
{
    const CellCase &c = GetParam();
    QStyleOptionViewItem cell = cellOf(c.text);
    c.change(cell);
    const QStyleOptionViewItem asGiven = cell;
    const QSize size(170, 26);

    QImage ours = blankImage(size);
    bool drawn = false;
    {
        QPainter painter(&ours);
        drawn = paintOneLineCell(&painter, cell);
    }
    EXPECT_EQ(drawn, c.drawnByUs);
    if (!drawn) {
        EXPECT_EQ(ours, blankImage(size)) << "nothing is drawn for a cell left to Qt";
        return;
    }
    QImage qts = blankImage(size);
    {
        QPainter painter(&qts);
        list.style()->drawControl(QStyle::CE_ItemViewItem, &asGiven, &painter, &list);
    }
    if (!c.text.isEmpty()) {
        EXPECT_NE(qts, blankImage(size)) << "the case draws something";
    }
    EXPECT_TRUE(samePicture(ours, qts, QStringLiteral("cell-") + QLatin1String(c.what)));
}

QFont boldFont()
{
    QFont font = QApplication::font();
    font.setBold(true);
    return font;
}

INSTANTIATE_TEST_SUITE_P(
    Cells, CellPaintingTest,
    ::testing::Values(
        CellCase{"chinese", QStringLiteral("第一章 少年与剑"), [](QStyleOptionViewItem &) {}, true},
        CellCase{"latin_and_digits", QStringLiteral("Chapter 12: 1.html"), [](QStyleOptionViewItem &) {}, true},
        CellCase{"empty", QString(), [](QStyleOptionViewItem &) {}, true},
        CellCase{"bold", QStringLiteral("第二章 读到这里"),
                 [](QStyleOptionViewItem &cell) {
                     cell.font = boldFont();
                     cell.fontMetrics = QFontMetrics(cell.font);
                 },
                 true},
        CellCase{"selected", QStringLiteral("第三章 选中的行"),
                 [](QStyleOptionViewItem &cell) { cell.state |= QStyle::State_Selected; }, false},
        CellCase{"selected_inactive", QStringLiteral("第三章 选中的行"),
                 [](QStyleOptionViewItem &cell) {
                     cell.state |= QStyle::State_Selected;
                     cell.state &= ~QStyle::State_Active;
                 },
                 false},
        CellCase{"disabled", QStringLiteral("第四章 列表忙着"),
                 [](QStyleOptionViewItem &cell) { cell.state &= ~QStyle::State_Enabled; }, true},
        CellCase{"inactive", QStringLiteral("第四章 别的窗口"),
                 [](QStyleOptionViewItem &cell) { cell.state &= ~QStyle::State_Active; }, true},
        CellCase{"disabled_selected", QStringLiteral("第四章 列表忙着"),
                 [](QStyleOptionViewItem &cell) {
                     cell.state &= ~QStyle::State_Enabled;
                     cell.state |= QStyle::State_Selected;
                 },
                 false},
        CellCase{"right_aligned_right_to_left", QStringLiteral("第五章"),
                 [](QStyleOptionViewItem &cell) {
                     cell.displayAlignment = Qt::AlignRight | Qt::AlignTop;
                     cell.direction = Qt::RightToLeft;
                 },
                 true},
        // Titles as a hostile or careless site may send them: a tab, combining marks and
        // invisible characters, right-to-left text among Chinese, characters outside the BMP.
        CellCase{"tab_and_marks", QStringLiteral("第十章\te\u0301\u200d\u200b完"), [](QStyleOptionViewItem &) {},
                 true},
        CellCase{"mixed_directions", QStringLiteral("第十一章 \u0645\u0631\u062d\u0628\u0627 abc"),
                 [](QStyleOptionViewItem &) {}, true},
        CellCase{"outside_the_bmp", QStringLiteral("第\U00020000章 \U0001F600"), [](QStyleOptionViewItem &) {}, true},
        CellCase{"cut_with_an_ellipsis", QStringLiteral("第六章 这一章的标题长得一列放不下，只好用省略号截断"),
                 [](QStyleOptionViewItem &) {}, false},
        CellCase{"two_lines", QStringLiteral("第七章") + QChar(QChar::LineSeparator) + QStringLiteral("下一行"),
                 [](QStyleOptionViewItem &) {}, false},
        CellCase{"focus_frame", QStringLiteral("第八章"),
                 [](QStyleOptionViewItem &cell) { cell.state |= QStyle::State_HasFocus; }, false},
        CellCase{"check_box", QStringLiteral("第九章"),
                 [](QStyleOptionViewItem &cell) {
                     cell.features |= QStyleOptionViewItem::HasCheckIndicator;
                     cell.checkState = Qt::Checked;
                 },
                 false}),
    [](const ::testing::TestParamInfo<CellCase> &info) { return std::string(info.param.what); });

// The plain style on a list is drawn as Fusion is; a style the program does not know (one of a
// desktop's own, a proxy) is left to draw every cell itself.
TEST(CellPainting, OnlyStylesThatDrawItemsAsQtDoes)
{
    RowList list{{QStringLiteral("章节")}, {160}};
    const auto drawnByUs = [&] {
        QStyleOptionViewItem cell;
        cell.initFrom(&list);
        cell.rect = QRect(0, 0, 160, 20);
        cell.text = QStringLiteral("第一章");
        cell.font = list.font();
        cell.features = QStyleOptionViewItem::HasDisplay;
        cell.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        cell.widget = &list;
        QImage image = blankImage(QSize(160, 20));
        QPainter painter(&image);
        return paintOneLineCell(&painter, cell);
    };
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("windows")));
    ASSERT_TRUE(windows);
    list.setStyle(windows.get());
    EXPECT_TRUE(drawnByUs());
    QProxyStyle proxy(QStyleFactory::create(QStringLiteral("fusion")));
    list.setStyle(&proxy);
    EXPECT_FALSE(drawnByUs());
    list.setStyle(nullptr);
}

// Qt's delegate with the same grid lines: what a list looked like before.
class QtsGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        paintGridLines(painter, option.rect, option.palette);
    }
};

// Two lists of the same rows, one drawn by Qt's delegate: the whole list looks the same with the
// focus on a row, a row selected, a bold row, a cell cut short, a hidden column, and disabled.
TEST(RowListPainting, LooksAsWithQtsItemDrawing)
{
    const QStringList captions{QStringLiteral("章节"), QStringLiteral("地址"), QStringLiteral("隐藏")};
    const QList<int> widths{150, 90, 0};
    RowList ours(captions, widths);
    RowList qts(captions, widths);
    qts.setItemDelegate(new QtsGridDelegate(&qts));
    for (RowList *list : {&ours, &qts}) {
        for (int row = 0; row < 30; ++row) {
            list->appendRow(ListRow{QStringLiteral("第%1章 少年%2").arg(row + 1).arg(row % 3 ? QString() : QStringLiteral("与剑")),
                                    {QStringLiteral("%1.html").arg(1000 + row), QStringLiteral("hidden")}});
        }
        list->setText(4, 0, QStringLiteral("第五章 这一章的标题长得一列放不下，只好用省略号截断"));
        QFont bold = list->font();
        bold.setBold(true);
        list->rows()->setData(list->rows()->index(7, 0), bold, Qt::FontRole);
        list->resize(260, 300);
        list->show();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ours));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&qts));
    // Each list is set up just before its picture: only one of them can hold the focus.
    const auto compare = [&](const char *what, const std::function<void(RowList &)> &setUp) {
        SCOPED_TRACE(what);
        setUp(ours);
        const QImage oursShown = ours.grab().toImage();
        setUp(qts);
        EXPECT_TRUE(samePicture(oursShown, qts.grab().toImage(), QStringLiteral("list-") + QLatin1String(what)));
    };
    compare("as filled", [](RowList &) {});
    compare("a row selected, the focus on it", [](RowList &list) {
        list.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
        list.setFocus();
        list.selectRow(2);
    });
    compare("disabled", [](RowList &list) { list.setEnabled(false); });
}

} // namespace
