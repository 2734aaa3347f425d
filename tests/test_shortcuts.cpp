// The shortcuts made when the main window is shown: desktop entries on the desktop and in the
// application menu, in the temporary HOME the test main() sets up.
#include "Unit1.h"
#include "Unit2.h"
#include "file_bytes.h"
#include "platform/programfolder.h"
#include "platform/shortcuts.h"
#include "printers.h"
#include "program_copy.h"
#include "program_folder_override.h"
#include "readonly_folder.h"
#include "test_windows.h"
#include "window_fixtures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>

#include <sys/stat.h>

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// The system's text for a refused permission, in the user's language ("Permission denied").
QString permissionDenied() { return QString::fromLocal8Bit(std::strerror(EACCES)); }

// A desktop entry's text (UTF-8).
QString readText(const QString &path) { return QString::fromUtf8(readBytes(path)); }

int modeOf(const QString &path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Every file and folder below the folders, each file with its time of change and a digest of its
// bytes.
QStringList filesBelow(const QStringList &folders)
{
    QStringList entries;
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info = it.nextFileInfo();
            QString entry = info.filePath();
            if (info.isFile())
                entry += u(" ") + info.lastModified().toString(Qt::ISODateWithMs) + u(" ")
                         + QString::fromLatin1(
                             QCryptographicHash::hash(readBytes(info.filePath()), QCryptographicHash::Sha1).toHex());
            entries << entry;
        }
    }
    entries.sort();
    return entries;
}

class Shortcuts : public SiteTest<NoSite> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SiteTest::SetUp());
        desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        programs = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        ASSERT_TRUE(desktop.startsWith(QDir::homePath())) << desktop.toStdString();
        ASSERT_TRUE(programs.startsWith(QDir::homePath())) << programs.toStdString();
        ASSERT_TRUE(QDir().mkpath(desktop));
        ASSERT_TRUE(QDir().mkpath(programs));
        desktopEntry = desktop + u("/Tolvane小说阅读器V2.0.desktop");
        menuFolder = programs + u("/Tolvane软件工作室");
        menuEntry = menuFolder + u("/Tolvane小说阅读器V2.0.desktop");
    }
    void TearDown() override
    {
        QDir(desktop).removeRecursively();
        QDir(programs).removeRecursively();
    }

    std::unique_ptr<TForm1> makeForm() { return makeMainWindow(siteBase()); }

    // The entry as it is written for this program.
    QString expectedEntry() const
    {
        const QString program = platform::programFile();
        const QString icon = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                             + u("/icons/hicolor/256x256/apps/tolvane-reader.png");
        return (u("[Desktop Entry]\nType=Application\nVersion=1.4\nName=Tolvane小说阅读器V2.0\n") + u("Exec=\"")
                + program + u("\"\nTryExec=") + program + u("\nPath=") + folder.path() + u("/\nIcon=") + icon
                + u("\nTerminal=false\n"));
    }

    QString desktop, programs, desktopEntry, menuFolder, menuEntry;
};

TEST_F(Shortcuts, FirstShowWritesBothEntriesAndTheFolder)
{
    auto form = makeForm();
    EXPECT_FALSE(QFileInfo::exists(desktopEntry)); // creating the window writes nothing
    form->show();
    EXPECT_EQ(readText(desktopEntry), expectedEntry());
    EXPECT_EQ(readText(menuEntry), expectedEntry());
    EXPECT_TRUE(QFileInfo(menuFolder).isDir());
    EXPECT_TRUE(QFileInfo(menuEntry).isExecutable());
    const QString icon = expectedEntry().section(u("Icon="), 1).section(u("\n"), 0, 0);
    // The largest picture of the icon: sharp where launchers draw it large or at twice the pixels.
    EXPECT_EQ(readBytes(icon), readBytes(u(":/icon-256.png")));
    EXPECT_EQ(QImage(icon).size(), QSize(256, 256));
    EXPECT_TRUE(messages.messages.isEmpty());
}

// A launcher shows an entry only while the program file TryExec names is there, so the entries of
// a copy that was removed or moved disappear from the desktop and the menu; and the entries pass
// the freedesktop validator, also for program paths with blanks, "%", quotes and backslashes.
TEST_F(Shortcuts, EntriesNameTheProgramToLookForAndAreValid)
{
    auto form = makeForm();
    form->show();
    QStringList entries{desktopEntry, menuEntry};
    for (const QString &entry : std::as_const(entries)) {
        const QString tryExec = readText(entry).section(u("\nTryExec="), 1).section(u("\n"), 0, 0);
        EXPECT_EQ(tryExec, platform::programFile()) << entry.toStdString();
        EXPECT_TRUE(QFileInfo(tryExec).isExecutable()) << tryExec.toStdString();
    }
    QTemporaryDir odd;
    for (const char *program : {"/opt/小说 阅读/r", "/opt/100%/r", "/o\"p$t`/r", "/o\\p/r"}) {
        entries << odd.filePath(QStringLiteral("odd%1.desktop").arg(entries.size()));
        ASSERT_TRUE((platform::ShellLink{u(program), u("/opt/r/"), QString()}.save(entries.last())));
    }

    const QString validator = QStandardPaths::findExecutable(u("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    for (const QString &entry : std::as_const(entries)) {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {entry});
        ASSERT_TRUE(validate.waitForFinished(30'000));
        EXPECT_EQ(validate.exitCode(), 0) << readBytes(entry).constData() << validate.readAll().constData();
    }
}

TEST_F(Shortcuts, LaterShowsChangeNothingWhileMenuEntryExists)
{
    auto form = makeForm();
    form->show();
    writeBytes(menuEntry, "edited by the user");
    QFile::remove(desktopEntry);
    for (int i = 0; i < 2; ++i) {
        form->hide();
        form->show();
    }
    EXPECT_EQ(readBytes(menuEntry), QByteArray("edited by the user"));
    EXPECT_FALSE(QFileInfo::exists(desktopEntry)); // never looked for
}

TEST_F(Shortcuts, MissingMenuEntryWritesBothAgain)
{
    auto form = makeForm();
    form->show();
    QFile::remove(menuEntry);
    writeBytes(desktopEntry, "old");
    form->hide();
    form->show();
    EXPECT_EQ(readText(desktopEntry), expectedEntry());
    EXPECT_EQ(readText(menuEntry), expectedEntry());
}

TEST_F(Shortcuts, ShowAfterTheReaderClosesChecksAgain)
{
    auto form = makeForm();
    form->show();
    QFile::remove(menuEntry);
    QFile::remove(desktopEntry);
    const auto reader = makeReaderWindow(*form, ReaderActivation::AsInTheProgram);
    form->hide();
    reader->show();
    reader->close(); // shows the main window again
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(readText(menuEntry), expectedEntry());
    EXPECT_EQ(readText(desktopEntry), expectedEntry());
}

TEST_F(Shortcuts, FolderExistingWithoutEntry)
{
    ASSERT_TRUE(QDir().mkpath(menuFolder));
    auto form = makeForm();
    form->show();
    EXPECT_EQ(readText(menuEntry), expectedEntry());
    EXPECT_EQ(readText(desktopEntry), expectedEntry());
    EXPECT_TRUE(messages.messages.isEmpty());
}

// Folders that do not exist are skipped; entries that cannot be written are skipped silently.
TEST_F(Shortcuts, MissingOrReadOnlyDesktopIsSkipped)
{
    for (const bool missing : {true, false}) {
        QDir(programs).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(programs));
        QDir(desktop).removeRecursively();
        std::unique_ptr<ReadOnlyFolder> readOnly;
        if (!missing) {
            ASSERT_TRUE(QDir().mkpath(desktop));
            readOnly = std::make_unique<ReadOnlyFolder>(desktop);
        }
        auto form = makeForm();
        form->show();
        readOnly.reset();
        EXPECT_FALSE(QFileInfo::exists(desktopEntry)) << missing;
        EXPECT_EQ(readText(menuEntry), expectedEntry()) << missing;
    }
    EXPECT_TRUE(messages.messages.isEmpty());
}

// A fresh account has no applications folder yet: the first showing makes it (with its missing
// parents, private as the base-directory rules ask), the menu folder and both entries.
TEST_F(Shortcuts, FreshHomeWithoutApplicationsFolder)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ASSERT_TRUE(programs.startsWith(dataHome + u("/")));
    ASSERT_TRUE(QDir(dataHome).removeRecursively());
    auto form = makeForm();
    form->show();
    EXPECT_EQ(readText(desktopEntry), expectedEntry());
    EXPECT_EQ(readText(menuEntry), expectedEntry());
    EXPECT_TRUE(QFileInfo(menuFolder).isDir());
    EXPECT_EQ(modeOf(programs), 0700);
    EXPECT_EQ(modeOf(dataHome), 0700);
    EXPECT_TRUE(messages.messages.isEmpty());

    // The second showing changes no file.
    const QStringList before = filesBelow({desktop, dataHome});
    form->hide();
    form->show();
    EXPECT_EQ(filesBelow({desktop, dataHome}), before);

    // A desktop entry the user deleted stays deleted.
    ASSERT_TRUE(QFile::remove(desktopEntry));
    form->hide();
    form->show();
    EXPECT_FALSE(QFileInfo::exists(desktopEntry));
    EXPECT_TRUE(messages.messages.isEmpty());
}

// An applications folder that cannot be made: the system's text, and the desktop entry is written.
TEST_F(Shortcuts, ApplicationsFolderThatCannotBeCreatedShowsTheSystemError)
{
    auto form = makeForm();
    form->show(); // places the icon the entries name
    ASSERT_TRUE(QFile::remove(desktopEntry));
    ASSERT_TRUE(QDir(programs).removeRecursively());
    {
        ReadOnlyFolder readOnly(QFileInfo(programs).path());
        form->hide();
        form->show();
    }
    EXPECT_EQ(messages.messages, QStringList{permissionDenied()});
    EXPECT_EQ(readText(desktopEntry), expectedEntry());
    EXPECT_FALSE(QFileInfo::exists(programs));
}

// An installed copy: the entries start the installed program and name the icon the install put in
// the icon theme; the menu entry stays out of the menu, which lists the installed entry instead,
// and still marks the shortcuts as made.
TEST_F(Shortcuts, InstalledCopyIsListedOnce)
{
    ProgramCopy copy(true);
    ASSERT_TRUE(copy.isValid());
    // Before the copy is placed: the guard asks for the folder in force, which for an installed
    // copy would make the data folder.
    const ProgramFolderOverride ownFolder{QString()};
    const ProgramFileOverride installed(copy.file);
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString icons = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u("/icons");
    ASSERT_TRUE(QDir(icons).removeRecursively());
    const QString entry = u("[Desktop Entry]\nType=Application\nVersion=1.4\nName=Tolvane小说阅读器V2.0\n")
                          + u("Exec=\"") + copy.file + u("\"\nTryExec=") + copy.file + u("\nPath=") + dataFolder
                          + u("/\nIcon=io.github.tolvane.Reader\nTerminal=false\n");

    auto form = makeForm();
    form->show();
    EXPECT_EQ(readText(desktopEntry), entry);
    EXPECT_EQ(readText(menuEntry), entry + u("NoDisplay=true\n"));
    EXPECT_FALSE(QFileInfo::exists(icons));

    const QStringList before = filesBelow({desktop, programs});
    form->hide();
    form->show();
    EXPECT_EQ(filesBelow({desktop, programs}), before);

    QFile::remove(menuEntry);
    QFile::remove(desktopEntry);
    form->hide();
    form->show();
    EXPECT_EQ(readText(desktopEntry), entry);
    EXPECT_EQ(readText(menuEntry), entry + u("NoDisplay=true\n"));
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(Shortcuts, FolderThatCannotBeCreatedShowsTheSystemError)
{
    auto form = makeForm();
    {
        ReadOnlyFolder readOnly(programs);
        form->show();
        form->hide();
        form->show();
    }
    EXPECT_EQ(messages.messages, (QStringList{permissionDenied(), permissionDenied()}));
    EXPECT_EQ(readText(desktopEntry), expectedEntry()); // written before the folder
    EXPECT_FALSE(QFileInfo::exists(menuFolder));
    EXPECT_THROW(platform::createFolder(programs + u("/no/such/parent")), platform::Error);
}

struct ExecCase {
    const char *name;
    const char *program;
    const char *execLine;
    const char *tryExecLine;
};

class ExecQuoting : public ::testing::TestWithParam<ExecCase> { };

// Exec= holds the program as one quoted argument; the desktop-entry string escapes apply on top.
TEST_P(ExecQuoting, ProgramPathIsOneArgument)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u("x.desktop"));
    ASSERT_TRUE((platform::ShellLink{u(GetParam().program), u("/opt/r/"), QString()}.save(file)));
    const QStringList lines = readText(file).split(u("\n"));
    EXPECT_TRUE(lines.contains(u(GetParam().execLine))) << readBytes(file).constData();
    EXPECT_TRUE(lines.contains(u(GetParam().tryExecLine))) << readBytes(file).constData();
    EXPECT_TRUE(lines.contains(u("Path=/opt/r/")));
    EXPECT_TRUE(lines.contains(u("Name=x")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecQuoting,
    ::testing::Values(
        ExecCase{"plain", "/opt/r/tolvane-reader", "Exec=\"/opt/r/tolvane-reader\"", "TryExec=/opt/r/tolvane-reader"},
        ExecCase{"blank_and_chinese", "/opt/小说 阅读/r", "Exec=\"/opt/小说 阅读/r\"", "TryExec=/opt/小说 阅读/r"},
        ExecCase{"percent", "/opt/100%/r", "Exec=\"/opt/100%%/r\"", "TryExec=/opt/100%/r"},
        ExecCase{"quote_dollar_backtick", "/o\"p$t`/r", "Exec=\"/o\\\\\"p\\\\$t\\\\`/r\"", "TryExec=/o\"p$t`/r"},
        ExecCase{"backslash", "/o\\p/r", "Exec=\"/o\\\\\\\\p/r\"", "TryExec=/o\\\\p/r"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
