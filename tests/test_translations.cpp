// The program in the user's language: Qt's own texts (the standard buttons of message boxes, the
// colour dialog) from the translations installed with Qt, and the program's own texts (the site
// client's failures among them) from translations/; the texts the program has always shown stay
// as they are in every language.
#include "Unit1.h"
#include "closed_port.h"
#include "failing_routes.h"
#include "platform/error.h"
#include "platform/inifile.h"
#include "platform/translations.h"
#include "printers.h"
#include "site_client_errors.h"
#include "site_http.h"
#include "store_settings.h"
#include "test_server.h"
#include "ui_texts.h"
#include "window_fixtures.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <atomic>
#include <curl/curl.h>

namespace {

struct TranslatedTexts {
    QString ok, cancel, colourDialogTitle;
};

TranslatedTexts textsNow()
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    QColorDialog dialog;
    return {box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Cancel)->text(), dialog.windowTitle()};
}

void removeTranslations()
{
    const auto translators = qApp->findChildren<QTranslator *>(Qt::FindDirectChildrenOnly);
    for (QTranslator *translator : translators) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

// Leaves no translation installed and the locale as the test found it.
class QtTranslations : public ::testing::Test {
protected:
    void TearDown() override
    {
        removeTranslations();
        QLocale::setDefault(m_startLocale);
    }

private:
    QLocale m_startLocale;
};

// The locale is the user's (QLocale(), which follows LANG unless a default is set).
TEST_F(QtTranslations, StandardTextsSpeakTheUsersLanguage)
{
    const struct {
        const char *locale;
        bool installed;
        TranslatedTexts texts;
    } cases[] = {
        {"zh_CN", true, {QStringLiteral("确定"), QStringLiteral("取消"), QStringLiteral("选择颜色")}},
        {"de_DE", true, {QStringLiteral("OK"), QStringLiteral("Abbrechen"), QStringLiteral("Farbauswahl")}},
        {"C", false, {QStringLiteral("OK"), QStringLiteral("Cancel"), QStringLiteral("Select Color")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(platform::installQtTranslations(), c.installed);
        const TranslatedTexts texts = textsNow();
        EXPECT_EQ(texts.ok, c.texts.ok);
        EXPECT_EQ(texts.cancel, c.texts.cancel);
        EXPECT_EQ(texts.colourDialogTitle, c.texts.colourDialogTitle);
        removeTranslations();
    }
}

// --- the program's own texts --------------------------------------------------------------------

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// The message a GET to address fails with.
QString failureOf(site::HttpClient &client, const QString &address)
{
    site::ResponseBuffer buffer;
    try {
        client.get(address, buffer);
    } catch (const platform::Error &e) {
        return e.message();
    }
    return u("(no error)");
}

// The three failures users meet most: nothing listens, the site stops sending, the site closes the
// connection before the whole page has come.
QString refusedConnection()
{
    site::HttpClient client;
    return failureOf(client, QStringLiteral("http://127.0.0.1:%1/book/1.html").arg(closedPort()));
}

QString stalledTransfer()
{
    TestServer server;
    std::atomic<bool> release{false};
    serveStalling(server, "/slow", release);
    server.start();
    site::HttpClient client;
    site::Timeouts timeouts;
    timeouts.stallSeconds = 1;
    client.setTimeouts(timeouts);
    const QString failure = failureOf(client, server.base() + u("/slow"));
    release = true;
    return failure;
}

QString partialTransfer()
{
    TestServer server;
    serveCutShort(server, "/cut");
    server.start();
    site::HttpClient client;
    return failureOf(client, server.base() + u("/cut"));
}

struct ClientFailure {
    const char *what;
    QString (*make)();
    const char *english; // the whole text, as a pattern
    const char *chinese;
};

const ClientFailure clientFailures[] = {
    {"refused", refusedConnection,
     R"(Couldn't connect to server: Failed to connect to 127\.0\.0\.1 port \d+ after \d+ ms: Couldn't connect to server)",
     R"(无法连接到服务器:连接 127\.0\.0\.1 的 \d+ 端口失败,用时 \d+ 毫秒)"},
    {"stalled", stalledTransfer,
     R"(Timeout was reached: Operation too slow\. Less than 1 bytes/sec transferred the last 1 seconds)",
     R"(已超时:操作太慢,最近 1 秒内每秒传输不到 1 字节)"},
    {"partial", partialTransfer, R"(Transferred a partial file: transfer closed with 993 bytes remaining to read)",
     R"(只传输了文件的一部分:传输中断,还有 993 字节未读)"},
};

::testing::AssertionResult matchesWhole(const QString &text, const char *pattern)
{
    const QRegularExpression whole(QRegularExpression::anchoredPattern(QString::fromUtf8(pattern)));
    if (whole.match(text).hasMatch())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << text.toStdString() << "\" is not \"" << pattern << '"';
}

// Leaves no translation installed and the locale as the test found it; texts shown in message
// boxes are recorded.
class ProgramTranslations : public WithMainWindow<SiteTest<NoSite>> {
protected:
    void TearDown() override
    {
        form1.reset();
        removeTranslations();
        QLocale::setDefault(m_startLocale);
    }

    // Chinese as written in China, with Qt's translations and the program's, as main() installs
    // them for such a user.
    void speakChinese()
    {
        QLocale::setDefault(QLocale(QStringLiteral("zh_CN")));
        platform::installTranslations();
        ASSERT_EQ(QCoreApplication::translate("site::ClientError", "Timeout was reached"), u("已超时"));
    }

private:
    QLocale m_startLocale;
};

TEST_F(ProgramTranslations, AreThereForChineseOnly)
{
    const struct {
        const char *locale;
        bool installed;
    } cases[] = {{"zh_CN", true}, {"de_DE", false}, {"en_US", false}, {"C", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(platform::installProgramTranslations(QLocale(QString::fromLatin1(c.locale))), c.installed);
        removeTranslations();
    }
}

TEST_F(ProgramTranslations, TheClientsFailuresInChinese)
{
    ASSERT_NO_FATAL_FAILURE(speakChinese());
    for (const ClientFailure &failure : clientFailures) {
        SCOPED_TRACE(failure.what);
        EXPECT_TRUE(matchesWhole(failure.make(), failure.chinese));
    }
}

// Without a translation (the C locale, and every language the program has none for) the client
// says what libcurl says, byte for byte.
TEST_F(ProgramTranslations, TheClientsFailuresInEnglishWithoutATranslation)
{
    for (const char *locale : {"C", "de_DE"}) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        platform::installTranslations();
        for (const ClientFailure &failure : clientFailures) {
            SCOPED_TRACE(failure.what);
            EXPECT_TRUE(matchesWhole(failure.make(), failure.english));
        }
        removeTranslations();
    }
}

// Every code an HTTP GET can end with has its Chinese text; without a translation each code's
// text is libcurl's own.
TEST_F(ProgramTranslations, EveryFailureOfAGetHasItsChineseText)
{
    const CURLcode httpCodes[] = {CURLE_UNSUPPORTED_PROTOCOL,
                                  CURLE_FAILED_INIT,
                                  CURLE_URL_MALFORMAT,
                                  CURLE_COULDNT_RESOLVE_PROXY,
                                  CURLE_COULDNT_RESOLVE_HOST,
                                  CURLE_COULDNT_CONNECT,
                                  CURLE_WEIRD_SERVER_REPLY,
                                  CURLE_HTTP2,
                                  CURLE_PARTIAL_FILE,
                                  CURLE_WRITE_ERROR,
                                  CURLE_OUT_OF_MEMORY,
                                  CURLE_OPERATION_TIMEDOUT,
                                  CURLE_SSL_CONNECT_ERROR,
                                  CURLE_ABORTED_BY_CALLBACK,
                                  CURLE_TOO_MANY_REDIRECTS,
                                  CURLE_GOT_NOTHING,
                                  CURLE_SEND_ERROR,
                                  CURLE_RECV_ERROR,
                                  CURLE_PEER_FAILED_VERIFICATION,
                                  CURLE_BAD_CONTENT_ENCODING,
                                  CURLE_SSL_CACERT_BADFILE,
                                  CURLE_HTTP2_STREAM,
                                  CURLE_PROXY,
                                  CURLE_UNRECOVERABLE_POLL};
    for (int code = 0; code <= 100; ++code) {
        SCOPED_TRACE(code);
        const QString own = QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
        EXPECT_EQ(site::clientErrorText(code, ""), own);
        EXPECT_EQ(site::clientErrorText(code, "more"), own + u(": more"));
        EXPECT_EQ(site::clientErrorText(code, curl_easy_strerror(CURLcode(code))), own);
    }
    ASSERT_NO_FATAL_FAILURE(speakChinese());
    static const QRegularExpression chinese(QStringLiteral("\\p{Han}"));
    for (const CURLcode code : httpCodes) {
        SCOPED_TRACE(int(code));
        EXPECT_TRUE(site::clientErrorText(code, "").contains(chinese)) << site::clientErrorText(code, "").toStdString();
        // A detail of a form not known is kept as libcurl gave it.
        EXPECT_TRUE(site::clientErrorText(code, "odd detail").endsWith(u(":odd detail")));
    }
}

// The message box of a command whose GET fails speaks the user's language.
TEST_F(ProgramTranslations, ACommandsFailureIsShownInChinese)
{
    ASSERT_NO_FATAL_FAILURE(speakChinese());
    openMainWindow();
    form1->Edit1->setText(u("少年"));
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(
        matchesWhole(messages.messages.first(), R"(无法连接到服务器:连接 127\.0\.0\.1 的 9 端口失败,用时 \d+ 毫秒)"));
}

TEST_F(ProgramTranslations, TheProgramsOwnMessagesInChinese)
{
    ASSERT_NO_FATAL_FAILURE(speakChinese());
    TestServer server;
    server.server().Get("/moved", [](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", "/there.html");
    });
    server.start();
    site::HttpClient client;
    EXPECT_EQ(failureOf(client, u("http://127.0.0.1:9/a b.html")),
              u("无法请求地址“http://127.0.0.1:9/a b.html”:其中含有空格,不能出现在请求行中。"));
    EXPECT_EQ(failureOf(client, u("ftp://127.0.0.1:9/a.html")),
              u("不支持的地址(只使用 http 和 https):ftp://127.0.0.1:9/a.html"));
    EXPECT_EQ(failureOf(client, server.base() + u("/moved")),
              u("网站以重定向(HTTP/1.1 302 Found)指向“/there.html”,而跟随重定向已关闭。"));
}

// What the program has always shown stays as it is for a Chinese user: the site's status line,
// the write error, the conversion error and the Chinese messages.
TEST_F(ProgramTranslations, TheTextsThatWereAlwaysShownStayAsTheyAre)
{
    ASSERT_NO_FATAL_FAILURE(speakChinese());
    TestServer server;
    server.server().Get("/missing", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("not here", "text/html");
    });
    server.start();
    site::HttpClient client;
    EXPECT_EQ(failureOf(client, server.base() + u("/missing")), u("HTTP/1.1 404 Not Found"));

    const QString unwritable = inFolder(u("no-such-folder/Config.ini"));
    try {
        platform::IniFile(unwritable).writeString(u("pagesize"), u("zoom"), u("1"));
        ADD_FAILURE() << "the write succeeded";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.message(), u("Unable to write to ") + unwritable);
    }
    try {
        store::strToFloat(u("abc"));
        ADD_FAILURE() << "abc was taken for a number";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.message(), u("'abc' is not a valid floating point value"));
    }

    openMainWindow();
    form1->N31Click();
    EXPECT_EQ(messages.messages, QStringList{ui::noSelectionMessage()});
    EXPECT_EQ(ui::noSelectionMessage(), u("请至少选择一个项目"));
}

// The placeholders of a text: "%1", "%2"...
QStringList placeholders(const QString &text)
{
    QStringList found;
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    for (const QRegularExpressionMatch &match : placeholder.globalMatch(text))
        found << match.captured();
    found.sort();
    found.removeDuplicates();
    return found;
}

// Every text of the Chinese translation is translated, with no placeholder the English lacks
// (one the English has may be left out: the text it stands for can go without saying).
TEST(TranslationFiles, EveryTextIsTranslated)
{
    QFile file(QStringLiteral(TOLVANE_SOURCE_DIR "/translations/tolvane_zh_CN.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    int messages = 0;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            ++messages;
            SCOPED_TRACE(source.toStdString());
            EXPECT_TRUE(xml.attributes().value(QLatin1String("type")).isEmpty()) << "unfinished";
            const QString translation = xml.readElementText();
            EXPECT_FALSE(translation.isEmpty());
            for (const QString &used : placeholders(translation))
                EXPECT_TRUE(placeholders(source).contains(used)) << used.toStdString();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(messages, 60);
}

// The program started in the user's locale (LANG, LC_ALL) speaks its language: Chinese under
// zh_CN, English under C. CTest runs this once under each (test_translations_zh_CN, _C).
TEST(UsersLocale, TheClientsFailuresSpeakTheUsersLanguage)
{
    const QString expected = qEnvironmentVariable("TOLVANE_EXPECTED_LOCALE");
    if (!expected.isEmpty()) {
        ASSERT_EQ(QLocale::system().name(), expected);
    }
    platform::installTranslations();
    const bool chinese = QLocale().name() == QLatin1String("zh_CN");
    for (const ClientFailure &failure : clientFailures) {
        SCOPED_TRACE(failure.what);
        EXPECT_TRUE(matchesWhole(failure.make(), chinese ? failure.chinese : failure.english));
    }
    removeTranslations();
}

} // namespace
