/*
 * Shows the books of the library in a list, with commands on the selected one, a status line and
 * the export panel. refresh() rebuilds all rows from the store, while showActivity(), called with
 * each progress snapshot, touches only the row being fetched unless the library has changed. Both
 * end in LibraryRowModel::setRows(), and m_books, m_activity and the model's rows have to stay in
 * step between them. Commands find their book by id through selectedBook(). The window's place and
 * settings are read at its first showing, and the place is written when it is hidden.
 */
#include "library/library_window.h"

#include "library/book_export_panel.h"
#include "library/library.h"
#include "library/library_link.h"
#include "library/library_pace.h"
#include "platform/inifile.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "store_settings.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

// Section and key are shared by storedGeometry() and rememberGeometry(); changing either one
// forgets the place users have saved.
const QString settingsSection = QStringLiteral("系统设置");
// The window's place and size, as QWidget::saveGeometry gives them, in base64.
const QString geometryKey = QStringLiteral("书库窗口");

// Without a stored value this gives an empty array, which restoreGeometry() rejects, leaving the
// window at the size set in the constructor.
QByteArray storedGeometry()
{
    const platform::IniFile ini(store::settingsPath());
    return QByteArray::fromBase64(ini.readString(settingsSection, geometryKey, QString()).toLatin1());
}

} // namespace

// The model is made before buildControls(), which attaches it to the list, and as a child of the
// window it is deleted with it.
LibraryWindow::LibraryWindow(library::Library &library, QWidget *parent)
    : QWidget(parent, Qt::Window), m_library(library), m_rows(new LibraryRowModel(this))
{
    setObjectName(QStringLiteral("LibraryWindow"));
    setWindowTitle(QStringLiteral("我的书库"));
    buildControls();
    resize(720, 420);
}

LibraryWindow::~LibraryWindow() = default;

void LibraryWindow::buildControls()
{
    bookList = new QTreeView(this);
    // Setting the model also creates the list's selection model, so the connection to
    // selectionChanged further down has to come after this.
    bookList->setModel(m_rows);
    bookList->setRootIsDecorated(false);
    bookList->setItemsExpandable(false);
    bookList->setUniformRowHeights(true);
    bookList->setSelectionMode(QAbstractItemView::SingleSelection);
    bookList->setSelectionBehavior(QAbstractItemView::SelectRows);
    bookList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bookList->setAllColumnsShowFocus(true);
    bookList->header()->setStretchLastSection(true);
    bookList->header()->setSectionResizeMode(int(LibraryColumn::Title), QHeaderView::Interactive);
    bookList->setColumnWidth(int(LibraryColumn::Title), 160);
    bookList->setColumnWidth(int(LibraryColumn::Author), 90);
    bookList->setColumnWidth(int(LibraryColumn::Chapters), 80);
    bookList->setColumnWidth(int(LibraryColumn::LastRead), 150);
    // Lets eventFilter() see Enter and Delete before the list handles them itself.
    bookList->installEventFilter(this);

    readButton = new QPushButton(QStringLiteral("阅读"), this);
    downloadButton = new QPushButton(QStringLiteral("下载"), this);
    pauseButton = new QPushButton(QStringLiteral("暂停"), this);
    removeButton = new QPushButton(QStringLiteral("移除"), this);
    openPageButton = new QPushButton(QStringLiteral("打开网页"), this);
    exportPanel = new BookExportPanel(m_library, this);
    auto *pauseLabel = new QLabel(QStringLiteral("请求间隔(秒):"), this);
    pauseSetting = new QSpinBox(this);
    pauseSetting->setRange(0, library::pace::maximumPauseSeconds);
    pauseLabel->setBuddy(pauseSetting);
    statusLine = new QLabel(this);
    statusLine->setTextFormat(Qt::PlainText);
    statusLine->setWordWrap(true);

    auto *commands = new QHBoxLayout;
    for (QPushButton *button : {readButton, downloadButton, pauseButton, removeButton, openPageButton})
        commands->addWidget(button);
    // Only the export's two buttons join this row; the panel itself, with its progress line, goes
    // to the bottom of the window.
    exportPanel->addButtonsTo(commands);
    commands->addStretch(1);
    commands->addWidget(pauseLabel);
    commands->addWidget(pauseSetting);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bookList, 1);
    layout->addLayout(commands);
    buildUpdateControls(layout);
    layout->addWidget(statusLine);
    layout->addWidget(exportPanel);

    // Each click runs its handler inside platform::guarded. The outer lambda copies the handler,
    // because the parameters here are gone by the time a button is clicked.
    const auto command = [this](QPushButton *button, void (LibraryWindow::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { platform::guarded([&] { (this->*handler)(); }); });
    };
    command(readButton, &LibraryWindow::readSelected);
    command(downloadButton, &LibraryWindow::downloadSelected);
    command(pauseButton, &LibraryWindow::pauseSelected);
    command(removeButton, &LibraryWindow::removeSelected);
    command(openPageButton, &LibraryWindow::openSelectedPage);
    connect(bookList, &QTreeView::doubleClicked, this, [this] { platform::guarded([this] { readSelected(); }); });
    connect(pauseSetting, &QSpinBox::valueChanged, this, [this](int seconds) {
        if (m_library.store())
            platform::guarded([&] { m_library.setPauseSeconds(seconds); });
    });
    // A model reset clears the selection without a selectionChanged signal, so both signals are
    // needed to keep the buttons right.
    connect(m_rows, &QAbstractItemModel::modelReset, this, &LibraryWindow::updateButtons);
    connect(bookList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &LibraryWindow::updateButtons);
    // Sets the first state of the buttons, and so has to wait until all the controls it touches
    // exist.
    updateButtons();
    setTabOrder(bookList, readButton);
}

// Gives the book's id and not its row, since a refresh may move rows. Single selection means that
// there is at most one.
std::optional<qint64> LibraryWindow::selectedBook() const
{
    const QModelIndexList selected = bookList->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return std::nullopt;
    return m_rows->row(selected.first().row()).book;
}

void LibraryWindow::selectBook(qint64 book)
{
    const int row = m_rows->rowOf(book);
    // A book no longer listed leaves the selection as it is.
    if (row >= 0)
        bookList->setCurrentIndex(m_rows->index(row, 0));
}

void LibraryWindow::updateButtons()
{
    const bool selected = selectedBook().has_value();
    for (QPushButton *button : {readButton, downloadButton, pauseButton, removeButton, openPageButton, checkButton})
        button->setEnabled(selected);
    // Passed on even when empty, which is how the panel learns to disable its own buttons.
    exportPanel->setSelectedBook(selectedBook());
}

void LibraryWindow::readSelected()
{
    const std::optional<qint64> book = selectedBook();
    if (!book || !m_host)
        return;
    // The id has just been taken from a listed row, so rowOf() finds it and never gives -1 here.
    m_host->readStoredBook(m_rows->row(m_rows->rowOf(*book)).fields);
}

void LibraryWindow::downloadSelected()
{
    if (const std::optional<qint64> book = selectedBook()) {
        m_library.continueBook(*book);
        // Shows the new state at once, without waiting for the next progress tick.
        refresh();
    }
}

void LibraryWindow::pauseSelected()
{
    if (const std::optional<qint64> book = selectedBook()) {
        m_library.pauseBook(*book);
        refresh();
    }
}

void LibraryWindow::removeSelected()
{
    const std::optional<qint64> book = selectedBook();
    if (!book)
        return;
    // The row serves only to word the question. The removal goes by the id, which stays right even
    // if the rows are replaced while the question is open.
    const LibraryRow &row = m_rows->row(m_rows->rowOf(*book));
    // The count is the part before the slash: "120/300" gives "120", and "0/?" gives "0".
    const QString stored = row.texts[int(LibraryColumn::Chapters)].section(QLatin1Char('/'), 0, 0);
    if (!platform::askQuestion(QStringLiteral("从书库中移除《%1》及其已存的%2章？").arg(row.fields.value(1), stored)))
        return;
    m_library.removeBook(*book);
    refresh();
}

void LibraryWindow::openSelectedPage()
{
    if (const std::optional<qint64> book = selectedBook())
        platform::shellOpen(m_rows->row(m_rows->rowOf(*book)).fields.value(0));
}

void LibraryWindow::refresh(bool withLastRead)
{
    if (!m_library.store()) {
        // Books and rows are emptied together, as one is indexed by the other's row numbers. An
        // empty refusal clears the status line.
        m_books.clear();
        m_rows->setRows({});
        statusLine->setText(m_library.refusal());
        return;
    }
    // Remembered by id before the rows are replaced, because a reset of the model drops the
    // selection.
    const std::optional<qint64> selected = selectedBook();
    try {
        m_books = m_library.store()->books();
    } catch (const library::sql::Failure &failure) {
        // The earlier books and rows stay as they were and still match each other; only the status
        // line tells of the failure.
        statusLine->setText(failure.message());
        return;
    }
    // Its change counter is what showActivity() compares with later, to tell whether a full
    // refresh is needed.
    m_activity = m_library.activity();
    readNews();
    // The reading positions are read again only on request; other refreshes use the ones kept from
    // the last time.
    if (withLastRead)
        m_lastRead = lastChaptersRead();
    std::vector<LibraryRow> rows = libraryRows(m_books, m_activity, m_lastRead);
    for (LibraryRow &row : rows)
        row.texts[int(LibraryColumn::State)] = withNews(row.texts[int(LibraryColumn::State)], row.fields.value(0));
    m_rows->setRows(std::move(rows));
    // A book that has been removed is not found, and the first row is then selected below.
    if (selected)
        selectBook(*selected);
    // A row is always selected, so that Enter reads and Delete removes from the first key on.
    if (!selectedBook() && m_rows->rowCount() > 0)
        bookList->setCurrentIndex(m_rows->index(0, 0));
    setStatus(m_activity);
}

// Runs at each progress tick while the window is visible, so it reads the store only when the
// change counter differs from the one last shown. Otherwise the texts of one row are made afresh
// from the books already in memory.
void LibraryWindow::showActivity(const library::DownloadActivity &activity)
{
    if (activity.changes != m_activity.changes) {
        refresh();
        return;
    }
    m_activity = activity;
    // Only the book being fetched moves between two changes of the library.
    const int row = m_rows->rowOf(activity.book);
    // No row is found when the book in the snapshot is not listed; then only the status line is
    // set.
    if (row >= 0) {
        // The model is changed through setRows() alone, so the rows are copied, two cells replaced
        // and all handed back. The ids are the same, so the selection stays.
        std::vector<LibraryRow> rows;
        for (int i = 0; i < m_rows->rowCount(); ++i)
            rows.push_back(m_rows->row(i));
        // Row numbers and m_books agree because both come from the same refresh(). The book may
        // still say 38 stored while the snapshot says 41; chaptersText() takes the 41.
        const library::StoredBook &book = m_books.at(size_t(row));
        rows[size_t(row)].texts[int(LibraryColumn::Chapters)] = chaptersText(book, activity);
        rows[size_t(row)].texts[int(LibraryColumn::State)] =
            withNews(downloadStateText(book, activity), book.fields.value(0));
        m_rows->setRows(std::move(rows));
    }
    setStatus(activity);
}

void LibraryWindow::setStatus(const library::DownloadActivity &activity)
{
    // A reason for standing still displaces the count of books, as it concerns the whole download.
    if (!activity.halted.isEmpty())
        statusLine->setText(activity.halted);
    else
        statusLine->setText(QStringLiteral("共%1本书").arg(m_rows->rowCount()));
}

bool LibraryWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == bookList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Qt tells the main Enter key and the one on the keypad apart, and both read. Returning
        // true keeps the key from the list, which would otherwise act on it too.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            platform::guarded([this] { readSelected(); });
            return true;
        }
        if (key == Qt::Key_Delete) {
            platform::guarded([this] { removeSelected(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LibraryWindow::showEvent(QShowEvent *event)
{
    // Done once, so that later showings keep the place and size the window has by then.
    if (!m_geometryRestored) {
        m_geometryRestored = true;
        restoreGeometry(storedGeometry());
        // Without this, setting the stored value would count as a change by the user and be
        // written back to the library.
        const QSignalBlocker quiet(pauseSetting);
        pauseSetting->setValue(library::pace::storedPauseSeconds());
        restoreUpdateSettings();
    }
    QWidget::showEvent(event);
    // The user may have read on while the window was hidden, so the reading positions are read
    // again at each showing.
    refresh(true);
    bookList->setFocus();
}

void LibraryWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous event comes from the window system, as when the window is minimised; only a
    // hide from within the program stores the place.
    if (!event->spontaneous())
        rememberGeometry();
}

void LibraryWindow::rememberGeometry()
{
    try {
        platform::IniFile ini(store::settingsPath());
        // Base64 turns the binary geometry into plain text that fits in one ini value;
        // storedGeometry() reverses it.
        ini.writeString(settingsSection, geometryKey, QString::fromLatin1(saveGeometry().toBase64()));
    } catch (const platform::Error &) {
        // Only the window's place is lost: it opens at its first size next time.
    }
}
