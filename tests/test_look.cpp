// The main window's look on other desktops: its own colours read on a dark palette, the
// lists' grid lines follow the palette, and the banner and the icon stay sharp on a screen of twice
// the pixels. Measured on the window's own pixels.
#include "Unit1.h"
#include "cell_painting.h"
#include "pictures.h"
#include "printers.h"
#include "readable_colours.h"
#include "row_list.h"
#include "window_fixtures.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// A dark desktop as Qt's Fusion style is commonly given one.
QPalette darkPalette()
{
    QPalette dark;
    const QColor window(53, 53, 53), base(42, 42, 42), disabled(127, 127, 127);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    dark.setColor(QPalette::ToolTipBase, Qt::white);
    dark.setColor(QPalette::ToolTipText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::BrightText, Qt::red);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, disabled);
    return dark;
}

// The text of an area as it is painted: its background is the colour most of its pixels have, its
// ink the pixel that stands out most from that (the middle of a stroke, where no edge blends in).
struct Ink {
    QColor text;
    QColor background;
    double contrast() const { return contrastRatio(text, background); }
};

Ink inkIn(const QImage &picture, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000];
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(background))
            background = it.key();
    }
    Ink ink{QColor(background), QColor(background)};
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (contrastRatio(QColor(it.key()), ink.background) > ink.contrast())
            ink.text = QColor(it.key());
    }
    return ink;
}

std::ostream &operator<<(std::ostream &os, const Ink &ink)
{
    return os << ink.text.name().toStdString() << " on " << ink.background.name().toStdString() << ", "
              << ink.contrast() << ":1";
}

// The palette of the desktop for one test: set on the application, the one it had given back.
class DesktopPalette {
public:
    explicit DesktopPalette(const QPalette &palette) : m_before(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~DesktopPalette() { QApplication::setPalette(m_before); }
    DesktopPalette(const DesktopPalette &) = delete;
    DesktopPalette &operator=(const DesktopPalette &) = delete;

private:
    QPalette m_before;
};

class Look : public WithMainWindow<SiteTest<NoSite>> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WithMainWindow::SetUp());
        // The pixels measured are Fusion's, the style the program gets where the desktop gives none.
        ASSERT_EQ(QApplication::style()->name().toLower(), u("fusion"));
    }

    void showMainWindow()
    {
        openMainWindow();
        form1->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    }

    // The window as it is painted, at one picture pixel a window pixel.
    QImage picture() const
    {
        QImage image = form1->grab().toImage();
        image.setDevicePixelRatio(1);
        return image.scaled(form1->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .convertToFormat(QImage::Format_RGB32);
    }

    // Where a control's own text stands, in window coordinates: the label's part left of the
    // search box and clear of the search bar's frame, and the search box inside its frame.
    QRect labelText() const { return QRect(form1->Label1->mapTo(form1.get(), QPoint(0, 0)), QSize(70, 24)); }
    QRect editText() const
    {
        return QRect(form1->Edit1->mapTo(form1.get(), QPoint(0, 0)), form1->Edit1->size()).adjusted(4, 4, -4, -4);
    }
    QRect panelText(QLabel *panel) const
    {
        return QRect(panel->mapTo(form1.get(), QPoint(0, 0)), panel->size()).adjusted(3, 3, -3, -3);
    }
};

TEST_F(Look, ItsOwnColoursReadOnADarkDesktop)
{
    const DesktopPalette dark(darkPalette());
    ASSERT_NO_FATAL_FAILURE(showMainWindow());
    form1->Panel1->show();
    form1->Panel2->show();
    const QImage shown = picture();

    const Ink label = inkIn(shown, labelText());
    EXPECT_EQ(label.text, QColor(Qt::blue)) << label;
    EXPECT_GE(label.contrast(), readableContrast) << label;
    const Ink edit = inkIn(shown, editText());
    EXPECT_EQ(edit.text, QColor(Qt::blue)) << edit;
    EXPECT_GE(edit.contrast(), readableContrast) << edit;
    for (QLabel *panel : {form1->Panel1, form1->Panel2}) {
        const Ink caption = inkIn(shown, panelText(panel));
        EXPECT_EQ(caption.background, QColor(0xc0, 0xc0, 0xc0)) << caption;
        EXPECT_GE(caption.contrast(), readableContrast) << caption;
    }
    // The rest of the window keeps the desktop's look.
    EXPECT_EQ(QColor(shown.pixel(form1->width() - 4, form1->height() / 2)), QColor(53, 53, 53));
}

// On the usual light palette the window is as it always was: nothing gets a background of its own.
TEST_F(Look, ALightDesktopChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(showMainWindow());
    const QImage shown = picture();
    EXPECT_FALSE(form1->GroupBox2->autoFillBackground());
    EXPECT_FALSE(form1->GroupBox2->testAttribute(Qt::WA_SetPalette) && form1->GroupBox2->palette().resolveMask());
    EXPECT_EQ(form1->Edit1->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(form1->Panel1->palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::WindowText));
    const Ink label = inkIn(shown, labelText());
    EXPECT_EQ(label.text, QColor(Qt::blue)) << label;
    EXPECT_GE(label.contrast(), readableContrast) << label;
}

// A desktop that switches between its light and its dark look while the program runs.
TEST_F(Look, FollowsTheDesktopWhenItsPaletteChanges)
{
    ASSERT_NO_FATAL_FAILURE(showMainWindow());
    const QImage light = picture();
    {
        const DesktopPalette dark(darkPalette());
        QCoreApplication::processEvents();
        const QImage shown = picture();
        for (const QRect &area : {labelText(), editText()}) {
            const Ink ink = inkIn(shown, area);
            EXPECT_GE(ink.contrast(), readableContrast) << ink;
        }
    }
    // Back on the light palette, the window is as it was before the switch.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form1->GroupBox2->autoFillBackground());
    EXPECT_TRUE(samePicture(picture(), light, QStringLiteral("window-after-dark")));
}

// A grid line's pixel in a list of rows: the right edge of the first column, in a row's middle.
QColor gridPixel(RowList &list)
{
    const QImage shown = list.viewport()->grab().toImage();
    const QRect row = list.rowRect(1);
    return QColor(shown.pixel(list.columnWidth(0) - 1, row.center().y()));
}

TEST(GridLines, FollowThePalette)
{
    RowList list({u("章节"), u("地址")}, {120, 80});
    for (int row = 0; row < 5; ++row)
        list.appendRow(ListRow{QStringLiteral("第%1章").arg(row + 1), {u("1.html")}});
    list.resize(220, 160);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    // On white with black text, the grey the lists have always had.
    EXPECT_EQ(gridPixel(list), QColor(0xd8, 0xd8, 0xd8));
    list.setEnabled(false);
    EXPECT_EQ(gridPixel(list), QColor(0xd8, 0xd8, 0xd8));
    list.setEnabled(true);

    // On a dark field, a line a little lighter than the field: seen, but no glare.
    const DesktopPalette dark(darkPalette());
    QCoreApplication::processEvents();
    const QColor line = gridPixel(list);
    const QColor base = darkPalette().color(QPalette::Base);
    EXPECT_GT(line.lightness(), base.lightness()) << line.name().toStdString();
    EXPECT_GE(contrastRatio(line, base), 1.2) << line.name().toStdString();
    EXPECT_LE(contrastRatio(line, base), 2.0) << line.name().toStdString();
    EXPECT_EQ(line, gridLineColour(list.palette()));
}

// The banner on a screen of twice the pixels is the picture drawn at twice the size, not the small
// one enlarged. CTest runs this once more at QT_SCALE_FACTOR=2 (test_look_scale2); at 1 it checks
// that the usual screen keeps the usual picture.
TEST_F(Look, TheBannerIsAsSharpAsTheScreen)
{
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2")) {
        ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    }
    ASSERT_NO_FATAL_FAILURE(showMainWindow());
    const qreal ratio = form1->devicePixelRatioF();
    const QPixmap banner = form1->Image1->pixmap();
    EXPECT_EQ(banner.deviceIndependentSize(), QSizeF(810, 140));
    EXPECT_EQ(banner.devicePixelRatio(), ratio);

    QImage shown = form1->grab(QRect(8, 8, 810, 140)).toImage().convertToFormat(QImage::Format_RGB32);
    shown.setDevicePixelRatio(1);
    const QImage drawn =
        QImage(ratio == 2 ? u(":/banner@2x.jpg") : u(":/banner.jpg")).convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(ratio == 1 || ratio == 2) << ratio;
    EXPECT_TRUE(samePicture(shown, drawn, QStringLiteral("banner-at-%1").arg(ratio)));
}

// Task bars and window switchers that show the program's icon large get a large picture.
TEST_F(Look, TheIconComesUpTo256Pixels)
{
    openMainWindow();
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(64, 64)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
    EXPECT_EQ(QApplication::windowIcon().pixmap(QSize(256, 256), 1.0).size(), QSize(256, 256));
}

} // namespace
