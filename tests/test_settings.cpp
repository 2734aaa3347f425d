// Config.ini: the reader's four settings, the colour encoding, the zoom text and its parsing.
#include "platform/codepage.h"
#include "platform/error.h"
#include "printers.h"
#include "program_folder_test.h"
#include "readonly_folder.h"
#include "store_settings.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Checks how the settings in Config.ini are stored and how their texts become numbers, colours and
// flags. The fixture tests put text into the file, directly or through the setters of
// store::ReaderSettings, and look at what a reader object then returns or throws. The plain tests
// need no file: they run tables of cases through the conversion functions. The zoom ties both
// halves together, since it is kept as text, parsed, changed by a tenth and formatted again. One
// test switches the numeric locale of the whole process, so its guard has to put the old one back.
class SettingsTest : public ProgramFolderTest {
protected:
    // Replaces the whole file, in the ANSI code page rather than UTF-8, because the section and
    // key names are Chinese and must match byte for byte. The file is closed on return, so a
    // reader made afterwards sees all of it. A failed ASSERT leaves only this helper; the calling
    // test runs on.
    void writeConfig(const QString &text)
    {
        QFile file(store::settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(codepage::toAnsi(text));
    }
};

TEST_F(SettingsTest, LivesInTheProgramFolder)
{
    EXPECT_EQ(store::settingsPath(), folder.path() + QStringLiteral("/Config.ini"));
    EXPECT_EQ(store::ReaderSettings().path(), store::settingsPath());
}

TEST_F(SettingsTest, MissingFileAndEmptyValuesReadAsEmpty)
{
    store::ReaderSettings missing;
    for (const QString &value : {missing.zoom(), missing.fontColour(), missing.backgroundColour(), missing.bold()})
        EXPECT_TRUE(value.isEmpty());
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(QFile::exists(store::settingsPath()));

    writeConfig(QStringLiteral("[系统设置]\r\n页面缩减=\r\n字体颜色=\r\n背景颜色=\r\n字体加粗=\r\n"));
    store::ReaderSettings empty;
    for (const QString &value : {empty.zoom(), empty.fontColour(), empty.backgroundColour(), empty.bold()})
        EXPECT_TRUE(value.isEmpty());
}

TEST_F(SettingsTest, EachKeyIsWrittenAndReadBackInItsSection)
{
    store::ReaderSettings settings;
    settings.setZoom(QStringLiteral("1.1"));
    settings.setFontColour(QStringLiteral("FF0000"));
    settings.setBackgroundColour(QStringLiteral("123456"));
    settings.setBold(QStringLiteral("open"));

    store::ReaderSettings reread; // a new opening sees what the file holds
    EXPECT_EQ(reread.zoom(), QStringLiteral("1.1"));
    EXPECT_EQ(reread.fontColour(), QStringLiteral("FF0000"));
    EXPECT_EQ(reread.backgroundColour(), QStringLiteral("123456"));
    EXPECT_EQ(reread.bold(), QStringLiteral("open"));

    // Looks at the file's own text too: a setter and getter that shared a wrong key would still
    // agree with each other above.
    QFile file(store::settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = codepage::fromAnsi(file.readAll());
    for (const char *expected : {"[系统设置]", "页面缩减=1.1", "字体颜色=FF0000", "背景颜色=123456", "字体加粗=open"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
}

TEST_F(SettingsTest, HandEditedValuesAreSeenByTheNextRead)
{
    writeConfig(QStringLiteral("[系统设置]\r\n页面缩减=abc\r\n字体加粗=Open\r\n"));
    store::ReaderSettings settings;
    EXPECT_EQ(settings.zoom(), QStringLiteral("abc"));
    EXPECT_EQ(settings.bold(), QStringLiteral("Open"));
    // The value comes back as typed, capital letter included, and it is the exact comparison in
    // boldIsOn that turns it down.
    EXPECT_FALSE(store::boldIsOn(settings.bold()));
    try {
        store::strToFloat(settings.zoom());
        // Reached only if nothing was thrown. It records the failure without throwing, so the
        // handler below does not swallow it.
        ADD_FAILURE() << "no conversion error";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'abc' is not a valid floating point value"));
    }
}

// A hand-edited Config.ini may quote its values; the reader reads them without the quotes.
TEST_F(SettingsTest, QuotedValuesAreReadWithoutTheirQuotes)
{
    // Covers single quotes, double quotes, and blanks outside the quotes, which go away together
    // with them.
    writeConfig(QStringLiteral("[系统设置]\r\n页面缩减='1.1'\r\n字体颜色=\"FF0000\"\r\n"
                               "背景颜色= \"123456\" \r\n字体加粗=\"open\"\r\n"));
    store::ReaderSettings settings;
    EXPECT_EQ(settings.zoom(), QStringLiteral("1.1"));
    EXPECT_DOUBLE_EQ(store::strToFloat(settings.zoom()), 1.1);
    EXPECT_EQ(settings.fontColour(), QStringLiteral("FF0000"));
    EXPECT_EQ(settings.backgroundColour(), QStringLiteral("123456"));
    EXPECT_EQ(settings.bold(), QStringLiteral("open"));
    EXPECT_TRUE(store::boldIsOn(settings.bold()));
}

TEST_F(SettingsTest, AWriteIntoAReadOnlyFolderFails)
{
    // Stays in force to the end of the test, so the write and the read after it both meet the
    // read-only folder.
    ReadOnlyFolder readOnly(folder.path());
    store::ReaderSettings settings;
    try {
        settings.setZoom(QStringLiteral("1.1"));
        ADD_FAILURE() << "the write did not fail";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + store::settingsPath());
    }
    // A refused write must not leave the new value behind in the object.
    EXPECT_TRUE(settings.zoom().isEmpty());
}

TEST(BoldSetting, OnlyExactlyOpenIsBold)
{
    // The last case, "open" with a trailing blank, shows that the value is not trimmed before it
    // is compared.
    const struct {
        const char *value;
        bool bold;
    } cases[] = {{"open", true},   {"Open", false}, {"OPEN", false}, {"1", false},
                 {"close", false}, {"", false},     {"open ", false}};
    for (const auto &c : cases)
        EXPECT_EQ(store::boldIsOn(QString::fromUtf8(c.value)), c.bold) << c.value;
}

TEST(ColourEncoding, RedFirstSixUpperCaseDigits)
{
    // Leading zeros have to stay: 0xFF00AB0C gives "00AB0C", not "AB0C".
    const struct {
        quint32 rgb; // as QRgb holds it: 0xAARRGGBB
        const char *stored;
    } cases[] = {
        {0xFFFF0000, "FF0000"}, {0xFF0000FF, "0000FF"}, {0xFF123456, "123456"}, {0xFF000000, "000000"},
        {0xFFFFFFFF, "FFFFFF"}, {0xFF00AB0C, "00AB0C"}, {0x10FEDCBA, "FEDCBA"}, // transparency is not part of it
        {0x00123456, "123456"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(store::encodeColour(c.rgb), QString::fromUtf8(c.stored)) << c.stored;
}

// Every step starts from the stored text, so the chain never grows a binary tail.
TEST(ZoomText, ChainsFromOneInStepsOfATenth)
{
    QString stored = QStringLiteral("1");
    const char *upward[] = {"1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8", "1.9", "2", "2.1", "2.2", "2.3"};
    for (const char *expected : upward) {
        // In binary 1.1 + 0.1 is 1.2000000000000002; formatting cuts that to "1.2", and the next
        // step parses "1.2" afresh.
        stored = store::floatToStr(store::strToFloat(stored) + 0.1);
        EXPECT_EQ(stored, QString::fromUtf8(expected));
    }
    stored = QStringLiteral("1");
    // Going down passes through a plain "0" and on into negative numbers: these functions set no
    // lower limit.
    const char *downward[] = {"0.9", "0.8", "0.7", "0.6",  "0.5",  "0.4", "0.3",
                              "0.2", "0.1", "0",   "-0.1", "-0.2", "-0.3"};
    for (const char *expected : downward) {
        stored = store::floatToStr(store::strToFloat(stored) - 0.1);
        EXPECT_EQ(stored, QString::fromUtf8(expected));
    }
}

TEST(ZoomText, GeneralFormatWithFifteenSignificantDigits)
{
    // Pins both places where the notation changes: 0.0001 stays fixed while 0.00001 becomes
    // "1E-5", and fifteen nines stay fixed while 1e15 becomes "1E15". The exponent has no plus
    // sign and no padding zeros. Negative zero loses its sign. The 18-digit number is rounded at
    // its fifteenth digit, so ...345678 ends in 346.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {1.2000000000000002, "1.2"},
        {0.30000000000000004, "0.3"},
        {-0.1, "-0.1"},
        {-0.0, "0"},
        {100, "100"},
        {1.5, "1.5"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {123456789012345678.0, "1.23456789012346E17"},
        {-2.5e-10, "-2.5E-10"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(store::floatToStr(c.value), QString::fromUtf8(c.text)) << c.text;
}

TEST(ZoomText, ParsesDecimalNumbersOnly)
{
    const struct {
        const char *text;
        double value;
    } numbers[] = {{"1", 1},    {"1.5", 1.5}, {" 1.5 ", 1.5}, {"+2", 2},      {"-0.1", -0.1},
                   {".5", 0.5}, {"1.", 1},    {"1e3", 1000},  {"1E-2", 0.01}, {"0", 0}};
    for (const auto &c : numbers)
        EXPECT_DOUBLE_EQ(store::strToFloat(QString::fromUtf8(c.text)), c.value) << c.text;

    // Includes forms the C library's strtod would take, such as "0x10", "inf" and "nan", and
    // "1e999", which overflows a double. "1,5" fails here because a comma is dealt with earlier,
    // by zoomWithDot. The message quotes the text unchanged, blanks included.
    for (const char *text : {"", " ", "abc", "1,5", "1.2.3", "0x10", "1e", "e5", "inf", "nan", "1e999", "--1", "1 2"}) {
        try {
            store::strToFloat(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted: " << text;
        } catch (const platform::Error &e) {
            EXPECT_EQ(e.message(), QLatin1Char('\'') + QString::fromUtf8(text)
                                       + QStringLiteral("' is not a valid floating point value"));
        }
    }
}

// The C library's numbers in a locale whose decimal separator is a comma, as a program started
// under LANG=de_DE.UTF-8 has them, for as long as the guard lives.
class CommaNumbers {
public:
    // A null locale only asks for the current name. The name is copied into a string because the
    // next setlocale call may overwrite the returned buffer.
    CommaNumbers() : m_old(std::setlocale(LC_NUMERIC, nullptr))
    {
        // If the locale is not installed, setlocale returns null and changes nothing.
        m_set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    // The setting is process-wide, so without this later tests would run with comma numbers.
    ~CommaNumbers() { std::setlocale(LC_NUMERIC, m_old.c_str()); }
    // A copy would restore the locale a second time, when it is destroyed.
    CommaNumbers(const CommaNumbers &) = delete;
    CommaNumbers &operator=(const CommaNumbers &) = delete;
    bool set() const { return m_set; }

private:
    std::string m_old;
    bool m_set = false;
};

// The zoom is written with "." whatever the locale: a German desktop writes "1.1", not "1,1".
TEST(ZoomText, IsWrittenWithADotUnderACommaLocale)
{
    const CommaNumbers comma;
    // Stops here, since with a dot locale still in force the checks below would prove nothing.
    ASSERT_TRUE(comma.set()) << "the de_DE.UTF-8 locale is missing (scripts/install-deps makes it)";
    EXPECT_EQ(store::floatToStr(1.1), QStringLiteral("1.1"));
    EXPECT_EQ(store::floatToStr(-2.5e-10), QStringLiteral("-2.5E-10"));
    // The chain also parses under the comma locale, so reading "1.1" must not depend on it either.
    QString stored = QStringLiteral("1");
    for (const char *expected : {"1.1", "1.2", "1.3"}) {
        stored = store::floatToStr(store::strToFloat(stored) + 0.1);
        EXPECT_EQ(stored, QString::fromUtf8(expected));
    }
}

// A zoom text is read with "." or with the user's own separator (a file written under another
// locale keeps working); any other text stays as it is, to fail as before.
TEST(ZoomText, IsReadWithADotOrTheUsersSeparator)
{
    // The separator is replaced only when it occurs once and the text has no dot: "1,1,1" and
    // "1,1.5" stay as they are. Blanks are kept, as in " -0.5 ". The Arabic separator takes more
    // than one byte in UTF-8, so a bytewise swap would not do.
    const struct {
        const char *stored;
        const char *separator;
        const char *read;
    } cases[] = {
        {"1,1", ",", "1.1"},     {" -0,5 ", ",", " -0.5 "}, {"1,5E2", ",", "1.5E2"},
        {"1.1", ",", "1.1"},     {"1,1", ".", "1,1"},       {"1,1,1", ",", "1,1,1"},
        {"1,1.5", ",", "1,1.5"}, {"abc", ",", "abc"},       {"1٫25", "٫", "1.25"},
        {"", ",", ""},
    };
    for (const auto &c : cases) {
        const QString read = store::zoomWithDot(QString::fromUtf8(c.stored), QString::fromUtf8(c.separator));
        EXPECT_EQ(read, QString::fromUtf8(c.read)) << c.stored << " with " << c.separator;
    }
}

TEST_F(SettingsTest, AZoomWithTheUsersSeparatorReadsAsANumber)
{
    // Taken from the running system, so the test fits any desktop; where the separator is already
    // a dot, it checks the plain case.
    const QString separator = QLocale::system().decimalPoint();
    writeConfig(QStringLiteral("[系统设置]\r\n页面缩减=1") + separator + QStringLiteral("3\r\n"));
    const store::ReaderSettings settings;
    // The getter itself returns the text with a dot, so callers can hand it straight to
    // strToFloat.
    EXPECT_EQ(settings.zoom(), QStringLiteral("1.3"));
    EXPECT_DOUBLE_EQ(store::strToFloat(settings.zoom()), 1.3);
}

} // namespace
