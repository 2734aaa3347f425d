#pragma once
// TForm2, the reader window: the chapter page in a web view with the command row under it (chapter
// buttons, zoom, colours, bold), the reader loading panel, the focus-lost cover and the arrow-key
// hotkeys. Controls, fields and handlers are public: the tests drive them.
#include "chapter_rows.h"
#include "platform/colordialog.h"
#include "platform/hotkeys.h"
#include "platform/webview.h"
#include "reading/auto_scroll.h"
#include "reading/read_aloud.h"
#include "reader_host.h"
#include "reader_view.h"
#include "reading/chapter_picker.h"
#include "reading/find_bar.h"
#include "reading/page_look.h"
#include "reading/place_indicator.h"
#include "reading/reading_settings_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class TForm2 : public QWidget, public ReaderView {
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // The main window the chapter moves and the closing go to (connectWindows, windows.h).
    void connectHost(ReaderHost *host) { m_host = host; }
    // The main window's chapter list, for the chapter picker and the place indicator.
    void connectChapterRows(ChapterRows *rows) { m_chapterRows = rows; }

    // Controls, in the order of creation (later ones lie above earlier ones).
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *Button8 = nullptr; // 字体颜色
    QPushButton *Button9 = nullptr; // 背景颜色
    QPushButton *Button5 = nullptr; // 放大页面
    QPushButton *Button6 = nullptr; // 缩小页面
    QPushButton *Button7 = nullptr; // 原始大小
    QPushButton *Button1 = nullptr; // 首页
    QPushButton *Button2 = nullptr; // 上一页
    QPushButton *Button3 = nullptr; // 下一页
    QPushButton *Button4 = nullptr; // 尾页
    platform::WebView *WebBrowser1 = nullptr;
    QLabel *Panel2 = nullptr; // reader loading panel
    QLabel *Panel1 = nullptr; // focus-lost cover
    platform::ColorDialog ColorDialog1;

    // Hands-free reading (Ctrl+Space, Ctrl+R): both move on through the next-chapter button's
    // handler.
    reading::AutoScroll *autoScroll = nullptr;
    reading::ReadAloud *readAloud = nullptr;

    // Hotkey ids of the Left and Right arrows, worked out at every activation.
    int HotID = 0;
    int HotID2 = 0;

    // Handlers.
    void FormShow();
    void FormClose();
    void FormResize();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void CheckBox1Click();
    void WebBrowser1DocumentComplete();
    void WebBrowser1DownloadComplete();
    void ApplicationEvents1Activate();
    void ApplicationEvents1Deactivate();
    void HotKeyMsg(const platform::TWMHotKey &Msg);

    // How long the page must rest before the place shown is remembered.
    static constexpr int placePauseMs = 500;

    // Centres the reader loading panel in the client area, shows it and paints it at once.
    void showLoadingPanel();

    // --- Reading comfort (Unit2_reading.cpp) ---
    // The page's right-click menu; each item carries its key, which works without the menu too.
    QMenu *PageMenu = nullptr;
    QAction *CopyAction = nullptr;       // 复制, Ctrl+C
    QAction *FindAction = nullptr;       // 查找, Ctrl+F
    QAction *NightAction = nullptr;      // 夜间模式, Ctrl+D (checkable)
    QAction *SettingsAction = nullptr;   // 阅读设置, Ctrl+,
    QAction *ChaptersAction = nullptr;   // 章节列表, Ctrl+G
    QAction *FullScreenAction = nullptr; // 全屏, F11 (checkable)
    QAction *KeysAction = nullptr;       // 快捷键, F1
    QAction *AutoScrollAction = nullptr;     // 自动滚动, Ctrl+Space (the key is the reader's own shortcut)
    QAction *ReadAloudAction = nullptr;      // 朗读, Ctrl+R (likewise)
    QAction *SpeechSettingsAction = nullptr; // 朗读设置: voice, rate, pitch, a sample to try
    // Keys without an item: the next and previous match, and the zoom commands' keys.
    QAction *FindNextAction = nullptr;     // F3
    QAction *FindPreviousAction = nullptr; // Shift+F3
    QAction *ZoomInAction = nullptr;       // Ctrl+= (and Ctrl++): as 放大页面
    QAction *ZoomOutAction = nullptr;      // Ctrl+-: as 缩小页面
    QAction *NaturalSizeAction = nullptr;  // Ctrl+0: as 原始大小
    reading::FindBar *FindBar1 = nullptr;
    reading::PlaceIndicator *PlaceIndicator1 = nullptr;

    void openFindBar();
    void toggleNightMode();
    void openReadingSettings();
    void openChapterPicker();
    void toggleFullScreen();
    void showKeyList();
    // The list of the reader's keys that F1 shows.
    static QString keyListText();
    // Applies look to the page shown and the window at once, and stores it.
    void applyPageLook(const reading::PageLook &look);
    const reading::PageLook &pageLook() const { return m_look; }
    // The dialogs the commands run; a test can replace them (they return false when cancelled).
    std::function<bool(reading::ReadingSettingsDialog &)> runSettingsDialog;
    // Runs the speech settings dialog instead of exec() where a test sets it (its answer: accepted).
    std::function<bool(QDialog &)> runSpeechSettingsDialog;
    std::function<bool(reading::ChapterPicker &)> runChapterPicker;

    // What the main window's commands ask (ReaderView).
    bool isShowing() const override;
    void showChapterPage(const QString &caption, int place) override;
    void hideLoadingPanel() override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    // The place inside the chapter (reading/page_place.h): shown before the first paint of a
    // chapter opened there, and handed to the main window once scrolling pauses, before a
    // chapter move, when the reader closes and when the program ends.
    void showPendingPlace();
    void rememberPlace();
    QTimer m_placePause;
    // While the chapter is read aloud: the place of the sentence being read.
    std::optional<int> m_spokenPlace;
    int m_pendingPlace = 0;

    // Reading comfort (Unit2_reading.cpp).
    void buildReadingCommands();
    // After a page has been navigated to: the stored look, the find bar, the indicator.
    void pageShown();
    // Gives a document the look's formats once (a long page laid in whole is a new document),
    // and the view the look's font and column.
    void styleShownPage();
    // Shows the page file again at the place shown, for a look whose formats changed.
    void reloadPage();
    void showPlaceIndicator();
    void showNightPalette();
    bool m_nightPalette = false;
    bool readingKeyEvent(QObject *watched, QEvent *event);
    void restoreGeometry();
    void rememberGeometry();
    reading::PageLook m_look;
    QString m_naturalFamily;
    QPointer<QTextDocument> m_styledDocument;
    ChapterRows *m_chapterRows = nullptr;
    bool m_geometryRestored = false;
    QRect m_openedGeometry;
    void chapterButton(ReaderHost::ChapterMove move);
    void buildHandsFreeReading();
    bool handsFreeNextChapter();
    void addHandsFreeMenuItems();
    void openSpeechSettings();
    void applicationStateChanged(Qt::ApplicationState state);
    ReaderHost *m_host = nullptr;
    bool m_applicationActive = false;
    // Activations not yet withdrawn: each holds one reference to both atoms.
    int m_activations = 0;
};

// The one reader window of the run (set while it exists).
extern TForm2 *Form2;
