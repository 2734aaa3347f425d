// The main window: its controls at their fixed bounds, the popup menu, the small handlers of the
// search box, banner and result list, the shared book-row and status-bar helpers, and the search.
#include "Unit1.h"

#include "book_page.h"
#include "get_pump.h"
#include "markers.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "readable_colours.h"
#include "shown_text.h"
#include "ui_texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

// Builds the main window and routes Qt events and menu triggers to handler methods, each run
// through platform::guarded. The constructor makes the controls first, then the menu, then calls
// FormCreate, because the handlers use the control and action pointers without null checks. A
// search clears both lists, fetches a page, lets getMessage take the paging fields from it, and
// fills the result list with one row or with a row for each match. The paging fields and the check
// marks on N1, N12 and N34 are shared state that a search resets.
TForm1 *Form1 = nullptr;

// The pictures are compiled into the static library, whose resource object nothing else pulls in.
static void initResources() { Q_INIT_RESOURCE(resources); }

namespace {

// Both the text placed in the empty search box and the mark of emptiness: Edit1Enter, Edit1Exit
// and Button1Click must agree on it, and a user who types exactly this text is treated as having
// typed nothing.
const QString hintText = QStringLiteral("请输入关键字");
const QString loadingText = QStringLiteral("请稍等,正在载入……");

class CommandButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // When the focused widget is disabled, Qt asks it to pass the focus on. Answering false at
    // that moment makes Qt clear the focus instead of moving it to the next control; Tab works as
    // usual while the button is enabled.
    bool focusNextPrevChild(bool next) override { return isEnabled() && QPushButton::focusNextPrevChild(next); }
};

// Only a double-click of the left button opens a book or a chapter.
bool isLeftDoubleClick(const QEvent *event)
{
    // The type test must come first, since the cast is valid only for a mouse event.
    return event->type() == QEvent::MouseButtonDblClick
           && static_cast<const QMouseEvent *>(event)->button() == Qt::LeftButton;
}

// Sized in pixels because the controls have fixed pixel bounds; a point size would grow with the
// screen's logical DPI and overflow them.
QFont tahoma(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Labels and panels show their text as it is: a text from a page keeps its tags and entities
// (Qt would otherwise guess rich text from them).
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The panel starts hidden and is owned by its parent. It has to be created after the list it
// covers, because later siblings are stacked on top.
QLabel *loadingPanel(QWidget *parent, const QRect &bounds)
{
    auto *panel = plainLabel(loadingText, parent);
    panel->setGeometry(bounds);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // A label paints no background of its own by default, so without this the list would show
    // through the panel.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(0xc0, 0xc0, 0xc0)); // silver
    panel->setPalette(palette);
    panel->hide();
    return panel;
}

// The banner for a screen of ratio device pixels to a pixel: on a screen of more than one, the
// picture drawn at twice the size, so that it stays sharp (fitted to the screen's ratio where that
// is not 2).
QPixmap bannerPicture(qreal ratio)
{
    if (ratio <= 1)
        return QPixmap(QStringLiteral(":/banner.jpg"));
    QPixmap sharp(QStringLiteral(":/banner@2x.jpg"));
    const QSize shown(810, 140);
    if (ratio != 2)
        sharp = sharp.scaled((QSizeF(shown) * ratio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    sharp.setDevicePixelRatio(ratio);
    return sharp;
}

// Captions and widths are matched by position, so both must have one entry for each column.
RowList *reportList(QWidget *parent, const QRect &bounds, const QStringList &captions, const QList<int> &widths)
{
    auto *list = new RowList(captions, widths, parent);
    list->setGeometry(bounds);
    return list;
}

} // namespace

TForm1::TForm1(const QString &siteBase, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      siteBase(siteBase)
{
    Form1 = this;
    initResources();
    // Only closing the main window ends the program (closeEvent). Qt would also end it when a
    // message box or the reader closes while no other window counts as open, as happens with the
    // main window hidden behind the reader.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tolvane小说阅读器Ver2.0"));
    // Every window of the program (the reader, the message boxes) carries the program's icon.
    QIcon icon(QStringLiteral(":/icon.png"));
    icon.addFile(QStringLiteral(":/icon-256.png")); // for task bars and switchers that show it large
    QApplication::setWindowIcon(icon);
    setFont(tahoma(11));
    // The windows keep painting while a GET waits for the site.
    installGetPump(IdHTTP1);
    setFixedSize(824, 583);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    buildControls();
    buildPopupMenu();
    FormCreate();
}

// The pointer is cleared only if it still refers to this window, so destroying an older instance
// does not wipe the pointer to a newer one.
TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::buildControls()
{
    Image1 = plainLabel(QString(), this);
    Image1->setGeometry(8, 8, 817, 145);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(bannerPicture(devicePixelRatioF()));

    Label3 = plainLabel(QString(), this);
    Label3->setGeometry(688, 120, 128, 26);
    Label3->setCursor(Qt::PointingHandCursor);
    Label3->installEventFilter(this);

    GroupBox2 = new QGroupBox(this);
    GroupBox2->setGeometry(8, 152, 585, 39);

    QPalette blueText = palette();
    blueText.setColor(QPalette::WindowText, Qt::blue);
    blueText.setColor(QPalette::Text, Qt::blue);

    Label1 = plainLabel(QStringLiteral("小说名称:"), GroupBox2);
    Label1->setGeometry(8, 10, 137, 31);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setFont(tahoma(15, true));
    Label1->setPalette(blueText);

    Edit1 = new QLineEdit(hintText, GroupBox2);
    Edit1->setGeometry(80, 7, 321, 26);
    Edit1->setFont(tahoma(15, true));
    Edit1->setPalette(blueText);
    Edit1->installEventFilter(this);

    Button1 = new CommandButton(QStringLiteral("搜索"), GroupBox2);
    Button1->setGeometry(409, 7, 65, 25);
    // With the focus, a push button is clicked by Return and keypad Enter as well as by Space
    // (Qt's push button takes Return only when it may become a default button).
    Button1->setAutoDefault(true);

    Label2 = plainLabel(QStringLiteral("当前页数:0/0"), GroupBox2);
    Label2->setGeometry(478, 12, 102, 24);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setGeometry(8, 199, 585, 357);
    ListView1 =
        reportList(GroupBox1, QRect(3, 3, 579, 351),
                   {QStringLiteral("编号"), QString(), QStringLiteral("标题"), QString(), QStringLiteral("最新章节"),
                    QStringLiteral("作者"), QStringLiteral("字数"), QStringLiteral("更新"), QStringLiteral("状态")},
                   {40, 0, 150, 0, 100, 90, 50, 70, 40});
    ListView1->setAllColumnsShowFocus(true);
    ListView1->viewport()->installEventFilter(this);
    Panel1 = loadingPanel(GroupBox1, QRect(176, 144, 201, 33));

    GroupBox3 = new QGroupBox(this);
    GroupBox3->setGeometry(599, 152, 217, 404);
    ListView2 =
        reportList(GroupBox3, QRect(3, 3, 211, 398), {QStringLiteral("章节标题"), QStringLiteral("1")}, {190, 0});
    ListView2->viewport()->installEventFilter(this);
    Panel2 = loadingPanel(GroupBox3, QRect(19, 191, 174, 33));
    // On a dark desktop the blue text and the silver panels keep a background they read on.
    new ReadableColours(this, GroupBox2, Label1, Edit1, {Panel1, Panel2});

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setGeometry(0, 562, 824, 21);
    StatusBar1->setSizeGripEnabled(false);
    const QStringList initial{QStringLiteral("共搜索到:"),   QStringLiteral("0篇"),
                              QStringLiteral("当前总章节:"), QString(),
                              QStringLiteral("工具状态:"),   QString()};
    const int widths[] = {60, 300, 80, 200, 60, 50};
    for (int i = 0; i < statusPanelCount; ++i) {
        auto *panel = plainLabel(initial[i], StatusBar1);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The last panel reaches the right edge, as the platform's status bar lays it out.
        const bool last = i == statusPanelCount - 1;
        if (last)
            panel->setMinimumWidth(widths[i]);
        else
            panel->setFixedWidth(widths[i]);
        StatusBar1->addWidget(panel, last ? 1 : 0);
        m_panels << panel;
    }

    connect(Button1, &QPushButton::clicked, this, [this] { platform::guarded([this] { Button1Click(); }); });

    setTabOrder(ListView1, Edit1);
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, ListView2);
    ListView1->setFocus();
}

void TForm1::buildPopupMenu()
{
    PopupMenu1 = new QMenu(this);
    // Adds an item and connects it to a member function. The inner lambda copies the handler
    // pointer, so the connection stays valid after this local helper is gone.
    const auto command = [this](QMenu *menu, const QString &caption, void (TForm1::*handler)()) {
        QAction *action = menu->addAction(caption);
        connect(action, &QAction::triggered, this,
                [this, handler] { platform::guarded([this, handler] { (this->*handler)(); }); });
        return action;
    };

    N1Menu = PopupMenu1->addMenu(QStringLiteral("书籍分类"));
    N1 = N1Menu->menuAction();
    N1->setCheckable(true);
    N12Menu = PopupMenu1->addMenu(QStringLiteral("排 行 榜"));
    N12 = N12Menu->menuAction();
    N12->setCheckable(true);
    // Each table entry says which member receives the action and which submenu it goes to; the
    // table order is the order within each submenu.
    for (const ListingItem &listing : listingItems())
        this->*listing.item = command(listing.category ? N1Menu : N12Menu, listing.caption, listing.handler);

    // The rest of the menu, in order; an item without a caption is a separator.
    const MenuItem rest[] = {
        {&TForm1::N25, QString(), nullptr},
        {&TForm1::N26, QStringLiteral("首  页"), &TForm1::N26Click},
        {&TForm1::N27, QStringLiteral("上一页"), &TForm1::N27Click},
        {&TForm1::N28, QStringLiteral("下一页"), &TForm1::N28Click},
        {&TForm1::N29, QStringLiteral("尾  页"), &TForm1::N29Click},
        {&TForm1::N30, QString(), nullptr},
        {&TForm1::N31, QStringLiteral("查看介绍"), &TForm1::N31Click},
        {&TForm1::N35, QString(), nullptr},
        {&TForm1::N32, QStringLiteral("收藏此书"), &TForm1::N32Click},
        {&TForm1::N33, QStringLiteral("删除收藏"), &TForm1::N33Click},
        {&TForm1::N34, QStringLiteral("我的收藏"), &TForm1::N34Click},
        {&TForm1::N36, QString(), nullptr},
        {&TForm1::N37, QStringLiteral("下载此书"), &TForm1::N37Click},
    };
    // Three cases: a separator, whose handler is not used; an ordinary command; and N34, which is
    // connected separately below because it is checkable.
    for (const MenuItem &entry : rest) {
        if (entry.caption.isEmpty())
            this->*entry.item = PopupMenu1->addSeparator();
        else if (entry.item != &TForm1::N34)
            this->*entry.item = command(PopupMenu1, entry.caption, entry.handler);
        else
            N34 = PopupMenu1->addAction(entry.caption);
    }
    N34->setCheckable(true);
    // Choosing the item must not toggle its check mark by itself: only the commands move the flag.
    connect(N34, &QAction::triggered, this, [this](bool checked) {
        // The signal carries the state after Qt's own toggle. With the mark off, Qt sets it on and
        // passes true, so this puts it back to off before the handler runs. setChecked does not
        // emit triggered, so there is no recursion.
        N34->setChecked(!checked);
        platform::guarded([this] { N34Click(); });
    });

    // The position in this array gives the object name, N1 to N37, so an entry inserted in the
    // middle would rename those after it. It is not the menu order: N35 stands between N31 and N32
    // there.
    QAction *const items[] = {N1,  N2,  N3,  N4,  N5,  N6,  N7,  N8,  N9,  N10, N11, N12, N13,
                              N14, N15, N16, N17, N18, N19, N20, N21, N22, N23, N24, N25, N26,
                              N27, N28, N29, N30, N31, N32, N33, N34, N35, N36, N37};
    int number = 1;
    for (QAction *item : items)
        item->setObjectName(QStringLiteral("N%1").arg(number++));
}

void TForm1::FormCreate()
{
    platform::guarded([this] { N34Click(); });
    prepareShellLink();
}

// Spontaneous show events come from the window system, for example on restoring a minimized
// window, and are skipped. A show() by the program after hiding the window runs FormShow again, so
// it is not a once-only step.
void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        platform::guarded([this] { FormShow(); });
}

void TForm1::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Queued: the window finishes closing before the loop ends.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// The filter only observes: it ends in the base class, which returns false, so the control still
// handles the event itself after the handler has run.
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (watched == Edit1) {
        // Focus moving between windows is no entering or leaving of the box.
        if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                platform::guarded([this, type] {
                    if (type == QEvent::FocusIn)
                        Edit1Enter();
                    else
                        Edit1Exit();
                });
        } else if (type == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            platform::guarded([this, key] { Edit1KeyDown(key->key(), key->modifiers()); });
        }
    } else if (watched == Label3 && type == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A release goes to the widget that took the press even if the pointer has moved away, so
        // the position test lets the user cancel a click by dragging off the link.
        if (mouse->button() == Qt::LeftButton && Label3->rect().contains(mouse->position().toPoint()))
            platform::guarded([this] { Label3Click(); });
    } else if (watched == ListView1->viewport()) {
        if (type == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            platform::guarded(
                [this, mouse] { ListView1MouseDown(mouse->button(), mouse->globalPosition().toPoint()); });
        } else if (isLeftDoubleClick(event)) {
            platform::guarded([this] { ListView1DblClick(); });
        }
    } else if (watched == ListView2->viewport()) {
        if (isLeftDoubleClick(event))
            platform::guarded([this] { ListView2DblClick(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::Edit1Enter()
{
    if (Edit1->text() == hintText)
        Edit1->clear();
}

void TForm1::Edit1Exit()
{
    if (Edit1->text().isEmpty())
        Edit1->setText(hintText);
}

// Modifiers are ignored, so Shift+Return searches too. Key_Enter is the keypad key.
void TForm1::Edit1KeyDown(int key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        Button1Click();
}

void TForm1::Label3Click() { platform::shellOpen(siteBase); }

void TForm1::ListView1MouseDown(Qt::MouseButton button, const QPoint &)
{
    // popup returns at once, unlike exec, so the press still goes on to the list while the menu
    // opens.
    if (button == Qt::RightButton)
        PopupMenu1->popup(QCursor::pos());
}

BusyWidgets TForm1::busyWidgets() { return {ListView1, ListView2, Button1, m_panels.at(int(StatusPanel::ToolState))}; }

BusyState TForm1::resultListBusyState()
{
    return BusyState(busyWidgets(), {ListView1, Panel1, m_panels.at(int(StatusPanel::FoundCount))});
}

BusyState TForm1::chapterListBusyState()
{
    return BusyState(busyWidgets(), {ListView2, Panel2, m_panels.at(int(StatusPanel::ChapterCount))});
}

QString TForm1::panelText(StatusPanel panel) const { return m_panels.at(int(panel))->text(); }

// The text passes through ui::shownText first, so panelText returns the shown form, which may
// differ from the text given here.
void TForm1::setPanelText(StatusPanel panel, const QString &text)
{
    m_panels.at(int(panel))->setText(ui::shownText(text));
}

int TForm1::addBookRow(const QString &displayNumber, const QStringList &fields)
{
    ListView1->appendRow(bookRow(displayNumber, fields));
    // The index is zero-based: the row added to a list of three gets index 3, while its display
    // number is whatever the caller passed.
    return ListView1->rowCount() - 1;
}

// Forces exactly eight fields so that the row fits the columns: five fields gain three empty ones,
// and of ten the last two are dropped.
ListRow TForm1::bookRow(const QString &displayNumber, const QStringList &fields)
{
    QStringList eight = fields.mid(0, 8);
    while (eight.size() < 8)
        eight << QString();
    return {displayNumber, std::move(eight)};
}

void TForm1::addBookRows(site::PatternScan &scan)
{
    // Display number and the eight groups of each row, one after the other, as the list keeps them.
    const int first = ListView1->rowCount() + 1;
    // One flat sequence of nine cells per row, handed over in a single call. With 20 rows present
    // and three matches, it holds 27 cells and the new rows are numbered 21 to 23.
    RowModel::Cells cells;
    for (int row = first; scan.next(); ++row) {
        cells.push_back(QString::number(row));
        for (int group = 1; group <= 8; ++group)
            cells.push_back(scan.groupView(group));
    }
    ListView1->appendCells(std::move(cells));
}

QString TForm1::jiequ(const QString &neirong, const QString &zuobiao, const QString &youbiao) const
{
    return site::jiequ(neirong, zuobiao, youbiao);
}

void TForm1::Button1Click()
{
    if (Edit1->text() == hintText) {
        platform::showMessage(hintText);
        return;
    }

    BusyState busy = resultListBusyState();
    busy.enter(BusyEntering::Search);

    site::ResponseBuffer buffer;
    const QString query = QStringLiteral("button=+%BF%EC%CB%D9%CB%D1%CB%F7+&searchkey=")
                          + site::formEncode(Edit1->text()) + QStringLiteral("&searchtype=articlename");
    ListView1->clear();
    ListView2->clear();
    IdHTTP1.setHandleRedirects(true);
    try {
        IdHTTP1.get(siteBase + QStringLiteral("/modules/article/search.php?") + query, buffer);
    } catch (const platform::Cancelled &) {
        throw; // the user ended the search: the site is not asked again
    } catch (const std::exception &) {
        // Dropped silently: the site is asked once more at the path the client last requested.
        IdHTTP1.get(siteBase + QLatin1Char('/') + IdHTTP1.recordedRequestPath(), buffer);
    }

    const QString page = buffer.text();
    getMessage(page);
    N1->setChecked(false);
    N12->setChecked(false);

    if (page.contains(markers::singleBookTest())) {
        const QString address = siteBase + QLatin1Char('/') + IdHTTP1.recordedRequestPath();
        addBookRow(QString::number(ListView1->rowCount() + 1), bookpage::singleBookFields(page, address));
        busy.leave(BusyLeaving::SearchSingleBook);
        return;
    }

    site::PatternScan scan(markers::searchPattern(), page);
    addBookRows(scan);
    busy.leave(BusyLeaving::SearchResultPage);
}

// Meant for the first page of a listing, since the current page is set to 1 regardless of the
// text. A page count of "12" gives a label ending in "1/12".
void TForm1::getMessage(const QString &quanwen)
{
    N34->setChecked(false);
    fenyejici = jiequ(quanwen, markers::pageCountLeft(), markers::pageCountRight());
    Label2->setText(ui::shownText(QStringLiteral("当前页数:1/") + fenyejici));
    // The left marker includes siteBase, so the value kept is the part after the site address, and
    // it is found only where the page writes that address exactly as siteBase has it.
    dangqianyemian = jiequ(quanwen, markers::pagePrefixLeft() + siteBase, markers::pagePrefixRight());
    dangqianfenye = QStringLiteral("1");
}
