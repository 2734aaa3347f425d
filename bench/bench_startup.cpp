// Start-up of the reader: process start until the main window is first shown, against a program
// that shows one empty Qt Widgets window, on the same display (the X server run.sh starts, or
// offscreen when DISPLAY is not set); and with a favourites file of 1,000 books against none. The
// reader's runs start the same program file (copied into two program folders, as the program
// reads shoucang.ini beside itself).
#include "library/library_store.h"
#include "platform/codepage.h"
#include "store_favourites.h"
#include "test_environment.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace {

QTemporaryDir *workFolder = nullptr;

QString programIn(const QString &name)
{
    return workFolder->path() + QLatin1Char('/') + name + QStringLiteral("/program");
}

void fail(const char *what)
{
    std::fprintf(stderr, "bench_startup: %s\n", what);
    std::exit(1);
}

// A program folder holding a copy of program and, when favourites > 0, a shoucang.ini.
void prepareFolder(const QString &name, const char *program, int favourites)
{
    const QString folder = workFolder->path() + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    if (!QFile::copy(QString::fromLocal8Bit(program), programIn(name)))
        fail("cannot copy the program");
    if (favourites == 0)
        return;
    QString ini = QStringLiteral("[收藏]\r\n");
    for (int i = 1; i <= favourites; ++i) {
        const QString book = QStringLiteral("http://127.0.0.1:8930/book/%1.html").arg(1000 + i);
        const QStringList fields{book,
                                 QStringLiteral("合成长卷%1").arg(i),
                                 book,
                                 QStringLiteral("第%1章 夜雨").arg(i * 7),
                                 QStringLiteral("合成作者%1").arg(i % 50 + 1),
                                 QStringLiteral("%1").arg(i * 3100),
                                 QStringLiteral("2024-05-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("连载中")};
        ini += QString::number(i) + QLatin1Char('=') + store::favouriteValue(fields) + QStringLiteral("\r\n");
    }
    QFile file(folder + QStringLiteral("/shoucang.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(codepage::toAnsi(ini)) < 0)
        fail("cannot write shoucang.ini");
}

// shuku.db in the program folder name: 100 books of 2,000 chapters, every chapter stored (a text
// of 200 characters each: the count is what could cost, not the size).
void prepareLibrary(const QString &name)
{
    QString refusal;
    const auto store = library::Store::open(workFolder->path() + QLatin1Char('/') + name + QStringLiteral("/shuku.db"),
                                            true, &refusal);
    if (!store)
        fail("cannot make the library");
    const QString text = QStringLiteral("床前明月光，疑是地上霜。举头望明月，低头思故乡。").repeated(8);
    for (int b = 1; b <= 100; ++b) {
        const QString book = QStringLiteral("http://127.0.0.1:8930/book/%1.html").arg(1000 + b);
        const qint64 id = store->addBook({book, QStringLiteral("合成长卷%1").arg(b), book, QString(), QString(),
                                          QString(), QString(), QString()});
        RowModel::Cells rows;
        std::vector<library::FetchedChapter> chapters;
        for (int c = 1; c <= 2000; ++c) {
            rows.push_back(QStringLiteral("第%1章").arg(c));
            rows.push_back(QStringLiteral("%1.html").arg(c));
            chapters.push_back({id, QStringLiteral("%1.html").arg(c), text, 0});
        }
        store->setChapterList(id, book, QStringLiteral("http://127.0.0.1:8930/files/article/html/1/%1/").arg(1000 + b),
                              rows);
        store->storeChapters(chapters);
        store->setDownload(id, library::Download::Done);
    }
}

// Starts the program of the folder name (with one argument, if given), waits for its "shown" line
// and returns the seconds that took.
double startOnce(const QString &name, const char *argument = nullptr)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const QByteArray program = programIn(name).toLocal8Bit();
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(argument), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ) != 0)
        fail("cannot start the probe");
    close(pipeEnds[1]);
    char line[16] = {};
    const ssize_t got = read(pipeEnds[0], line, sizeof line - 1);
    const auto end = std::chrono::steady_clock::now();
    close(pipeEnds[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got <= 0 || QByteArray(line).trimmed() != "shown")
        fail("the probe ended without showing its window");
    return std::chrono::duration<double>(end - start).count();
}

struct Start {
    const char *folder;
    const char *argument;
};

void startup(benchmark::State &state, Start start)
{
    for (auto _ : state)
        state.SetIterationTime(startOnce(QString::fromLatin1(start.folder), start.argument));
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QTemporaryDir folder;
    workFolder = &folder;
    // The started programs inherit the tests' home, desktop and menu folders (a temporary
    // folder, never the user's), on the X server of DISPLAY or offscreen, and on the program's own
    // site.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    prepareTestEnvironment();
    unsetenv("TOLVANE_SITE");
    std::fprintf(stderr, "bench_startup: on %s\n", qgetenv("QT_QPA_PLATFORM").constData());

    prepareFolder(QStringLiteral("favourites"), TOLVANE_STARTUP_PROBE_EXE, 1000);
    prepareFolder(QStringLiteral("empty"), TOLVANE_STARTUP_PROBE_EXE, 0);
    prepareFolder(QStringLiteral("minimal"), TOLVANE_MINIMAL_WINDOW_EXE, 0);
    prepareFolder(QStringLiteral("library"), TOLVANE_STARTUP_PROBE_EXE, 0);
    prepareLibrary(QStringLiteral("library"));
    const std::pair<const char *, Start> cases[] = {
        {"startup_1000_favourites/ours", {"favourites", nullptr}},
        {"startup_empty/ours", {"empty", nullptr}},
        {"startup_empty/minimal", {"minimal", nullptr}},
        {"startup_empty/minimal_text", {"minimal", "--text"}},
        {"startup_library/ours", {"library", nullptr}},
    };
    // The first start of each makes the desktop entries and warms the caches.
    for (const auto &[name, start] : cases)
        startOnce(QString::fromLatin1(start.folder), start.argument);
    for (const auto &[name, start] : cases)
        benchmark::RegisterBenchmark(name, startup, start)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
