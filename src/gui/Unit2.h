#pragma once
// TForm2, the reader window: the chapter page in a web view with the command row under it (chapter
// buttons, zoom, colours, bold), the reader loading panel, the focus-lost cover and the arrow-key
// hotkeys. Controls, fields and handlers are public: the tests drive them.
#include "platform/colordialog.h"
#include "platform/hotkeys.h"
#include "platform/webview.h"
#include "reading/auto_scroll.h"
#include "reading/read_aloud.h"
#include "reader_host.h"
#include "reader_view.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

class TForm2 : public QWidget, public ReaderView {
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // The main window the chapter moves and the closing go to (connectWindows, windows.h).
    void connectHost(ReaderHost *host) { m_host = host; }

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

    // Centres the reader loading panel in the client area, shows it and paints it at once.
    void showLoadingPanel();

    // What the main window's commands ask (ReaderView).
    bool isShowing() const override;
    void showChapterPage(const QString &caption) override;
    void hideLoadingPanel() override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void chapterButton(ReaderHost::ChapterMove move);
    void buildHandsFreeReading();
    bool handsFreeNextChapter();
    void applicationStateChanged(Qt::ApplicationState state);
    ReaderHost *m_host = nullptr;
    bool m_applicationActive = false;
    // Activations not yet withdrawn: each holds one reference to both atoms.
    int m_activations = 0;
};

// The one reader window of the run (set while it exists).
extern TForm2 *Form2;
