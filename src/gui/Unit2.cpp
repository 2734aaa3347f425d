#include "Unit2.h"

#include "page_file.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "reading/page_place.h"
#include "reading/speech_settings_widget.h"
#include "store_settings.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QVBoxLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>

// Set by the constructor and reset by the destructor, so it is null while no reader exists.
TForm2 *Form2 = nullptr;

namespace {
// The offsets below fit this size: at height 344 the buttons lie at 344 - 27 = 317 and the check
// box at 344 - 25 = 319, close to where buildControls puts them.
constexpr int designedClientWidth = 616;
constexpr int designedClientHeight = 344;
// The command row under the web view.
constexpr int commandRowHeight = 30;
constexpr int buttonOffset = 27;
constexpr int checkBoxOffset = 25;

QString loadingCaption() { return QStringLiteral("正在载入,请稍等.........."); }
QString coverCaption() { return QStringLiteral("失去焦点,热键自动屏蔽"); }

// The parent owns the panel. Plain text keeps Qt from reading a caption as markup, and the filled
// background keeps what lies beneath from showing through.
QLabel *makePanel(QWidget *parent, const QString &caption)
{
    auto *panel = new QLabel(caption, parent);
    panel->setTextFormat(Qt::PlainText);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setAutoFillBackground(true);
    return panel;
}
} // namespace

TForm2::TForm2(QWidget *parent) : QWidget(parent), ColorDialog1(this)
{
    Form2 = this;
    setWindowFlag(Qt::Window);
    QFont formFont(QStringLiteral("Tahoma"));
    formFont.setPixelSize(11);
    setFont(formFont);
    setAttribute(Qt::WA_QuitOnClose, false);
    buildControls();
    buildReadingCommands();
    buildHandsFreeReading();
    resize(designedClientWidth, designedClientHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { applicationStateChanged(state); });

    m_placePause.setSingleShot(true);
    m_placePause.setInterval(placePauseMs);
    connect(&m_placePause, &QTimer::timeout, this, [this] { rememberPlace(); });
    connect(WebBrowser1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // While the chapter is read aloud, the place is the sentence being read, not the view's top.
        if (isVisible() && readAloud->state() == reading::ReadAloud::State::Off)
            m_placePause.start();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { rememberPlace(); });
}

TForm2::~TForm2()
{
    // Closing while active: give back what the activations took.
    platform::unregisterHotKey(this, HotID);
    platform::unregisterHotKey(this, HotID2);
    // Each activation still open added both atoms once, so both are deleted once per count. After
    // a deactivation the count is normally 0 and nothing is left to do here.
    for (; m_activations > 0; --m_activations) {
        platform::globalDeleteAtom(quint16(HotID + 0xC000));
        platform::globalDeleteAtom(quint16(HotID2 + 0xBFFF));
    }
    // Another reader may have taken the pointer since; only the own one is cleared.
    if (Form2 == this)
        Form2 = nullptr;
}

void TForm2::buildControls()
{
    // Created in stacking order: later controls lie above earlier ones.
    CheckBox1 = new QCheckBox(QStringLiteral("字体加粗"), this);
    CheckBox1->setGeometry(841, 319, 73, 17);
    auto button = [this](const QString &caption, int left, int top, int width) {
        auto *b = new QPushButton(caption, this);
        b->setGeometry(left, top, width, 25);
        // With the focus, clicked by Return and keypad Enter as well as by Space.
        b->setAutoDefault(true);
        return b;
    };
    Button8 = button(QStringLiteral("字体颜色"), 682, 316, 75);
    Button9 = button(QStringLiteral("背景颜色"), 760, 316, 75);
    Button5 = button(QStringLiteral("放大页面"), 410, 316, 89);
    Button6 = button(QStringLiteral("缩小页面"), 501, 317, 89);
    Button7 = button(QStringLiteral("原始大小"), 591, 317, 89);
    Button1 = button(QStringLiteral("首页"), 3, 317, 89);
    Button2 = button(QStringLiteral("上一页"), 94, 317, 103);
    Button3 = button(QStringLiteral("下一页"), 199, 317, 106);
    Button4 = button(QStringLiteral("尾页"), 307, 317, 100);
    WebBrowser1 = new platform::WebView(this);
    WebBrowser1->setGeometry(120, 56, 300, 150);
    Panel2 = makePanel(this, loadingCaption());
    Panel2->setGeometry(207, 144, 241, 41);
    Panel2->hide();
    Panel1 = makePanel(this, coverCaption());
    Panel1->setGeometry(80, 39, 476, 243);
    QFont coverFont(QStringLiteral("Tahoma"));
    coverFont.setPixelSize(21);
    coverFont.setBold(true);
    Panel1->setFont(coverFont);
    Panel1->hide();

    const QList<QWidget *> tabOrder{Button1, Button2, Button3, Button4,   Panel1,  WebBrowser1, Panel2,
                                    Button5, Button6, Button7, CheckBox1, Button8, Button9};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // The page holds the focus, so that the reading keys scroll it from the start; Tab still
    // walks the order above.
    WebBrowser1->setFocus();
    // Up and Down on a button or the check box scroll the page instead of walking the focus
    // along the command row, where Space would then click whatever it reached (尾页, say).
    for (QWidget *control : {static_cast<QWidget *>(Button1), static_cast<QWidget *>(Button2),
                             static_cast<QWidget *>(Button3), static_cast<QWidget *>(Button4),
                             static_cast<QWidget *>(Button5), static_cast<QWidget *>(Button6),
                             static_cast<QWidget *>(Button7), static_cast<QWidget *>(Button8),
                             static_cast<QWidget *>(Button9), static_cast<QWidget *>(CheckBox1)})
        control->installEventFilter(this);

    const std::pair<QPushButton *, void (TForm2::*)()> clicks[] = {
        {Button1, &TForm2::Button1Click}, {Button2, &TForm2::Button2Click}, {Button3, &TForm2::Button3Click},
        {Button4, &TForm2::Button4Click}, {Button5, &TForm2::Button5Click}, {Button6, &TForm2::Button6Click},
        {Button7, &TForm2::Button7Click}, {Button8, &TForm2::Button8Click}, {Button9, &TForm2::Button9Click}};
    for (const auto &[control, handler] : clicks) {
        connect(control, &QPushButton::clicked, this,
                [this, h = handler] { platform::guarded([&] { (this->*h)(); }); });
    }
    // The handler runs on every change of state, also one made by the program.
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { platform::guarded([&] { CheckBox1Click(); }); });
    connect(WebBrowser1, &platform::WebView::DocumentComplete, this,
            [this] { platform::guarded([&] { WebBrowser1DocumentComplete(); }); });
    connect(WebBrowser1, &platform::WebView::DownloadComplete, this,
            [this] { platform::guarded([&] { WebBrowser1DownloadComplete(); }); });
}

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    if (readingKeyEvent(watched, event))
        return true;
    if (event->type() == QEvent::KeyPress && watched != WebBrowser1) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && key->modifiers() == Qt::NoModifier) {
            QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat());
            QCoreApplication::sendEvent(WebBrowser1, &forwarded);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::keyPressEvent(QKeyEvent *event)
{
    // Esc closes the find bar, else leaves full screen, else closes the reader as its close
    // button does (FormClose follows from the close event).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (FindBar1->isVisible())
            FindBar1->close();
        else if (isFullScreen())
            toggleFullScreen();
        else
            close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TForm2::event(QEvent *event)
{
    // The type is tested first because the cast is unchecked. Returning true ends the event here;
    // the rest goes on to QWidget.
    if (event->type() == platform::HotKeyEvent::eventType()) {
        const auto message = static_cast<platform::HotKeyEvent *>(event)->message();
        platform::guarded([&] { HotKeyMsg(message); });
        return true;
    }
    return QWidget::event(event);
}

void TForm2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored by the window system is not shown anew.
    if (!event->spontaneous()) {
        platform::guarded([&] { FormShow(); });
        pageShown();
        showPendingPlace();
    }
}

void TForm2::closeEvent(QCloseEvent *event)
{
    // The host shows the main window again before Qt hides this one, so the program is not left
    // without a window in between.
    platform::guarded([&] { FormClose(); });
    event->accept(); // hidden, not destroyed
}

void TForm2::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    platform::guarded([&] { FormResize(); });
}

void TForm2::FormShow() { WebBrowser1->Navigate(pagefile::path()); }

void TForm2::FormClose()
{
    rememberPlace();
    FindBar1->close();
    try {
        rememberGeometry();
    } catch (const platform::Error &) {
        // Where the window stood only helps: a settings file that cannot be written loses it.
    }
    if (m_host)
        m_host->readerClosed();
}

// Only the heights follow the window; the command controls keep their x and their size. At height
// 344 the view gets 314.
void TForm2::FormResize()
{
    const int width = this->width();
    const int height = this->height();
    WebBrowser1->setGeometry(0, 0, width, height - commandRowHeight);
    for (QPushButton *b : {Button1, Button2, Button3, Button4, Button5, Button6, Button7, Button8, Button9})
        b->move(b->x(), height - buttonOffset);
    CheckBox1->move(CheckBox1->x(), height - checkBoxOffset);
}

void TForm2::showLoadingPanel()
{
    // Centred anew each time, since FormResize does not move the panel. At 616 by 344 the panel of
    // 241 by 41 lands at x = 308 - 120 = 188 and y = 172 - 20 = 152.
    Panel2->move(width() / 2 - Panel2->width() / 2, height() / 2 - Panel2->height() / 2);
    Panel2->show();
    // Painted now: the chapter's request that follows blocks the window until the page is in.
    // Only the panel is painted; no queued input is handled, so commands keep their order.
    Panel2->repaint();
}

// Qt counts a minimized or covered window as visible too, so the host still moves its chapter
// selection then.
bool TForm2::isShowing() const { return isVisible(); }

void TForm2::showChapterPage(const QString &caption, int place)
{
    m_pendingPlace = place;
    if (isVisible()) {
        WebBrowser1->Navigate(pagefile::path());
        pageShown();
        showPendingPlace();
    } else {
        restoreGeometry();
        show(); // FormShow loads the page, and the place is shown before the first paint
    }
    setWindowTitle(caption);
    // The chapter takes the reading keys at once, whichever control last had the focus.
    WebBrowser1->setFocus(Qt::OtherFocusReason);
}

void TForm2::hideLoadingPanel() { Panel2->hide(); }

void TForm2::showPendingPlace()
{
    if (m_pendingPlace <= 0 || !WebBrowser1->hasDocument())
        return;
    // At the zoom the page-loaded handler will set (the same value), so that the lines stand
    // where they will be painted; the place is shown again once that handler has run.
    const QString stored = store::ReaderSettings().zoom();
    WebBrowser1->setZoom(stored.isEmpty() ? QStringLiteral("1") : stored);
    WebBrowser1->showWholePage();
    styleShownPage();
    reading::showPlace(*WebBrowser1, m_pendingPlace);
}

void TForm2::rememberPlace()
{
    m_placePause.stop();
    if (m_host && isVisible() && WebBrowser1->hasDocument())
        m_host->placeShown(m_spokenPlace ? *m_spokenPlace : reading::firstShownPlace(*WebBrowser1));
}

void TForm2::chapterButton(ReaderHost::ChapterMove move)
{
    rememberPlace();
    showLoadingPanel();
    if (m_host)
        m_host->openChapter(move);
}

void TForm2::buildHandsFreeReading()
{
    autoScroll = new reading::AutoScroll(WebBrowser1, this);
    readAloud = new reading::ReadAloud(WebBrowser1, this);
    autoScroll->setNextChapter([this] { return handsFreeNextChapter(); });
    readAloud->setNextChapter([this] { return handsFreeNextChapter(); });
    connect(WebBrowser1, &platform::WebView::DocumentComplete, autoScroll, &reading::AutoScroll::pageShown);
    connect(WebBrowser1, &platform::WebView::DocumentComplete, readAloud, &reading::ReadAloud::pageShown);
    const auto key = [this](const QKeySequence &sequence, auto toggle) {
        connect(new QShortcut(sequence, this), &QShortcut::activated, this, toggle);
    };
    // One at a time: each moves the view and the chapter its own way.
    key(QKeySequence(Qt::CTRL | Qt::Key_Space), [this] {
        if (readAloud->state() != reading::ReadAloud::State::Off)
            readAloud->stop();
        autoScroll->toggle();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_R), [this] {
        if (autoScroll->state() != reading::AutoScroll::State::Off)
            autoScroll->stop();
        readAloud->toggle();
    });
    // Reading aloud leaves the place in the chapter at the sentence being read.
    connect(readAloud, &reading::ReadAloud::sentenceStarted, this, [this](int start, int) {
        m_spokenPlace = reading::placeOfPosition(*WebBrowser1->document(), start);
        rememberPlace();
    });
    connect(readAloud, &reading::ReadAloud::stateChanged, this, [this](reading::ReadAloud::State state) {
        if (state == reading::ReadAloud::State::Off)
            m_spokenPlace.reset();
    });

    addHandsFreeMenuItems();
}

void TForm2::addHandsFreeMenuItems()
{
    // The keys are the shortcuts above: the items only name them (a widget shortcut of a menu that
    // never has the focus, so the key is not taken twice).
    const auto item = [this](const QString &text, const QKeySequence &key, auto handler) {
        auto *action = new QAction(text, this);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, [handler] { platform::guarded([&] { handler(); }); });
        return action;
    };
    AutoScrollAction = item(QStringLiteral("自动滚动"), QKeySequence(Qt::CTRL | Qt::Key_Space), [this] {
        if (readAloud->state() != reading::ReadAloud::State::Off)
            readAloud->stop();
        autoScroll->toggle();
    });
    ReadAloudAction = item(QStringLiteral("朗读"), QKeySequence(Qt::CTRL | Qt::Key_R), [this] {
        if (autoScroll->state() != reading::AutoScroll::State::Off)
            autoScroll->stop();
        readAloud->toggle();
    });
    SpeechSettingsAction = item(QStringLiteral("朗读设置..."), QKeySequence(), [this] { openSpeechSettings(); });
    // Before the separator that leads to the key list.
    const QList<QAction *> items = PageMenu->actions();
    const qsizetype keys = items.indexOf(KeysAction);
    QAction *before = keys > 0 ? items[keys - 1] : KeysAction;
    PageMenu->insertAction(before, AutoScrollAction);
    PageMenu->insertAction(before, ReadAloudAction);
    PageMenu->insertAction(before, SpeechSettingsAction);
}

void TForm2::openSpeechSettings()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("朗读设置"));
    auto *speech = new reading::SpeechSettingsWidget(&dialog);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(speech);
    layout->addWidget(buttons);
    // The voices and the sample need the engine; it starts here, when the user asks for them.
    speech->setEngine(readAloud->startEngine());
    const bool accepted = runSpeechSettingsDialog ? runSpeechSettingsDialog(dialog) : dialog.exec() == QDialog::Accepted;
    if (accepted)
        speech->save();
}

// The next chapter as the 下一页 button moves to it; none after the last.
bool TForm2::handsFreeNextChapter()
{
    if (!m_host || !m_host->hasNextChapter())
        return false;
    Button3Click();
    return true;
}

void TForm2::Button1Click() { chapterButton(ReaderHost::ChapterMove::First); }
void TForm2::Button2Click() { chapterButton(ReaderHost::ChapterMove::Previous); }
void TForm2::Button3Click() { chapterButton(ReaderHost::ChapterMove::Next); }
void TForm2::Button4Click() { chapterButton(ReaderHost::ChapterMove::Last); }

// The zoom is stored as text and an empty setting counts as 1, so the first press gives 1.1. The
// view is changed at once, and the stored value carries the zoom over to the next page.
void TForm2::Button5Click()
{
    store::ReaderSettings settings;
    QString stored = settings.zoom();
    if (stored.isEmpty())
        stored = QStringLiteral("1");
    const double zoom = store::strToFloat(stored) + 0.1;
    WebBrowser1->setZoom(zoom);
    settings.setZoom(store::floatToStr(zoom));
}

// Counterpart of Button5Click: a stored 1.3 becomes 1.2. With nothing stored the view is put at 1
// and the setting stays empty, which is read as 1 elsewhere.
void TForm2::Button6Click()
{
    store::ReaderSettings settings;
    const QString stored = settings.zoom();
    if (stored.isEmpty()) {
        WebBrowser1->setZoom(1);
        return;
    }
    const double zoom = store::strToFloat(stored) - 0.1;
    WebBrowser1->setZoom(zoom);
    settings.setZoom(store::floatToStr(zoom));
}

void TForm2::Button7Click()
{
    store::ReaderSettings settings;
    WebBrowser1->setZoom(1);
    settings.setZoom(QStringLiteral("1"));
}

// A cancelled dialog changes nothing. The page on view keeps its colour, since the host reads the
// setting when it wraps the next chapter, where the stored text follows a "#".
void TForm2::Button8Click()
{
    if (!ColorDialog1.Execute())
        return;
    store::ReaderSettings settings;
    settings.setFontColour(store::encodeColour(ColorDialog1.Color.rgb()));
}

void TForm2::Button9Click()
{
    if (!ColorDialog1.Execute())
        return;
    store::ReaderSettings settings;
    settings.setBackgroundColour(store::encodeColour(ColorDialog1.Color.rgb()));
}

// Bold is put around the text when the host writes a page, so the message speaks of the next
// chapter. Setting the box from code would bring up the message and write the setting as well.
void TForm2::CheckBox1Click()
{
    store::ReaderSettings settings;
    if (CheckBox1->isChecked()) {
        platform::showMessage(QStringLiteral("字体加粗下一章开启,"));
        settings.setBold(store::boldOn());
    } else {
        platform::showMessage(QStringLiteral("字体加粗下一章关闭,"));
        settings.setBold(store::boldOff());
    }
}

void TForm2::WebBrowser1DocumentComplete()
{
    store::ReaderSettings settings;
    const QString stored = settings.zoom();
    WebBrowser1->setZoom(stored.isEmpty() ? QStringLiteral("1") : stored);
    if (m_pendingPlace > 0) {
        reading::showPlace(*WebBrowser1, m_pendingPlace);
        m_pendingPlace = 0;
    }
}

void TForm2::WebBrowser1DownloadComplete() { Panel2->hide(); }

void TForm2::applicationStateChanged(Qt::ApplicationState state)
{
    // Activation of the application as a whole, not of this window.
    const bool active = state == Qt::ApplicationActive;
    // Inactive, hidden and suspended all count as not active, so a step from inactive to hidden
    // ends here. Without this test the hot keys and atoms would be released twice for one
    // activation.
    if (active == m_applicationActive)
        return;
    m_applicationActive = active;
    platform::guarded([&] {
        if (active)
            ApplicationEvents1Activate();
        else
            ApplicationEvents1Deactivate();
    });
}

void TForm2::ApplicationEvents1Activate()
{
    // The atom less an offset serves as the hot key's number, and the release must add the same
    // offset back. The offsets differ: atoms 0xC005 and 0xC006 give 5 and 7, and 5 + 0xC000 and 7
    // + 0xBFFF lead back to them.
    HotID = platform::globalAddAtom(QStringLiteral("HotKeyMsg1")) - 0xC000;
    platform::registerHotKey(this, HotID, 0, platform::vkLeft);
    HotID2 = platform::globalAddAtom(QStringLiteral("HotKeyMsg2")) - 0xBFFF;
    platform::registerHotKey(this, HotID2, 0, platform::vkRight);
    ++m_activations;
    Panel1->hide();
}

// Gives the plain arrow keys back as soon as another program is in front; being registered without
// a modifier, they would otherwise be missing there.
void TForm2::ApplicationEvents1Deactivate()
{
    platform::unregisterHotKey(this, HotID);
    platform::globalDeleteAtom(quint16(HotID + 0xC000));
    platform::unregisterHotKey(this, HotID2);
    platform::globalDeleteAtom(quint16(HotID2 + 0xBFFF));
    if (m_activations > 0)
        --m_activations;
    // FormResize does not touch the cover, so it is fitted to the window's present size here.
    Panel1->setGeometry(0, 0, width(), height());
    Panel1->show();
}

void TForm2::HotKeyMsg(const platform::TWMHotKey &Msg)
{
    if (Msg.HotKey == HotID || Msg.HotKey == HotID2)
        rememberPlace();
    if (Msg.HotKey == HotID) {
        showLoadingPanel();
        if (m_host)
            m_host->openChapter(ReaderHost::ChapterMove::Previous);
    }
    if (Msg.HotKey == HotID2) {
        showLoadingPanel();
        if (m_host)
            m_host->openChapter(ReaderHost::ChapterMove::Next);
    }
}
