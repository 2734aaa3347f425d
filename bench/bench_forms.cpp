// The main window's commands, offscreen, against the bare work around them: the chapter list and
// a listing page against their floor (the GETs of the same bytes from a site that only writes
// prepared bytes, the decoding, the bare PCRE2 scan for the rows, and the busy state's two
// repaints, the listing's pause among them), a chapter against the GET plus writing the file.
// Also the memory a loaded 20,000-chapter list takes per row, and the time from a chapter page's
// arrival in the reader to its first painted screen, 200 KB against 10 KB, and the Right key in
// the reader to the next chapter painted, with 1,000 books in yuedu.ini, on a quiet disk and on a
// slow one (its syncs sleep 200 ms).
//
// Demo sites from run.sh: TOLVANE_BENCH_SITE_LARGE (books of 20,000 chapters of 200 KB, listing
// pages of 2,000 rows) and TOLVANE_BENCH_SITE_SMALL (books of 2,000 chapters of 10 KB). The pages
// of the chapter list and the listing are fetched from the first once, then served as fixed bytes.
#include "Unit1.h"
#include "Unit2.h"
#include "busy_state.h"
#include "fixed_bytes_site.h"
#include "markers.h"
#include "paint_clock.h"
#include "platform/codepage.h"
#include "platform/heap.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "platform/shell.h"
#include "site.h"
#include "store_positionwriter.h"
#include "store_readingpositions.h"
#include "support.h"
#include "test_environment.h"
#include "windows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <thread>

namespace {

// A slow disk (an SD card, a loaded machine): while set, every sync of a file sleeps 200 ms.
std::atomic<bool> slowDisk = false;

int syncOnTheDisk(const char *name, int fd)
{
    if (slowDisk)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    using Sync = int (*)(int);
    return reinterpret_cast<Sync>(dlsym(RTLD_NEXT, name))(fd);
}

} // namespace

// The C library's syncs, for this program, go through the slow disk above.
extern "C" int fsync(int fd) { return syncOnTheDisk("fsync", fd); }
extern "C" int fdatasync(int fd) { return syncOnTheDisk("fdatasync", fd); }

namespace {

struct Fixture {
    QString large, small;
    // The chapter list's and the listing's pages, from the large site, as fixed bytes.
    std::unique_ptr<bench::FixedBytesSite> fixedBytes;
    QString fixed; // its base address
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    QTemporaryDir folder;
};

Fixture *fixture = nullptr;

void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "bench_forms: %s %s\n", what, detail.toLocal8Bit().constData());
    std::exit(1);
}

// One selected book row standing for generated book n of site.
void selectBook(const QString &site, int n)
{
    TForm1 &form = *fixture->form1;
    form.ListView1->clear();
    const QString address = bench::bookAddress(site, n);
    const int row = form.addBookRow(QStringLiteral("1"), {address, QStringLiteral("合成长卷%1").arg(n), address,
                                                          QString(), QString(), QString(), QString(), QString()});
    form.ListView1->selectRow(row);
}

void showMainWindow()
{
    if (fixture->form2->isVisible())
        fixture->form2->hide();
    fixture->form1->show();
    QCoreApplication::processEvents();
}

// Ours: the double-click on a book row until its 20,000 chapter rows are in the shown list.
void chapterListOurs(benchmark::State &state)
{
    showMainWindow();
    selectBook(fixture->fixed, 1);
    TForm1 &form = *fixture->form1;
    for (auto _ : state) {
        form.ListView1DblClick();
        QCoreApplication::processEvents();
    }
    if (form.ListView2->rowCount() != 20000)
        fail("chapter list rows:", QString::number(form.ListView2->rowCount()));
}

// Floor: the two GETs with the site layer, decoding both pages into text, and the bare scan of
// the text's UTF-8 for the rows (made beforehand: the program scans its UTF-16 directly).
void chapterListBare(benchmark::State &state)
{
    const QString book = bench::bookAddress(fixture->fixed, 1);
    const QString catalogue = bench::catalogueAddress(fixture->fixed, 1);
    const QByteArray utf8 = codepage::fromAnsi(bench::fetch(book) + bench::fetch(catalogue)).toUtf8();
    const bench::BareScan scan(markers::chapterPattern());
    site::HttpClient client;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        site::ResponseBuffer buffer;
        client.get(book, buffer);
        client.get(catalogue, buffer);
        benchmark::DoNotOptimize(codepage::fromAnsi(buffer.bytes()));
        benchmark::DoNotOptimize(scan.run(utf8, &bytes));
    }
}

// The status panels: the status bar's labels in the order the window makes them.
QList<QLabel *> statusPanels()
{
    const QList<QLabel *> panels = fixture->form1->StatusBar1->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    if (panels.size() != 6)
        fail("status panels:", QString::number(panels.size()));
    return panels;
}

// The rest of the chapter list's floor: the busy state the command enters and leaves (its
// immediate repaint, then the repaint after it), with the 20,000 rows shown and no GET.
void chapterListRepaints(benchmark::State &state)
{
    showMainWindow();
    selectBook(fixture->fixed, 1);
    TForm1 &form = *fixture->form1;
    form.ListView1DblClick();
    QCoreApplication::processEvents();
    const QList<QLabel *> panels = statusPanels();
    const BusyWidgets widgets{form.ListView1, form.ListView2, form.Button1, panels.at(5)};
    for (auto _ : state) {
        BusyState busy(widgets, {form.ListView2, form.Panel2, panels.at(3)});
        busy.enter(BusyEntering::ChapterList);
        busy.leave(BusyLeaving::ChapterList);
        QCoreApplication::processEvents();
    }
}

QString rankingPath() { return QStringLiteral("/modules/article/toplist.php?sort=allvisit&page=1"); }
QString rankingAddress(const QString &site) { return site + rankingPath(); }

// Ours: "总排行榜" until its 2,000 rows are in the shown list. The command pauses 100 ms before
// emptying the lists, as it always has; the pause is in its floor (the repaints row).
void listingOurs(benchmark::State &state)
{
    showMainWindow();
    TForm1 &form = *fixture->form1;
    for (auto _ : state) {
        form.N13Click();
        QCoreApplication::processEvents();
    }
    if (form.ListView1->rowCount() != 2000)
        fail("listing rows:", QString::number(form.ListView1->rowCount()));
}

// Floor: the GET, decoding the page and the bare scan; with the repaints below.
void listingBare(benchmark::State &state)
{
    const QString address = rankingAddress(fixture->fixed);
    const QByteArray utf8 = codepage::fromAnsi(bench::fetch(address)).toUtf8();
    const bench::BareScan scan(markers::rankingPattern());
    site::HttpClient client;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        site::ResponseBuffer buffer;
        client.get(address, buffer);
        benchmark::DoNotOptimize(codepage::fromAnsi(buffer.bytes()));
        benchmark::DoNotOptimize(scan.run(utf8, &bytes));
    }
}

// The rest of the listing's floor: its busy state entered and left (the repaint, the 100 ms
// pause, the repaint after it) with the 2,000 rows shown and no GET.
void listingRepaints(benchmark::State &state)
{
    showMainWindow();
    TForm1 &form = *fixture->form1;
    form.N13Click();
    QCoreApplication::processEvents();
    const QList<QLabel *> panels = statusPanels();
    const BusyWidgets widgets{form.ListView1, form.ListView2, form.Button1, panels.at(5)};
    for (auto _ : state) {
        BusyState busy(widgets, {form.ListView1, form.Panel1, panels.at(1)});
        busy.enter(BusyEntering::Listing);
        busy.leave(BusyLeaving::Listing);
        QCoreApplication::processEvents();
    }
}

// Selects chapter n of generated book 1 of site as the only chapter row and opens it: the reader
// shows it.
void openChapter(const QString &site, int n)
{
    TForm1 &form = *fixture->form1;
    showMainWindow();
    selectBook(site, 1);
    form.ListView2->clear();
    form.ListView2->appendRow({QStringLiteral("第%1章").arg(n), {bench::chapterAddress(site, 1, n)}});
    form.ListView2->selectRow(0);
    form.tiaozhuan(int(paging::ChapterMove::Stay));
    QCoreApplication::processEvents();
}

// Lets the page shown come in whole and be laid out to its end, so that nothing of it is left
// for the next measurement.
void finishPage()
{
    platform::WebView *view = fixture->form2->WebBrowser1;
    while (!view->pageComplete())
        QCoreApplication::processEvents();
    view->document()->size();
    QCoreApplication::processEvents();
}

// Ours: tiaozhuan on a 200 KB chapter with the reader showing, until the whole page is in the
// view (its first screen painted and the rest laid in after it).
void chapterOurs(benchmark::State &state)
{
    TForm1 &form = *fixture->form1;
    openChapter(fixture->large, 5);
    platform::WebView *view = fixture->form2->WebBrowser1;
    for (auto _ : state) {
        form.tiaozhuan(int(paging::ChapterMove::Stay));
        while (!view->pageComplete())
            QCoreApplication::processEvents();
        state.PauseTiming();
        finishPage();
        state.ResumeTiming();
    }
    if (!fixture->form2->isVisible() || view->toPlainText().size() < 50000)
        fail("the chapter is not shown");
}

// The reader's page from its arrival to its first painted screen: the web view given the page
// file tiaozhuan wrote for chapter 5 of the site's first generated book, until the end of its
// first paint. (The GET, jiequ and the file before it are measured in the rows above; on the
// loopback a 10 KB response also waits for a delayed TCP acknowledgement, which would be most of
// its time.)
void chapterFirstPaint(benchmark::State &state, const QString &site, qsizetype shownAtLeast)
{
    openChapter(site, 5);
    finishPage();
    // A page file of its own: the two sizes take turns.
    const QString pageFile = platform::programFolder() + QStringLiteral("temp/temp.html");
    const QString page = platform::programFolder() + QStringLiteral("temp/first-paint-%1.html").arg(shownAtLeast);
    QFile::remove(page);
    if (!QFile::copy(pageFile, page))
        fail("cannot copy the page file");
    platform::WebView *view = fixture->form2->WebBrowser1;
    PaintClock clock(view->viewport());
    for (auto _ : state) {
        clock.start();
        view->Navigate(page);
        state.SetIterationTime(clock.secondsToPaint());
        finishPage();
    }
    if (!fixture->form2->isVisible() || view->toPlainText().size() < shownAtLeast)
        fail("the chapter is not shown");
}

// The chapters of generated book 1 of site the move benchmarks go through, and back to the first.
constexpr int movedChapters = 200;

// yuedu.ini with 1,000 books, this one not among them.
void rememberThousandBooks()
{
    QList<store::ReadingPosition> positions;
    for (int n = 1000; n >= 1; --n) {
        const QString book = QStringLiteral("http://books.example/%1/").arg(n);
        positions.append({book, book + QStringLiteral("1.html"), QStringLiteral("第1章")});
    }
    if (!store::rememberChapters(positions, store::readingPositionsPath()))
        fail("cannot write yuedu.ini");
}

// Ours: the Right key in the reader, through the hotkey and the reader's request to the main
// window, until the next chapter's first screen has been painted. The record of the chapter is
// written meanwhile, on the disk as it is or on a slow one.
void chapterMoveOurs(benchmark::State &state, bool slow)
{
    TForm1 &form = *fixture->form1;
    TForm2 &reader = *fixture->form2;
    rememberThousandBooks();
    showMainWindow();
    selectBook(fixture->small, 1);
    form.ListView2->clear();
    for (int n = 1; n <= movedChapters; ++n)
        form.ListView2->appendRow({QStringLiteral("第%1章").arg(n), {bench::chapterAddress(fixture->small, 1, n)}});
    form.ListView2->selectRow(0);
    form.tiaozhuan(int(paging::ChapterMove::Stay));
    finishPage();
    reader.ApplicationEvents1Activate();
    PaintClock clock(reader.WebBrowser1->viewport());
    slowDisk = slow;
    for (auto _ : state) {
        if (form.selectedChapterRow() == movedChapters - 1)
            form.ListView2->selectRow(0);
        clock.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(reader.WebBrowser1, &press);
        QCoreApplication::sendEvent(reader.WebBrowser1, &release);
        state.SetIterationTime(clock.secondsToPaint());
        finishPage();
    }
    store::flushReadingPositionWriters();
    slowDisk = false;
    reader.ApplicationEvents1Deactivate();
    // The panel a deactivated reader puts over its page would keep the next benchmarks' pages
    // from being painted.
    reader.Panel1->hide();
    if (store::readReadingPositions().size() != 1000 || !reader.isVisible())
        fail("the chapters were not shown and remembered");
}

// Reference: the bare GET and decoding of the same chapters, and the reader's view given a page
// file of such a chapter, until its first screen has been painted.
void chapterMoveBare(benchmark::State &state)
{
    openChapter(fixture->small, 1);
    finishPage();
    const QString page = platform::programFolder() + QStringLiteral("temp/move-bare.html");
    QFile::remove(page);
    if (!QFile::copy(platform::programFolder() + QStringLiteral("temp/temp.html"), page))
        fail("cannot copy the page file");
    platform::WebView *view = fixture->form2->WebBrowser1;
    PaintClock clock(view->viewport());
    site::HttpClient client;
    int n = 1;
    for (auto _ : state) {
        n = n % movedChapters + 1;
        clock.start();
        site::ResponseBuffer buffer;
        client.get(bench::chapterAddress(fixture->small, 1, n), buffer);
        benchmark::DoNotOptimize(codepage::fromAnsi(buffer.bytes()));
        view->Navigate(page);
        state.SetIterationTime(clock.secondsToPaint());
        finishPage();
    }
}

void chapterBare(benchmark::State &state)
{
    const QString address = bench::chapterAddress(fixture->large, 1, 5);
    const QString path = platform::programFolder() + QStringLiteral("temp/bare.html");
    site::HttpClient client;
    for (auto _ : state) {
        site::ResponseBuffer buffer;
        client.get(address, buffer);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(buffer.bytes()) != buffer.bytes().size())
            state.SkipWithError("cannot write the page file");
    }
}

// Peak resident memory of loading a 20,000-chapter list, per chapter row, measured from the
// resident size just before the load (code paths already warmed up by a small book).
void chapterListMemory(benchmark::State &state)
{
    showMainWindow();
    TForm1 &form = *fixture->form1;
    for (auto _ : state) {
        state.PauseTiming();
        selectBook(fixture->small, 1);
        form.ListView1DblClick();
        QCoreApplication::processEvents();
        form.ListView2->clear();
        selectBook(fixture->large, 1);
        QCoreApplication::processEvents();
        malloc_trim(0);
        if (!bench::resetPeakResident())
            state.SkipWithError("cannot reset the peak resident size");
        const std::int64_t before = bench::residentBytes();
        state.ResumeTiming();
        form.ListView1DblClick();
        QCoreApplication::processEvents();
        state.PauseTiming();
        const std::int64_t peak = bench::peakResidentBytes();
        const int rows = form.ListView2->rowCount();
        state.counters["bytes_per_row"] = double(peak - before) / rows;
        state.counters["rows"] = rows;
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char **argv)
{
    platform::keepFreedMemoryForReuse(); // as the program's main() does
    // A home of its own, as the tests have: showing the main window makes desktop entries.
    prepareTestEnvironment();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    platform::setMessageSink([](const QString &text) { fail("message box:", text); });
    platform::setUrlOpener([](const QString &) { return true; });

    Fixture f;
    fixture = &f;
    f.large = bench::siteFromEnvironment("TOLVANE_BENCH_SITE_LARGE");
    f.small = bench::siteFromEnvironment("TOLVANE_BENCH_SITE_SMALL");
    platform::setProgramFolder(f.folder.path() + QLatin1Char('/'));
    QDir(f.folder.path()).mkpath(QStringLiteral("temp"));
    f.fixedBytes = std::make_unique<bench::FixedBytesSite>();
    f.fixed = f.fixedBytes->base();
    for (const QString &path : {bench::bookPath(1), bench::cataloguePath(1), rankingPath()})
        f.fixedBytes->mirror(f.large, path);
    f.form1 = std::make_unique<TForm1>(f.fixed);
    f.form2 = std::make_unique<TForm2>();
    connectWindows(*f.form1, *f.form2);

    benchmark::RegisterBenchmark("chapter_list_20000/ours", chapterListOurs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("chapter_list_20000/bare", chapterListBare)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("chapter_list_20000/repaints", chapterListRepaints)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("listing_2000/ours", listingOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("listing_2000/bare", listingBare)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("listing_2000/repaints", listingRepaints)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("chapter_200KB/ours", chapterOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("chapter_200KB/bare", chapterBare)->Unit(benchmark::kMillisecond)->UseRealTime();
    // A chapter of 200 KB is about 85,000 characters of text, one of 10 KB about 4,200.
    benchmark::RegisterBenchmark("chapter_first_paint_200KB",
                                 [&f](benchmark::State &state) { chapterFirstPaint(state, f.large, 80000); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("chapter_first_paint_10KB",
                                 [&f](benchmark::State &state) { chapterFirstPaint(state, f.small, 4000); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("chapter_move_1000_books/ours",
                                 [](benchmark::State &state) { chapterMoveOurs(state, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("chapter_move_1000_books_slow_disk/ours",
                                 [](benchmark::State &state) { chapterMoveOurs(state, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("chapter_move/bare", chapterMoveBare)->Unit(benchmark::kMillisecond)->UseManualTime();
    benchmark::RegisterBenchmark("memory_chapter_list_20000", chapterListMemory)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    f.form2.reset();
    f.form1.reset();
    return 0;
}
