// Where the program keeps its files: beside a copy of the program the user can write to, else
// (an installed copy, a copy in a folder the user cannot write to) in the user's data folder for
// the program. The program file is placed in temporary folders laid out as a portable copy or as
// an installed prefix.
#include "Unit1.h"
#include "Unit2.h"
#include "demo_site.h"
#include "platform/programfolder.h"
#include "printers.h"
#include "program_copy.h"
#include "program_folder_override.h"
#include "readonly_folder.h"
#include "recorders.h"
#include "store_favourites.h"
#include "store_settings.h"
#include "window_helpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// The permission bits of a folder.
int modeOf(const QString &path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Every file and folder below root, with the size of each file.
QStringList treeOf(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        entries << info.filePath() + (info.isDir() ? u("/") : u(" ") + QString::number(info.size()));
    }
    entries.sort();
    return entries;
}

class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        ASSERT_TRUE(dataFolder.startsWith(QDir::homePath())) << dataFolder.toStdString();
        // A fresh account: not even the data home exists yet.
        dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        ASSERT_TRUE(dataFolder.startsWith(dataHome + u("/")));
        ASSERT_TRUE(QDir(dataHome).removeRecursively());
    }
    void TearDown() override { QDir(dataHome).removeRecursively(); }

    // The folder the program chooses itself, whatever a test set before.
    const ProgramFolderOverride chosenFolder{QString()};
    QString dataFolder, dataHome;
};

struct PlaceCase {
    const char *name;
    bool installed;
    bool readOnly;   // the program file's folder cannot be written by the user
    bool besideCopy; // the files are kept beside the program file
};

class ProgramFolderPlace : public ProgramFolder, public ::testing::WithParamInterface<PlaceCase> { };

TEST_P(ProgramFolderPlace, BesideAWritablePortableCopyElseInTheDataFolder)
{
    const PlaceCase &c = GetParam();
    ProgramCopy copy(c.installed);
    ASSERT_TRUE(copy.isValid());
    const ProgramFileOverride placed(copy.file);
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (c.readOnly)
        readOnly = std::make_unique<ReadOnlyFolder>(copy.bin);

    const QString folder = platform::programFolder();
    EXPECT_EQ(store::settingsPath(), folder + u("Config.ini"));
    EXPECT_EQ(store::favouritesPath(), folder + u("shoucang.ini"));
    readOnly.reset();
    if (c.besideCopy) {
        EXPECT_EQ(folder, copy.bin + u("/"));
        EXPECT_FALSE(QFileInfo::exists(dataHome)); // nothing made in the data home
    } else {
        EXPECT_EQ(folder, dataFolder + u("/"));
        // Made on first use, with its missing parents, private as the base-directory rules ask.
        EXPECT_TRUE(QFileInfo(dataFolder).isDir());
        EXPECT_EQ(modeOf(dataFolder), 0700);
        EXPECT_EQ(modeOf(dataHome), 0700);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ProgramFolderPlace,
    ::testing::Values(PlaceCase{"PortableWritable", false, false, true},
                      PlaceCase{"PortableReadOnly", false, true, false},
                      // An installed copy in a prefix the user owns (~/.local) keeps nothing in bin.
                      PlaceCase{"InstalledWritable", true, false, false},
                      PlaceCase{"InstalledReadOnly", true, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A portable copy in a folder other users can write to (a copy under /tmp, a folder shared with
// a group) keeps nothing there: another user could plant files or links beside the program.
struct SharedCase {
    const char *name;
    int mode;        // of the program file's folder
    bool otherOwner; // the folder belongs to another user
    bool besideCopy;
};

void PrintTo(const SharedCase &c, std::ostream *os) { *os << c.name; }

class ProgramFolderShared : public ProgramFolder, public ::testing::WithParamInterface<SharedCase> { };

TEST_P(ProgramFolderShared, AFolderOtherUsersCanWriteIsNotUsed)
{
    const SharedCase &c = GetParam();
    if (c.otherOwner && ::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    ProgramCopy copy(false);
    ASSERT_TRUE(copy.isValid());
    const ProgramFileOverride placed(copy.file);
    const QByteArray bin = QFile::encodeName(copy.bin);
    ASSERT_EQ(::chmod(bin.constData(), mode_t(c.mode)), 0);
    if (c.otherOwner) {
        ASSERT_EQ(::chown(bin.constData(), 65534, 65534), 0); // nobody
    }
    EXPECT_EQ(platform::programFolder(), c.besideCopy ? copy.bin + u("/") : dataFolder + u("/"));
    EXPECT_EQ(store::settingsPath(), platform::programFolder() + u("Config.ini"));
    if (!c.besideCopy) {
        EXPECT_EQ(modeOf(dataFolder), 0700);
    }
    ::chown(bin.constData(), ::geteuid(), ::getegid());
    ::chmod(bin.constData(), 0700);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgramFolderShared,
                         ::testing::Values(SharedCase{"Private0700", 0700, false, true},
                                           SharedCase{"ReadableByAll0755", 0755, false, true},
                                           SharedCase{"StickyWritableByAll1777", 01777, false, false},
                                           SharedCase{"WritableByAll0777", 0777, false, false},
                                           SharedCase{"WritableByOthers0703", 0703, false, false},
                                           SharedCase{"WritableByTheGroup0770", 0770, false, false},
                                           SharedCase{"OwnedByAnotherUser0755", 0755, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProgramFolder, ExistingDataFolderKeepsItsPermissions)
{
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    ASSERT_TRUE(QFile::setPermissions(dataFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadGroup | QFile::ExeGroup));
    ProgramCopy copy(true);
    const ProgramFileOverride placed(copy.file);
    EXPECT_EQ(platform::programFolder(), dataFolder + u("/"));
    EXPECT_EQ(modeOf(dataFolder), 0750);
}

TEST_F(ProgramFolder, FolderSetByATestWins)
{
    ProgramCopy copy(true);
    QTemporaryDir elsewhere;
    // The folder first: its guard asks for the folder in force, which for an installed copy would
    // make the data folder.
    const ProgramFolderOverride set(elsewhere.path());
    const ProgramFileOverride placed(copy.file);
    EXPECT_EQ(platform::programFolder(), elsewhere.path() + u("/"));
    EXPECT_FALSE(QFileInfo::exists(dataHome));
}

// An installed copy in a read-only prefix, run twice against the demo site: the page file, the
// settings and the favourites are written to the data folder, nothing to the prefix, and the
// second run reads them back.
TEST_F(ProgramFolder, InstalledCopyKeepsItsFilesInTheDataFolderAcrossRuns)
{
    DemoSite site;
    ASSERT_TRUE(site.isRunning());
    MessageRecorder messages;
    ProgramCopy copy(true);
    const ProgramFileOverride placed(copy.file);
    const QStringList prefixBefore = treeOf(copy.root.path());
    {
        ReadOnlyFolder readOnlyBin(copy.bin);
        ReadOnlyFolder readOnlyPrefix(copy.root.path());
        auto form1 = makeMainWindow(site.base());
        auto form2 = makeReaderWindow(*form1);
        const int row = form1->addBookRow(u("1"), {site.base() + u("/book/1.html"), u("星海符师"), QString(), QString(),
                                                   QString(), QString(), QString(), QString()});
        form1->ListView1->selectRow(row);
        form1->ListView1DblClick();
        ASSERT_EQ(form1->ListView2->rowCount(), 3);
        selectRow(form1->ListView2, 0);
        form1->tiaozhuan(int(paging::ChapterMove::Stay));
        settle();
        form2->Button5->click(); // zoom in: 1.1
        form1->N32->trigger();   // keep the book
        form2->close();
        settle();
    }
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(u("\n")).toStdString();
    EXPECT_EQ(treeOf(copy.root.path()), prefixBefore);

    const QString folder = dataFolder + u("/");
    EXPECT_TRUE(QFileInfo(folder + u("temp/temp.html")).size() > 0);
    EXPECT_TRUE(QFileInfo(folder + u("Config.ini")).isFile());
    EXPECT_TRUE(QFileInfo(folder + u("shoucang.ini")).isFile());

    // The second run.
    auto form1 = makeMainWindow(site.base());
    ASSERT_EQ(form1->ListView1->rowCount(), 1);
    EXPECT_EQ(form1->ListView1->text(0, BookColumn::Title), u("星海符师"));
    EXPECT_EQ(store::ReaderSettings().zoom(), u("1.1"));
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(u("\n")).toStdString();
}

} // namespace
