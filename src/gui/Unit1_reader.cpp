// The road of a chapter to the reader: tiaozhuan fetches the selected chapter, writes the page
// file wrapped by the reader settings and shows it in the reader window.
#include "Unit1.h"
#include "chapter_bytes.h"
#include "markers.h"
#include "page_file.h"
#include "paging.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "shown_text.h"
#include "store_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <optional>

namespace {

// What wraps the chapter text, outside in: each setting is read from the file at its own step.
struct ChapterWrap {
    QString before;
    QString after;
};

ChapterWrap chapterWrap(const store::ReaderSettings &settings)
{
    ChapterWrap wrap;
    const auto around = [&wrap](const QString &before, const QString &after) {
        wrap.before = before + wrap.before;
        wrap.after += after;
    };
    if (store::boldIsOn(settings.bold()))
        around(QStringLiteral("<b>"), QStringLiteral("</b>"));
    const QString background = settings.backgroundColour();
    if (!background.isEmpty())
        around(QStringLiteral("<body bgcolor=#") + background + QLatin1Char('>'), QStringLiteral("</body>"));
    const QString font = settings.fontColour();
    if (!font.isEmpty())
        around(QStringLiteral("<font color=#") + font + QLatin1Char('>'), QStringLiteral("</font>"));
    const QString outerBackground = settings.backgroundColour();
    if (!outerBackground.isEmpty())
        around(QStringLiteral("<body bgcolor=#") + outerBackground + QLatin1Char('>'), QStringLiteral("</body>"));
    return wrap;
}

// An answer larger than this is cut and written a part at a time (chapter_bytes.h): decoded whole,
// it and its copies would take several times its size.
constexpr qsizetype largestAnswerDecodedWhole = 16 * 1024 * 1024;

// SaveToTxt for a chapter cut out of a very large answer: the same file, the same bytes.
void saveChapterInParts(const QString &path, QByteArrayView answer, const chapterbytes::Cut &cut,
                        const ChapterWrap &wrap)
{
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        if (!file.open(QIODevice::WriteOnly))
            throw platform::Error(QStringLiteral("Cannot create file \"%1\". %2")
                                      .arg(QDir::toNativeSeparators(path), file.errorString()));
        file.close();
    }
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        chapterbytes::write(file, answer, cut, wrap.before, wrap.after);
}

} // namespace

void TForm1::ListView2DblClick() { tiaozhuan(int(ChapterMove::Stay)); }

void TForm1::openChapter(ChapterMove move) { tiaozhuan(int(move)); }

void TForm1::readerClosed()
{
    show();
    ListView2->repaint();
}

bool TForm1::SaveToTxt(const QString &SaveFileName, const QString &SaveDate)
{
    QFile file(SaveFileName);
    if (!QFileInfo::exists(SaveFileName)) {
        if (!file.open(QIODevice::WriteOnly))
            throw platform::Error(QStringLiteral("Cannot create file \"%1\". %2")
                                      .arg(QDir::toNativeSeparators(SaveFileName), file.errorString()));
        file.close();
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = codepage::toAnsi(SaveDate) + "\r\n";
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

void TForm1::tiaozhuan(int index)
{
    // The reader's loading panel, shown by the chapter buttons and the hotkeys, must not stay
    // up when nothing is loaded.
    const auto hideLoadingPanel = [this] {
        if (m_reader)
            m_reader->hideLoadingPanel();
    };
    const auto readerShowing = [this] { return m_reader && m_reader->isShowing(); };
    if (!selectedChapterRow()) {
        hideLoadingPanel();
        return;
    }
    // On a failure the reader's loading panel goes too.
    auto hideOnFailure = qScopeGuard(hideLoadingPanel);
    // The selection moves only while the reader is showing, and before the fetch.
    if (readerShowing()) {
        const int selected = *selectedChapterRow();
        const int row = paging::movedChapterRow(ChapterMove(index), selected, ListView2->rowCount());
        if (row != selected)
            ListView2->selectRow(row);
    }
    {
        // The answer and its cut go before the reader lays the page out: on a long page they
        // would add to the peak of that layout.
        store::ReaderSettings settings;
        site::ResponseBuffer buffer;
        IdHTTP1.get(ListView2->text(*selectedChapterRow(), ChapterColumn::Page), buffer);
        const std::optional<chapterbytes::Cut> inParts =
            buffer.bytes().size() > largestAnswerDecodedWhole
                ? chapterbytes::cut(buffer.bytes(), markers::contentLeft(), markers::contentRight())
                : std::nullopt;
        const QString text =
            inParts ? QString() : jiequ(buffer.text(), markers::contentLeft(), markers::contentRight());
        QDir().mkdir(pagefile::folder());
        QFile::remove(pagefile::path());
        const ChapterWrap wrap = chapterWrap(settings);
        if (inParts)
            saveChapterInParts(pagefile::path(), buffer.bytes(), *inParts, wrap);
        else
            SaveToTxt(pagefile::path(), wrap.before + text + wrap.after);
    }
    // Without a selected book row the title is empty.
    const std::optional<int> book = selectedBookRow();
    const QString title = book ? ListView1->text(*book, BookColumn::Title) : QString();
    if (m_reader)
        m_reader->showChapterPage(
            ui::shownText(title + QStringLiteral("----") + ListView2->caption(*selectedChapterRow())));
    hide();
    rememberShownChapter();
    hideOnFailure.dismiss();
}
