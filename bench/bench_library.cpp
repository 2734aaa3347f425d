// The site layer's text work against the bare libraries underneath: pattern scans against the
// best plain PCRE2 loop, jiequ against two QString::indexOf, the chapter list's decoding in the
// pieces its pages arrive in against one pass (bench_decoding times the decoder itself).
//
// Pages come from the demo sites run.sh starts: TOLVANE_BENCH_SITE_LARGE (generated books of
// 20,000 chapters, listing and search pages of 2,000 rows) and TOLVANE_BENCH_SITE_SMALL
// (generated books of 2,000 chapters).
#include "markers.h"
#include "platform/codepage.h"
#include "platform/heap.h"
#include "row_model.h"
#include "site.h"
#include "support.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct ScanCase {
    const char *name;
    QString pattern;
    QString text;    // the page text as the program has it
    QByteArray utf8; // the same text as the bare loop gets it
    int expectedRows;
};

std::vector<ScanCase> &scanCases()
{
    static std::vector<ScanCase> cases;
    return cases;
}

ScanCase makeCase(const char *name, const QString &pattern, const QByteArray &gbk, int expectedRows)
{
    ScanCase c{name, pattern, codepage::fromAnsi(gbk), {}, expectedRows};
    c.utf8 = c.text.toUtf8();
    return c;
}

// The chapter list's buffer: the book page decoded for its catalogue address, then the catalogue
// appended and the whole decoded for the scan; against decoding both once.
struct BookBuffer {
    QByteArray bookPage;
    QByteArray catalogue;
};

BookBuffer &bookBuffer()
{
    static BookBuffer buffer;
    return buffer;
}

void loadScanCases()
{
    const QString large = bench::siteFromEnvironment("TOLVANE_BENCH_SITE_LARGE");
    const QString small = bench::siteFromEnvironment("TOLVANE_BENCH_SITE_SMALL");
    const QString huge = bench::siteFromEnvironment("TOLVANE_BENCH_SITE_HUGE");
    const QString search = large + QStringLiteral("/modules/article/search.php?searchkey=")
                           + site::formEncode(bench::syntheticKeyword()) + QStringLiteral("&searchtype=articlename");
    const QByteArray searchPage = bench::fetch(search);
    const QByteArray categoryPage = bench::fetch(large + QStringLiteral("/modules/article/index.php?class=1&page=1"));
    const QByteArray rankingPage =
        bench::fetch(large + QStringLiteral("/modules/article/toplist.php?sort=allvisit&page=1"));
    // The program scans its buffer: the book page with the catalogue appended.
    const QByteArray largeBook =
        bench::fetch(bench::bookAddress(large, 1)) + bench::fetch(bench::catalogueAddress(large, 1));
    const QByteArray smallBook =
        bench::fetch(bench::bookAddress(small, 1)) + bench::fetch(bench::catalogueAddress(small, 1));
    const QByteArray hugeBook =
        bench::fetch(bench::bookAddress(huge, 1)) + bench::fetch(bench::catalogueAddress(huge, 1));
    bookBuffer() = {bench::fetch(bench::bookAddress(large, 1)), bench::fetch(bench::catalogueAddress(large, 1))};

    auto &cases = scanCases();
    cases.push_back(makeCase("search", markers::searchPattern(), searchPage, 2000));
    cases.push_back(makeCase("category", markers::categoryPattern(), categoryPage, 2000));
    cases.push_back(makeCase("ranking", markers::rankingPattern(), rankingPage, 2000));
    cases.push_back(makeCase("chapters_20000", markers::chapterPattern(), largeBook, 20000));
    cases.push_back(makeCase("chapters_2000", markers::chapterPattern(), smallBook, 2000));
    cases.push_back(makeCase("chapters_200000", markers::chapterPattern(), hugeBook, 200000));

    // Both sides must do the same work, else the ratio means nothing.
    for (const ScanCase &c : cases) {
        std::uint64_t bytes = 0;
        const int bare = bench::BareScan(c.pattern).run(c.utf8, &bytes);
        site::PatternScan scan(c.pattern, c.text);
        int ours = 0;
        while (scan.next())
            ++ours;
        if (bare != c.expectedRows || ours != c.expectedRows) {
            std::fprintf(stderr, "scan case %s: %d rows bare, %d ours, %d wanted\n", c.name, bare, ours,
                         c.expectedRows);
            std::exit(1);
        }
    }
}

// Ours: from the page text to every group's text of every row in the cells a list is filled
// with, as the commands do it.
void scanOurs(benchmark::State &state, const ScanCase *c)
{
    for (auto _ : state) {
        site::PatternScan scan(c->pattern, c->text);
        const int groups = scan.groupCount();
        RowModel::Cells cells;
        while (scan.next()) {
            for (int k = 1; k <= groups; ++k)
                cells.push_back(scan.groupView(k));
        }
        benchmark::DoNotOptimize(cells);
    }
    state.SetBytesProcessed(state.iterations() * c->utf8.size());
}

void scanBare(benchmark::State &state, const ScanCase *c)
{
    const bench::BareScan scan(c->pattern);
    std::uint64_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(scan.run(c->utf8, &bytes));
    state.SetBytesProcessed(state.iterations() * c->utf8.size());
}

// A 5 MB (as GBK) chapter-like text whose jiequ markers lie near its end.
const QString &fiveMegabyteText()
{
    static const QString text = [] {
        const QString paragraph = QStringLiteral(
            "&nbsp;&nbsp;&nbsp;&nbsp;床前明月光，疑是地上霜。举头望明月，低头思故乡。白日依山尽，黄河入海流。"
            "欲穷千里目，更上一层楼。春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。<br /><br />\n");
        const qsizetype paragraphBytes = codepage::toAnsi(paragraph).size();
        constexpr qsizetype target = 5 * 1024 * 1024;
        QString t;
        t.reserve(target);
        const QString cut = markers::contentLeft() + paragraph.repeated(8) + markers::contentRight();
        const qsizetype cutBytes = codepage::toAnsi(cut).size();
        qsizetype bytes = 0;
        for (; bytes + cutBytes + 4 * paragraphBytes < target; bytes += paragraphBytes)
            t += paragraph;
        t += cut;
        t += QString(target - bytes - cutBytes, QLatin1Char(' '));
        return t;
    }();
    return text;
}

void jiequOurs(benchmark::State &state)
{
    const QString &text = fiveMegabyteText();
    const QString left = markers::contentLeft(), right = markers::contentRight();
    for (auto _ : state) {
        QString cut = site::jiequ(text, left, right);
        benchmark::DoNotOptimize(cut);
    }
}

void jiequBare(benchmark::State &state)
{
    const QString &text = fiveMegabyteText();
    const QString left = markers::contentLeft(), right = markers::contentRight();
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.indexOf(left));
        benchmark::DoNotOptimize(text.indexOf(right));
    }
}

void chapterListDecodeOurs(benchmark::State &state)
{
    const BookBuffer &book = bookBuffer();
    for (auto _ : state) {
        site::ResponseBuffer buffer;
        buffer.append(book.bookPage);
        QString first = buffer.text();
        benchmark::DoNotOptimize(first);
        buffer.append(book.catalogue);
        QString whole = buffer.text();
        benchmark::DoNotOptimize(whole);
    }
}

void chapterListDecodeBare(benchmark::State &state)
{
    const BookBuffer &book = bookBuffer();
    const QByteArray both = book.bookPage + book.catalogue;
    for (auto _ : state) {
        QString whole = codepage::fromAnsi(both);
        benchmark::DoNotOptimize(whole);
    }
}

} // namespace

int main(int argc, char **argv)
{
    platform::keepFreedMemoryForReuse(); // as the program's main() does
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    loadScanCases();
    for (const ScanCase &c : scanCases()) {
        benchmark::RegisterBenchmark((std::string("scan_") + c.name + "/ours").c_str(), scanOurs, &c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("scan_") + c.name + "/bare").c_str(), scanBare, &c)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("jiequ_5MB/ours", jiequOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("jiequ_5MB/bare", jiequBare)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("chapter_list_decode_20000/ours", chapterListDecodeOurs)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("chapter_list_decode_20000/bare", chapterListDecodeBare)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
