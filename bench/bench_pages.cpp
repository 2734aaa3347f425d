// Crafted chapter pages through the real chapter path: the page is served by a local HTTP
// server, the reader fetches it with tiaozhuan (double-click on the chapter) and the web view
// shows it. For each page: the time from the double-click to the end of the view's first paint,
// to the whole page laid in, and the process's peak resident memory while it was shown, against
// the budget of 4 times the page's size plus 100 MB.
//
//   bench_pages [CASE...]      (all cases when none is named; prints a Markdown table)
//   bench_pages --names        (the cases' names, one a line)
//   bench_pages --list         (the table's head only)
#include "Unit1.h"
#include "Unit2.h"
#include "paint_clock.h"
#include "platform/codepage.h"
#include "platform/heap.h"
#include "platform/webview.h"
#include "site_pages.h"
#include "support.h"
#include "test_environment.h"
#include "windows.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

QString repeated(const char *unit, int times) { return QString::fromUtf8(unit).repeated(times); }

// Repeats unit until the markup is at least bytes long (in characters; the page is GBK).
QString filled(const char *unit, qsizetype bytes)
{
    const QString one = QString::fromUtf8(unit);
    return one.repeated(int(bytes / codepage::toAnsi(one).size()) + 1);
}

QString embeddedPng(int width, int height, int mark)
{
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    image.setPixel(mark % width, 0, 1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

struct Case {
    const char *name;
    std::function<QString()> markup;
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"local files (/dev/zero, url(/dev/urandom), @import, link)",
         [] {
             return QStringLiteral("<img src=\"/dev/zero\"><p style=\"background-image:url(/dev/urandom)\">正文</p>"
                                   "<style>@import url(/dev/zero);</style><link rel=stylesheet href=\"/dev/zero\">");
         }},
        {"tables nested 20 deep",
         [] { return repeated("<table><tr><td>格", 20) + repeated("</td></tr></table>", 20); }},
        {"tables nested 3,000 deep", [] { return repeated("<table><tr><td>格", 3000); }},
        {"400 KB without a break opportunity", [] { return QString(400000, u'a'); }},
        {"400 pictures declared 30000x30000", [] { return repeated("<img width=30000 height=30000>", 400); }},
        {"div nested 20,000 deep", [] { return repeated("<div>层", 20000); }},
        {"table of 50,000 rows",
         [] {
             return QStringLiteral("<table>") + repeated("<tr><td>行</td></tr>", 50000) + QStringLiteral("</table>");
         }},
        {"row of 100,000 cells",
         [] {
             return QStringLiteral("<table><tr>") + repeated("<td>格</td>", 100000) + QStringLiteral("</tr></table>");
         }},
        {"16 embedded PNGs of 5600x5600",
         [] {
             QString markup;
             for (int k = 0; k < 16; ++k)
                 markup += QStringLiteral("<img src=\"%1\">").arg(embeddedPng(5600, 5600, k));
             return markup;
         }},
        {"plain text, 1 MB",
         [] {
             return filled("　　江水流春去欲尽，江潭落月复西斜。斜月沉沉藏海雾，碣石潇湘无限路。<br><br>", 1 << 20);
         }},
        {"plain text, 4 MB",
         [] {
             return filled("　　江水流春去欲尽，江潭落月复西斜。斜月沉沉藏海雾，碣石潇湘无限路。<br><br>", 4 << 20);
         }},
        {"mixed markup, 1 MB",
         [] {
             return filled("<p>段落<b>粗体</b><i>斜体</i><font color=#884400>彩色</font><a href=\"x.html\">链接</a>"
                           "</p><ul><li>列表</li></ul><table border=1><tr><td>格</td><td>格</td></tr></table>"
                           "<div style=\"margin-left:2em\">缩进<br>第二行</div>",
                           1 << 20);
         }},
        {"mixed markup, 4 MB",
         [] {
             return filled("<p>段落<b>粗体</b><i>斜体</i><font color=#884400>彩色</font><a href=\"x.html\">链接</a>"
                           "</p><ul><li>列表</li></ul><table border=1><tr><td>格</td><td>格</td></tr></table>"
                           "<div style=\"margin-left:2em\">缩进<br>第二行</div>",
                           4 << 20);
         }},
    };
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    platform::keepFreedMemoryForReuse(); // as the program's main() does
    // A home of its own, as the tests have: showing the main window makes desktop entries.
    prepareTestEnvironment();
    QApplication app(argc, argv);
    const QStringList wanted = app.arguments().mid(1);
    if (wanted == QStringList{QStringLiteral("--names")}) {
        for (const Case &c : cases())
            std::printf("%s\n", c.name);
        return 0;
    }

    std::printf(
        "| page | size | first screen | whole page | peak resident | budget | |\n|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    if (wanted == QStringList{QStringLiteral("--list")})
        return 0;

    httplib::Server server;
    std::mutex pageLock;
    std::string page;
    server.Get("/chapter\\.html", [&](const httplib::Request &, httplib::Response &res) {
        const std::lock_guard lock(pageLock);
        res.set_content(page, "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    // (The Debian cpp-httplib has no wait_until_ready.)
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    for (const Case &c : cases()) {
        if (!wanted.isEmpty() && !wanted.contains(QString::fromUtf8(c.name)))
            continue;
        auto form1 = std::make_unique<TForm1>(base);
        auto form2 = std::make_unique<TForm2>();
        connectWindows(*form1, *form2);
        form1->show();
        form1->ListView2->appendRow({QStringLiteral("第一章"), {base + QStringLiteral("/chapter.html")}});
        form1->ListView2->selectRow(0);
        QCoreApplication::processEvents();
        qint64 size = 0;
        {
            const QByteArray bytes = codepage::toAnsi(sitepages::chapterPage(c.markup()));
            size = bytes.size();
            const std::lock_guard lock(pageLock);
            page = bytes.toStdString();
        }
        bench::resetPeakResident();
        platform::WebView *view = form2->WebBrowser1;
        auto clock = std::make_unique<PaintClock>(view->viewport());
        clock->start();
        form1->ListView2DblClick();
        const double firstScreen = clock->secondsToPaint();
        while (!view->pageComplete())
            QCoreApplication::processEvents();
        view->document()->size();
        QCoreApplication::processEvents();
        const double whole = clock->seconds();
        clock.reset();
        const double peak = double(bench::peakResidentBytes()) / (1 << 20);
        const double budget = 4.0 * double(size) / (1 << 20) + 100;
        std::printf("| %s | %.1f MB | %.0f ms | %.0f ms | %.0f MB | %.0f MB | %s |\n", c.name, double(size) / (1 << 20),
                    firstScreen * 1000, whole * 1000, peak, budget,
                    firstScreen <= 1.0 && peak <= budget ? "met" : "not met");
        std::fflush(stdout);
        form2.reset();
        form1.reset();
    }
    server.stop();
    serving.join();
    return 0;
}
