// Two copies of the program in one folder: each read-modify-write of yuedu.ini, shoucang.ini and
// Config.ini holds the folder's lock, so two processes (tolvane-ini-writer-copy, the program's own
// stores) that write 300 values each at the same time lose none; two threads of one process
// neither. A copy that keeps the folder locked too long makes the write fail with the file's
// name, and leaves the file as it was.
#include "file_bytes.h"
#include "platform/error.h"
#include "platform/inifile.h"
#include "printers.h"
#include "program_folder_override.h"
#include "store_favourites.h"
#include "store_readingpositions.h"
#include "store_settings.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <thread>

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

constexpr int perCopy = 300;

class TwoCopies : public ::testing::Test {
protected:
    TemporaryProgramFolder folder;

    // Runs two copies of the writer of that kind at once, tags "a" and "b"; each must report no
    // failed write.
    void runTwoCopies(const char *kind)
    {
        ASSERT_TRUE(folder.isValid());
        std::unique_ptr<QProcess> copies[2];
        const char *tags[2] = {"a", "b"};
        for (int i = 0; i < 2; ++i) {
            copies[i] = std::make_unique<QProcess>();
            copies[i]->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            copies[i]->start(QStringLiteral(TOLVANE_INI_WRITER_COPY_EXE),
                             {QString::fromLatin1(kind), folder.path() + u("/"), QString::fromLatin1(tags[i]),
                              QString::number(perCopy)});
            ASSERT_TRUE(copies[i]->waitForStarted()) << copies[i]->errorString().toStdString();
        }
        for (auto &copy : copies) { // both have started: now they write at the same time
            copy->write("go\n");
            ASSERT_TRUE(copy->waitForBytesWritten());
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(copies[i]->waitForFinished(120000)) << tags[i];
            EXPECT_EQ(copies[i]->exitStatus(), QProcess::NormalExit) << tags[i];
            EXPECT_EQ(copies[i]->exitCode(), 0) << tags[i];
            EXPECT_EQ(copies[i]->readAllStandardOutput().trimmed(), QByteArray("0")) << "writes that failed in " << tags[i];
        }
    }
    // The 600 texts format gives for the tags "a" and "b" and the numbers 1 to 300 that found
    // lacks (the first few), and how many there are.
    static void expectAll(const QString &format, const QSet<QString> &found)
    {
        QStringList missing;
        for (const char *tag : {"a", "b"}) {
            for (int n = 1; n <= perCopy; ++n) {
                const QString text = format.arg(QString::fromLatin1(tag)).arg(n);
                if (!found.contains(text))
                    missing.append(text);
            }
        }
        EXPECT_EQ(missing.size(), 0) << "lost, among others: " << missing.mid(0, 5).join(u(", ")).toStdString();
        EXPECT_EQ(found.size(), 2 * perCopy);
    }
};

QSet<QString> storedAddresses()
{
    QSet<QString> addresses;
    for (const store::ReadingPosition &p : store::readReadingPositions())
        addresses.insert(p.address);
    return addresses;
}

TEST_F(TwoCopies, ReadingPositionsOfBothAreAllKept)
{
    runTwoCopies("positions");
    expectAll(u("http://site/%1/%2/%2.html"), storedAddresses());
}

TEST_F(TwoCopies, FavouritesOfBothAreAllKeptUnderKeysOneToSixHundred)
{
    runTwoCopies("favourites");
    const QStringList values = store::readFavouritesInOrder(); // keys 1, 2, ... without a gap
    QSet<QString> firstFields;
    for (const QString &value : values)
        firstFields.insert(value.section(QLatin1Char('|'), 0, 0));
    EXPECT_EQ(values.size(), 2 * perCopy);
    expectAll(u("%1 %2"), firstFields);
}

TEST_F(TwoCopies, SettingsOfBothAreAllKept)
{
    runTwoCopies("settings");
    QSet<QString> keys;
    for (const auto &[key, value] : platform::IniFile(store::settingsPath()).readSection(u("系统设置")))
        keys.insert(key + u("=") + value);
    expectAll(u("%1-%2=%2"), keys);
}

// The window's thread and the reading-position writer's thread of one copy wait for each other too.
TEST_F(TwoCopies, TwoThreadsOfOneCopyLoseNothing)
{
    ASSERT_TRUE(folder.isValid());
    auto write = [](const char *tag) {
        for (int n = 1; n <= perCopy; ++n) {
            const QString book = u("http://site/") + QString::fromLatin1(tag) + u("/%1/").arg(n);
            EXPECT_TRUE(store::rememberChapters({{book, book + u("%1.html").arg(n), u("第%1").arg(n)}},
                                                store::readingPositionsPath()));
        }
    };
    std::thread other(write, "b");
    write("a");
    other.join();
    expectAll(u("http://site/%1/%2/%2.html"), storedAddresses());
}

// Another program that holds the folder's lock longer than a write waits: the write fails, naming
// the file, and the file stays as it was; reading never waits. Once the lock is let go, writes go
// through again.
TEST_F(TwoCopies, AFolderKeptLockedTooLongFailsTheWriteAndChangesNothing)
{
    ASSERT_TRUE(folder.isValid());
    const QString path = store::settingsPath();
    writeBytes(path, "[a]\r\nk=old\r\n");
    const int other = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0); // an open folder of its own: as another process holds it

    platform::IniFile ini(path);
    EXPECT_EQ(ini.readString(u("a"), u("k"), QString()), u("old"));
    std::optional<QString> error;
    try {
        ini.writeString(u("a"), u("k"), u("new"));
    } catch (const platform::Error &e) {
        error = e.message();
    }
    EXPECT_EQ(error, u("Unable to write to ") + path + u(": another program keeps its folder locked"));
    EXPECT_EQ(readBytes(path), QByteArray("[a]\r\nk=old\r\n"));
    EXPECT_FALSE(store::rememberChapters({{u("b"), u("b1"), u("t")}}, store::readingPositionsPath()));
    EXPECT_FALSE(QFile::exists(store::readingPositionsPath()));

    ::close(other);
    ini.writeString(u("a"), u("k"), u("new"));
    EXPECT_EQ(readBytes(path), QByteArray("[a]\r\nk=new\r\n"));
    EXPECT_TRUE(store::rememberChapters({{u("b"), u("b1"), u("t")}}, store::readingPositionsPath()));
}

} // namespace
