// The reader's reading comfort: the page's right-click menu and keys, the find bar, night mode,
// the reading settings, the chapter picker, full screen and the remembered window, the place
// indicator. None of it changes the reader's own controls, handlers, texts or settings, or the page file.
#include "Unit2.h"

#include "page_file.h"
#include "platform/inifile.h"
#include "platform/messages.h"
#include "reading/page_place.h"
#include "store_settings.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace {

// Read in restoreGeometry and written in rememberGeometry, both under the same section of the
// settings file.
QString geometryKey() { return QStringLiteral("阅读窗口"); }
// A window moved by less than this (a window manager placing its frame) was not moved by the user.
constexpr int movedByHand = 64;

// Takes exactly four whole numbers in the order rememberGeometry writes them: x, y, width, height.
// "100, 50,800,600" gives an 800 by 600 window at (100, 50), the space being trimmed. Three parts
// or a part that is no number give a default QRect, which is not valid, so restoreGeometry then
// leaves the window where it is.
QRect parsedGeometry(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return {};
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return {};
    }
    return {values[0], values[1], values[2], values[3]};
}

} // namespace

void TForm2::buildReadingCommands()
{
    // Taken before a look is applied here; styleShownPage hands it to applyToView on each call.
    m_naturalFamily = WebBrowser1->document()->defaultFont().family();
    // Makes a window-wide action that runs a member function through platform::guarded. A shortcut
    // works only while its action belongs to a widget, so addAction is needed even for the
    // commands that never enter the menu.
    const auto command = [this](const QString &text, const QList<QKeySequence> &keys, auto handler) {
        auto *action = new QAction(text, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, handler] { platform::guarded([&] { (this->*handler)(); }); });
        addAction(action);
        return action;
    };
    CopyAction = new QAction(QStringLiteral("复制"), this);
    CopyAction->setShortcut(QKeySequence::Copy);
    CopyAction->setShortcutContext(Qt::WindowShortcut);
    connect(CopyAction, &QAction::triggered, WebBrowser1, &QTextEdit::copy);
    addAction(CopyAction);
    FindAction = command(QStringLiteral("查找"), {QKeySequence::Find}, &TForm2::openFindBar);
    NightAction = command(QStringLiteral("夜间模式"), {QKeySequence(Qt::CTRL | Qt::Key_D)}, &TForm2::toggleNightMode);
    // Qt flips a checkable action's mark before it emits triggered. The handlers therefore don't
    // read the mark but set it again from the real state, in showNightPalette and
    // toggleFullScreen.
    NightAction->setCheckable(true);
    SettingsAction =
        command(QStringLiteral("阅读设置..."), {QKeySequence(Qt::CTRL | Qt::Key_Comma)}, &TForm2::openReadingSettings);
    ChaptersAction =
        command(QStringLiteral("章节列表..."), {QKeySequence(Qt::CTRL | Qt::Key_G)}, &TForm2::openChapterPicker);
    FullScreenAction = command(QStringLiteral("全屏"), {QKeySequence(Qt::Key_F11)}, &TForm2::toggleFullScreen);
    FullScreenAction->setCheckable(true);
    KeysAction = command(QStringLiteral("快捷键"), {QKeySequence(Qt::Key_F1)}, &TForm2::showKeyList);

    FindNextAction = new QAction(this);
    FindNextAction->setShortcut(QKeySequence(Qt::Key_F3));
    connect(FindNextAction, &QAction::triggered, this, [this] {
        // F3 also works with the bar closed: next() and previous() are called only once it has
        // been opened.
        if (!FindBar1->isVisible())
            FindBar1->open();
        FindBar1->next();
    });
    FindPreviousAction = new QAction(this);
    FindPreviousAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    connect(FindPreviousAction, &QAction::triggered, this, [this] {
        if (!FindBar1->isVisible())
            FindBar1->open();
        FindBar1->previous();
    });
    // Three sequences, as plus is the shifted = key on many keyboards and the press can arrive as
    // =, as + or as Shift with +.
    ZoomInAction = command(QString(),
                           {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)},
                           &TForm2::Button5Click);
    ZoomOutAction = command(QString(), {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, &TForm2::Button6Click);
    NaturalSizeAction = command(QString(), {QKeySequence(Qt::CTRL | Qt::Key_0)}, &TForm2::Button7Click);
    // These two are not made by command(), so they get their window-wide context and their place
    // on the window here.
    for (QAction *action : {FindNextAction, FindPreviousAction}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }

    // Made on the page, not on the window: the window's own controls stay as designed.
    PageMenu = new QMenu(WebBrowser1);
    PageMenu->addAction(CopyAction);
    PageMenu->addAction(FindAction);
    PageMenu->addSeparator();
    PageMenu->addAction(NightAction);
    PageMenu->addAction(SettingsAction);
    PageMenu->addAction(ChaptersAction);
    PageMenu->addAction(FullScreenAction);
    PageMenu->addSeparator();
    PageMenu->addAction(KeysAction);
    // Under this policy Qt emits customContextMenuRequested instead of showing the text edit's
    // standard menu.
    WebBrowser1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(WebBrowser1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        CopyAction->setEnabled(WebBrowser1->textCursor().hasSelection());
        PageMenu->popup(WebBrowser1->mapToGlobal(at));
    });

    FindBar1 = new reading::FindBar(WebBrowser1);
    PlaceIndicator1 = new reading::PlaceIndicator(WebBrowser1);
    // A scroll area receives its wheel and paint events on the viewport, not on itself.
    // readingKeyEvent compares with this same object.
    WebBrowser1->viewport()->installEventFilter(this);
    connect(WebBrowser1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (isVisible())
            showPlaceIndicator();
    });
}

// Returns true only for a wheel turn with Ctrl held, which keeps the page from handling it as
// well. Paint and resize are only noticed here and must return false, or the viewport would never
// be painted.
bool TForm2::readingKeyEvent(QObject *watched, QEvent *event)
{
    if (watched != WebBrowser1->viewport())
        return false;
    switch (event->type()) {
    case QEvent::Wheel: {
        // Ctrl with the wheel does what 放大页面 and 缩小页面 do, stored values included.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier))
            return false;
        // Only the sign counts: a delta of 120 and one of 15 both zoom in by one step. A purely
        // sideways turn has 0 here and is swallowed without zooming.
        const int delta = wheel->angleDelta().y();
        if (delta > 0)
            platform::guarded([&] { Button5Click(); });
        else if (delta < 0)
            platform::guarded([&] { Button6Click(); });
        return true;
    }
    case QEvent::Paint:
    case QEvent::Resize:
        // A long page laid in whole is a new document; a zoom or a new width moves the column.
        styleShownPage();
        return false;
    default:
        return false;
    }
}

// The look is read first because the palette, the page's formats and the indicator all work from
// m_look. The find bar hears of the page once its formats are in.
void TForm2::pageShown()
{
    m_look = reading::readPageLook();
    showNightPalette();
    styleShownPage();
    FindBar1->pageChanged();
    showPlaceIndicator();
}

// Runs on every paint of the viewport, so the formats are applied once for each document and only
// applyToView is repeated.
void TForm2::styleShownPage()
{
    if (!WebBrowser1->hasDocument())
        return;
    QTextDocument *page = WebBrowser1->document();
    if (m_styledDocument != page) {
        // Noted before the formatting: a paint or resize that arrived during applyFormats would
        // find the page already noted and not format it a second time.
        m_styledDocument = page;
        reading::applyFormats(page, m_look);
    }
    reading::applyToView(WebBrowser1, m_look, m_naturalFamily);
}

// Loads the same page afresh and returns to the place that was at the top. That place must be read
// before Navigate replaces the text.
void TForm2::reloadPage()
{
    if (!WebBrowser1->hasDocument())
        return;
    const int place = reading::firstShownPlace(*WebBrowser1);
    WebBrowser1->Navigate(WebBrowser1->locationPath());
    m_pendingPlace = place;
    // Forces the formats to be applied even if the reloaded page sits in the same QTextDocument,
    // which styleShownPage would otherwise take as done.
    m_styledDocument = nullptr;
    // Styled before the place is shown, since new spacing moves the lines.
    styleShownPage();
    showPendingPlace();
}

void TForm2::applyPageLook(const reading::PageLook &look)
{
    // A reload needs both conditions: formats are involved, in the new look or already in the
    // page, and night or one of the two spacings differs. Any other change only restyles the view.
    // Both are worked out before m_look is overwritten, as the second compares with the old look.
    const bool reload = look.changesFormats() || (WebBrowser1->hasDocument() && reading::hasFormats(WebBrowser1->document()));
    const bool formatsChanged = look.night != m_look.night || look.lineSpacing != m_look.lineSpacing
                                || look.paragraphSpacing != m_look.paragraphSpacing;
    m_look = look;
    showNightPalette();
    if (reload && formatsChanged)
        reloadPage();
    else
        styleShownPage();
    // showPlaceIndicator merely returns when the indicator is switched off, so one still on screen
    // has to be hidden here.
    if (!look.placeIndicator)
        PlaceIndicator1->hide();
    reading::storePageLook(look);
}

void TForm2::showNightPalette()
{
    NightAction->setChecked(m_look.night);
    // Only a change touches the palette: by day the window keeps the one it inherits.
    if (m_look.night == m_nightPalette)
        return;
    m_nightPalette = m_look.night;
    // A default QPalette sets no colours of its own, so the window falls back to the inherited
    // ones.
    setPalette(m_look.night ? reading::nightPalette() : QPalette());
}

void TForm2::openFindBar() { FindBar1->open(); }

void TForm2::toggleNightMode()
{
    // The other values come from the stored settings, but night is flipped from the look in use,
    // so the key always changes what is on screen.
    reading::PageLook look = reading::readPageLook();
    look.night = !m_look.night;
    applyPageLook(look);
}

void TForm2::openReadingSettings()
{
    reading::ReadingSettingsDialog dialog(reading::readPageLook(), this);
    // runSettingsDialog, when set, takes the place of exec(), and its result counts as the user's
    // answer. openChapterPicker treats runChapterPicker the same way.
    const bool accepted = runSettingsDialog ? runSettingsDialog(dialog) : dialog.exec() == QDialog::Accepted;
    if (accepted)
        applyPageLook(dialog.look());
}

void TForm2::openChapterPicker()
{
    if (!m_chapterRows || m_chapterRows->chapterCount() == 0)
        return;
    reading::ChapterPicker picker(*m_chapterRows, this);
    const bool accepted = runChapterPicker ? runChapterPicker(picker) : picker.exec() == QDialog::Accepted;
    // Accepting without a chosen row changes nothing.
    if (!accepted || !picker.chosen())
        return;
    // Must come before the row is opened, which puts another chapter in the page.
    rememberPlace();
    m_chapterRows->openChapterRow(*picker.chosen());
}

void TForm2::toggleFullScreen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
    // Set from the window's state after the switch, not from the flip Qt made on the click.
    FullScreenAction->setChecked(isFullScreen());
}

// Plain text with a tab between key and meaning. It is not derived from the actions, so a shortcut
// changed in buildReadingCommands has to be changed here too.
QString TForm2::keyListText()
{
    return QStringLiteral("阅读器快捷键\n\n"
                          "PageDown / 空格\t向下翻一屏\n"
                          "PageUp / Shift+空格\t向上翻一屏\n"
                          "↓ / ↑\t向下 / 向上滚动一行\n"
                          "Home / End\t章首 / 章末\n"
                          "← / →\t上一章 / 下一章\n"
                          "Ctrl+F\t查找\n"
                          "Enter / F3\t下一个匹配\n"
                          "Shift+Enter / Shift+F3\t上一个匹配\n"
                          "Ctrl+D\t夜间模式\n"
                          "Ctrl+,\t阅读设置\n"
                          "Ctrl+G\t章节列表\n"
                          "Ctrl+= / Ctrl+滚轮向上\t放大页面\n"
                          "Ctrl+- / Ctrl+滚轮向下\t缩小页面\n"
                          "Ctrl+0\t原始大小\n"
                          "Ctrl+C\t复制\n"
                          "F11\t全屏\n"
                          "Ctrl+空格\t自动滚动 (+ / - 调整速度)\n"
                          "Ctrl+R\t朗读\n"
                          "F1\t快捷键\n"
                          "Esc\t关闭查找 / 退出全屏 / 关闭阅读器");
}

void TForm2::showKeyList() { platform::showMessage(keyListText()); }

void TForm2::showPlaceIndicator()
{
    if (!m_look.placeIndicator || !m_chapterRows || !WebBrowser1->hasDocument())
        return;
    const std::optional<int> chapter = m_chapterRows->selectedChapter();
    if (!chapter)
        return;
    const QScrollBar *scroll = WebBrowser1->verticalScrollBar();
    // Rows count from 0 and the reader's chapters from 1: row 0 of 20 is shown as chapter 1 of 20.
    // The maximum is 0 when the whole page fits the view.
    PlaceIndicator1->showPlace(reading::placeIndicatorText(*chapter + 1, m_chapterRows->chapterCount(),
                                                           scroll->value(), scroll->maximum()));
}

void TForm2::restoreGeometry()
{
    // Works once per window, so a later call cannot undo a move the user has made since.
    if (m_geometryRestored)
        return;
    m_geometryRestored = true;
    const QRect stored = parsedGeometry(platform::IniFile(store::settingsPath())
                                            .readString(QStringLiteral("系统设置"), geometryKey(), QString()));
    // Only on a screen there is now, and brought wholly onto it: never off-screen.
    const QScreen *screen = stored.isValid() ? QGuiApplication::screenAt(stored.center()) : nullptr;
    if (screen) {
        const QRect room = screen->availableGeometry();
        QRect onScreen(stored.topLeft(), stored.size().boundedTo(room.size()));
        // right() is the last column inside, hence the + 1. On a screen from 0 to 1919 a window
        // 800 wide may start between 0 and 1120, so a stored 1500 becomes 1120. The size was cut
        // to the screen first, which keeps the upper limit from falling below the lower one, as
        // std::clamp requires.
        onScreen.moveLeft(std::clamp(onScreen.left(), room.left(), room.right() + 1 - onScreen.width()));
        onScreen.moveTop(std::clamp(onScreen.top(), room.top(), room.bottom() + 1 - onScreen.height()));
        setGeometry(onScreen);
    }
    // Taken even when nothing was restored: rememberGeometry measures the user's changes from
    // here.
    m_openedGeometry = geometry();
}

void TForm2::rememberGeometry()
{
    if (!m_geometryRestored)
        return;
    // In full screen the size to keep is the one the window returns to.
    const QRect now = isFullScreen() ? normalGeometry() : geometry();
    const QPoint moved = now.topLeft() - m_openedGeometry.topLeft();
    // The distance is the sum of both shifts: 30 across and 20 down make 50 and are ignored, 40
    // and 30 make 70 and are stored. A change of size is stored however small.
    if (now.size() == m_openedGeometry.size() && moved.manhattanLength() < movedByHand)
        return;
    platform::IniFile(store::settingsPath())
        .writeString(QStringLiteral("系统设置"), geometryKey(),
                     QStringLiteral("%1,%2,%3,%4").arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height()));
    m_openedGeometry = now;
}
