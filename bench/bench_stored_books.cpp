// The library of stored books against the bare work under it:
//
// - a stored 10 KB chapter, the Right key in the reader to the end of its first paint, against
//   the view's own first paint of the same page file (no request either way);
// - the chapter list of a stored book of 20,000 chapters (the double-click on its row), against
//   reading its rows from the database and filling the list with them;
// - the download, the pause set to 0, of a book of 5,000 chapters of 20 KB from the demo site,
//   against the bare GETs of the same chapters; its rate in chapters a second;
// - the resident memory while a book of 5,000 chapters of 20 KB downloads, above where it started.
//
// Demo sites from run.sh: TOLVANE_BENCH_SITE_SMALL (books of 2,000 chapters of 10 KB),
// TOLVANE_BENCH_SITE_LARGE (books of 20,000 chapters) and TOLVANE_BENCH_SITE_DOWNLOAD (books of
// 5,000 chapters of 20 KB).
#include "Unit1.h"
#include "Unit2.h"
#include "busy_state.h"
#include "library/library_controller.h"
#include "library/library_pages.h"
#include "markers.h"
#include "paint_clock.h"
#include "platform/heap.h"
#include "platform/inifile.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "platform/shell.h"
#include "site.h"
#include "store_positionwriter.h"
#include "store_settings.h"
#include "support.h"
#include "test_environment.h"
#include "windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <thread>

namespace {

struct Fixture {
    QString small, large, download;
    QTemporaryDir folder;
    std::unique_ptr<LibraryController> library;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
};

Fixture *fixture = nullptr;

void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "bench_stored_books: %s %s\n", what, detail.toLocal8Bit().constData());
    std::exit(1);
}

QStringList fieldsOf(const QString &site, int n)
{
    const QString address = bench::bookAddress(site, n);
    return {address, QStringLiteral("合成长卷%1").arg(n), address, QString(), QString(), QString(), QString(),
            QString()};
}

library::Store &store() { return *fixture->library->library().store(); }

// Book n of site in the library with its list as the chapter list reads it, and its first
// chapters stored exactly as the site's, its download paused.
qint64 storeBook(const QString &site, int n, int storedChapters)
{
    const QStringList fields = fieldsOf(site, n);
    const qint64 book = store().addBook(fields);
    store().setDownload(book, library::Download::Paused);
    site::HttpClient client;
    site::ResponseBuffer buffer;
    client.get(fields[0], buffer);
    const QString catalogue = library::pages::catalogueAddress(buffer.text());
    client.get(catalogue, buffer);
    const QString prefix = library::pages::chapterPrefix(catalogue);
    store().setChapterList(book, catalogue, prefix, library::pages::chapterRows(buffer.text()));
    std::vector<library::FetchedChapter> chapters;
    for (int chapter = 1; chapter <= storedChapters; ++chapter) {
        site::ResponseBuffer page;
        client.get(bench::chapterAddress(site, n, chapter), page);
        const std::optional<QString> text = library::pages::chapterText(page.text());
        if (!text)
            fail("no chapter text in", bench::chapterAddress(site, n, chapter));
        chapters.push_back({book, QStringLiteral("%1.html").arg(chapter), *text, 0});
    }
    store().storeChapters(chapters);
    return book;
}

// The book's row alone in the result list, selected.
void selectBook(const QStringList &fields)
{
    TForm1 &form = *fixture->form1;
    form.ListView1->clear();
    form.ListView1->selectRow(form.addBookRow(QStringLiteral("1"), fields));
}

void showMainWindow()
{
    if (fixture->form2->isVisible())
        fixture->form2->hide();
    fixture->form1->show();
    QCoreApplication::processEvents();
}

void finishPage()
{
    platform::WebView *view = fixture->form2->WebBrowser1;
    while (!view->pageComplete())
        QCoreApplication::processEvents();
    view->document()->size();
    QCoreApplication::processEvents();
}

constexpr int movedChapters = 200;

// The stored book's list from the library and its first chapter in the reader.
void openStoredChapter()
{
    TForm1 &form = *fixture->form1;
    showMainWindow();
    selectBook(fieldsOf(fixture->small, 1));
    form.ListView1DblClick();
    form.ListView2->selectRow(0);
    form.tiaozhuan(int(paging::ChapterMove::Stay));
    finishPage();
    if (form.panelText(StatusPanel::ToolState) != ui::fromLibraryText())
        fail("the chapter did not come from the library");
}

// Ours: the Right key in the reader to the next stored chapter's first painted screen.
void storedChapterMoveOurs(benchmark::State &state)
{
    TForm1 &form = *fixture->form1;
    TForm2 &reader = *fixture->form2;
    openStoredChapter();
    reader.ApplicationEvents1Activate();
    PaintClock clock(reader.WebBrowser1->viewport());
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
    reader.ApplicationEvents1Deactivate();
    reader.Panel1->hide();
    if (form.panelText(StatusPanel::ToolState) != ui::fromLibraryText())
        fail("the chapters did not come from the library");
}

// Reference: the reader's view given the page file of such a chapter, to its first painted
// screen.
void storedChapterMoveBare(benchmark::State &state)
{
    openStoredChapter(); // the reader shows, so that the view paints
    const QString page = platform::programFolder() + QStringLiteral("temp/stored-bare.html");
    QFile::remove(page);
    if (!QFile::copy(platform::programFolder() + QStringLiteral("temp/temp.html"), page))
        fail("cannot copy the page file");
    platform::WebView *view = fixture->form2->WebBrowser1;
    PaintClock clock(view->viewport());
    for (auto _ : state) {
        clock.start();
        view->Navigate(page);
        state.SetIterationTime(clock.secondsToPaint());
        finishPage();
    }
}

// Ours: the double-click on the stored book's row until its 20,000 rows are in the shown list.
void storedChapterListOurs(benchmark::State &state)
{
    showMainWindow();
    selectBook(fieldsOf(fixture->large, 1));
    TForm1 &form = *fixture->form1;
    for (auto _ : state) {
        form.ListView1DblClick();
        QCoreApplication::processEvents();
    }
    if (form.ListView2->rowCount() != 20000)
        fail("stored chapter list rows:", QString::number(form.ListView2->rowCount()));
}

// Reference: its rows read from the database and the list filled with them, then painted.
void storedChapterListBare(benchmark::State &state)
{
    showMainWindow();
    TForm1 &form = *fixture->form1;
    const qint64 book = *store().findBook(fieldsOf(fixture->large, 1).at(0));
    for (auto _ : state) {
        QString prefix;
        RowModel::Cells cells;
        store().chapterList(book, &prefix, &cells);
        form.ListView2->clear();
        form.ListView2->appendCells(std::move(cells), prefix);
        QCoreApplication::processEvents();
    }
    if (form.ListView2->rowCount() != 20000)
        fail("bare chapter list rows:", QString::number(form.ListView2->rowCount()));
}

// The floor under the stored list's ratio, as for the list from the site: the busy state the
// command enters and leaves (its immediate repaint, then the one after), the rows shown.
void storedChapterListRepaints(benchmark::State &state)
{
    showMainWindow();
    selectBook(fieldsOf(fixture->large, 1));
    TForm1 &form = *fixture->form1;
    form.ListView1DblClick();
    QCoreApplication::processEvents();
    const QList<QLabel *> panels = form.StatusBar1->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    if (panels.size() != 6)
        fail("status panels:", QString::number(panels.size()));
    const BusyWidgets widgets{form.ListView1, form.ListView2, form.Button1, panels.at(5)};
    for (auto _ : state) {
        BusyState busy(widgets, {form.ListView2, form.Panel2, panels.at(3)});
        busy.enter(BusyEntering::ChapterList);
        busy.leave(BusyLeaving::ChapterList);
        QCoreApplication::processEvents();
    }
}

constexpr int downloadedChapters = 5000;

// Ours: the library's download of a book of 5,000 chapters of 20 KB, the pause at 0, from the
// moment it is asked for until every chapter is stored. The book's list (the site's catalogue) is
// put in beforehand: the two requests of the list are not among the bare GETs.
void downloadOurs(benchmark::State &state)
{
    library::Library &library = fixture->library->library();
    library.setPauseSeconds(0);
    const QStringList fields = fieldsOf(fixture->download, 1);
    site::HttpClient client;
    site::ResponseBuffer buffer;
    client.get(fields[0], buffer);
    const QString catalogue = library::pages::catalogueAddress(buffer.text());
    client.get(catalogue, buffer);
    const RowModel::Cells rows = library::pages::chapterRows(buffer.text());
    qint64 book = 0;
    int fetched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (book)
            store().removeBook(book);
        book = store().addBook(fields);
        store().setDownload(book, library::Download::Paused);
        store().setChapterList(book, catalogue, library::pages::chapterPrefix(catalogue), rows);
        state.ResumeTiming();
        store().setDownload(book, library::Download::Wanted);
        library.downloader()->wake();
        if (!library.downloader()->waitUntilIdle(std::chrono::minutes(5)))
            fail("the download did not end");
        fetched += downloadedChapters;
    }
    state.counters["chapters_per_second"] = benchmark::Counter(fetched, benchmark::Counter::kIsRate);
    if (store().storedCount(book) != downloadedChapters)
        fail("chapters stored:", QString::number(store().storedCount(book)));
    store().removeBook(book);
}

// Reference: the bare GETs of the same chapters, one after the other, with the site layer.
void downloadBare(benchmark::State &state)
{
    site::HttpClient client;
    client.setHandleRedirects(true);
    for (auto _ : state) {
        for (int chapter = 1; chapter <= downloadedChapters; ++chapter) {
            site::ResponseBuffer buffer;
            client.get(bench::chapterAddress(fixture->download, 1, chapter), buffer);
            benchmark::DoNotOptimize(buffer.bytes().size());
        }
    }
}

// The resident memory while a book of 5,000 chapters of 20 KB downloads, the highest it reaches
// above where it started, sampled every 20 ms.
void downloadMemory(benchmark::State &state)
{
    library::Library &library = fixture->library->library();
    library.setPauseSeconds(0);
    for (auto _ : state) {
        malloc_trim(0);
        const std::int64_t start = bench::residentBytes();
        std::int64_t highest = start;
        const qint64 book = library.addBook(fieldsOf(fixture->download, 2));
        while (!library.downloader()->waitUntilIdle(std::chrono::milliseconds(20)))
            highest = std::max(highest, bench::residentBytes());
        highest = std::max(highest, bench::residentBytes());
        state.counters["resident_growth_mb"] = double(highest - start) / (1024.0 * 1024.0);
        state.counters["chapters"] = store().storedCount(book);
        state.PauseTiming();
        store().removeBook(book);
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char **argv)
{
    platform::keepFreedMemoryForReuse();
    prepareTestEnvironment();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    platform::setMessageSink([](const QString &text) { fail("message box:", text); });
    platform::setUrlOpener([](const QString &) { return true; });

    Fixture f;
    fixture = &f;
    f.small = bench::siteFromEnvironment("TOLVANE_BENCH_SITE_SMALL");
    f.large = bench::siteFromEnvironment("TOLVANE_BENCH_SITE_LARGE");
    f.download = bench::siteFromEnvironment("TOLVANE_BENCH_SITE_DOWNLOAD");
    platform::setProgramFolder(f.folder.path() + QLatin1Char('/'));
    QDir(f.folder.path()).mkpath(QStringLiteral("temp"));
    f.library = std::make_unique<LibraryController>();
    f.form1 = std::make_unique<TForm1>(f.small);
    f.form2 = std::make_unique<TForm2>();
    connectWindows(*f.form1, *f.form2);
    connectLibrary(*f.form1, *f.library);
    if (!f.library->library().open(true))
        fail("cannot make the library", f.library->library().refusal());
    storeBook(f.small, 1, movedChapters);
    storeBook(f.large, 1, 0);

    benchmark::RegisterBenchmark("stored_chapter_move/ours", storedChapterMoveOurs)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("stored_chapter_move/bare", storedChapterMoveBare)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("stored_chapter_list_20000/ours", storedChapterListOurs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("stored_chapter_list_20000/bare", storedChapterListBare)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("stored_chapter_list_20000/repaints", storedChapterListRepaints)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("library_download_5000/ours", downloadOurs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(2);
    benchmark::RegisterBenchmark("library_download_5000/bare", downloadBare)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(2);
    benchmark::RegisterBenchmark("library_download_memory_5000", downloadMemory)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    f.form2.reset();
    f.form1.reset();
    f.library.reset();
    return 0;
}
