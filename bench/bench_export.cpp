// A stored book written out as TXT and as EPUB: a book of 5,000 chapters of about 10 KB (GBK
// size, as the demo site's chapters are measured) within 2 s, and the peak resident memory the
// export adds, for 500 chapters and for 5,000: flat when both are about the same.
//
//   bench_export [REPETITIONS]     prints one row per format
#include "library/book_export.h"
#include "library/epub_writer.h"
#include "platform/heap.h"
#include "support.h"
#include "test_environment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

qsizetype codepageSize(const QString &text)
{
    // GBK: two bytes for each character outside ASCII.
    qsizetype bytes = 0;
    for (const QChar c : text)
        bytes += c.unicode() < 0x80 ? 1 : 2;
    return bytes;
}

// A chapter as the site's chapter pages give it: paragraphs indented with &nbsp; and closed with
// two <br />, about 10 KB in GBK.
QString chapterText(int index)
{
    static const QString paragraph = QStringLiteral(
        "&nbsp;&nbsp;&nbsp;&nbsp;观星台建在城北的山顶上，夜里风很大。陆衡提着灯笼上去换灯油，看见石阶上"
        "躺着一张发着微光的黄纸。他把纸翻过来，背面画着一道从没见过的符，笔画像一条正在游动的鱼。<br /><br />");
    static const QString body = [] {
        QString text;
        while (codepageSize(text) < 10 * 1024)
            text += paragraph;
        return text;
    }();
    // Each chapter differs from the others, as a store's would.
    return QString::number(index) + body;
}

// Chapters made when they are asked for, as the store reads them one at a time.
class GeneratedBook : public library::ChapterSource {
public:
    explicit GeneratedBook(int count) : m_count(count) { }
    int chapterCount() const override { return m_count; }
    QString chapterTitle(int index) const override { return QStringLiteral("第%1章 风&amp;雨").arg(index + 1); }
    std::optional<QString> chapterText(int index) const override { return ::chapterText(index); }

private:
    int m_count;
};

struct Run {
    double seconds = 0;
    double peakMegabytes = 0;
};

template<typename Export> Run exportOnce(Export write, int chapters, const QString &path)
{
    malloc_trim(0);
    bench::resetPeakResident();
    const std::int64_t before = bench::residentBytes();
    QElapsedTimer timer;
    timer.start();
    write({QStringLiteral("星海符师"), QStringLiteral("林照夜"), QStringLiteral("http://127.0.0.1:8930/book/1.html")},
          GeneratedBook(chapters), path, {});
    Run run;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.peakMegabytes = double(bench::peakResidentBytes() - before) / (1024.0 * 1024.0);
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    platform::keepFreedMemoryForReuse(); // as the program's main() does
    prepareTestEnvironment();
    const QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;

    using Export = void (*)(const library::BookDescription &, const library::ChapterSource &, const QString &,
                            const library::ExportProgress &);
    const struct {
        const char *name;
        Export write;
        const char *file;
    } formats[] = {{"TXT", &library::exportTxt, "book.txt"}, {"EPUB", &library::exportEpub, "book.epub"}};

    std::printf("| case | median | target | | peak memory added: 500 / 5,000 chapters |\n|---|---|---|---|---|\n");
    for (const auto &format : formats) {
        const QString path = dir.filePath(QString::fromLatin1(format.file));
        exportOnce(format.write, 50, path); // warmed up
        std::vector<double> seconds, small, large;
        for (int i = 0; i < repetitions; ++i) {
            small.push_back(exportOnce(format.write, 500, path).peakMegabytes);
            const Run run = exportOnce(format.write, 5000, path);
            seconds.push_back(run.seconds);
            large.push_back(run.peakMegabytes);
        }
        const double time = median(seconds);
        std::printf(
            "| export of 5,000 chapters of 10 KB, %s (%.1f MB file) | %.2f s | <= 2 s | %s | %.1f MB / %.1f MB |\n",
            format.name, double(QFileInfo(path).size()) / (1024.0 * 1024.0), time, time <= 2.0 ? "met" : "NOT met",
            median(small), median(large));
    }
    return 0;
}
