// "导出TXT" and "导出EPUB" in the library window, over a real shuku.db in the test's program folder:
// the save-file dialog (answered through its seam) proposing the title in the documents folder,
// the files written from the stored chapters with the missing ones named, the export on its own
// thread with its progress and its cancel, and a target that cannot be written.
#include "epubcheck.h"
#include "file_bytes.h"
#include "library/book_export_panel.h"
#include "library/epub_writer.h"
#include "library/library_controller.h"
#include "library/stored_chapters.h"
#include "readonly_folder.h"
#include "window_fixtures.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <zip.h>

#include <future>
#include <map>

using library::Download;
using library::ExportFormat;

namespace {

// Both addresses use port 9 on the loopback, so no book site takes part: the texts an export can
// find are the ones makeLibrary() puts in the store.
const QString bookPage = QStringLiteral("http://127.0.0.1:9/book/1.html");
const QString prefix = QStringLiteral("http://127.0.0.1:9/files/1/");

// A stored chapter row: its title in the catalogue, its file, and its stored text (none: not
// stored; the fourth's last fetch failed).
struct Row {
    // Kept as raw catalogue markup, with entities and tags still in it; the tests pass it through
    // library::plainTitle() before they compare.
    QString title;
    QString file;
    std::optional<QString> text;
};

// Both the stored book and the expected output are built from these rows, so the two stay in step.
// The rows carry the hard cases: entities, line breaks, tags, characters outside the BMP, two
// chapters without a text, and a last chapter whose file name would sort first.
std::vector<Row> bookRows()
{
    return {
        {QStringLiteral("第一章 风&amp;雨"), QStringLiteral("11.html"),
         QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;第一段。<br /><br />&nbsp;&nbsp;&nbsp;&nbsp;甲 &amp; 乙 &lt; 丙<br />")},
        {QStringLiteral("第二章 <b>夜</b>"), QStringLiteral("12.html"), QStringLiteral("<p>夜色</p><p>𠀀 😀</p>")},
        {QStringLiteral("第三章 未存"), QStringLiteral("13.html"), std::nullopt},
        {QStringLiteral("第四章 失败"), QStringLiteral("14.html"), std::nullopt},
        // The site's order is the list's, not the files' names.
        {QStringLiteral("第五章 终"), QStringLiteral("10.html"), QStringLiteral("完。")},
    };
}

// A test calls makeLibrary() first, then showWindow(), which selects the book by the id
// makeLibrary() set; only then can an export be started. The save dialog's answer has to be in
// place before the click.
class LibraryExportTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        controller = std::make_unique<LibraryController>();
        // A fatal failure in SetUp() keeps the test body from running, so no export is tried
        // without a folder to write to.
        ASSERT_TRUE(target.isValid());
    }
    // Members are destroyed in reverse order, which would remove the target folder before the
    // controller. Resetting here ends the controller, and the window it owns, while the folder
    // still exists.
    void TearDown() override { controller.reset(); }

    // The book of bookRows(), its list read and its download done (the site is nowhere), and a
    // second book whose list has not been read.
    void makeLibrary()
    {
        // The library has no store until it is open, so the assertion has to come before the
        // pointer is dereferenced.
        library::Library &library = controller->library();
        ASSERT_TRUE(library.open(true));
        library::Store &store = *library.store();
        // The "/" in the title is deliberate: the proposed file name must lose it, while the title
        // inside the exported file keeps it.
        book = store.addBook({bookPage, QStringLiteral("星海/符师"), bookPage, QStringLiteral("第五章 终"),
                              QStringLiteral("林远"), QStringLiteral("1000"), QStringLiteral("2024"),
                              QStringLiteral("连载")});
        const QString page2 = QStringLiteral("http://127.0.0.1:9/book/2.html");
        unlisted = store.addBook({page2, QStringLiteral("山河旧梦"), page2, QStringLiteral("最新"),
                                  QStringLiteral("苏晚"), QString(), QString(), QString()});
        // A flat list in which titles and file names alternate: the five rows become ten cells.
        RowModel::Cells titleFiles;
        std::vector<library::FetchedChapter> fetched;
        for (const Row &row : bookRows()) {
            titleFiles.push_back(row.title);
            titleFiles.push_back(row.file);
            if (row.text)
                fetched.push_back({book, row.file, *row.text, 1});
        }
        // Only file names are in the list, so the prefix goes with it; the texts and the failure
        // below refer to chapters by these same names.
        store.setChapterList(book, prefix + QStringLiteral("index.html"), prefix, titleFiles);
        store.storeChapters(fetched);
        // A failed chapter and one never fetched must look the same in an export: the TXT test
        // counts two missing-chapter notes, for the third and this fourth row.
        store.recordFailure(book, u"14.html", QStringLiteral("HTTP/1.1 404 Not Found"), 2);
        store.setDownload(book, Download::Done);
        store.setDownload(unlisted, Download::Paused);
    }

    // The book is selected here because the export buttons are disabled while no book is selected.
    LibraryWindow *showWindow()
    {
        controller->showLibraryWindow();
        LibraryWindow *window = controller->window();
        EXPECT_TRUE(window && window->isVisible());
        if (window)
            window->selectBook(book);
        return window;
    }

    // Clicks the command and waits for the export it starts to end.
    static bool runExport(LibraryWindow *window, ExportFormat format)
    {
        BookExportPanel *panel = window->exportPanel;
        // The spy is connected before the click, so the end of a very quick export cannot slip
        // past it.
        QSignalSpy ended(panel, &BookExportPanel::exportEnded);
        QTest::mouseClick(format == ExportFormat::Txt ? panel->txtButton : panel->epubButton, Qt::LeftButton);
        // The click returns once the dialog has been answered, so a refused or cancelled export
        // shows at once as not running and costs no 30 s wait. A failed or cancelled run also
        // emits exportEnded, so true means ended, not succeeded.
        return panel->isRunning() && ended.wait(30000);
    }

    // The files of a folder, hidden and temporary ones too.
    static QStringList filesIn(const QString &folder)
    {
        // Without the "." and ".." entries an untouched folder gives an empty list, which is what
        // the tests for failed and cancelled exports check.
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    std::unique_ptr<LibraryController> controller;
    // Both ids stay 0 until makeLibrary() has added the books.
    qint64 book = 0;
    qint64 unlisted = 0;
    // A folder apart from the program folder, so that filesIn() lists nothing but what an export
    // left behind.
    QTemporaryDir target;
};

// The user's documents folder, made for the test where it is not there.
class DocumentsFolder {
public:
    DocumentsFolder() : path(QDir::home().filePath(QStringLiteral("Documents")))
    {
        // mkpath() also succeeds for a folder that already exists, so isDir() is asked first;
        // m_made is true only when this object really created the folder.
        m_made = !QFileInfo(path).isDir() && QDir().mkpath(path);
    }
    ~DocumentsFolder()
    {
        // A documents folder that was there before is left alone with its contents.
        if (m_made)
            QDir(path).removeRecursively();
    }
    // A copy would carry m_made along and remove the folder a second time, perhaps while the first
    // object still needs it.
    DocumentsFolder(const DocumentsFolder &) = delete;
    DocumentsFolder &operator=(const DocumentsFolder &) = delete;

    const QString path;

private:
    bool m_made = false;
};

// Reads the whole archive into memory, by entry name. An archive that cannot be opened gives an
// empty map, so the callers' checks for an entry fail instead of crashing.
std::map<std::string, QByteArray> archiveFiles(const QString &path)
{
    std::map<std::string, QByteArray> files;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return files;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        // The size in the entry's stat is the uncompressed length, so one buffer of that size
        // takes the whole entry in a single read.
        QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
        if (zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
            zip_fread(file, data.data(), stat.size);
            zip_fclose(file);
        }
        files[stat.name] = data;
    }
    // Closes the archive without writing anything back, which suits one opened only for reading.
    zip_discard(archive);
    return files;
}

TEST_F(LibraryExportTest, TxtHoldsTheStoredChaptersInTheListsOrderAndNamesTheMissingOnes)
{
    makeLibrary();
    const DocumentsFolder documents;
    // Checks the premise of the proposed path below: the platform's documents folder has to be the
    // one this object stands for.
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents.path);
    LibraryWindow *window = showWindow();
    const QString path = target.filePath(QStringLiteral("out.txt"));
    SaveFileAnswers dialog(path);
    ASSERT_TRUE(runExport(window, ExportFormat::Txt));

    // The dialog proposed the title (less its "/") in the documents folder.
    ASSERT_EQ(dialog.questions.size(), 1);
    EXPECT_EQ(dialog.questions.first().caption, QStringLiteral("导出TXT"));
    EXPECT_EQ(dialog.questions.first().proposedPath, documents.path + QStringLiteral("/星海 符师.txt"));
    EXPECT_EQ(dialog.questions.first().defaultSuffix, QStringLiteral("txt"));

    // The expected file starts with a byte order mark, then title, author and book page. The title
    // keeps its "/" here, unlike the file name.
    QString expected = QStringLiteral("\ufeff星海/符师\n作者：林远\n") + bookPage + QStringLiteral("\n\n");
    for (const Row &row : bookRows()) {
        // Read back from the store: the file's text is the stored one after the markup rules.
        const std::optional<QString> stored = controller->library().store()->chapterText(book, row.file);
        // Comparing with the row as well shows that the store gave the markup back unchanged, so a
        // difference in the file comes from the export.
        EXPECT_EQ(stored, row.text);
        expected += library::plainTitle(row.title) + QStringLiteral("\n\n")
                    + (stored ? library::plainText(*stored) : library::missingChapterText()) + QStringLiteral("\n\n");
    }
    const QByteArray bytes = readBytes(path);
    EXPECT_EQ(bytes, expected.toUtf8());
    const QString written = QString::fromUtf8(bytes);
    // The expected text above is built with the library's own markup functions; this literal pins
    // their result too. The title loses its tags, the two paragraphs are parted by a blank line,
    // and the characters beyond the BMP survive as UTF-8.
    EXPECT_TRUE(written.contains(QStringLiteral("第二章 夜\n\n夜色\n\n𠀀 😀\n\n")));
    EXPECT_EQ(written.count(library::missingChapterText()), 2);
    // The only entry is the finished file, so no temporary file was left beside it.
    EXPECT_EQ(filesIn(target.path()), QStringList{QStringLiteral("out.txt")});
    EXPECT_EQ(window->exportPanel->progressText->text(), QStringLiteral("已导出到 ") + path);
    EXPECT_TRUE(window->exportPanel->isVisible());
    EXPECT_FALSE(window->exportPanel->cancelButton->isVisible());
    EXPECT_TRUE(window->exportPanel->txtButton->isEnabled());
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(LibraryExportTest, EpubHasEveryChapterOfTheListAndPassesEpubcheck)
{
    makeLibrary();
    LibraryWindow *window = showWindow();
    const QString path = target.filePath(QStringLiteral("out.epub"));
    SaveFileAnswers dialog(path);
    ASSERT_TRUE(runExport(window, ExportFormat::Epub));
    ASSERT_EQ(dialog.questions.size(), 1);
    EXPECT_EQ(dialog.questions.first().caption, QStringLiteral("导出EPUB"));
    EXPECT_TRUE(dialog.questions.first().proposedPath.endsWith(QStringLiteral("/星海 符师.epub")));
    EXPECT_EQ(window->exportPanel->progressText->text(), QStringLiteral("已导出到 ") + path);
    EXPECT_TRUE(messages.messages.isEmpty());

    const std::map<std::string, QByteArray> files = archiveFiles(path);
    // A missing entry becomes an empty text, so the checks below fail with a message instead of
    // at() throwing.
    const QString opf = QString::fromUtf8(files.count("OEBPS/content.opf") ? files.at("OEBPS/content.opf") : "");
    EXPECT_TRUE(opf.contains(QStringLiteral("<dc:title>星海/符师</dc:title>")));
    EXPECT_TRUE(opf.contains(QStringLiteral("<dc:creator>林远</dc:creator>")));
    const std::vector<Row> rows = bookRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        // The number counts from 1 and is padded to five digits: i = 0 gives chapter00001.xhtml.
        const std::string name = QStringLiteral("OEBPS/chapter%1.xhtml").arg(i + 1, 5, 10, QLatin1Char('0')).toStdString();
        SCOPED_TRACE(name);
        ASSERT_TRUE(files.count(name));
        const QString page = QString::fromUtf8(files.at(name));
        // The catalogue's entities are first decoded and the plain title is then escaped for XML,
        // so the page is searched for the same form the writer needs.
        EXPECT_TRUE(page.contains(library::xmlText(library::plainTitle(rows[i].title))));
        if (rows[i].text) {
            // Empty parts are skipped because the blank lines between paragraphs get no element of
            // their own in the page.
            for (const QString &line : library::plainText(*rows[i].text).split(u'\n', Qt::SkipEmptyParts))
                EXPECT_TRUE(page.contains(QStringLiteral("<p>") + library::xmlText(line) + QStringLiteral("</p>")))
                    << line.toStdString();
        } else {
            EXPECT_TRUE(page.contains(library::xmlText(library::missingChapterText())));
        }
    }
    // Five rows fill the numbers 1 to 5, so a sixth page would be a chapter the list does not
    // have.
    EXPECT_FALSE(files.count("OEBPS/chapter00006.xhtml"));

    // Starts at a value that cannot pass for success if no exit code is ever set.
    int exitCode = -1;
    const QString report = epubcheckReport(path, &exitCode);
    // A null report means the tool is absent. The skip comes last, so the checks of the content
    // above have run either way.
    if (report.isNull())
        GTEST_SKIP() << "epubcheck is not installed (Debian package epubcheck): the EPUB was not validated";
    EXPECT_EQ(exitCode, 0) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("No errors or warnings detected"))) << report.toStdString();
}

TEST_F(LibraryExportTest, ACancelledDialogExportsNothing)
{
    makeLibrary();
    LibraryWindow *window = showWindow();
    // An empty optional is the seam's way of saying that the user closed the dialog without
    // choosing a file.
    SaveFileAnswers cancel([](const platform::SaveFileQuestion &) { return std::optional<QString>(); });
    QTest::mouseClick(window->exportPanel->txtButton, Qt::LeftButton);
    EXPECT_EQ(cancel.questions.size(), 1);
    EXPECT_FALSE(window->exportPanel->isRunning());
    // The panel stays hidden when nothing was started, whereas after an export it remains to show
    // the result.
    EXPECT_FALSE(window->exportPanel->isVisible());
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(LibraryExportTest, TheCancelButtonEndsTheExportAndLeavesNoFile)
{
    makeLibrary();
    LibraryWindow *window = showWindow();
    BookExportPanel *panel = window->exportPanel;
    for (const ExportFormat format : {ExportFormat::Txt, ExportFormat::Epub}) {
        SCOPED_TRACE(int(format));
        // The export holds after its second chapter until the cancel button has been clicked.
        std::promise<void> reached;
        std::promise<void> release;
        // A shared_future can be copied into the callback along with it; a plain future could only
        // be moved.
        std::shared_future<void> released = release.get_future().share();
        // Runs on the export's thread, so waiting here stops the export but not the window. Only
        // the second chapter triggers it, since setting the promise twice would throw.
        panel->chapterWritten = [&reached, released](int done, int) {
            if (done == 2) {
                reached.set_value();
                released.wait();
            }
        };
        const QString path = target.filePath(format == ExportFormat::Txt ? QStringLiteral("c.txt") : QStringLiteral("c.epub"));
        SaveFileAnswers dialog(path);
        QSignalSpy ended(panel, &BookExportPanel::exportEnded);
        QTest::mouseClick(format == ExportFormat::Txt ? panel->txtButton : panel->epubButton, Qt::LeftButton);
        ASSERT_TRUE(panel->isRunning());
        // Said at once, before the first chapter's progress comes back.
        EXPECT_TRUE(panel->progressText->text().startsWith(QStringLiteral("正在导出《星海/符师》：")))
            << panel->progressText->text().toStdString();
        // Blocks the window's thread without handling events; the progress can reach the label
        // only in the qWaitFor() below, which runs the event loop.
        reached.get_future().wait();
        // Meanwhile the window answers: it shows the progress, and the commands wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->progressText->text() == QStringLiteral("正在导出《星海/符师》：2/5章"); }, 10000))
            << panel->progressText->text().toStdString();
        EXPECT_EQ(panel->progressBar->value(), 2);
        EXPECT_EQ(panel->progressBar->maximum(), 5);
        EXPECT_FALSE(panel->txtButton->isEnabled());
        EXPECT_FALSE(panel->epubButton->isEnabled());
        ASSERT_TRUE(panel->cancelButton->isVisible());
        // The cancel is clicked before the export is released. The other way round, it could write
        // the remaining three chapters before the request arrives.
        QTest::mouseClick(panel->cancelButton, Qt::LeftButton);
        release.set_value();
        ASSERT_TRUE(ended.wait(30000));
        EXPECT_FALSE(panel->isRunning());
        EXPECT_EQ(panel->progressText->text(), QStringLiteral("已取消导出《星海/符师》"));
        EXPECT_TRUE(filesIn(target.path()).isEmpty()) << filesIn(target.path()).join(u' ').toStdString();
        EXPECT_TRUE(messages.messages.isEmpty());
        EXPECT_TRUE(panel->txtButton->isEnabled());
        // The callback refers to a promise that ends with this pass of the loop, so it must not
        // stay behind for the next export.
        panel->chapterWritten = {};
    }
}

TEST_F(LibraryExportTest, ATargetFolderThatCannotBeWrittenIsSaidAndGetsNoFile)
{
    makeLibrary();
    LibraryWindow *window = showWindow();
    for (const ExportFormat format : {ExportFormat::Txt, ExportFormat::Epub}) {
        SCOPED_TRACE(int(format));
        const QString path = target.filePath(format == ExportFormat::Txt ? QStringLiteral("r.txt") : QStringLiteral("r.epub"));
        SaveFileAnswers dialog(path);
        {
            // The folder is read-only just for the export; the inner scope makes it writable again
            // before the checks and the next format.
            const ReadOnlyFolder readOnly(target.path());
            ASSERT_TRUE(runExport(window, format));
        }
        ASSERT_EQ(messages.messages.size(), 1);
        // Only the beginning is compared, so the wording that follows the path is left open.
        EXPECT_TRUE(messages.messages.first().startsWith(QStringLiteral("The book could not be exported to \"") + path))
            << messages.messages.first().toStdString();
        // Cleared so that the next format's check for exactly one message counts its own.
        messages.messages.clear();
        EXPECT_EQ(window->exportPanel->progressText->text(), QStringLiteral("导出《星海/符师》失败"));
        EXPECT_TRUE(filesIn(target.path()).isEmpty());
    }
}

TEST_F(LibraryExportTest, TheCommandsNeedASelectedBookAndAreReachedByTheKeyboard)
{
    makeLibrary();
    LibraryWindow *window = showWindow();
    BookExportPanel *panel = window->exportPanel;
    window->bookList->clearSelection();
    EXPECT_FALSE(panel->txtButton->isEnabled());
    EXPECT_FALSE(panel->epubButton->isEnabled());
    window->selectBook(book);
    EXPECT_TRUE(panel->txtButton->isEnabled());
    EXPECT_TRUE(panel->epubButton->isEnabled());
    // Beside the other commands, in their row.
    EXPECT_EQ(panel->txtButton->y(), window->openPageButton->y());
    EXPECT_GT(panel->txtButton->x(), window->openPageButton->x());
    EXPECT_GT(panel->epubButton->x(), panel->txtButton->x());

    // Tab goes from "打开网页" to the two commands, and Space starts one.
    window->openPageButton->setFocus();
    // The window's own focusWidget() is asked, which holds even when the window is not the active
    // one on the desktop.
    ASSERT_EQ(window->focusWidget(), window->openPageButton);
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), panel->txtButton);
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), panel->epubButton);
    // The dialog is answered with a cancel: the question alone proves that the key reached the
    // command, and its caption tells which of the two.
    SaveFileAnswers cancel([](const platform::SaveFileQuestion &) { return std::optional<QString>(); });
    QTest::keyClick(panel->epubButton, Qt::Key_Space);
    ASSERT_EQ(cancel.questions.size(), 1);
    EXPECT_EQ(cancel.questions.first().caption, QStringLiteral("导出EPUB"));
}

TEST_F(LibraryExportTest, ABookWhoseListIsNotReadYetIsNotExported)
{
    makeLibrary();
    LibraryWindow *window = showWindow();
    window->selectBook(unlisted);
    SaveFileAnswers dialog(target.filePath(QStringLiteral("n.txt")));
    QTest::mouseClick(window->exportPanel->txtButton, Qt::LeftButton);
    // The refusal comes before the dialog, so the user is not asked for a file that would never be
    // written.
    EXPECT_TRUE(dialog.questions.isEmpty());
    EXPECT_EQ(messages.messages, QStringList{QStringLiteral("《山河旧梦》的目录还没有读取，还不能导出。")});
    messages.messages.clear();
    EXPECT_TRUE(filesIn(target.path()).isEmpty());
}

TEST(LibraryExportName, TheTitleOnOneLineLessWhatAFileNameCannotHold)
{
    // Only the second field, the title, is filled, since the name is made from it.
    const auto name = [](const QString &title) {
        library::StoredBook book;
        book.fields = QStringList{QString(), title};
        return library::exportFileName(book, QStringLiteral("txt"));
    };
    EXPECT_EQ(name(QStringLiteral("星海符师")), QStringLiteral("星海符师.txt"));
    // The entity is decoded first, so its "&" stays and its ";" is gone; the "/" then becomes a
    // space.
    EXPECT_EQ(name(QStringLiteral("风&amp;雨/晴")), QStringLiteral("风&雨 晴.txt"));
    EXPECT_EQ(name(QStringLiteral("两行\n标题\t")), QStringLiteral("两行 标题.txt"));
    // Leading dots are dropped. Here nothing remains, so the fallback name is used, as for an
    // empty title.
    EXPECT_EQ(name(QStringLiteral("..")), QStringLiteral("book.txt"));
    EXPECT_EQ(name(QStringLiteral(".隐")), QStringLiteral("隐.txt"));
    EXPECT_EQ(name(QString()), QStringLiteral("book.txt"));
    // The title is cut to 60 UTF-16 units, not counting the suffix: 100 characters become 60.
    EXPECT_EQ(name(QString(100, QChar(u'长'))), QString(60, QChar(u'长')) + QStringLiteral(".txt"));
    // A character outside the BMP at the cut is not split in two.
    const QString wide = QString(59, QChar(u'甲')) + QString::fromUcs4(U"\U00020000") + QStringLiteral("乙");
    // The wide character takes units 60 and 61, so a cut after 60 would keep half of its surrogate
    // pair. It is dropped whole, which leaves 59 characters.
    EXPECT_EQ(name(wide), QString(59, QChar(u'甲')) + QStringLiteral(".txt"));
}

} // namespace
