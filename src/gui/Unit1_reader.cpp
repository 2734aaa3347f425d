// The road of a chapter to the reader: tiaozhuan fetches the selected chapter, writes the page
// file wrapped by the reader settings and shows it in the reader window.
#include "Unit1.h"
#include "markers.h"
#include "page_file.h"
#include "paging.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "shown_text.h"
#include "store_settings.h"
#include "ui_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// Each setting is read from the file at its own step.
QString wrapChapter(QString text, const store::ReaderSettings &settings)
{
    if (store::boldIsOn(settings.bold()))
        text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
    const QString background = settings.backgroundColour();
    if (!background.isEmpty())
        text = QStringLiteral("<body bgcolor=#") + background + QLatin1Char('>') + text + QStringLiteral("</body>");
    const QString font = settings.fontColour();
    if (!font.isEmpty())
        text = QStringLiteral("<font color=#") + font + QLatin1Char('>') + text + QStringLiteral("</font>");
    const QString outerBackground = settings.backgroundColour();
    if (!outerBackground.isEmpty())
        text =
            QStringLiteral("<body bgcolor=#") + outerBackground + QLatin1Char('>') + text + QStringLiteral("</body>");
    return text;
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
        if (!text) {
            site::ResponseBuffer buffer;
            IdHTTP1.get(address, buffer);
            text = jiequ(buffer.text(), markers::contentLeft(), markers::contentRight());
            keepFetchedChapter(address, buffer.text());
        }
        QDir().mkdir(pagefile::folder());
        QFile::remove(pagefile::path());
        // A page file not written whole (a full disk) is not shown: the reader keeps its page.
        QString failure;
        if (!SaveToTxt(pagefile::path(), wrapChapter(*text, settings), &failure))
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
