// GBK decoding of 5 MB of each kind of page (ASCII, Chinese, four-byte codes, invalid bytes,
// random bytes) against the two converters a program on Linux would otherwise call: glibc's iconv
// and ICU, both GB18030, each at its best. The table's row of a kind takes the faster of the two.
#include "gbk_page_kinds.h"
#include "platform/codepage.h"
#include "platform/heap.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>
#include <unicode/ucnv.h>
#include <vector>

namespace {

using gbkpages::Kind;

const QByteArray &pageOf(Kind kind)
{
    static std::vector<QByteArray> pages = [] {
        std::vector<QByteArray> all;
        for (const Kind k : gbkpages::allKinds)
            all.push_back(gbkpages::page(k, gbkpages::fiveMegabytes));
        return all;
    }();
    return pages.at(size_t(kind));
}

// Ours: the page to the text the program works with.
void decodeOurs(benchmark::State &state, Kind kind)
{
    const QByteArray &bytes = pageOf(kind);
    for (auto _ : state) {
        QString text = codepage::fromAnsi(bytes);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// glibc's converter, opened once, writing UTF-16 (the text's own form) into a buffer made once.
// It stops at a byte that starts no character: the loop writes U+FFFD and goes on after it, as a
// program reading web pages with it must.
void decodeIconv(benchmark::State &state, Kind kind)
{
    const QByteArray &bytes = pageOf(kind);
    iconv_t converter = iconv_open("UTF-16LE", "GB18030");
    if (converter == iconv_t(-1)) {
        state.SkipWithError("iconv has no GB18030");
        return;
    }
    std::vector<char16_t> out(size_t(bytes.size()) + 16);
    for (auto _ : state) {
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char *in = const_cast<char *>(bytes.constData());
        size_t inLeft = size_t(bytes.size());
        auto *to = reinterpret_cast<char *>(out.data());
        size_t outLeft = out.size() * sizeof(char16_t);
        while (iconv(converter, &in, &inLeft, &to, &outLeft) == size_t(-1)) {
            if ((errno != EILSEQ && errno != EINVAL) || outLeft < sizeof(char16_t)) {
                state.SkipWithError("iconv failed");
                break;
            }
            const char16_t replacement = 0xFFFD;
            std::memcpy(to, &replacement, sizeof replacement);
            to += sizeof replacement;
            outLeft -= sizeof replacement;
            ++in;
            --inLeft;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(converter);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// ICU's converter, opened once, with its own replacement of what is not a character (U+FFFD),
// into a buffer made once.
void decodeIcu(benchmark::State &state, Kind kind)
{
    const QByteArray &bytes = pageOf(kind);
    UErrorCode error = U_ZERO_ERROR;
    UConverter *converter = ucnv_open("gb18030", &error);
    if (U_FAILURE(error)) {
        state.SkipWithError("ICU has no GB18030");
        return;
    }
    std::vector<UChar> out(size_t(bytes.size()) + 16);
    for (auto _ : state) {
        error = U_ZERO_ERROR;
        const int32_t units =
            ucnv_toUChars(converter, out.data(), int32_t(out.size()), bytes.constData(), int32_t(bytes.size()), &error);
        if (U_FAILURE(error)) {
            state.SkipWithError("ICU failed");
            break;
        }
        benchmark::DoNotOptimize(units);
        benchmark::DoNotOptimize(out.data());
    }
    ucnv_close(converter);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

int main(int argc, char **argv)
{
    platform::keepFreedMemoryForReuse(); // as the program's main() does
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const Kind kind : gbkpages::allKinds) {
        const std::string prefix = std::string("gbk_5MB_") + gbkpages::name(kind);
        benchmark::RegisterBenchmark((prefix + "/ours").c_str(), decodeOurs, kind)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "/iconv").c_str(), decodeIconv, kind)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "/icu").c_str(), decodeIcu, kind)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
