#pragma once
// The library window's commands "导出TXT" and "导出EPUB" on the selected book: the save-file dialog
// (platform/filedialog.h), proposing "<title>.txt" or ".epub" in the user's documents folder; the
// export itself on a thread of its own, so that the window goes on answering while a large book
// is written; its progress and a button that cancels it on a line of the window under the
// commands; a failure in a message box; and, once written, where the file went.
#include "library/stored_chapters.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

class QBoxLayout;

namespace library {
class Library;
} // namespace library

class BookExportPanel : public QWidget {
    Q_OBJECT

public:
    // The panel and its two command buttons, made as children of window (for its focus chain).
    BookExportPanel(library::Library &library, QWidget *window);
    // A running export is cancelled and waited for: it leaves no file.
    ~BookExportPanel() override;

    QPushButton *txtButton = nullptr;
    QPushButton *epubButton = nullptr;
    QLabel *progressText = nullptr; // what the export does, or where the last file went
    QProgressBar *progressBar = nullptr;
    QPushButton *cancelButton = nullptr;

    // The two command buttons, appended to the window's row of commands.
    void addButtonsTo(QBoxLayout *commands) const;
    // The book the commands act on (none: they are disabled).
    void setSelectedBook(std::optional<qint64> book);

    // Asks for the file and starts the export of the selected book (nothing without one, or while
    // an export runs).
    void exportSelected(library::ExportFormat format);
    // Cancels the running export; it ends soon after, leaving no file.
    void cancelExport();
    bool isRunning() const { return m_thread.joinable(); }

    // Called on the export's thread after each chapter written (and its progress sent to the
    // window), before the export sees whether it was cancelled; for a test that cancels at a
    // chapter of its choice.
    std::function<void(int done, int total)> chapterWritten;

signals:
    // An export ended (written, failed or cancelled) and what it says is shown.
    void exportEnded();

private:
    void updateButtons();
    void showProgress();
    void finish(const QString &path, const QString &failure);

    library::Library &m_library;
    std::optional<qint64> m_selected;
    QString m_title; // the book being exported, for the progress text
    std::thread m_thread;
    std::atomic<bool> m_cancel = false;
    std::atomic<int> m_done = 0;
    std::atomic<int> m_total = 0;
    std::atomic<bool> m_progressPosted = false; // one progress event waits at most
};
