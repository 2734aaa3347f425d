// The two stored files in bad shape: a read-only program folder, files that are missing,
// unreadable, a folder, a FIFO, a link to a device, over 16 MB, random bytes, a zoom that is no number, a disk that fills up while a new
// file is written, and the leftover of a write that never reached its rename. The program starts,
// shows what it can read, names the file when a write fails, and never loses a stored favourite
// or setting.
#include "Unit1.h"
#include "Unit2.h"
#include "file_bytes.h"
#include "full_disk.h"
#include "platform/codepage.h"
#include "printers.h"
#include "readonly_folder.h"
#include "store_settings.h"
#include "test_windows.h"
#include "window_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

QString u(const char *text) { return QString::fromUtf8(text); }

QStringList book(const QString &title)
{
    return {u("http://site.example/book/") + title + u(".html"),
            title,
            u("http://site.example/read/1.html"),
            u("第一章"),
            u("作者"),
            u("1000"),
            u("2024-01-01"),
            u("连载")};
}

// What is in force while the user works: a read-only folder, a locked file, a full disk.
using During = std::function<std::shared_ptr<void>(const QString &folder, const QString &file)>;

std::shared_ptr<void> nothing(const QString &, const QString &) { return {}; }

class FilesTest : public WithReader<SiteTest<NoSite>> {
protected:
    void start()
    {
        form2.reset();
        form1.reset();
        openWindows(ReaderActivation::AsInTheProgram);
    }

    QStringList shownTitles() const
    {
        QStringList titles;
        for (int i = 0; i < form1->ListView1->rowCount(); ++i)
            titles << form1->ListView1->text(i, BookColumn::Title);
        return titles;
    }

    QString favouritesPath() const { return folder.filePath(u("shoucang.ini")); }
    QString settingsPath() const { return folder.filePath(u("Config.ini")); }
    QStringList folderEntries() const
    {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// Two stored favourites in GBK.
QByteArray twoFavourites()
{
    return codepage::toAnsi(u("[收藏]\r\n1=") + book(u("甲书")).join(QLatin1Char('|')) + u("\r\n2=")
                            + book(u("乙书")).join(QLatin1Char('|')) + u("\r\n"));
}

QByteArray storedSettings()
{
    return codepage::toAnsi(u("[系统设置]\r\n页面缩减=1.5\r\n字体加粗=open\r\n背景颜色=FFFFCC\r\n"));
}

std::shared_ptr<void> readOnlyFolder(const QString &folder, const QString &)
{
    return std::make_shared<ReadOnlyFolder>(folder);
}
std::shared_ptr<void> lockedFile(const QString &, const QString &file)
{
    return std::make_shared<UnreadableFile>(file);
}
std::shared_ptr<void> fullDisk(const QString &, const QString &) { return std::make_shared<FullDisk>(16); }

// ---------------------------------------------------------------------------------------------
// shoucang.ini: start, add a book, show the favourites, delete the first, start again.

struct FavouritesCase {
    const char *name;
    std::function<void(const QString &folder, const QString &file)> prepare;
    During during;
    QStringList shownAtStart;
    bool writesSucceed;
    QStringList shownAfterRestart;
    std::function<void(const QByteArray &finalBytes)> finalCheck = {};
    const char *problem = nullptr; // what the write error says is wrong with the file
};

class FavouritesFileTest : public FilesTest, public ::testing::WithParamInterface<FavouritesCase> { };

TEST_P(FavouritesFileTest, StartsWritesOrNamesTheFileAndLosesNothing)
{
    const FavouritesCase &c = GetParam();
    const QString file = favouritesPath();
    c.prepare(folder.path(), file);
    const QByteArray before = readBytes(file);
    const QStringList entriesBefore = folderEntries();
    const QString writeError = u("Unable to write to ") + file + (c.problem ? u(": ") + u(c.problem) : QString());
    {
        const auto guard = c.during(folder.path(), file);
        start();
        EXPECT_EQ(shownTitles(), c.shownAtStart);
        EXPECT_TRUE(form1->N34->isChecked());
        EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(u("\n")).toStdString();
        const QString countBefore = form1->muqianshouchang;

        form1->ListView1->selectRow(form1->addBookRow(u("9"), book(u("新书"))));
        form1->N32->trigger();
        if (c.writesSucceed) {
            EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(u("\n")).toStdString();
        } else {
            EXPECT_EQ(messages.messages, QStringList{writeError});
            // A favourite that was not stored takes no key.
            EXPECT_EQ(form1->muqianshouchang, countBefore);
        }
        messages.messages.clear();

        form1->N34->trigger();
        if (form1->ListView1->rowCount() > 0)
            form1->ListView1->selectRow(0);
        form1->N33->trigger();
        if (c.writesSucceed)
            EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(u("\n")).toStdString();
        else
            EXPECT_EQ(messages.messages, QStringList{writeError});
    }
    if (!c.writesSucceed) {
        EXPECT_EQ(readBytes(file), before);
        // No temporary file is left behind by the failed writes.
        EXPECT_EQ(folderEntries(), entriesBefore);
    }

    start();
    EXPECT_EQ(shownTitles(), c.shownAfterRestart);
    if (c.finalCheck)
        c.finalCheck(readBytes(file));
}

void writeTwoFavourites(const QString &, const QString &file) { writeBytes(file, twoFavourites()); }

// A favourite longer than a read takes (2047 characters), cut where it no longer shows.
QString overlongValue()
{
    QStringList fields = book(u("长书"));
    fields[2] = u("http://site.example/read/") + QString(3000, QLatin1Char('x')) + u(".html");
    return fields.join(QLatin1Char('|'));
}

const char *const notRegular = "it is not a regular file";
const char *const tooLarge = "it is larger than 16 MB";

void makeFifo(const QString &, const QString &file) { ASSERT_EQ(mkfifo(QFile::encodeName(file).constData(), 0600), 0); }
void linkToDevZero(const QString &, const QString &file) { ASSERT_TRUE(QFile::link(u("/dev/zero"), file)); }

const QStringList none;
const QStringList both{u("甲书"), u("乙书")};
const QStringList afterDelete{u("乙书"), u("新书")};

INSTANTIATE_TEST_SUITE_P(
    Spoilt, FavouritesFileTest,
    ::testing::Values(
        FavouritesCase{"ReadOnlyFolder", writeTwoFavourites, readOnlyFolder, both, false, both},
        // The book added is the one row shown, so the deletion takes it again.
        FavouritesCase{"Missing", [](const QString &, const QString &) {}, nothing, none, true, none},
        FavouritesCase{"Unreadable", writeTwoFavourites, lockedFile, none, false, both},
        FavouritesCase{"FolderInTheWay",
                       [](const QString &, const QString &file) { ASSERT_TRUE(QDir().mkdir(file)); },
                       nothing,
                       none,
                       false,
                       none,
                       {},
                       notRegular},
        // Nothing but a regular file is read (a FIFO would never answer, a device never end),
        // and nothing else is replaced.
        FavouritesCase{"Fifo", makeFifo, nothing, none, false, none, {}, notRegular},
        FavouritesCase{"LinkToDevZero", linkToDevZero, nothing, none, false, none, {}, notRegular},
        FavouritesCase{"Over16MB",
                       [](const QString &, const QString &file) { writeOversizedFile(file, twoFavourites()); },
                       nothing,
                       none,
                       false,
                       none,
                       {},
                       tooLarge},
        FavouritesCase{"RandomBytes1",
                       [](const QString &, const QString &file) { writeBytes(file, randomBytes(1, 4096)); }, nothing,
                       none, true, none},
        FavouritesCase{"RandomBytes2",
                       [](const QString &, const QString &file) { writeBytes(file, randomBytes(2, 65536)); }, nothing,
                       none, true, none},
        FavouritesCase{"RandomBytesAroundTheSection",
                       [](const QString &, const QString &file) {
                           writeBytes(file, randomBytes(3, 2000) + "\r\n" + twoFavourites() + randomBytes(4, 2000));
                       },
                       nothing, both, true, afterDelete},
        FavouritesCase{"DiskFullWhileWriting", writeTwoFavourites, fullDisk, both, false, both},
        FavouritesCase{"LeftoverOfAnInterruptedWrite",
                       [](const QString &folder, const QString &file) {
                           writeTwoFavourites(folder, file);
                           // What a write that died before its rename leaves: a half temporary file.
                           writeBytes(file + u(".Xy12Ab"), codepage::toAnsi(u("[收藏]\r\n1=半")));
                       },
                       nothing, both, true, afterDelete},
        FavouritesCase{"OverlongFavouriteThatDoesNotShow",
                       [](const QString &, const QString &file) {
                           writeBytes(file, codepage::toAnsi(u("[收藏]\r\n1=") + book(u("甲书")).join(QLatin1Char('|'))
                                                             + u("\r\n2=") + overlongValue() + u("\r\n")));
                       },
                       nothing,
                       {u("甲书")},
                       true,
                       {u("新书")},
                       [](const QByteArray &finalBytes) {
                           // Kept whole by the deletion, not cut to what a read takes.
                           EXPECT_TRUE(finalBytes.contains(codepage::toAnsi(overlongValue())));
                       }}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Config.ini: zoom in, zoom out, bold on, natural size, then read the settings back.

struct SettingsCase {
    const char *name;
    std::function<void(const QString &folder, const QString &file)> prepare;
    During during;
    // Messages in order; "W" stands for the write error naming the file.
    QStringList messages;
    bool writesSucceed;
    // Zoom, bold and background colour read back afterwards.
    QStringList storedAfter;
    const char *problem = nullptr; // what the write error says is wrong with the file
};

class SettingsFileTest : public FilesTest, public ::testing::WithParamInterface<SettingsCase> { };

TEST_P(SettingsFileTest, CommandsNameTheFileOrStoreAndLoseNothing)
{
    const SettingsCase &c = GetParam();
    const QString file = settingsPath();
    c.prepare(folder.path(), file);
    const QByteArray before = readBytes(file);
    const QStringList entriesBefore = folderEntries();
    {
        const auto guard = c.during(folder.path(), file);
        start();
        form2->Button5->click();
        form2->Button6->click();
        form2->CheckBox1->click();
        form2->Button7->click();
    }
    QStringList expected = c.messages;
    expected.replaceInStrings(QRegularExpression(u("^W$")),
                              u("Unable to write to ") + file + (c.problem ? u(": ") + u(c.problem) : QString()));
    EXPECT_EQ(messages.messages, expected);
    if (!c.writesSucceed) {
        EXPECT_EQ(readBytes(file), before);
        EXPECT_EQ(folderEntries(), entriesBefore);
    }
    const store::ReaderSettings settings;
    EXPECT_EQ((QStringList{settings.zoom(), settings.bold(), settings.backgroundColour()}), c.storedAfter);
}

void writeSettings(const QString &, const QString &file) { writeBytes(file, storedSettings()); }

const QString boldOnMessage = u("字体加粗下一章开启,");
// Zoom in, zoom out, bold (its message, then the write) and natural size each write.
const QStringList failingWrites{u("W"), u("W"), boldOnMessage, u("W"), u("W")};
// Without a readable zoom, zoom out writes nothing.
const QStringList failingWritesNoZoom{u("W"), boldOnMessage, u("W"), u("W")};
const QStringList storedAsBefore{u("1.5"), u("open"), u("FFFFCC")};

INSTANTIATE_TEST_SUITE_P(
    Spoilt, SettingsFileTest,
    ::testing::Values(
        SettingsCase{"ReadOnlyFolder", writeSettings, readOnlyFolder, failingWrites, false, storedAsBefore},
        SettingsCase{"Missing",
                     [](const QString &, const QString &) {},
                     nothing,
                     {boldOnMessage},
                     true,
                     {u("1"), u("open"), QString()}},
        // Unreadable, the zoom reads as missing, and the write that follows is refused.
        SettingsCase{"Unreadable", writeSettings, lockedFile, failingWritesNoZoom, false, storedAsBefore},
        SettingsCase{"FolderInTheWay",
                     [](const QString &, const QString &file) { ASSERT_TRUE(QDir().mkdir(file)); },
                     nothing,
                     failingWritesNoZoom,
                     false,
                     {QString(), QString(), QString()},
                     notRegular},
        SettingsCase{
            "Fifo", makeFifo, nothing, failingWritesNoZoom, false, {QString(), QString(), QString()}, notRegular},
        SettingsCase{"LinkToDevZero",
                     linkToDevZero,
                     nothing,
                     failingWritesNoZoom,
                     false,
                     {QString(), QString(), QString()},
                     notRegular},
        SettingsCase{"Over16MB",
                     [](const QString &, const QString &file) { writeOversizedFile(file, storedSettings()); },
                     nothing,
                     failingWritesNoZoom,
                     false,
                     {QString(), QString(), QString()},
                     tooLarge},
        SettingsCase{"RandomBytes",
                     [](const QString &, const QString &file) { writeBytes(file, randomBytes(5, 8192)); },
                     nothing,
                     {boldOnMessage},
                     true,
                     {u("1"), u("open"), QString()}},
        SettingsCase{"ZoomIsNoNumber",
                     [](const QString &, const QString &file) {
                         writeBytes(file, codepage::toAnsi(u("[系统设置]\r\n页面缩减=abc\r\n字体加粗=close\r\n"
                                                             "背景颜色=FFFFCC\r\n")));
                     },
                     nothing,
                     {u("'abc' is not a valid floating point value"), u("'abc' is not a valid floating point value"),
                      boldOnMessage},
                     true,
                     {u("1"), u("open"), u("FFFFCC")}},
        SettingsCase{"DiskFullWhileWriting", writeSettings, fullDisk, failingWrites, false, storedAsBefore},
        SettingsCase{"LeftoverOfAnInterruptedWrite",
                     [](const QString &folder, const QString &file) {
                         writeSettings(folder, file);
                         writeBytes(file + u(".Qw34Er"), codepage::toAnsi(u("[系统设置]\r\n页面")));
                     },
                     nothing,
                     {boldOnMessage},
                     true,
                     {u("1"), u("open"), u("FFFFCC")}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
