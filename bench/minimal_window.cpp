// The least a Qt Widgets program does to show a window: one empty QWidget, shown at once. The
// start-up benchmark times it beside the reader, on the same display, as the reader's floor. With
// --text the window holds one label of Chinese text, which an empty window never pays for: the
// font set-up (fontconfig's configuration, Qt's font database, the fallback for Chinese) and the
// first glyphs drawn.
#include "expose_probe.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char **argv)
{
    const bool withText = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication app(argc, argv);
    QWidget window;
    ExposeProbe::install([&window] { return window.windowHandle(); });
    window.resize(824, 583); // the main window's size
    if (withText) {
        auto *label = new QLabel(QStringLiteral("请输入关键字 共搜索到:0篇 当前总章节: 工具状态:"), &window);
        label->move(8, 8);
    }
    window.show();
    return QApplication::exec();
}
