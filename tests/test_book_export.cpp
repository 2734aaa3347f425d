// A stored book written out as TXT and EPUB 3: the markup rules, the TXT's chapters equal to the
// stored texts after them, an EPUB of odd titles that Debian's epubcheck passes, and exports that
// fail (read-only folder, full disk, cancelled) leaving no file.
#include "full_disk.h"
#include "library/book_export.h"
#include "library/epub_writer.h"
#include "platform/error.h"
#include "epubcheck.h"
#include "readonly_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

#include <vector>

namespace {

// A chapter without text (nullopt) is one that is not stored, which the exports must name in place
// of its text. An empty string would instead be a stored chapter with nothing in it.
struct StoredChapter {
    QString title;
    std::optional<QString> text;
};

// Chapters kept in memory, standing in for the library's store.
class MemoryBook : public library::ChapterSource {
public:
    // Takes the chapters by value, so a test can hand over a copy and still compare the exported
    // file with its own vector. The lookups below use at(), so an index outside 0 to
    // chapterCount() - 1 throws instead of reading past the end.
    explicit MemoryBook(std::vector<StoredChapter> chapters) : m_chapters(std::move(chapters)) { }
    int chapterCount() const override { return int(m_chapters.size()); }
    QString chapterTitle(int index) const override { return m_chapters.at(size_t(index)).title; }
    std::optional<QString> chapterText(int index) const override { return m_chapters.at(size_t(index)).text; }

private:
    std::vector<StoredChapter> m_chapters;
};

// Gives an empty array both for an empty file and for one that cannot be opened, so callers
// compare with the bytes they expect and a missing file fails that comparison.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- The markup rules ---------------------------------------------------------------------------

TEST(BookExport, MarkupBecomesParagraphsAndLineBreaks)
{
    // Pairs of markup and expected text, all written by hand. In the first pair the two <br /> at
    // the end leave nothing behind, while the two between the paragraphs become one blank line and
    // the indentation stays.
    const std::pair<QString, QString> cases[] = {
        // The site's chapter text: indentation by &nbsp;, paragraphs by two <br />.
        {QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;第一段。<br /><br />&nbsp;&nbsp;&nbsp;&nbsp;第二段。<br /><br />"),
         QStringLiteral("    第一段。\n\n    第二段。")},
        {QStringLiteral("一<br>二<BR/>三<br />四"), QStringLiteral("一\n二\n三\n四")},
        {QStringLiteral("<p>甲</p><p>乙</p>"), QStringLiteral("甲\n\n乙")},
        {QStringLiteral("<div>甲</div>\r\n<p class=\"x\">乙"), QStringLiteral("甲\n\n乙")},
        // The page's own line breaks are not the text's.
        {QStringLiteral("一\r\n<br />\n二"), QStringLiteral("一\n二")},
        {QStringLiteral("风&amp;雨 &lt;b&gt; &quot;话&quot; &#20320;&#x597D; &#128512; &ldquo;引&rdquo;"),
         QStringLiteral("风&雨 <b> \"话\" 你好 ") + QString::fromUcs4(U"\U0001F600") + QStringLiteral(" “引”")},
        // Unknown or broken entities stay as written.
        {QStringLiteral("&unknown; & x &#0; &#xD800; &amp"), QStringLiteral("&unknown; & x &#0; &#xD800; &amp")},
        {QStringLiteral("<b>粗</b>体<!-- 注 <br> -->完<font color=red>红</font>"), QStringLiteral("粗体完红")},
        {QStringLiteral("a < b"), QStringLiteral("a < b")},
        // Control characters as entities are not text; a tab is.
        {QStringLiteral("a&#13;&#10;b&#x1;c&#9;d"), QStringLiteral("abc\td")},
        {QString(), QString()},
    };
    // EXPECT with a trace of the markup lets the remaining pairs run after a failure and tells
    // which one failed.
    for (const auto &[html, text] : cases) {
        SCOPED_TRACE(html.toStdString());
        EXPECT_EQ(library::plainText(html), text);
    }
    // A title has two forms: plainTitle gives one line, with the break turned into a blank, and
    // titleLines keeps the lines apart. The EPUB chapter heading further down shows the second
    // form, the TXT and the navigation the first.
    EXPECT_EQ(library::plainTitle(QStringLiteral("灯下\n旧约")), QStringLiteral("灯下 旧约"));
    EXPECT_EQ(library::titleLines(QStringLiteral("灯下\n旧约")),
              QStringList({QStringLiteral("灯下"), QStringLiteral("旧约")}));
    EXPECT_EQ(library::plainTitle(QStringLiteral("第三章 风&amp;雨")), QStringLiteral("第三章 风&雨"));
}

TEST(BookExport, XmlTextEscapesAndDropsWhatXmlCannotCarry)
{
    // The characters 0x01 and 0x1f are not allowed in XML 1.0, even as references, so they must
    // vanish; the tab between them and the "e" is allowed and stays.
    QString odd = QStringLiteral("a&b<c>\"d\"\x01\x1f\te");
    odd += QChar(0xd800); // a lone surrogate
    odd += QChar(0xfffe);
    // Outside the BMP, so it is held as two surrogates. It must survive although the lone
    // surrogate before it is dropped: the filter has to judge pairs, not single QChars.
    odd += QString::fromUcs4(U"\U00020000");
    EXPECT_EQ(library::xmlText(odd),
              QStringLiteral("a&amp;b&lt;c&gt;&quot;d&quot;\te") + QString::fromUcs4(U"\U00020000"));
}

// --- TXT ----------------------------------------------------------------------------------------

std::vector<StoredChapter> ordinaryChapters()
{
    // One chapter for each thing the TXT has to handle: indented <br /> paragraphs, an entity in
    // the title, a chapter that is not stored, and a title across two lines.
    return {
        {QStringLiteral("第一章 观星台"), QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;夜里风很大。<br /><br />&nbsp;&nbsp;"
                                                         "&nbsp;&nbsp;他把纸翻过来。<br /><br />")},
        {QStringLiteral("第二章 风&amp;雨"), QStringLiteral("<p>雨点落下。</p><p>他这才相信。</p>")},
        {QStringLiteral("第三章 未下载"), std::nullopt},
        {QStringLiteral("第四章 灯下\n旧约"), QStringLiteral("一行<br>又一行")},
    };
}

TEST(BookExport, TxtHoldsTitleAuthorAndEveryChapterAsText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("书.txt"));
    const std::vector<StoredChapter> stored = ordinaryChapters();
    const MemoryBook chapters(stored);
    // Book title and author go through the markup rules too: "星海&amp;符师" must come out as "星海&符师".
    // No progress callback is given here, so the call relies on the default argument.
    library::exportTxt(
        {QStringLiteral("星海&amp;符师"), QStringLiteral("林照夜"), QStringLiteral("http://x/book/1.html")}, chapters,
        path);

    const QByteArray bytes = fileBytes(path);
    // The file starts with the UTF-8 byte order mark. This must be an ASSERT, because the next
    // line cuts off three bytes without looking at them.
    ASSERT_TRUE(bytes.startsWith("\xef\xbb\xbf"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    // Written out by hand: the rules' results, not the function's.
    const QString expected = QStringLiteral("星海&符师\n作者：林照夜\nhttp://x/book/1.html\n\n"
                                            "第一章 观星台\n\n    夜里风很大。\n\n    他把纸翻过来。\n\n"
                                            "第二章 风&雨\n\n雨点落下。\n\n他这才相信。\n\n"
                                            "第三章 未下载\n\n")
                             + library::missingChapterText()
                             + QStringLiteral("\n\n第四章 灯下 旧约\n\n一行\n又一行\n\n");
    EXPECT_EQ(text, expected);
    EXPECT_FALSE(library::missingChapterText().isEmpty());
}

// A larger book: each chapter's text in the file equals its stored text after the markup rules,
// in order, with the missing ones named.
TEST(BookExport, TxtRoundTripGivesTheStoredTexts)
{
    std::vector<StoredChapter> stored;
    // Chapter i has i % 7 + 1 paragraphs, from one to seven, so the blocks differ in length and a
    // swapped or shortened one cannot pass. Chapters 7, 57, 107, 157, 207 and 257 are left without
    // text, six of the 300.
    for (int i = 0; i < 300; ++i) {
        QString text;
        for (int p = 0; p <= i % 7; ++p)
            text += QStringLiteral("&nbsp;&nbsp;第%1章第%2段，有&amp;与&lt;。<br /><br />").arg(i).arg(p);
        stored.push_back({QStringLiteral("第%1章").arg(i + 1), i % 50 == 7 ? std::nullopt : std::optional(text)});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.txt"));
    library::exportTxt({QStringLiteral("书"), QStringLiteral("人"), QStringLiteral("http://x/")}, MemoryBook(stored),
                       path);
    const QString text = QString::fromUtf8(fileBytes(path).mid(3));
    // The header's lines (title, author, address) are joined by single line breaks, so the first
    // blank line ends it. Adding 2 steps over both breaks to the first character of the first
    // chapter title.
    qsizetype at = text.indexOf(QStringLiteral("\n\n")) + 2;
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        // Uses plainText itself for the expected text, so this test proves order and completeness
        // only; whether the rules are right is checked against handwritten results above.
        const QString block = stored[i].title + QStringLiteral("\n\n")
                              + (stored[i].text ? library::plainText(*stored[i].text) : library::missingChapterText())
                              + QStringLiteral("\n\n");
        // Stops at the first difference: "at" only moves on by the expected size, so after one
        // wrong block the later comparisons would fail as well and hide the cause.
        ASSERT_EQ(text.mid(at, block.size()), block);
        at += block.size();
    }
    // After the last chapter nothing may follow.
    EXPECT_EQ(at, text.size());
}

// --- EPUB ---------------------------------------------------------------------------------------

struct ArchiveEntries {
    // Keeps the archive's own order, which the map below loses by sorting its keys. The check that
    // mimetype comes first needs it.
    std::vector<std::string> names;
    std::map<std::string, QByteArray> contents;
};

// Returns no entries when the archive cannot be opened; the caller asserts that names is not empty
// before it looks anything up.
ArchiveEntries readArchive(const QString &path)
{
    ArchiveEntries entries;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const std::string name = zip_get_name(archive, zip_uint64_t(i), 0);
        entries.names.push_back(name);
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        // stat.size is the uncompressed size, which is also what zip_fread delivers, so one buffer
        // and one read take the whole entry.
        QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (file) {
            zip_fread(file, data.data(), stat.size);
            zip_fclose(file);
        }
        entries.contents[name] = data;
    }
    // Closes the archive without writing anything back, which fits an archive opened read-only.
    // The names and bytes were copied out before, since libzip's own strings end with the archive.
    zip_discard(archive);
    return entries;
}

std::vector<StoredChapter> oddChapters()
{
    // Two control characters and a low surrogate without its partner: none of them may reach the
    // XML, or the validator would reject the book.
    QString control = QStringLiteral("控制\x01字符\x1b");
    control += QChar(0xdc00); // a lone surrogate
    // Each chapter attacks the XML from another side: bare & and <, quotes, several title lines,
    // characters beyond the BMP, an empty title, escaped script tags on a chapter without text,
    // and CDATA marks with entities that name no allowed character.
    return {
        {QStringLiteral("第一章 风&amp;雨"), QStringLiteral("&nbsp;&nbsp;甲 & 乙 < 丙 > 丁<br /><br />&#128512;")},
        {QStringLiteral("A & B < C > D \"E\""), QStringLiteral("<p>x</p>")},
        {QStringLiteral("两行\n标题<br>第三行"), QStringLiteral("正文")},
        {QStringLiteral("𠀀𠀁 outside the BMP 😀"), QStringLiteral("𠀀 text 😀 &unknown; &amp")},
        {control, QStringLiteral("text\x02 with\x0b control")},
        {QString(), QStringLiteral("无题之章")},
        {QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;"), std::nullopt},
        {QStringLiteral("]]> <![CDATA[ &#0; &#xFFFE;"), QStringLiteral("<div>]]></div>")},
    };
}

TEST(BookExport, EpubHasEveryChapterAndPassesEpubcheck)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("odd.epub"));
    const std::vector<StoredChapter> stored = oddChapters();
    library::exportEpub({QStringLiteral("书 &amp; &lt;名&gt; & <\n二"), QStringLiteral("作者&amp;二"),
                         QStringLiteral("http://x/b?a=1&b=2")},
                        MemoryBook(stored), path);

    // mimetype first, stored uncompressed: its bytes stand at the start of the file.
    const QByteArray bytes = fileBytes(path);
    // Guards the fixed offsets below, which reach up to byte 58.
    ASSERT_GT(bytes.size(), 60);
    // A ZIP entry starts with a header of 30 bytes, then its name. "mimetype" has 8 letters, so
    // the content starts at 30 + 8 = 38 if no extra field stands between, and its 20 letters must
    // be readable there uncompressed.
    EXPECT_EQ(bytes.mid(30, 8), QByteArray("mimetype"));
    EXPECT_EQ(bytes.at(8), 0); // compression method 0: stored
    EXPECT_EQ(bytes.at(9), 0);
    EXPECT_EQ(bytes.mid(38, 20), QByteArray("application/epub+zip"));

    const ArchiveEntries entries = readArchive(path);
    ASSERT_FALSE(entries.names.empty());
    EXPECT_EQ(entries.names.front(), "mimetype");
    // at() throws for a missing entry, which fails the test here instead of comparing with an
    // empty page.
    const QString nav = QString::fromUtf8(entries.contents.at("OEBPS/nav.xhtml"));
    const QString opf = QString::fromUtf8(entries.contents.at("OEBPS/content.opf"));
    EXPECT_TRUE(opf.contains(QStringLiteral("<dc:language>zh</dc:language>")));
    EXPECT_TRUE(opf.contains(QStringLiteral("<dc:title>书 &amp; &lt;名&gt; &amp; &lt; 二</dc:title>")));
    EXPECT_TRUE(opf.contains(QStringLiteral("<dc:creator>作者&amp;二</dc:creator>")));
    EXPECT_TRUE(entries.contents.count("OEBPS/title.xhtml"));
    for (size_t i = 0; i < stored.size(); ++i) {
        // Files count from 1 and are padded to five digits: index 0 is chapter00001.xhtml. Each
        // one must be in the archive and be linked by both the navigation and the package file.
        const std::string file = QStringLiteral("chapter%1.xhtml").arg(i + 1, 5, 10, QLatin1Char('0')).toStdString();
        SCOPED_TRACE(file);
        ASSERT_TRUE(entries.contents.count("OEBPS/" + file));
        EXPECT_TRUE(nav.contains(QString::fromStdString("href=\"" + file + "\"")));
        EXPECT_TRUE(opf.contains(QString::fromStdString("href=\"" + file + "\"")));
    }
    EXPECT_TRUE(nav.contains(QStringLiteral(">A &amp; B &lt; C &gt; D &quot;E&quot;</a>")));
    EXPECT_TRUE(nav.contains(QStringLiteral(">𠀀𠀁 outside the BMP 😀</a>")));
    EXPECT_TRUE(QString::fromUtf8(entries.contents.at("OEBPS/chapter00003.xhtml"))
                    .contains(QStringLiteral("<h2>两行<br/>标题<br/>第三行</h2>")));
    EXPECT_TRUE(QString::fromUtf8(entries.contents.at("OEBPS/chapter00001.xhtml"))
                    .contains(QStringLiteral("<p>  甲 &amp; 乙 &lt; 丙 &gt; 丁</p>")));
    // The chapter that is not stored is named, not left out.
    EXPECT_TRUE(QString::fromUtf8(entries.contents.at("OEBPS/chapter00007.xhtml"))
                    .contains(library::xmlText(library::missingChapterText())));

    // Starts at -1 so that only a run that really reported 0 can pass. A null report means the
    // tool is absent; the test is then skipped, but the checks above have already run and their
    // failures still count.
    int exitCode = -1;
    const QString report = epubcheckReport(path, &exitCode);
    if (report.isNull())
        GTEST_SKIP() << "epubcheck is not installed (Debian package epubcheck): the EPUB was not validated";
    EXPECT_EQ(exitCode, 0) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("No errors or warnings detected"))) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("ERROR"))) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("FATAL"))) << report.toStdString();
}

TEST(BookExport, AnEpubOfNoChaptersPassesEpubcheckToo)
{
    // The smallest input: no chapters, and a null title, author and address. The result must still
    // be a valid book.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.epub"));
    library::exportEpub({QString(), QString(), QString()}, MemoryBook({}), path);
    int exitCode = -1;
    const QString report = epubcheckReport(path, &exitCode);
    if (report.isNull())
        GTEST_SKIP() << "epubcheck is not installed (Debian package epubcheck): the EPUB was not validated";
    EXPECT_EQ(exitCode, 0) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("No errors or warnings detected"))) << report.toStdString();
}

// --- Failed exports -----------------------------------------------------------------------------

using Export = void (*)(const library::BookDescription &, const library::ChapterSource &, const QString &,
                        const library::ExportProgress &);
// Lets each failure test run over both formats. Default arguments do not apply through a function
// pointer, so the calls below pass the progress argument even when it is {}.
const std::pair<const char *, Export> formats[] = {{"book.txt", &library::exportTxt},
                                                   {"book.epub", &library::exportEpub}};

// About 450,000 digits in all, so an export is well under way when it fails. The qint64 casts are
// needed: 7919 * 104729 is 829,348,951, and three times that already exceeds a 32-bit int.
std::vector<StoredChapter> bigChapters()
{
    std::vector<StoredChapter> stored;
    for (int i = 0; i < 200; ++i) {
        QString text;
        // Numbers that differ, so that the compressed archive is large too.
        for (int p = 0; p < 200; ++p)
            text += QString::number(qint64(i) * 7919 * 104729 + qint64(p) * 15485863);
        stored.push_back({QStringLiteral("第%1章").arg(i + 1), text});
    }
    return stored;
}

TEST(BookExport, AReadOnlyFolderLeavesNoFileAndSaysWhy)
{
    for (const auto &[name, write] : formats) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(name));
        try {
            // Declared inside the try block so that unwinding destroys it before the handler and
            // the folder listing below run.
            const ReadOnlyFolder readOnly(dir.path());
            write({QStringLiteral("书"), QStringLiteral("人"), QString()}, MemoryBook(ordinaryChapters()), path, {});
            ADD_FAILURE() << "the export did not fail";
        } catch (const platform::Error &error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("The book could not be exported to \"") + path))
                << error.what();
        }
        // Hidden entries are listed as well, so a temporary file with a leading dot would be found
        // too.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

TEST(BookExport, AFullDiskLeavesNoHalfFileAndKeepsTheOldOne)
{
    for (const auto &[name, write] : formats) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(name));
        {
            // In a block of its own, so the file is closed and its text written out before the
            // export starts on the same path.
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the old file");
        }
        try {
            // The chapters from bigChapters hold far more than the 64 * 1024 given here, so the
            // failure comes in the middle of writing.
            const FullDisk full(64 * 1024);
            write({QStringLiteral("书"), QStringLiteral("人"), QString()}, MemoryBook(bigChapters()), path, {});
            ADD_FAILURE() << "the export did not fail";
        } catch (const platform::Error &error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("The book could not be exported to \"") + path))
                << error.what();
        }
        // A failed export may not touch the file it was to replace; the listing after this also
        // shows that no temporary file was left beside it.
        EXPECT_EQ(fileBytes(path), QByteArray("the old file"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QString::fromLatin1(name)});
    }
}

TEST(BookExport, ACancelledExportLeavesNoFile)
{
    for (const auto &[name, write] : formats) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(name));
        int calls = 0;
        // The callback answers whether to go on. It sees done as 1, 2 and 3 and refuses at 3,
        // which gives the three calls expected below; a fourth would mean that the refusal was not
        // obeyed at once.
        EXPECT_THROW(write({QStringLiteral("书"), QStringLiteral("人"), QString()}, MemoryBook(bigChapters()), path,
                           [&](int done, int total) {
                               ++calls;
                               EXPECT_EQ(total, 200);
                               return done < 3;
                           }),
                     platform::Error);
        EXPECT_EQ(calls, 3);
        // Refused at the very first call. The message must be the ordinary export failure for this
        // path, with the cancellation as its reason.
        try {
            write({QStringLiteral("书"), QString(), QString()}, MemoryBook(bigChapters()), path,
                  [](int, int) { return false; });
        } catch (const platform::Error &error) {
            EXPECT_EQ(error.message(), library::exportFailure(path, library::exportCancelled()));
        }
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

} // namespace
