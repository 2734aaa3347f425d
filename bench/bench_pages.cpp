// Crafted chapter pages through the real program under X: the reader (its own main() with the
// probe of page_probe.cpp) runs under an Xvfb of its own against a local HTTP server that serves
// one book whose every chapter is the crafted page. The book is a favourite, so that the main
// window lists it at start-up; xdotool double-clicks it, then its first chapter, as a user does,
// and Qt lays the page out on its own timers, as it does for a user. For each page:
//   - first screen: from the double-click reaching the chapter list to the end of the page's
//     first paint;
//   - longest wait for input: the longest a key (Down, sent at 0.1 to 4 s after the first screen
//     and every second until the page has settled) or the Right key (at 5 s, and again 0.3 s
//     after the next chapter's first screen) took to reach the program, and the longest the
//     event loop was away (a 10 ms timer's lateness), after the first screen;
//   - all in: from the last chapter's first screen until the whole page was in;
//   - peak resident memory of the reader from the double-click on (/proc/PID/status, VmHWM,
//     reset through /proc/PID/clear_refs), against its budget: 4 times the page plus 100 MB up to
//     1 MB; above, 1.2 times Qt's own document of the same cleaned page (a bare setHtml, measured
//     in a process of its own in the same run) and at most 4 times the page plus 200 MB; for a
//     page file over the 16 MB limit (shown empty), twice the answer.
//
//   bench_pages [CASE...]      (all cases when none is named; prints a Markdown table)
//   bench_pages --names        (the cases' names, one a line)
//   bench_pages --list         (the table's head only)
//   bench_pages --bare-document PAGE_FILE WIDTH   (Qt's own document; prints its peak in bytes)
#include "platform/codepage.h"
#include "platform/heap.h"
#include "platform/pagecleaner.h"
#include "site_pages.h"
#include "store_favourites.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/types.h>

namespace {

constexpr qint64 megabyte = 1 << 20;

// The monotonic clock is shared by the processes of one machine, so these times can be compared
// with those the probe writes into its log. A clock private to the process would break
// ProbeLog::waitFor.
long long nowMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// For set-up that stops the whole bench. Trouble with a single page goes into Result::note
// instead, and the next case still runs.
[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "bench_pages: %s\n", qPrintable(what));
    std::exit(1);
}

// --- The pages ---------------------------------------------------------------------------------

QString repeated(const char *unit, int times) { return QString::fromUtf8(unit).repeated(times); }

// The unit repeated as often as fits in bytes (GBK).
QString filled(const char *unit, qint64 bytes)
{
    const QString one = QString::fromUtf8(unit);
    // Divides by the unit's GBK size, since pages are sent in GBK, and rounds down to whole units,
    // so no tag or character is cut. For "字<br>" (2 + 4 = 6 bytes) and 1 MB that is 1048576 / 6 =
    // 174762 repeats, 1,048,572 bytes.
    return one.repeated(int(bytes / codepage::toAnsi(one).size()));
}

// A picture that is small as a file but large once decoded: one bit per pixel, all zero but for
// one pixel in the top row. The place of that pixel follows mark, so marks below width give
// different data and no two of them are the same picture.
QString embeddedPng(int width, int height, int mark)
{
    QImage image(width, height, QImage::Format_Mono);
    // A new QImage has undefined pixels, so without the fill the PNG would hold whatever was in
    // memory.
    image.fill(0);
    image.setPixel(mark % width, 0, 1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

const char plainUnit[] = "　　江水流春去欲尽，江潭落月复西斜。斜月沉沉藏海雾，碣石潇湘无限路。<br><br>";
// Every element opened here is closed again, apart from br, which needs no end tag. Repeats
// therefore stand side by side, and a larger page is longer but not nested deeper.
const char mixedUnit[] = "<p>段落<b>粗体</b><i>斜体</i><font color=#884400>彩色</font><a href=\"x.html\">链接</a>"
                         "</p><ul><li>列表</li></ul><table border=1><tr><td>格</td><td>格</td></tr></table>"
                         "<div style=\"margin-left:2em\">缩进<br>第二行</div>";
// What the page file may hold of the chapter: the 16 MB limit less its line break.
constexpr qint64 pageFileLimit = 16 * megabyte - 2;

// The name is both the table's first cell and the command-line argument that picks the case, so it
// must be unique and hold no "|". The markup is a function so that a page is built when its case
// runs: the 250 MB one costs nothing while others are measured.
struct Case {
    const char *name;
    std::function<QString()> markup;
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"local files (`/dev/zero`, `url(/dev/urandom)`, `@import`, `<link>`)",
         [] {
             // /dev/zero and /dev/urandom have no end, so a reader that opened either as a picture
             // or style sheet would read on without finishing.
             return QStringLiteral("<img src=\"/dev/zero\"><p style=\"background-image:url(/dev/urandom)\">正文</p>"
                                   "<style>@import url(/dev/zero);</style><link rel=stylesheet href=\"/dev/zero\">");
         }},
        {"tables nested 20 deep",
         [] { return repeated("<table><tr><td>格", 20) + repeated("</td></tr></table>", 20); }},
        {"tables nested 3,000 deep", [] { return repeated("<table><tr><td>格", 3000); }},
        {"400 KB without a break opportunity", [] { return QString(400000, u'a'); }},
        {"400 pictures declared 30000×30000", [] { return repeated("<img width=30000 height=30000>", 400); }},
        {"`<div>` nested 20,000 deep", [] { return repeated("<div>层", 20000); }},
        {"table of 50,000 rows",
         [] {
             return QStringLiteral("<table>") + repeated("<tr><td>行</td></tr>", 50000) + QStringLiteral("</table>");
         }},
        {"row of 100,000 cells",
         [] {
             return QStringLiteral("<table><tr>") + repeated("<td>格</td>", 100000) + QStringLiteral("</tr></table>");
         }},
        {"16 embedded PNGs of 5600×5600",
         [] {
             QString markup;
             for (int k = 0; k < 16; ++k)
                 markup += QStringLiteral("<img src=\"%1\">").arg(embeddedPng(5600, 5600, k));
             return markup;
         }},
        {"plain text, 1 MB", [] { return filled(plainUnit, megabyte); }},
        {"mixed markup, 1 MB", [] { return filled(mixedUnit, megabyte); }},
        {"`<b>字</b>` repeated, 1 MB", [] { return filled("<b>字</b>", megabyte); }},
        {"`字<br>` repeated, 1 MB", [] { return filled("字<br>", megabyte); }},
        {"`<table><tr><td>` around 1 MB of text",
         [] {
             // The 64 bytes held back make room for the table's tags (15 before the text and 18
             // after it), so the markup as a whole stays within 1 MB.
             return QStringLiteral("<table><tr><td>") + filled(plainUnit, megabyte - 64)
                    + QStringLiteral("</td></tr></table>");
         }},
        // Just within the elements a page may have to come as markup.
        {"`<p>字</p>` × 16,000 (32,000 elements)", [] { return repeated("<p>字</p>", 16000); }},
        {"`<img width=8 height=8>` × 32,000", [] { return repeated("<img width=8 height=8>", 32000); }},
        {"plain text, 4 MB", [] { return filled(plainUnit, 4 * megabyte); }},
        {"mixed markup, 4 MB", [] { return filled(mixedUnit, 4 * megabyte); }},
        {"`<table><tr><td>` around 4 MB of text",
         [] {
             return QStringLiteral("<table><tr><td>") + filled(plainUnit, 4 * megabyte - 64)
                    + QStringLiteral("</td></tr></table>");
         }},
        {"`<b>字</b>` repeated, 4 MB", [] { return filled("<b>字</b>", 4 * megabyte); }},
        {"`<style>p{}</style>` + 4 MB of mixed markup",
         [] { return QStringLiteral("<style>p{}</style>") + filled(mixedUnit, 4 * megabyte - 64); }},
        {"`字<br>` repeated, 3 MB", [] { return filled("字<br>", 3 * megabyte); }},
        {"plain text at the 16 MB page-file limit", [] { return filled(plainUnit, pageFileLimit); }},
        {"mixed markup at the 16 MB page-file limit", [] { return filled(mixedUnit, pageFileLimit); }},
        {"an answer of 250 MB (page file over the limit: shown empty)",
         [] { return filled(plainUnit, 250 * megabyte - 4096); }},
    };
    return all;
}

// --- Qt's own document ------------------------------------------------------------------------

std::optional<qint64> statusField(qint64 pid, const char *name)
{
    // A pid of 0 stands for this process itself.
    QFile file(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return std::nullopt;
}

// The page file cleaned as the reader cleans it, then one setHtml, in a process of its own.
int bareDocument(const QString &path, int width)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QString html = platform::pagecleaner::cleanPage(codepage::fromAnsi(file.readAll())).html;
    file.close();
    QTextDocument document;
    QFont font = document.defaultFont();
    font.setPointSizeF(12);
    document.setDefaultFont(font);
    document.setTextWidth(width);
    document.setHtml(html);
    html = QString();
    // VmHWM is the highest mark of the whole process, so this figure includes reading and cleaning
    // the page. That is why it needs a process that has done nothing else before. The number is
    // all that may go to standard output, as bareDocumentPeak() parses the whole of it.
    std::printf("%lld\n", static_cast<long long>(statusField(0, "VmHWM").value_or(-1)));
    return 0;
}

// --- The program under X ------------------------------------------------------------------------

QString xDisplay;

// Runs xdotool with the arguments given; the time just before it started.
long long xdotool(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), xDisplay);
    process.setProcessEnvironment(environment);
    // Taken before the process starts, so waits counted from here include xdotool's own start-up
    // and come out slightly too long rather than too short.
    const long long sent = nowMicroseconds();
    process.start(QStringLiteral("xdotool"), arguments);
    // The outcome is not looked at: a click or key that did not arrive shows up as a probe line
    // that waitFor() does not find.
    process.waitForFinished(10000);
    return sent;
}

// The probe's lines, read as they come.
class ProbeLog {
public:
    explicit ProbeLog(QString path) : m_path(std::move(path)) { }

    // One line of the log, split at blanks: "5200000 stall 35" becomes at 5200000 (microseconds),
    // what "stall" and fields {"35"}. What the fields mean depends on the kind of line.
    struct Line {
        long long at;
        QString what;
        QStringList fields;
    };

    // The first line of kind what after the time given, waiting up to timeout ms for it.
    std::optional<Line> waitFor(const QString &what, long long after, int timeout)
    {
        // Reads the log at least once, even with a timeout of 0, and searches all lines from the
        // start each time, so a line that an earlier call passed over can still be found. The
        // comparison with after is strict: passing the time of a line already found skips that
        // line. The result is a copy, since m_lines may move as it grows.
        const long long until = nowMicroseconds() + timeout * 1000LL;
        while (true) {
            read();
            for (const Line &line : m_lines)
                if (line.what == what && line.at > after)
                    return line;
            if (nowMicroseconds() > until)
                return std::nullopt;
            sleepMs(2);
        }
    }

    // The reference is to the live list, which the next lines() or waitFor() may extend, so do not
    // call either while looping over it.
    const QList<Line> &lines()
    {
        read();
        return m_lines;
    }

private:
    void read()
    {
        // Until the probe has created its log the open fails and the list stays as it is;
        // waitFor() simply tries again.
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_read))
            return;
        const QByteArray more = file.readAll();
        // Takes whole lines only and leaves a half-written one for the next call. With "10 shown
        // 7\n20 pai" in the file, end is 10 and m_read becomes 11, so "20 pai" is read again once
        // its line break is there. Without this a line could be split into two wrong ones.
        const qsizetype end = more.lastIndexOf('\n');
        if (end < 0)
            return;
        m_read += end + 1;
        for (const QByteArray &text : more.first(end).split('\n')) {
            const QStringList fields = QString::fromUtf8(text).split(u' ');
            if (fields.size() >= 2)
                m_lines.push_back({fields[0].toLongLong(), fields[1], fields.mid(2)});
        }
    }

    QString m_path;
    qint64 m_read = 0;
    QList<Line> m_lines;
};

// What one run measured. A time of -1 means the run did not get that far, and seconds() prints it
// as a dash. Since -1 would pass a "not above 1 second" test, it is the note that keeps a
// broken-off run from counting as met: it must be set whenever a run ends early.
struct Result {
    double firstScreen = -1; // seconds
    double longestWait = 0;  // seconds
    double allIn = -1;       // seconds
    double peak = 0;         // MB
    bool textAlone = false;
    QString note;
};

// The local web site with its one book. The handlers run on the server's threads while run() works
// on the main thread, so m_chapter and m_catalogues are touched under m_lock. m_base needs no
// lock: it is set before the listening thread starts and does not change afterwards.
class Site {
public:
    Site()
    {
        // The handlers are set up before the port is known, so they read m_base when a request
        // comes and not when they are registered.
        m_server.Get("/book/1\\.html", [this](const httplib::Request &, httplib::Response &res) {
            sitepages::Book book;
            book.title = QStringLiteral("试验之书");
            book.catalogue = m_base + QStringLiteral("/book/1/index.html");
            res.set_content(codepage::toAnsi(sitepages::bookPage(book)).toStdString(), "text/html");
        });
        m_server.Get("/book/1/index\\.html", [this](const httplib::Request &, httplib::Response &res) {
            QList<std::pair<QString, QString>> chapters;
            // The links are relative to the catalogue's address, so "1.html" leads to
            // /book/1/1.html, which the chapter handler below answers. run() opens the first
            // chapter and turns the page twice, so it needs at least three.
            for (int k = 1; k <= 6; ++k)
                chapters.append({QStringLiteral("%1.html").arg(k), QStringLiteral("第%1章").arg(k)});
            res.set_content(codepage::toAnsi(sitepages::cataloguePage(chapters)).toStdString(), "text/html");
            const std::lock_guard lock(m_lock);
            // run() watches this count to learn that its double-click opened the book.
            m_catalogues++;
        });
        m_server.Get("/book/1/[0-9]+\\.html", [this](const httplib::Request &, httplib::Response &res) {
            std::shared_ptr<const std::string> page;
            {
                // Only the pointer is copied under the lock. The sending goes on without it, and
                // the provider's own copy of the pointer keeps the text alive even if serve() puts
                // in another page meanwhile. A large page is thus not copied for each request.
                const std::lock_guard lock(m_lock);
                page = m_chapter;
            }
            res.set_content_provider(
                page->size(), "text/html", [page](size_t offset, size_t length, httplib::DataSink &sink) {
                    sink.write(page->data() + offset, std::min<size_t>(length, page->size() - offset));
                    return true;
                });
        });
        // The order matters: binding yields the port, the port completes m_base, and only then may
        // the thread answer requests. The wait after it makes sure the server is up before the
        // constructor returns.
        const int port = m_server.bind_to_any_port("127.0.0.1");
        m_base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            sleepMs(1);
    }
    ~Site()
    {
        // stop() makes listen_after_bind() return, which lets the join finish. A std::thread
        // destroyed without the join would end the program.
        m_server.stop();
        m_thread.join();
    }

    QString base() const { return m_base; }
    void serve(std::string chapter)
    {
        const std::lock_guard lock(m_lock);
        m_chapter = std::make_shared<const std::string>(std::move(chapter));
    }
    int catalogues()
    {
        const std::lock_guard lock(m_lock);
        return m_catalogues;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    QString m_base;
    std::mutex m_lock;
    std::shared_ptr<const std::string> m_chapter = std::make_shared<const std::string>();
    int m_catalogues = 0;
};

// Takes one page through a fresh reader and measures it on the way. pageFile is set only when the
// run gets to its end; after an early return it stays as the caller passed it, and main() then
// sees a size of 0.
Result run(Site &site, const QByteArray &chapter, QString *pageFile)
{
    Result result;
    site.serve(chapter.toStdString());
    // Static, so that the folder outlives the run: main() still needs the page file for its size
    // and for the bare document. It goes when the bench exits, unless TOLVANE_BENCH_KEEP is set.
    // Each run has a subfolder of its own, named by the clock.
    static QTemporaryDir work(QDir::tempPath() + QStringLiteral("/tolvane-bench-pages-XXXXXX"));
    work.setAutoRemove(!qEnvironmentVariableIsSet("TOLVANE_BENCH_KEEP"));
    const QString folder = work.path() + QStringLiteral("/run%1").arg(nowMicroseconds());
    const QString program = folder + QStringLiteral("/program");
    const QString home = folder + QStringLiteral("/home");
    QDir().mkpath(program);
    QDir().mkpath(home + QStringLiteral("/Desktop"));
    QDir().mkpath(folder + QStringLiteral("/runtime"));
    // The XDG rules want the runtime folder open to its owner alone, and Qt complains about other
    // permissions.
    QFile::setPermissions(folder + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!QFile::copy(QStringLiteral(TOLVANE_PAGE_PROBE_EXE), program + QStringLiteral("/tolvane-reader")))
        fail(QStringLiteral("cannot copy the probe"));
    const QString bookPage = site.base() + QStringLiteral("/book/1.html");
    QFile favourites(program + QStringLiteral("/shoucang.ini"));
    favourites.open(QIODevice::WriteOnly);
    favourites.write(codepage::toAnsi(
        QStringLiteral("[收藏]\r\n1=")
        + store::favouriteValue({bookPage, QStringLiteral("试验之书"), bookPage, QStringLiteral("第1章"),
                                 QStringLiteral("作者"), QStringLiteral("1000"), QStringLiteral("2024-01-01"),
                                 QStringLiteral("连载中")})
        + QStringLiteral("\r\n")));
    favourites.close();

    const QString logPath = folder + QStringLiteral("/probe.log");
    QProcess reader;
    // Home, settings and data folders all point into the run's folder, so neither the user's own
    // settings nor an earlier case can change the result. The platform is fixed to xcb because
    // xdotool can reach the window through X alone. TOLVANE_SITE is removed so that the --site
    // argument is the one site this process is given.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), xDisplay);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("TOLVANE_PAGE_PROBE"), logPath);
    environment.remove(QStringLiteral("TOLVANE_SITE"));
    reader.setProcessEnvironment(environment);
    reader.setWorkingDirectory(program);
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Standard output carries the Markdown table, so the reader's own output must not mix with it;
    // its errors still come through.
    reader.setStandardOutputFile(QProcess::nullDevice());
    reader.start(program + QStringLiteral("/tolvane-reader"), {QStringLiteral("--site"), site.base()});
    if (!reader.waitForStarted())
        fail(QStringLiteral("the reader does not start"));
    const qint64 pid = reader.processId();
    ProbeLog log(logPath);
    // Ends a run that cannot go on: notes why, kills the reader and waits for it, so that none is
    // left on the display for the next case. What was measured up to then is kept in the result.
    const auto ended = [&](const QString &why) {
        result.note = why;
        reader.kill();
        reader.waitForFinished();
        return result;
    };

    const std::optional<ProbeLog::Line> shown = log.waitFor(QStringLiteral("shown"), 0, 30000);
    if (!shown)
        return ended(QStringLiteral("no main window"));
    // The probe's first field is the window's id, which xdotool needs to place the pointer
    // relative to that window.
    const QString main = shown->fields.value(0);
    sleepMs(500);
    // Must be read before the click, or a catalogue fetched quickly would already be in the count
    // and the loop below would wait in vain.
    const int catalogues = site.catalogues();
    // Two clicks 80 ms apart make a double-click. The point (150, 228) lies on the favourite's row
    // in the main window and, like (700, 183) for the first chapter below, has to follow when the
    // window's layout changes.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("150"),
             QStringLiteral("228"), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
             QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    // Up to 2000 rounds of 10 ms, so at least 20 seconds for the book to open.
    for (int k = 0; k < 2000 && site.catalogues() == catalogues; ++k)
        sleepMs(10);
    if (site.catalogues() == catalogues)
        return ended(QStringLiteral("the book did not open"));
    sleepMs(800);

    // Writing 5 sets VmHWM back to what is resident now. It is done after the book has opened and
    // before the chapter is clicked, so that start-up and the chapter list's loading do not raise
    // the peak.
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        fail(QStringLiteral("cannot reset the peak resident memory"));
    // QFile buffers what it writes, so it is the close that hands the 5 to the kernel for certain.
    // It has to come before the click.
    clear.close();
    const long long clicked =
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("700"),
                 QStringLiteral("183"), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                 QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    const std::optional<ProbeLog::Line> opened = log.waitFor(QStringLiteral("chapter"), clicked, 10000);
    if (!opened)
        return ended(QStringLiteral("the chapter was not opened"));
    const std::optional<ProbeLog::Line> first = log.waitFor(QStringLiteral("paint"), opened->at, 300000);
    if (!first)
        return ended(QStringLiteral("no first screen"));
    // Counted from the probe's "chapter" line and not from clicked, so xdotool's start-up and the
    // pause between the clicks are left out. With the chapter at 12,000,000 and the paint at
    // 12,350,000 it is 0.35 s, printed as "350 ms".
    result.firstScreen = double(first->at - opened->at) / 1e6;
    result.textAlone = first->fields.value(1) == QStringLiteral("1");

    // Keys at moments after the first screen, each waited for.
    const auto answer = [&](const char *key, const char *reply) -> std::optional<long long> {
        // Sends a key and waits up to two minutes for the probe's line about it. A key that
        // arrives may raise longestWait, and its arrival time is returned; one that does not
        // leaves longestWait alone, and the caller must end the run.
        const long long sent = xdotool({QStringLiteral("key"), QLatin1String(key)});
        const std::optional<ProbeLog::Line> got = log.waitFor(QLatin1String(reply), sent, 120000);
        if (!got)
            return std::nullopt;
        result.longestWait = std::max(result.longestWait, double(got->at - sent) / 1e6);
        return got->at;
    };
    // Waits until the given number of seconds after from, and returns at once if that moment has
    // passed. If the key sent at 0.1 s took half a second, the one planned for 0.3 s follows
    // immediately.
    const auto at = [](long long from, double seconds) {
        const long long until = from + static_cast<long long>(seconds * 1e6);
        while (nowMicroseconds() < until)
            sleepMs(1);
    };
    for (const double moment : {0.1, 0.3, 0.6, 1.0, 1.5, 2.5, 4.0}) {
        at(first->at, moment);
        if (!answer("Down", "key"))
            return ended(QStringLiteral("a key went unanswered"));
    }
    at(first->at, 5.0);
    std::optional<long long> moved = answer("Right", "hotkey");
    if (!moved)
        return ended(QStringLiteral("the Right key went unanswered"));
    // Looking after the key's arrival leaves out the paints of the chapter before it.
    const std::optional<ProbeLog::Line> second = log.waitFor(QStringLiteral("paint"), *moved, 300000);
    if (!second)
        return ended(QStringLiteral("no second chapter"));
    at(second->at, 0.3);
    // Overwrites the first arrival time: from here on moved belongs to the third chapter, and the
    // search for its completion starts there.
    moved = answer("Right", "hotkey");
    if (!moved)
        return ended(QStringLiteral("the second Right key went unanswered"));
    const std::optional<ProbeLog::Line> third = log.waitFor(QStringLiteral("paint"), *moved, 300000);
    if (!third)
        return ended(QStringLiteral("no third chapter"));
    // Until the whole page is in, and a second more; a key every second meanwhile. The page is
    // all in when the probe says so after the Right key, or, if it never said the page was
    // coming in, at its first screen.
    const auto allInAfter = [&](long long from) -> std::optional<long long> {
        // Lines up to from tell just the state at that time; later ones decide. With from at 100,
        // "90 complete 0" followed by "130 complete 1" gives 130. A 0 after from means the page is
        // still coming in, and the answer stays open until a 1 follows.
        bool comingIn = false;
        for (const ProbeLog::Line &line : log.lines()) {
            if (line.what != QStringLiteral("complete"))
                continue;
            const bool complete = line.fields.value(0) == u'1';
            if (line.at <= from)
                comingIn = !complete;
            else if (complete)
                return line.at;
            else
                comingIn = true;
        }
        // The second's grace gives the probe time to report that the page is still coming in.
        // Without it a page could pass for complete right after its first paint.
        if (!comingIn && nowMicroseconds() - third->at > 1000000)
            return third->at;
        return std::nullopt;
    };
    std::optional<long long> allIn;
    // At most 240 rounds of a second or more, about four minutes. Once allIn is known it is kept,
    // and the loop goes on until a second after it, so that a stall right behind the completion is
    // still logged and counted.
    for (int k = 0; k < 240; ++k) {
        if (!allIn)
            allIn = allInAfter(*moved);
        if (allIn && nowMicroseconds() - *allIn > 1000000)
            break;
        at(nowMicroseconds(), 1.0);
        if (!answer("Down", "key"))
            return ended(QStringLiteral("a key went unanswered while the page came in"));
    }
    if (allIn)
        result.allIn = double(*allIn - third->at) / 1e6;
    // The probe gives stalls in milliseconds. Those up to the first screen are left out, and the
    // longest of the rest competes with the longest key wait.
    for (const ProbeLog::Line &line : log.lines())
        if (line.what == QStringLiteral("stall") && line.at > first->at)
            result.longestWait = std::max(result.longestWait, line.fields.value(0).toDouble() / 1000);
    // Must be read before the kill, as the process's status is gone afterwards.
    result.peak = double(statusField(pid, "VmHWM").value_or(0)) / megabyte;
    if (pageFile)
        *pageFile = program + QStringLiteral("/temp/temp.html");
    reader.kill();
    reader.waitForFinished();
    if (!allIn)
        result.note = QStringLiteral("not all in after 4 minutes");
    return result;
}

// Starts this same program again with --bare-document, so the peak is that of a process with
// nothing else in it. It draws offscreen and needs no display. An output of 157286400 gives 150
// MB; a failure or more than 15 minutes gives -1, which main() takes as no figure.
double bareDocumentPeak(const QString &pageFile)
{
    QProcess bare;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    bare.setProcessEnvironment(environment);
    bare.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--bare-document"), pageFile, QStringLiteral("616")});
    if (!bare.waitForFinished(900000) || bare.exitCode() != 0)
        return -1;
    return double(bare.readAllStandardOutput().trimmed().toLongLong()) / megabyte;
}

QString seconds(double value)
{
    return value < 0 ? QStringLiteral("–") : QStringLiteral("%1 ms").arg(qRound(value * 1000));
}

} // namespace

int main(int argc, char **argv)
{
    platform::keepFreedMemoryForReuse(); // as the program's main() does
    // Comes before anything is printed, as the parent reads standard output as one number.
    // QTextDocument needs fonts and so a QGuiApplication, while the rest of the bench does with a
    // QCoreApplication.
    if (argc == 4 && std::strcmp(argv[1], "--bare-document") == 0) {
        QGuiApplication app(argc, argv);
        return bareDocument(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    QCoreApplication app(argc, argv);
    const QStringList wanted = app.arguments().mid(1);
    if (wanted == QStringList{QStringLiteral("--names")}) {
        for (const Case &c : cases())
            std::printf("%s\n", c.name);
        return 0;
    }
    std::printf("| page | size | shown as | first screen | longest wait for input | all in | peak resident | budget "
                "| Qt's own document | |\n|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    if (wanted == QStringList{QStringLiteral("--list")})
        return 0;

    // A missing tool skips the pages but is not an error: the table keeps its head and the exit
    // code is 0.
    for (const char *tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "bench_pages: %s is not installed: the crafted pages are not run\n", tool);
            return 0;
        }
    }
    QProcess xvfb;
    // With -displayfd 1 the server picks a free display number and writes it to its standard
    // output once it is ready, so "99" becomes ":99" below. With -noreset it does not start afresh
    // when its last client leaves, as may happen between two cases.
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-noreset")});
    if (!xvfb.waitForStarted() || !xvfb.waitForReadyRead(20000))
        fail(QStringLiteral("Xvfb does not start"));
    xDisplay = u':' + QString::fromLatin1(xvfb.readLine().trimmed());

    Site site;
    for (const Case &c : cases()) {
        // Names are compared whole, so an argument that matches no case adds no row and gives no
        // message.
        if (!wanted.isEmpty() && !wanted.contains(QString::fromUtf8(c.name)))
            continue;
        const QByteArray chapter = codepage::toAnsi(sitepages::chapterPage(c.markup()));
        QString pageFile;
        const Result result = run(site, chapter, &pageFile);
        const qint64 pageSize = QFileInfo(pageFile).size();
        const double size = double(pageSize) / megabyte;
        const bool shownEmpty = pageSize > 16 * megabyte;
        const double answer = double(chapter.size()) / megabyte;
        double bare = -1;
        // A 1 MB page may use 4 × 1 + 100 = 104 MB. For a 4 MB page whose bare document peaks at
        // 150 MB it is the smaller of 1.2 × 150 = 180 and 4 × 4 + 200 = 216, so 180 MB. If the
        // bare run failed, 1e9 loses to 216. The 250 MB answer that is shown empty may use about
        // 500 MB.
        double budget = 4 * size + 100;
        if (shownEmpty) {
            budget = 2 * answer;
        } else if (pageSize > megabyte) {
            bare = bareDocumentPeak(pageFile);
            budget = std::min(bare > 0 ? 1.2 * bare : 1e9, 4 * size + 200);
        }
        // The time until all is in has no limit of its own; a page that does not get there fails
        // through its note.
        const bool met =
            result.note.isEmpty() && result.firstScreen <= 1.0 && result.longestWait <= 1.0 && result.peak <= budget;
        // The pointers from qPrintable() last until the end of this statement, so they cannot be
        // put into variables beforehand. The size column holds the answer's size when the page is
        // shown empty, and the page file's otherwise.
        std::printf("| %s | %.1f MB | %s | %s | %s | %s | %.0f MB | %.0f MB | %s | %s |\n", c.name,
                    shownEmpty ? answer : size, shownEmpty ? "empty" : (result.textAlone ? "text" : "markup"),
                    qPrintable(seconds(result.firstScreen)), qPrintable(seconds(result.longestWait)),
                    qPrintable(seconds(result.allIn)), result.peak, budget,
                    bare > 0 ? qPrintable(QStringLiteral("%1 MB").arg(qRound(bare))) : "",
                    qPrintable(result.note.isEmpty() ? (met ? QStringLiteral("met") : QStringLiteral("not met"))
                                                     : QStringLiteral("not met: ") + result.note));
        // Flushed after each row, so that finished rows are visible during a long run even when
        // the output goes to a file or pipe.
        std::fflush(stdout);
    }
    xvfb.terminate();
    xvfb.waitForFinished();
    // The exit code is 0 whether or not the budgets were met; the verdict stands in the table's
    // last column.
    return 0;
}
