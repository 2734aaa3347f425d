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
#include "ui_texts.h"

#include <QCoreApplication>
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

// SaveToTxt for a chapter cut out of a very large answer: the same file, the same bytes. False,
// with what went wrong in failure, when the file could not be written whole.
bool saveChapterInParts(const QString &path, QByteArrayView answer, const chapterbytes::Cut &cut,
                        const ChapterWrap &wrap, QString *failure)
{
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        if (!file.open(QIODevice::WriteOnly))
            throw platform::Error(QCoreApplication::translate("TForm1", "Cannot create file \"%1\". %2")
                                      .arg(QDir::toNativeSeparators(path), file.errorString()));
        file.close();
    }
    if (file.open(QIODevice::WriteOnly | QIODevice::Append) && chapterbytes::write(file, answer, cut, wrap.before, wrap.after)) {
        file.close();
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    *failure = file.errorString();
    return false;
}

} // namespace

void TForm1::ListView2DblClick() { tiaozhuan(int(ChapterMove::Stay)); }

void TForm1::openChapter(ChapterMove move) { tiaozhuan(int(move)); }

bool TForm1::hasNextChapter() const
{
    const std::optional<int> selected = ListView2->selectedRow();
    return selected && *selected + 1 < ListView2->rowCount();
}

void TForm1::readerClosed()
{
    show();
    ListView2->repaint();
}

bool TForm1::SaveToTxt(const QString &SaveFileName, const QString &SaveDate, QString *failure)
{
    QFile file(SaveFileName);
    if (!QFileInfo::exists(SaveFileName)) {
        if (!file.open(QIODevice::WriteOnly))
            throw platform::Error(
                tr("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(SaveFileName), file.errorString()));
        file.close();
    }
    const auto failed = [&] {
        if (failure)
            *failure = file.errorString();
        return false;
    };
    // Unbuffered, and written on after a short write: a write cut short by a full disk keeps no
    // reason, the next one says what is wrong.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return failed();
    const QByteArray bytes = codepage::toAnsi(SaveDate) + "\r\n";
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 more = file.write(bytes.constData() + written, bytes.size() - written);
        if (more <= 0)
            return failed();
        written += more;
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failed();
    return true;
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
    // On a failure (a cancelled GET among them) the reader's loading panel goes too, and the
    // selection goes back to the chapter the reader shows, so that the next move does not skip
    // the one that failed. Where the reader shows none of the list's rows, it stays.
    const auto backToShownChapter = [this, readerShowing] {
        if (readerShowing() && m_readerChapter.isValid() && m_readerChapter.model() == ListView2->model())
            ListView2->selectRow(m_readerChapter.row());
    };
    auto onFailure = qScopeGuard([&] {
        backToShownChapter();
        hideLoadingPanel();
    });
    // The selection moves only while the reader is showing, and before the fetch.
    if (readerShowing()) {
        const int selected = *selectedChapterRow();
        const int row = paging::movedChapterRow(ChapterMove(index), selected, ListView2->rowCount());
        if (row != selected)
            ListView2->selectRow(row);
    }
    bool fromLibrary = false;
    {
        // The answer and its cut go before the reader lays the page out: on a long page they
        // would add to the peak of that layout.
        store::ReaderSettings settings;
        const QString address = ListView2->text(*selectedChapterRow(), ChapterColumn::Page);
        // A chapter the library holds opens from it, without a request.
        std::optional<QString> text = storedChapterText(address);
        fromLibrary = text.has_value();
        site::ResponseBuffer buffer;
        std::optional<chapterbytes::Cut> inParts;
        if (!text) {
            IdHTTP1.get(address, buffer);
            if (buffer.bytes().size() > largestAnswerDecodedWhole)
                inParts = chapterbytes::cut(buffer.bytes(), markers::contentLeft(), markers::contentRight());
            if (!inParts) {
                text = jiequ(buffer.text(), markers::contentLeft(), markers::contentRight());
                keepFetchedChapter(address, buffer.text());
            }
        }
        QDir().mkdir(pagefile::folder());
        QFile::remove(pagefile::path());
        const ChapterWrap wrap = chapterWrap(settings);
        // A page file not written whole (a full disk) is not shown: the reader keeps its page.
        QString failure;
        const bool written = inParts ? saveChapterInParts(pagefile::path(), buffer.bytes(), *inParts, wrap, &failure)
                                     : SaveToTxt(pagefile::path(), wrap.before + *text + wrap.after, &failure);
        if (!written)
            throw platform::Error(tr("Cannot write file \"%1\". %2")
                                      .arg(QDir::toNativeSeparators(pagefile::path()), failure));
    }
    // Without a selected book row the title is empty.
    const std::optional<int> book = selectedBookRow();
    const QString title = book ? ListView1->text(*book, BookColumn::Title) : QString();
    const int place = rememberedPlaceOfSelectedChapter();
    if (m_reader)
        m_reader->showChapterPage(
            ui::shownText(title + QStringLiteral("----") + ListView2->caption(*selectedChapterRow())), place);
    hide();
    m_readerChapter = ListView2->rows()->index(*selectedChapterRow(), 0);
    if (fromLibrary)
        setPanelText(StatusPanel::ToolState, ui::fromLibraryText());
    rememberShownChapter(place);
    onFailure.dismiss();
}
