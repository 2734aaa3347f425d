/*
 * Exports the selected stored book to a file on a worker thread, so that the window goes on
 * responding. A click leads to exportSelected, which checks the book, asks for a path and starts
 * the thread. The worker leaves its counts in members and queues showProgress, then finish, to the
 * panel's own thread, where the widgets are changed. Cancelling goes the other way, through a flag
 * the worker reads at each progress report.
 */
#include "library/book_export_panel.h"

#include "library/library.h"
#include "platform/filedialog.h"
#include "platform/messages.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The user's documents folder, or the home folder where there is none.
QString documentsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

} // namespace

BookExportPanel::BookExportPanel(library::Library &library, QWidget *window) : QWidget(window), m_library(library)
{
    setObjectName(QStringLiteral("BookExportPanel"));
    // Children of the window, not of the panel: the panel is hidden until the first export and
    // would hide them with it. addButtonsTo places them.
    txtButton = new QPushButton(QStringLiteral("导出TXT"), window);
    epubButton = new QPushButton(QStringLiteral("导出EPUB"), window);
    progressText = new QLabel(this);
    progressText->setTextFormat(Qt::PlainText);
    progressText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progressBar = new QProgressBar(this);
    progressBar->setTextVisible(false);
    cancelButton = new QPushButton(QStringLiteral("取消导出"), this);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(progressText, 1);
    layout->addWidget(progressBar);
    layout->addWidget(cancelButton);
    progressBar->hide();
    cancelButton->hide();
    // Nothing to say until the first export.
    hide();

    connect(txtButton, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { exportSelected(library::ExportFormat::Txt); }); });
    connect(epubButton, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { exportSelected(library::ExportFormat::Epub); }); });
    connect(cancelButton, &QPushButton::clicked, this, &BookExportPanel::cancelExport);
    updateButtons();
}

// Destroying a std::thread that is still joinable ends the program, so the worker is told to stop
// and waited for. Calls still queued to the panel are dropped with it.
BookExportPanel::~BookExportPanel()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void BookExportPanel::addButtonsTo(QBoxLayout *commands) const
{
    commands->addWidget(txtButton);
    commands->addWidget(epubButton);
}

void BookExportPanel::setSelectedBook(std::optional<qint64> book)
{
    m_selected = book;
    updateButtons();
}

void BookExportPanel::updateButtons()
{
    // One export at a time: its file and its progress line are the panel's.
    const bool enabled = m_selected.has_value() && !isRunning();
    txtButton->setEnabled(enabled);
    epubButton->setEnabled(enabled);
}

void BookExportPanel::exportSelected(library::ExportFormat format)
{
    library::Store *store = m_library.store();
    // Checked again here, whatever state the buttons are in.
    if (!m_selected || !store || isRunning())
        return;
    const std::optional<library::StoredBook> book = store->book(*m_selected);
    if (!book)
        return;
    const QString title = library::plainTitle(book->fields.value(1));
    if (!book->hasChapterList) {
        platform::showMessage(QStringLiteral("《%1》的目录还没有读取，还不能导出。").arg(title));
        return;
    }
    const bool txt = format == library::ExportFormat::Txt;
    const QString suffix = txt ? QStringLiteral("txt") : QStringLiteral("epub");
    const std::optional<QString> chosen = platform::askSaveFileName(
        window(), {txt ? QStringLiteral("导出TXT") : QStringLiteral("导出EPUB"),
                   QDir(documentsFolder()).filePath(library::exportFileName(*book, suffix)),
                   txt ? QStringLiteral("文本文件 (*.txt)") : QStringLiteral("EPUB电子书 (*.epub)"), suffix});
    if (!chosen || chosen->isEmpty())
        return;
    const QString path = QFileInfo(*chosen).absoluteFilePath();

    m_title = title;
    // Cleared before the thread starts, or an earlier cancel would stop this export at its first
    // report.
    m_cancel = false;
    m_done = 0;
    m_total = book->chaptersKnown;
    progressBar->setRange(0, 1);
    progressBar->setValue(0);
    progressBar->show();
    cancelButton->show();
    cancelButton->setEnabled(true);
    show();
    // The book, format and path are copied because this function returns while the thread runs.
    // The store is only pointed to and has to outlive the thread.
    m_thread = std::thread([this, store, book = *book, format, path] {
        QString failure;
        try {
            library::exportStoredBook(*store, book, format, path, [this](int done, int total) {
                m_done = done;
                m_total = total;
                // The window shows the latest count; progress is not queued faster than it is shown.
                if (!m_progressPosted.exchange(true))
                    QMetaObject::invokeMethod(this, [this] { showProgress(); }, Qt::QueuedConnection);
                // Runs on the worker thread, so it must not touch widgets.
                if (chapterWritten)
                    chapterWritten(done, total);
                return !m_cancel;
            });
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
            if (failure.isEmpty())
                failure = QStringLiteral("?");
        }
        // Queued because the thread cannot join itself; finish does that on the panel's thread.
        QMetaObject::invokeMethod(this, [this, path, failure] { finish(path, failure); }, Qt::QueuedConnection);
    });
    // This and updateButtons both ask isRunning(), so they follow the start of the thread.
    showProgress();
    updateButtons();
}

// Only asks: the worker goes on until its next report, and finish then hides the button.
void BookExportPanel::cancelExport()
{
    if (!isRunning())
        return;
    m_cancel = true;
    cancelButton->setEnabled(false);
}

void BookExportPanel::showProgress()
{
    // Cleared before the counts are read: a report that comes after this line posts a new update,
    // so the last count is not lost. If 4 and 5 are reported while the update for 3 waits, that
    // one update shows 5.
    m_progressPosted = false;
    if (!isRunning())
        return;
    const int total = m_total;
    const int done = m_done;
    // A range from 0 to 0 would turn the bar into a busy animation, so a total of 0 is taken as 1.
    progressBar->setRange(0, qMax(total, 1));
    progressBar->setValue(qMin(done, qMax(total, 1)));
    progressText->setText(QStringLiteral("正在导出《%1》：%2/%3章").arg(m_title).arg(done).arg(total));
}

void BookExportPanel::finish(const QString &path, const QString &failure)
{
    // Joined first, since updateButtons enables the buttons only when no export is running.
    m_thread.join();
    progressBar->hide();
    cancelButton->hide();
    updateButtons();
    // A cancel that came too late leaves no failure, and the finished file is then reported as
    // exported.
    if (m_cancel && !failure.isEmpty()) {
        progressText->setText(QStringLiteral("已取消导出《%1》").arg(m_title));
    } else if (!failure.isEmpty()) {
        progressText->setText(QStringLiteral("导出《%1》失败").arg(m_title));
        platform::showMessage(failure);
    } else {
        progressText->setText(QStringLiteral("已导出到 %1").arg(QDir::toNativeSeparators(path)));
    }
    emit exportEnded();
}
