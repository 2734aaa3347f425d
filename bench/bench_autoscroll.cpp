// Auto-scroll's smoothness: a 200 KB chapter in the reader's web view, scrolled by the program's
// auto-scroll for a few seconds under a real X server (bench/autoscroll.sh starts Xvfb); the time
// between successive paints of the page is recorded, and every frame should come within 1.5
// frame intervals of 60 frames a second (25 ms).
//
//   bench_autoscroll [SECONDS [PIXELS_PER_SECOND...]]
#include "platform/codepage.h"
#include "platform/webview.h"
#include "reading/auto_scroll.h"
#include "store_settings.h"
#include "test_environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double frameMs = 1000.0 / 60;
// 1000 / 60 is 16.67 ms, so a frame counts as late above 25.0 ms: one frame may slip by half an
// interval, but a wholly skipped one (33.3 ms) is caught.
constexpr double lateMs = 1.5 * frameMs;

// A chapter page of about bytes bytes of GBK: lines of Chinese text, as the site's chapters are.
QByteArray chapterPage(qsizetype bytes)
{
    const QString line = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;山高水长，风清月明，他站在城头望着远方的群山，心里想着那些走远了的人。<br /><br />");
    QString text;
    // The length is measured in encoded bytes, not in characters, and whole lines are added, so
    // the page can exceed the wanted size by less than one line.
    while (codepage::toAnsi(text).size() < bytes)
        text += line;
    return codepage::toAnsi(text);
}

// Event filter that notes the milliseconds between successive paint events of the widget it is
// installed on; n recorded paints give n - 1 intervals.
class PaintClock : public QObject {
public:
    std::vector<double> intervals;
    bool recording = false;

    void begin()
    {
        intervals.clear();
        // With the clock invalid, the first paint only starts it; otherwise the gap since the
        // previous speed's last paint would be recorded as a very late frame.
        m_clock.invalidate();
        recording = true;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && recording) {
            if (m_clock.isValid())
                intervals.push_back(double(m_clock.nsecsElapsed()) / 1e6);
            m_clock.start();
        }
        // False lets the paint go on to the widget; true would swallow it and leave the page
        // undrawn.
        return false;
    }

private:
    QElapsedTimer m_clock;
};

// Takes a copy because it sorts. The index is share times the count, rounded down: of 10 values,
// 0.5 picks index 5 and 0.99 picks index 9. The minimum keeps a share of 1 inside the vector.
double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    prepareTestEnvironment();
    QApplication app(argc, argv);
    // Taken from the application, which has already removed Qt's own options such as -platform, so
    // these are not read as numbers.
    const QStringList arguments = app.arguments();
    const int seconds = arguments.size() > 1 ? arguments[1].toInt() : 5;
    QList<int> speeds;
    for (int i = 2; i < arguments.size(); ++i)
        speeds << arguments[i].toInt();
    if (speeds.isEmpty())
        speeds = {80, 130, 260}; // above 62.5 px/s every 16 ms frame moves the page, and paints it
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        std::fprintf(stderr, "bench_autoscroll: on %s, not under an X server: frame times mean little\n",
                     qPrintable(QGuiApplication::platformName()));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("temp.html"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(chapterPage(200 * 1024)) < 0)
        return 1;
    // Closing flushes the buffered bytes, so the view reads a complete page.
    file.close();

    platform::WebView view;
    view.resize(800, 600);
    view.show();
    view.Navigate(path);
    QElapsedTimer loading;
    loading.start();
    // Loading needs the event loop to run; after 10 seconds the measurement goes ahead regardless.
    while ((!view.pageComplete() || !view.isVisible()) && loading.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    PaintClock clock;
    view.viewport()->installEventFilter(&clock);

    std::printf("| case | frames painted | median | 99th percentile | latest | later than %.1f ms | latest timer frame | target | |\n", lateMs);
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    bool allMet = true;
    for (int speed : speeds) {
        store::ReaderSettings().setAutoScrollSpeed(QString::number(speed));
        // Every speed starts from the top, so an earlier run doesn't shorten the distance left to
        // scroll.
        view.verticalScrollBar()->setValue(0);
        reading::AutoScroll scroll(&view);
        std::vector<double> ticks;
        QObject::connect(&scroll, &reading::AutoScroll::frameDone, &scroll, [&](qint64 ns) {
            if (clock.recording)
                ticks.push_back(double(ns) / 1e6);
        });
        scroll.start();
        // The speed note's first paints are not frames of the page.
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        clock.begin();
        // The limit counts from the start of run, settling time included: 5 seconds end at 5300
        // ms. Leaving the Scrolling state ends it sooner.
        while (run.elapsed() < 300 + seconds * 1000 && scroll.state() == reading::AutoScroll::State::Scrolling)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Cleared before stopping, so that paints caused by the stop are not counted.
        clock.recording = false;
        scroll.stop();
        const std::vector<double> &t = clock.intervals;
        const auto late = std::count_if(t.begin(), t.end(), [](double ms) { return ms > lateMs; });
        const double latest = t.empty() ? 0 : *std::max_element(t.begin(), t.end());
        // A run without intervals proves nothing and counts as not met.
        const bool met = !t.empty() && late == 0;
        if (qEnvironmentVariableIsSet("TOLVANE_BENCH_DETAIL")) {
            for (std::size_t i = 0; i < t.size(); ++i)
                if (t[i] > lateMs)
                    std::fprintf(stderr, "late frame %zu of %zu: %.2f ms\n", i, t.size(), t[i]);
        }
        allMet = allMet && met;
        // The timer's own figure is only printed; it has no part in the verdict.
        const double latestTick = ticks.empty() ? 0 : *std::max_element(ticks.begin(), ticks.end());
        std::printf("| auto-scroll, 200 KB chapter, %d px/s, %d s | %zu | %.2f ms | %.2f ms | %.2f ms | %lld | %.2f ms | none later than %.1f ms | %s |\n",
                    speed, seconds, t.size(), percentile(t, 0.5), percentile(t, 0.99), latest, (long long)late,
                    latestTick, lateMs, met ? "met" : "not met");
    }
    return allMet ? 0 : 2;
}
