// The INI layer: reads and writes of single values in GBK files, byte-exact preservation of the
// lines a write does not touch, atomic replacement and write errors.
#include "file_bytes.h"
#include "full_disk.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/inifile.h"
#include "platform/programfolder.h"
#include "printers.h"
#include "program_folder_override.h"
#include "readonly_folder.h"
#include "store_favourites.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>

#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using platform::IniFile;

namespace {

// Checks IniFile on real files in a temporary folder: a test plants exact bytes, reads or writes
// through IniFile, and compares both the values returned and the bytes then on disk. Two tables
// drive the simple reads and writes; the tests after them cover limits, quotes, sections stored
// more than once, UTF-16 files, failing writes and files that must not be read at all. Expected
// texts stand in the source as UTF-8, and this helper turns them into the bytes of a GBK file,
// while u() gives the strings that IniFile takes and returns.
QByteArray gbk(const char *utf8) { return codepage::toAnsi(QString::fromUtf8(utf8)); }
QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// Each test gets its own folder, removed with the fixture. The file itself does not exist until a
// test writes it, which the missing-file cases rely on.
class IniTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("test.ini")); }
};

struct ReadCase {
    // Also becomes the last part of the test's name, so it must be unique in its table and hold
    // only letters, digits and underscores.
    const char *name;
    QByteArray file;
    const char *section;
    const char *key;
    const char *expected; // nullptr: the default comes back
};

class IniRead : public IniTest, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(IniRead, GivesValueOrDefault)
{
    const ReadCase &c = GetParam();
    writeBytes(path(), c.file);
    // The default differs from every value in the table, so a key that is present but empty cannot
    // be mistaken for a missing one.
    const QString got = IniFile(path()).readString(u(c.section), u(c.key), u("<default>"));
    EXPECT_EQ(got, c.expected ? u(c.expected) : u("<default>"));
}

// The rules build on one another. Blanks around the value go first, then one pair of equal quotes
// at its two ends, and nothing after that: a value of two quotes, x and two quotes keeps one quote
// on each side, and blanks inside the quotes stay. A single quote character is no pair. The
// cr_only case asks for the second key, which is found only if a bare CR ends the line before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(ReadCase{"crlf", "[a]\r\nk=v\r\n", "a", "k", "v"}, ReadCase{"lf", "[a]\nk=v\n", "a", "k", "v"},
                      ReadCase{"cr_only", "[a]\rk=v\rx=y", "a", "x", "y"},
                      ReadCase{"no_final_newline", "[a]\r\nk=value", "a", "k", "value"},
                      ReadCase{"names_ignore_case", "[Section]\r\nKey=v\r\n", "SECTION", "kEY", "v"},
                      ReadCase{"blanks_trimmed", "  [ a ]  \r\n \t k \t= \t v w \t\r\n", "a", "k", "v w"},
                      ReadCase{"equals_in_value", "[a]\r\nk=x=y\r\n", "a", "k", "x=y"},
                      ReadCase{"empty_value_is_not_default", "[a]\r\nk=\r\n", "a", "k", ""},
                      ReadCase{"first_of_two_keys", "[a]\r\nk=1\r\nk=2\r\n", "a", "k", "1"},
                      ReadCase{"key_in_other_section", "[b]\r\nk=v\r\n[a]\r\nj=w\r\n", "a", "k", nullptr},
                      ReadCase{"key_before_any_section", "k=v\r\n[a]\r\n", "a", "k", nullptr},
                      ReadCase{"missing_section", "[b]\r\nk=v\r\n", "a", "k", nullptr},
                      ReadCase{"line_without_equals", "[a]\r\nk\r\nk=v\r\n", "a", "k", "v"},
                      ReadCase{"gbk_names_and_value", gbk("[收藏]\r\n键=书名|作者\r\n"), "收藏", "键", "书名|作者"},
                      ReadCase{"section_ends_at_next_header", "[a]\r\n[b]\r\nk=v\r\n", "a", "k", nullptr},
                      ReadCase{"empty_file", "", "a", "k", nullptr},
                      // One pair of enclosing quotes goes, as the Windows profile functions drop it.
                      ReadCase{"double_quotes", "[a]\r\nk=\"FF0000\"\r\n", "a", "k", "FF0000"},
                      ReadCase{"single_quotes", "[a]\r\nk='FF0000'\r\n", "a", "k", "FF0000"},
                      ReadCase{"quotes_after_trimming", "[a]\r\nk = \t\"v\"  \r\n", "a", "k", "v"},
                      ReadCase{"blanks_inside_quotes_kept", "[a]\r\nk=\" a b \"\r\n", "a", "k", " a b "},
                      ReadCase{"only_one_pair", "[a]\r\nk=\"\"x\"\"\r\n", "a", "k", "\"x\""},
                      ReadCase{"quote_inside_kept", "[a]\r\nk=\"a\"b\"\r\n", "a", "k", "a\"b"},
                      ReadCase{"two_quotes_read_empty", "[a]\r\nk=''\r\n", "a", "k", ""},
                      ReadCase{"lone_quote_kept", "[a]\r\nk=\"\r\n", "a", "k", "\""},
                      ReadCase{"different_quotes_kept", "[a]\r\nk=\"v'\r\n", "a", "k", "\"v'"},
                      ReadCase{"opening_quote_only_kept", "[a]\r\nk=\"v\r\n", "a", "k", "\"v"},
                      ReadCase{"closing_quote_only_kept", "[a]\r\nk=v'\r\n", "a", "k", "v'"},
                      ReadCase{"quotes_not_at_the_ends_kept", "[a]\r\nk= x \"b\" y \r\n", "a", "k", "x \"b\" y"},
                      ReadCase{"gbk_in_quotes", gbk("[系统设置]\r\n字体颜色=\"红色\"\r\n"), "系统设置", "字体颜色",
                               "红色"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniTest, MissingFileGivesDefault)
{
    EXPECT_EQ(IniFile(path()).readString(u("a"), u("k"), u("d")), u("d"));
    EXPECT_TRUE(IniFile(path()).readSection(u("a")).isEmpty());
}

TEST_F(IniTest, ReadIsCutAtMaxChars)
{
    // 5000 characters make 10000 bytes, so the two ways of counting differ: the default limit of
    // 2047 keeps 2047 characters, where a limit in bytes would keep about half of them.
    const QString longValue = QString(5000, QChar(0x4E66)); // 书, two bytes each in GBK
    writeBytes(path(), "[a]\r\nk=" + codepage::toAnsi(longValue) + "\r\n");
    EXPECT_EQ(IniFile(path()).readString(u("a"), u("k"), QString()), longValue.left(2047));
    EXPECT_EQ(IniFile(path()).readString(u("a"), u("k"), QString(), 10), longValue.left(10));
}

TEST_F(IniTest, QuotesAreDroppedOnReadingAndWritingKeepsThem)
{
    IniFile ini(path());
    ini.writeString(u("系统设置"), u("字体颜色"), u("\"FF0000\""));
    ini.writeString(u("系统设置"), u("背景颜色"), u("'a b'"));
    // The quotes are written as given, with no blanks around the equals sign. The two section
    // reads below then differ in the quotes alone.
    EXPECT_EQ(readBytes(path()), gbk("[系统设置]\r\n字体颜色=\"FF0000\"\r\n背景颜色='a b'\r\n"));
    EXPECT_EQ(ini.readString(u("系统设置"), u("字体颜色"), QString()), u("FF0000"));
    EXPECT_EQ(ini.readSection(u("系统设置")),
              (QList<IniFile::Entry>{{u("字体颜色"), u("FF0000")}, {u("背景颜色"), u("a b")}}));
    EXPECT_EQ(ini.readSectionAsStored(u("系统设置")),
              (QList<IniFile::Entry>{{u("字体颜色"), u("\"FF0000\"")}, {u("背景颜色"), u("'a b'")}}));
}

// The quotes go first; the read's limit then counts the characters between them.
TEST_F(IniTest, AQuotedReadIsCutAfterItsQuotes)
{
    // Together with its quotes the value has 2049 characters. Cutting before unquoting would lose
    // the closing quote, and the opening one would then stay in the result.
    const QString longValue = QString(2047, QChar(0x4E66)); // 书
    writeBytes(path(), "[a]\r\nk=\"" + codepage::toAnsi(longValue) + "\"\r\n");
    EXPECT_EQ(IniFile(path()).readString(u("a"), u("k"), QString()), longValue);
    EXPECT_EQ(IniFile(path()).readString(u("a"), u("k"), QString(), 10), longValue.left(10));
}

// shoucang.ini is read key by key and, by the favourites loader, in one go: both read a quoted
// value alike, and a rewrite keeps a value as the file held it.
TEST_F(IniTest, TheFavouritesFileReadsQuotesAsASingleReadDoes)
{
    // Makes the program folder the temporary one; it has to exist before favouritesPath() is asked
    // for and live until the last read.
    const ProgramFolderOverride programFolder(dir.path() + QLatin1Char('/'));
    const QByteArray file = gbk("[收藏]\r\n1=\"a|书|c|d|e|f|g|h\"\r\n2='x'\r\n3=\"'y'\"\r\n4=\"\"\r\n5=z\r\n");
    writeBytes(store::favouritesPath(), file);
    const QStringList inOrder = store::readFavouritesInOrder();
    // The list ends at the first empty entry, so key 5 is not in it although the file holds it.
    // Key 3 loses its outer pair of quotes and keeps the inner one.
    EXPECT_EQ(inOrder, (QStringList{u("a|书|c|d|e|f|g|h"), u("x"), u("'y'")})); // key 4 reads as empty
    // Reading by number is not stopped by the empty key 4: key 5 still gives z.
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(store::readFavourite(k), k <= 3 ? inOrder[k - 1] : k == 4 ? QString() : u("z")) << k;
    EXPECT_EQ(store::shownFields(u("\"a|书|c|d|e|f|g|h\"")),
              (QStringList{u("a"), u("书"), u("c"), u("d"), u("e"), u("f"), u("g"), u("h")}));

    // A rewrite after deleting nothing keeps every stored value as the file held it, in key order.
    EXPECT_EQ(store::rewriteAfterDeletion({}, -1), 4);
    EXPECT_EQ(readBytes(store::favouritesPath()),
              gbk("[收藏]\r\n1=\"a|书|c|d|e|f|g|h\"\r\n2='x'\r\n3=\"'y'\"\r\n4=z\r\n"));
    // With the gap closed, the read in order now reaches z as well.
    EXPECT_EQ(store::readFavouritesInOrder(), (QStringList{u("a|书|c|d|e|f|g|h"), u("x"), u("'y'"), u("z")}));
}

TEST_F(IniTest, InvalidBytesDecodeAsReplacement)
{
    // 0x81 opens a two-byte GBK character whose second byte is missing at the end of the file. It
    // must show as one replacement character, neither dropped nor taken as an error.
    writeBytes(path(), QByteArray("[a]\r\nk=x\x81", 9));
    EXPECT_EQ(IniFile(path()).readString(u("a"), u("k"), QString()), u("x") + QChar(QChar::ReplacementCharacter));
}

struct WriteCase {
    const char *name;
    // Null means that no file exists before the write; any other value is written to disk first.
    QByteArray before;
    const char *section;
    const char *key;
    const char *value;
    QByteArray after;
};

class IniWrite : public IniTest, public ::testing::WithParamInterface<WriteCase> { };

TEST_P(IniWrite, ChangesOnlyItsEntry)
{
    const WriteCase &c = GetParam();
    if (!c.before.isNull())
        writeBytes(path(), c.before);
    IniFile(path()).writeString(u(c.section), u(c.key), u(c.value));
    EXPECT_EQ(readBytes(path()), c.after);
    // A new IniFile reads the value back, so it comes from the disk and not from the object that
    // wrote it.
    EXPECT_EQ(IniFile(path()).readString(u(c.section), u(c.key), u("<none>")), u(c.value));
}

// A replaced line takes the caller's spelling of the key and loses its blanks, but keeps its own
// line ending; the lines around it keep theirs, as well as bytes that are not valid GBK. A new key
// goes after the section's last entry, before the blank line that separates it from the next
// header. Added lines follow the file's line ending: a file using LF gets LF, and a last line
// without an ending is given one first.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"creates_file", QByteArray(), "收藏", "1", "a|b", gbk("[收藏]\r\n1=a|b\r\n")},
        WriteCase{"replaces_in_place_keeping_other_bytes",
                  QByteArray("; \xff\xfe odd\r\n[a]\r\n K = old \r\nz=1\n[b]\r\nk=2"), "A", "k", "new",
                  QByteArray("; \xff\xfe odd\r\n[a]\r\nk=new\r\nz=1\n[b]\r\nk=2")},
        WriteCase{"new_key_after_last_entry_of_section", "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", "a", "k", "v",
                  "[a]\r\nx=1\r\nk=v\r\n\r\n[b]\r\ny=2\r\n"},
        WriteCase{"new_key_in_last_section_without_newline", "[a]\nx=1", "a", "k", "v", "[a]\nx=1\nk=v\n"},
        WriteCase{"new_section_appended", "[a]\r\nx=1", "b", "k", "v", "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
        WriteCase{"empty_section", "[a]\r\n[b]\r\n", "a", "k", "v", "[a]\r\nk=v\r\n[b]\r\n"},
        WriteCase{"gbk_value", "", "系统设置", "字体加粗", "open", gbk("[系统设置]\r\n字体加粗=open\r\n")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniTest, WritesAreReadBackAmongManyKeys)
{
    IniFile ini(path());
    for (int k = 1; k <= 50; ++k)
        ini.writeString(u("收藏"), QString::number(k), u("值") + QString::number(k * 7));
    // Replacing key 25 must not move it: it is still looked for at index 24 below.
    ini.writeString(u("收藏"), u("25"), u("换"));
    for (int k = 1; k <= 50; ++k)
        EXPECT_EQ(ini.readString(u("收藏"), QString::number(k), QString()),
                  k == 25 ? u("换") : u("值") + QString::number(k * 7));
    const auto entries = ini.readSection(u("收藏"));
    ASSERT_EQ(entries.size(), 50);
    EXPECT_EQ(entries[24], IniFile::Entry(u("25"), u("换")));
}

// Any bytes at all: reads never fail, and a write keeps every byte before the section it adds.
TEST_F(IniTest, RandomBytesSurviveReadsAndWrites)
{
    // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
    QRandomGenerator rng(20261216);
    for (int round = 0; round < 200; ++round) {
        QByteArray junk(int(rng.bounded(1, 400)), '\0');
        for (char &c : junk) {
            // Four picks in ten give a character that shapes an INI file. With evenly spread bytes
            // each of them would come up once in 256, and headers or entries would hardly ever
            // form.
            const quint32 pick = rng.bounded(10);
            c = pick == 0 ? '\n' : pick == 1 ? '\r' : pick == 2 ? '[' : pick == 3 ? '=' : char(rng.bounded(256));
        }
        writeBytes(path(), junk);
        IniFile ini(path());
        (void)ini.readString(u("a"), u("k"), QString());
        (void)ini.readSection(u("a"));
        ini.writeString(u("收藏"), u("9"), u("好"));
        // The bytes are printed in hex because they may hold control characters and broken text.
        EXPECT_EQ(ini.readString(u("收藏"), u("9"), QString()), u("好")) << junk.toHex().constData();
        const QByteArray after = readBytes(path());
        EXPECT_GE(after.size(), junk.size());
    }
}

TEST_F(IniTest, ReplaceSectionKeepsTheRestOfTheFileOrRemovesIt)
{
    // A section reaches to the next header, so the comment line after 1=a belongs to it and goes
    // with the replacement, while the note before the first header stays.
    writeBytes(path(), gbk("; note\r\n[other]\r\nx=1\r\n[收藏]\r\n1=a\r\n; kept out\r\n[last]\r\ny=2"));
    IniFile ini(path());
    ini.replaceSection(u("收藏"), {{u("1"), u("甲")}, {u("2"), u("乙")}});
    EXPECT_EQ(readBytes(path()), gbk("; note\r\n[other]\r\nx=1\r\n[收藏]\r\n1=甲\r\n2=乙\r\n[last]\r\ny=2"));
    ini.replaceSection(u("收藏"), {});
    EXPECT_EQ(readBytes(path()), gbk("; note\r\n[other]\r\nx=1\r\n[last]\r\ny=2"));
    ini.replaceSection(u("收藏"), {{u("1"), u("丙")}}); // a missing section goes at the end
    EXPECT_EQ(readBytes(path()), gbk("; note\r\n[other]\r\nx=1\r\n[last]\r\ny=2\r\n[收藏]\r\n1=丙\r\n"));

    // Blank lines around the section do not count as remaining content, so emptying it removes the
    // whole file.
    writeBytes(path(), gbk("\r\n[收藏]\n1=a\n\n"));
    ini.replaceSection(u("收藏"), {}); // nothing else left: no file
    EXPECT_FALSE(QFile::exists(path()));
    ini.replaceSection(u("收藏"), {}); // nothing to remove: no error
    EXPECT_FALSE(QFile::exists(path()));
    ini.replaceSection(u("收藏"), {{u("1"), u("甲")}});
    EXPECT_EQ(readBytes(path()), gbk("[收藏]\r\n1=甲\r\n"));
}

// The entries as stored, for a rewrite that keeps them byte for byte: the value bytes untouched
// (blanks, quotes, bytes that are no GBK character), the value as a read gives it, the whole line.
TEST_F(IniTest, SectionBytesAreTheEntriesAsStored)
{
    IniFile ini(path());
    // A missing file gives a result without entries. No result at all is kept for a file that
    // exists and cannot be read, as at the end of this test.
    const auto missing = ini.readSectionBytes(u("收藏"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->entries.isEmpty());
    // The line without an equals sign is no entry, and the second section of the same name, with
    // its key 3, must not be joined to the first. That leaves three entries, in file order and not
    // in key order.
    writeBytes(path(), "[other]\r\n1=x\r\n[" + gbk("收藏")
                           + "]\n 1 = \"a\xff\" \r\nnote\r\n"
                             "0=\x95\x32\x82\x36\r\n2=b=c\r\n["
                           + gbk("收藏") + "]\r3=later");
    const auto read = ini.readSectionBytes(u("收藏"));
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->utf16);
    EXPECT_EQ(read->encode(u("书")), gbk("书"));
    const auto *entries = &read->entries; // the first section's only
    ASSERT_EQ(entries->size(), 3);
    EXPECT_EQ((*entries)[0].key, u("1"));
    // The value is trimmed, unquoted and decoded, and the byte 0xFF shows as a replacement
    // character. The two byte fields keep the blanks, the quotes and that byte, so a rewrite from
    // them loses nothing.
    EXPECT_EQ((*entries)[0].value, u("a\uFFFD"));
    EXPECT_EQ((*entries)[0].valueBytes, QByteArray(" \"a\xff\" "));
    EXPECT_EQ((*entries)[0].line, QByteArray(" 1 = \"a\xff\" "));
    EXPECT_EQ((*entries)[1].key, u("0"));
    // These four bytes are one GB18030 character outside the two-byte range, U+20000; it must not
    // come out as two broken characters.
    EXPECT_EQ((*entries)[1].value, QString::fromUcs4(U"\U00020000"));
    EXPECT_EQ((*entries)[1].valueBytes, QByteArray("\x95\x32\x82\x36"));
    EXPECT_EQ((*entries)[2].key, u("2"));
    // Only the first equals sign divides key from value.
    EXPECT_EQ((*entries)[2].value, u("b=c"));
    EXPECT_EQ((*entries)[2].line, QByteArray("2=b=c"));
    {
        // The file is unreadable only while this object lives, hence the inner block.
        const UnreadableFile unreadable(path());
        EXPECT_FALSE(ini.readSectionBytes(u("收藏")).has_value());
    }
}

TEST_F(IniTest, FailedWritesRaiseAndKeepTheOldFile)
{
    // The file holds this section alone, so removing the section means removing the file.
    const QByteArray old = "[a]\r\nk=old\r\n";
    using Guard = std::function<std::shared_ptr<void>()>;
    const struct {
        const char *name;
        Guard during;
        bool removalFails; // a full disk still lets a file be removed
    } conditions[] = {
        {"read-only folder", [&] { return std::make_shared<ReadOnlyFolder>(dir.path()); }, true},
        {"unreadable file", [&] { return std::make_shared<UnreadableFile>(path()); }, true},
        {"full disk", [] { return std::make_shared<FullDisk>(8); }, false},
    };
    IniFile ini(path());
    using Write = std::function<void()>;
    const Write writes[] = {
        [&] { ini.writeString(u("a"), u("k"), u("new")); },      [&] { ini.writeString(u("b"), u("k"), u("new")); },
        [&] { ini.replaceSection(u("a"), {{u("1"), u("x")}}); }, [&] { ini.replaceSection(u("a"), {}); },
        [&] { ini.replaceSectionLines(u("a"), {"k=bytes"}); },
    };
    for (const auto &condition : conditions) {
        // Planted once for each condition and not for each write: a write that damaged the file
        // would also spoil the checks of the writes after it.
        writeBytes(path(), old);
        for (const Write &write : writes) {
            // The fourth write removes the only section and so the file, which succeeds on a full
            // disk. It is found by its position in the array, so the index must follow if the list
            // is reordered.
            if (&write == &writes[3] && !condition.removalFails)
                continue;
            std::optional<QString> error;
            {
                // The guard ends with this block, before the checks below read the file and list
                // the folder.
                const auto guard = condition.during();
                try {
                    write();
                } catch (const platform::Error &e) {
                    error = e.message();
                }
            }
            EXPECT_EQ(error, u("Unable to write to ") + path()) << condition.name;
            EXPECT_EQ(readBytes(path()), old) << condition.name;
            // Hidden files are listed too, so a temporary file left behind by the failed write
            // would show up here.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u("test.ini")})
                << condition.name;
        }
    }
}

TEST_F(IniTest, WriteIntoMissingFolderRaises)
{
    // The folder is not created on the way: the write fails with the full path in its message.
    const QString inMissing = dir.filePath(QStringLiteral("missing/test.ini"));
    try {
        IniFile(inMissing).writeString(u("a"), u("k"), u("v"));
        // Without this line a write that raised nothing would pass the test unnoticed.
        ADD_FAILURE() << "no error raised";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.message(), u("Unable to write to ") + inMissing);
    }
}

// Only the first section of a name is read and written, as the Windows profile functions do;
// a later section of the same name stays as it was, line for line.
TEST_F(IniTest, OnlyTheFirstSectionOfANameCounts)
{
    const QByteArray later = gbk("[收藏]\r\n2=later two\r\n9=later nine\r\n");
    const QByteArray before = gbk("[收藏]\r\n1=one\r\n2=two\r\n[other]\r\nx=1\r\n") + later;
    writeBytes(path(), before);
    IniFile ini(path());
    // Key 9 stands only in the later section, so the default must come back.
    EXPECT_EQ(ini.readString(u("收藏"), u("9"), u("<none>")), u("<none>"));
    EXPECT_EQ(ini.readSection(u("收藏")), (QList<IniFile::Entry>{{u("1"), u("one")}, {u("2"), u("two")}}));
    EXPECT_EQ(ini.readSectionAsStored(u("收藏")).size(), 2);
    EXPECT_EQ(ini.tryReadSection(u("收藏"))->size(), 2);

    ini.writeString(u("收藏"), u("9"), u("new nine")); // goes into the first section
    EXPECT_EQ(readBytes(path()), gbk("[收藏]\r\n1=one\r\n2=two\r\n9=new nine\r\n[other]\r\nx=1\r\n") + later);
    // Key 2 is in both sections; only the first one may change.
    ini.writeString(u("收藏"), u("2"), u("new two"));
    ini.replaceSection(u("收藏"), {{u("1"), u("甲")}});
    EXPECT_EQ(readBytes(path()), gbk("[收藏]\r\n1=甲\r\n[other]\r\nx=1\r\n") + later);
    // Emptied, the first section keeps its header (as it was written), so the later one stays
    // unread; without a later one it goes.
    writeBytes(path(), gbk(" [ 收藏 ] \n1=甲\n[other]\nx=1\n") + later);
    ini.replaceSection(u("收藏"), {});
    // The header stays with its own blanks and line ending. Were it removed, the later section
    // would become the first of its name, and its key 9 would suddenly be read.
    EXPECT_EQ(readBytes(path()), gbk(" [ 收藏 ] \n[other]\nx=1\n") + later);
    EXPECT_EQ(ini.readString(u("收藏"), u("9"), u("<none>")), u("<none>"));
    EXPECT_TRUE(ini.readSection(u("收藏")).isEmpty());
    // The same rule holds when the section is replaced by lines, and emptying an already empty
    // section changes nothing.
    ini.replaceSectionLines(u("收藏"), {});
    EXPECT_EQ(readBytes(path()), gbk(" [ 收藏 ] \n[other]\nx=1\n") + later);
    writeBytes(path(), gbk("[收藏]\r\n1=甲\r\n[other]\r\nx=1\r\n"));
    ini.replaceSection(u("收藏"), {});
    EXPECT_EQ(readBytes(path()), gbk("[other]\r\nx=1\r\n"));
}

namespace {

const QByteArray utf16Mark("\xFF\xFE");

QByteArray utf16le(const QString &text)
{
    // Made without flags, the encoder writes no byte-order mark, so the tests put utf16Mark in
    // front where a file begins.
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder(text);
}

QString fromUtf16le(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf16LE);
    return decoder(bytes);
}

} // namespace

// A file that begins with a UTF-16LE byte-order mark is read and written as UTF-16LE, whatever
// its text holds (characters GBK lacks too); other lines stay as they were.
TEST_F(IniTest, AUtf16FileIsReadAndWrittenAsUtf16)
{
    // One character that takes a surrogate pair and one Hangul syllable; GBK has neither, so a
    // detour through GBK on reading or writing would lose them.
    const QString outsideGbk = QString::fromUcs4(U"\U0001F600") + u("한");
    const QString text = u("; 注\r\n[收藏]\r\n1=书|") + outsideGbk + u("\r\n[other]\r\nx=1\r\n");
    writeBytes(path(), utf16Mark + utf16le(text));
    IniFile ini(path());
    EXPECT_EQ(ini.readString(u("收藏"), u("1"), QString()), u("书|") + outsideGbk);
    EXPECT_EQ(ini.readSection(u("收藏")), (QList<IniFile::Entry>{{u("1"), u("书|") + outsideGbk}}));
    const auto read = ini.readSectionBytes(u("收藏"));
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->utf16);

    ini.writeString(u("收藏"), u("2"), u("乙") + outsideGbk);
    QByteArray after = readBytes(path());
    ASSERT_TRUE(after.startsWith(utf16Mark));
    // The two bytes of the mark are skipped, so that the text alone is compared.
    EXPECT_EQ(fromUtf16le(QByteArrayView(after).sliced(2)),
              u("; 注\r\n[收藏]\r\n1=书|") + outsideGbk + u("\r\n2=乙") + outsideGbk + u("\r\n[other]\r\nx=1\r\n"));
    EXPECT_EQ(ini.readString(u("收藏"), u("2"), QString()), u("乙") + outsideGbk);

    // Lines given as bytes go into the file as they are, so they must already be in its encoding:
    // the first comes from the earlier read, the second from encode() of the same result, which
    // here gives UTF-16.
    ini.replaceSectionLines(u("收藏"), {read->entries[0].line, read->encode(u("3=") + outsideGbk)});
    after = readBytes(path());
    ASSERT_TRUE(after.startsWith(utf16Mark));
    EXPECT_EQ(fromUtf16le(QByteArrayView(after).sliced(2)),
              u("; 注\r\n[收藏]\r\n1=书|") + outsideGbk + u("\r\n3=") + outsideGbk + u("\r\n[other]\r\nx=1\r\n"));
}

// A UTF-16 file's lines that no write touches stay byte for byte, whatever they hold: a surrogate
// without its partner, a byte-order mark inside the text, a last odd byte (which stays last).
// A value holding an unpaired surrogate reads as that code unit and is written back as it was.
TEST_F(IniTest, AUtf16FileKeepsTheLinesNoWriteTouchesByteForByte)
{
    // Builds the bytes straight from code units, low byte first, because a text encoder would
    // replace a surrogate that has no partner.
    auto le = [](std::initializer_list<char16_t> units) {
        QByteArray bytes;
        for (const char16_t unit : units)
            bytes += QByteArray(1, char(unit & 0xFF)) + char(unit >> 8);
        return bytes;
    };
    // The first 0xFEFF is the file's mark; the second is part of the text and must stay in its
    // line, next to a low surrogate without a partner.
    const QByteArray head = utf16Mark + le({0xFEFF, ';', 0xDFFF, '\r', '\n'}) + utf16le(u("[a]\r\n"));
    // The value of y ends in a low surrogate followed by a high one. In that order they form no
    // pair, so both must survive as single units.
    const QByteArray lone = le({'x', '=', 0xD800, '\r', '\n', 'y', '=', 'q', 0xDC00, 0xD83D, '\r', '\n'});
    const QByteArray tail = utf16le(u("[b]\r\nk=旧\r\n"));
    const QByteArray odd("\x41");
    writeBytes(path(), head + lone + tail + odd);
    IniFile ini(path());
    EXPECT_EQ(ini.readString(u("a"), u("x"), QString()), QString(QChar(0xD800)));
    EXPECT_EQ(ini.readString(u("a"), u("y"), QString()), u("q") + QChar(0xDC00) + QChar(0xD83D));

    ini.writeString(u("b"), u("k"), u("新"));
    // Only the line of k differs. The odd byte is still the last one, so the code units before it
    // keep their alignment.
    EXPECT_EQ(readBytes(path()), head + lone + utf16le(u("[b]\r\nk=新\r\n")) + odd);
    ini.writeString(u("a"), u("z"), QString(QChar(0xDBFF)) + u("末"));
    // The new key goes to the end of section a, before the header of b. Its high surrogate is
    // followed by an ordinary character and so stays unpaired.
    const QByteArray withZ = head + lone + le({'z', '=', 0xDBFF}) + utf16le(u("末\r\n[b]\r\nk=新\r\n")) + odd;
    EXPECT_EQ(readBytes(path()), withZ);
    EXPECT_EQ(ini.readString(u("a"), u("z"), QString()), QString(QChar(0xDBFF)) + u("末"));

    // A rewrite of the section from its stored lines gives the same bytes.
    const auto stored = ini.readSectionBytes(u("a"));
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->entries.size(), 3);
    EXPECT_EQ(stored->entries[0].value, QString(QChar(0xD800)));
    QList<QByteArray> lines;
    for (const auto &entry : stored->entries)
        lines.append(entry.line);
    // The stored lines come without their endings, and the write puts the endings back, which
    // makes the result equal to the file before.
    ini.replaceSectionLines(u("a"), lines);
    EXPECT_EQ(readBytes(path()), withZ);
    ini.replaceSection(u("c"), {{u("n"), QString(QChar(0xDC01))}}); // a new section goes before the odd byte
    // chopped(1) takes off the odd byte, the new section follows, and the byte is put back at the
    // end.
    EXPECT_EQ(readBytes(path()), withZ.chopped(1) + le({'[', 'c', ']', '\r', '\n', 'n', '=', 0xDC01, '\r', '\n'}) + odd);
}

// Only a regular file of at most 16 MB is read (a symbolic link counts as what it points to).
// Anything else reads as unreadable and is never replaced: a write fails, saying what is wrong.
TEST_F(IniTest, OnlyRegularFilesOfAtMost16MBAreReadAndReplaced)
{
    const QString notRegular = u("Unable to write to ") + path() + u(": it is not a regular file");
    const QString tooLarge = u("Unable to write to ") + path() + u(": it is larger than 16 MB");
    const QString large = dir.filePath(u("large"));
    const struct {
        const char *name;
        std::function<void()> plant;
        // Otherwise "not" stands for the message about a file that is not regular, and any other
        // text for the one about the size.
        const char *error; // nullptr: the file is read and written
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(path()).constData(), 0600), 0); }, "not"},
        {"link_to_dev_zero", [&] { ASSERT_TRUE(QFile::link(u("/dev/zero"), path())); }, "not"},
        {"folder", [&] { ASSERT_TRUE(QDir(dir.path()).mkdir(u("test.ini"))); }, "not"},
        {"over_16_MB",
         [&] {
             writeBytes(path(), "[a]\r\nk=v\r\n");
             // One byte over the limit. The beginning is a valid section, so the size alone is the
             // reason to refuse it.
             ASSERT_TRUE(QFile::resize(path(), platform::maxIniFileBytes + 1));
         },
         "large"},
        {"link_to_file_over_16_MB",
         [&] {
             writeBytes(large, "[a]\r\nk=v\r\n");
             ASSERT_TRUE(QFile::resize(large, platform::maxIniFileBytes + 1));
             ASSERT_TRUE(QFile::link(large, path()));
         },
         "large"},
        {"exactly_16_MB",
         [&] {
             writeBytes(path(), "[a]\r\nk=v\r\n");
             // The limit itself is still allowed. The write below replaces v by w, one byte by one
             // byte, so the file stays at the limit and can be read again.
             ASSERT_TRUE(QFile::resize(path(), platform::maxIniFileBytes));
         },
         nullptr},
        {"link_to_small_file",
         [&] {
             writeBytes(large, "[a]\r\nk=v\r\n");
             ASSERT_TRUE(QFile::link(large, path()));
         },
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the last case left: the first call is for the folder, the second removes a
        // file or a link but not the link's target, and the third removes that target.
        QDir(path()).removeRecursively();
        QFile::remove(path());
        QFile::remove(large);
        c.plant();
        IniFile ini(path());
        struct stat before { };
        // lstat looks at the link itself and not at its target, so a link replaced by a regular
        // file would show up in the comparison at the end.
        ASSERT_EQ(lstat(QFile::encodeName(path()).constData(), &before), 0);
        if (!c.error) {
            EXPECT_EQ(ini.readString(u("a"), u("k"), QString()), u("v"));
            ini.writeString(u("a"), u("k"), u("w"));
            EXPECT_EQ(ini.readString(u("a"), u("k"), QString()), u("w"));
            continue;
        }
        // The plain reads treat an unreadable file like a missing one. The two reads with an
        // optional result return nothing, which lets a caller tell it from an empty section.
        EXPECT_EQ(ini.readString(u("a"), u("k"), u("<none>")), u("<none>"));
        EXPECT_TRUE(ini.readSection(u("a")).isEmpty());
        EXPECT_FALSE(ini.tryReadSection(u("a")).has_value());
        EXPECT_FALSE(ini.readSectionBytes(u("a")).has_value());
        const QString expected = QString::fromLatin1(c.error) == u("not") ? notRegular : tooLarge;
        // The message can be had without trying a write, and it is the same one that the failing
        // writes below carry.
        EXPECT_EQ(ini.writeErrorOfUnreadable(), expected);
        using Write = std::function<void()>;
        const Write writes[] = {
            [&] { ini.writeString(u("a"), u("k"), u("new")); },
            [&] {
                ini.replaceSection(u("a"), {{u("1"), u("x")}});
            },
            [&] { ini.replaceSection(u("a"), {}); },
            [&] { ini.replaceSectionLines(u("a"), {"k=bytes"}); },
        };
        // Removing the section is among these writes and must fail as well: a file that could not
        // be read may hold more than that section.
        for (const Write &write : writes) {
            std::optional<QString> error;
            try {
                write();
            } catch (const platform::Error &e) {
                error = e.message();
            }
            EXPECT_EQ(error, expected);
        }
        struct stat after { };
        ASSERT_EQ(lstat(QFile::encodeName(path()).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino); // the same thing, still there
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
}

} // namespace
