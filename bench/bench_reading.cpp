// The reader's reading comfort, offscreen: the find bar over a page of 4 MB (every match found
// and highlighted, from the typed text to the view scrolled to the first), and the chapter
// picker's filter over 20,000 chapter rows (one key). Both have absolute targets (200 ms and
// 20 ms), and each is shown beside the bare work it cannot do without: the plain scan of the
// page's text for the needle, and a plain "contains" over the 20,000 titles.
#include "chapter_rows.h"
#include "platform/codepage.h"
#include "platform/webview.h"
#include "reading/chapter_picker.h"
#include "reading/find_bar.h"
#include "test_environment.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<platform::WebView> view;
    std::unique_ptr<reading::FindBar> bar;
    QString plainText;
};
Fixture *fixture = nullptr;

// About 4 MB of GBK: paragraphs of Chinese text, a Latin word in one of every ten.
QByteArray fourMegabytePage()
{
    QString page;
    int paragraph = 0;
    while (page.size() * 2 < 4 * 1024 * 1024) {
        page += QStringLiteral("&nbsp;&nbsp;第%1段，山高水长，风起云涌，少年提灯上山，看见石阶上躺着一张微光的黄纸。").arg(++paragraph);
        if (paragraph % 10 == 0)
            page += QStringLiteral("他说：Hello。");
        page += QStringLiteral("<br /><br />");
    }
    return codepage::toAnsi(page);
}

void findOurs(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        // Each run types anew: the box is cleared first, outside the timing.
        state.PauseTiming();
        fixture->bar->edit->clear();
        fixture->view->verticalScrollBar()->setValue(0);
        state.ResumeTiming();
        fixture->bar->edit->setText(n++ % 2 ? QStringLiteral("hello") : QStringLiteral("HELLO"));
        if (fixture->bar->matches().isEmpty())
            state.SkipWithError("no match found");
    }
    state.counters["matches"] = double(fixture->bar->matches().size());
}

void findBare(benchmark::State &state)
{
    const QString needle = QStringLiteral("Hello");
    for (auto _ : state) {
        int matches = 0;
        for (qsizetype at = 0; (at = fixture->plainText.indexOf(needle, at, Qt::CaseInsensitive)) >= 0; at += 5)
            ++matches;
        benchmark::DoNotOptimize(matches);
    }
}

// 20,000 chapter rows as the chapter list gives them.
class TwentyThousandChapters : public ChapterRows {
public:
    int chapterCount() const override { return 20000; }
    QString chapterTitle(int row) const override
    {
        return QStringLiteral("第%1章 远山的第%2个夜晚").arg(row + 1).arg(row % 97);
    }
    std::optional<int> selectedChapter() const override { return 9999; }
    std::optional<int> markedChapter() const override { return 9999; }
    void openChapterRow(int) override { }
};

void pickerOurs(benchmark::State &state)
{
    TwentyThousandChapters rows;
    reading::ChapterPicker picker(rows, nullptr);
    picker.show();
    // A user narrowing down, a key at a time, then starting again.
    const QString typed = QStringLiteral("第12个夜");
    int key = 0;
    for (auto _ : state) {
        picker.filter->setText(typed.left(key % typed.size() + 1));
        ++key;
    }
    state.counters["rows_shown"] = picker.model->rowCount();
}

void pickerBare(benchmark::State &state)
{
    TwentyThousandChapters rows;
    QStringList titles;
    for (int row = 0; row < rows.chapterCount(); ++row)
        titles << rows.chapterTitle(row);
    const QString typed = QStringLiteral("第12个夜");
    int key = 0;
    for (auto _ : state) {
        const QString needle = typed.left(key % typed.size() + 1);
        int shown = 0;
        for (const QString &title : titles)
            shown += title.contains(needle) ? 1 : 0;
        benchmark::DoNotOptimize(shown);
        ++key;
    }
}

} // namespace

int main(int argc, char **argv)
{
    prepareTestEnvironment();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Fixture f;
    fixture = &f;
    const QString path = f.folder.filePath(QStringLiteral("page.html"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(fourMegabytePage()) < 0)
            return 1;
    }
    f.view = std::make_unique<platform::WebView>();
    f.view->resize(900, 700);
    f.view->show();
    f.view->Navigate(path);
    f.view->showWholePage();
    f.view->document()->size(); // laid out to its end, as it is once the reader has shown it
    QTest::qWait(50);
    f.plainText = f.view->document()->toPlainText();
    f.bar = std::make_unique<reading::FindBar>(f.view.get());
    f.bar->open();

    benchmark::RegisterBenchmark("find_4MB/ours", findOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("find_4MB/bare", findBare)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("picker_filter_20000/ours", pickerOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("picker_filter_20000/bare", pickerBare)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    f.bar.reset();
    f.view.reset();
    return 0;
}
