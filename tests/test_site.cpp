// The site client against a real HTTP server on 127.0.0.1.
#include "closed_port.h"
#include "failing_routes.h"
#include "platform/codepage.h"
#include "printers.h"
#include "raw_http_server.h"
#include "site.h"
#include "site_address.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

using site::HttpClient;
using site::ResponseBuffer;

namespace {

// Every non-ASCII literal below goes through this helper, so the file's UTF-8 text becomes a
// QString whatever the local codepage is. The text ends at the first zero byte, which is why the
// NUL case further down joins in a QChar(0) instead of writing it inside a literal.
QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// Body is captured by value, so the handler still has it when the caller's temporary string is
// gone. The bytes go out as given: a caller that wants Chinese text must pass it already encoded
// in GBK, to match the charset in the header.
void serveText(httplib::Server &server, const std::string &path, const std::string &body)
{
    server.Get(path, [body](const httplib::Request &, httplib::Response &res) {
        res.set_content(body, "text/html; charset=gbk");
    });
}

// Sends a body along with the Location on purpose: tests that compare the whole buffer afterwards
// would show "redirect body" if the client stored the answer of an intermediate hop.
void redirect(httplib::Server &server, const std::string &path, const std::string &location, int status = 302)
{
    server.Get(path, [location, status](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        res.set_header("Location", location);
        res.set_content("redirect body", "text/html");
    });
}

// Turns the outcome of a GET into one comparable string. Only platform::Error is caught; another
// exception type leaves the helper and fails the test. "(no error)" marks success, and two tests
// compare against exactly that text, so it must not change alone.
std::string errorOf(HttpClient &client, const QString &address, ResponseBuffer &buffer)
{
    try {
        client.get(address, buffer);
    } catch (const platform::Error &e) {
        return e.message().toStdString();
    }
    return "(no error)";
}

} // namespace

TEST(BaseAddress, Validation)
{
    struct Case {
        const char *given;
        const char *result; // nullptr: refused
    } cases[] = {
        {"http://127.0.0.1:8930", "http://127.0.0.1:8930"},
        {"http://example.com/", "http://example.com"},
        {"https://example.com", "https://example.com"},
        {"ftp://example.com", nullptr},
        {"file:///etc", nullptr},
        {"example.com", nullptr},
        {"http://example.com/novels", nullptr},
        {"http://example.com?x=1", nullptr},
        {"http://example.com#top", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        QString error;
        const auto address = site::normaliseBaseAddress(u(c.given), &error);
        if (c.result) {
            // ASSERT rather than EXPECT, since the next line dereferences the optional and must
            // not run when it is empty.
            ASSERT_TRUE(address.has_value()) << c.given;
            EXPECT_EQ(*address, u(c.result));
        } else {
            EXPECT_FALSE(address.has_value()) << c.given;
            // The refusal message has to quote the address as it was given, so the user can see
            // which one was meant.
            EXPECT_TRUE(error.contains(u(c.given))) << error.toStdString();
        }
    }
}

// Both GETs go through one client, because the cookie from the first answer is kept there and sent
// with the second request.
TEST(HttpClient, SendsTheClientHeadersAndKeepsCookies)
{
    TestServer server;
    server.server().Get("/first", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Set-Cookie", "session=abc123; Path=/");
        res.set_content("one", "text/html");
    });
    serveText(server.server(), "/second", "two");
    server.start();

    HttpClient client;
    ResponseBuffer buffer;
    client.get(server.base() + u("/first"), buffer);
    client.get(server.base() + u("/second"), buffer);

    const auto requests = server.requests();
    // Stops the test here if the count is wrong, as the cookie checks index both elements.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto &r : requests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("Accept"), "text/html, */*");
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    }
    EXPECT_EQ(requests[0].header("Cookie"), "");
    // Only the name and value go back to the server; the Path attribute of Set-Cookie stays with
    // the client.
    EXPECT_EQ(requests[1].header("Cookie"), "session=abc123");
}

// Success appends to what the buffer holds, and an error status adds nothing. The sequence is a
// good page, a 404, then another good page: the text must go from 你 to 你好 with no trace of the
// "not here" body between them.
TEST(HttpClient, TwoGetsAppendToOneBufferAndFailuresLeaveItAlone)
{
    TestServer server;
    serveText(server.server(), "/a", std::string("\xC4\xE3", 2)); // 你
    serveText(server.server(), "/b", std::string("\xBA\xC3", 2)); // 好
    server.server().Get("/missing", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("not here", "text/html");
    });
    server.start();

    HttpClient client;
    ResponseBuffer buffer;
    client.get(server.base() + u("/a"), buffer);
    EXPECT_EQ(errorOf(client, server.base() + u("/missing"), buffer), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(buffer.text(), u("你"));
    client.get(server.base() + u("/b"), buffer);
    EXPECT_EQ(buffer.text(), u("你好"));
}

// The chapter list reads its buffer's text after each of its two GETs: each byte is decoded once,
// and a character cut between two appends reads as one.
TEST(ResponseBuffer, DecodesEachByteOnceAndJoinsCharactersCutBetweenAppends)
{
    ResponseBuffer buffer;
    buffer.append("\xC4\xE3"); // 你
    const QString first = buffer.text();
    EXPECT_EQ(first, u("你"));
    // QString data is implicitly shared, so this holds only if the second text() call hands out
    // the string made by the first. A fresh decode of the same bytes would compare equal and still
    // fail here.
    EXPECT_TRUE(first.isSharedWith(buffer.text())) << "the same bytes were decoded again";
    buffer.append("\xBA"); // the first byte of 好
    // A lone lead byte cannot be decoded yet and reads as U+FFFD, written here as its UTF-8 bytes
    // EF BF BD. This is provisional: the next append supplies the second byte and the mark gives
    // way to 好.
    EXPECT_EQ(buffer.text(), u("你\xEF\xBF\xBD"));
    buffer.append("\xC3\x81\x30"); // the rest of 好, then the start of a four-byte code
    // C3 completes BA C3, which is 好. The unfinished 81 30 shows as U+FFFD followed by "0", since
    // 0x30 is an ASCII digit on its own. The literal is split before that 0 because a hex escape
    // would otherwise take it in as a further digit.
    EXPECT_EQ(buffer.text(), u("你好\xEF\xBF\xBD"
                               "0"));
    // Together with the two pending bytes this makes 81 30 81 30, the GB18030 four-byte code of
    // U+0080, which is C2 80 in UTF-8. The "0" shown before must vanish again.
    buffer.append("\x81\x30");
    const QString whole = buffer.text();
    EXPECT_EQ(whole, u("你好\xC2\x80"));
    EXPECT_TRUE(whole.isSharedWith(buffer.text()));
    // Writing through bytes() replaces the content behind the decoder's back, so text already
    // decoded must be thrown away rather than extended; the next text() has to start from the new
    // bytes.
    buffer.bytes() = "new";
    EXPECT_EQ(buffer.text(), u("new"));
}

// The error text is the status line itself. A 304 counts as a failure as well, since it brings no
// page to read, and the body of the 500 must not reach the buffer.
TEST(HttpClient, ErrorStatusesFailWithTheStatusLine)
{
    TestServer server;
    server.server().Get("/boom", [](const httplib::Request &, httplib::Response &res) {
        res.status = 500;
        res.set_content("error page", "text/html");
    });
    server.server().Get("/notmodified", [](const httplib::Request &, httplib::Response &res) { res.status = 304; });
    server.start();
    HttpClient client;
    ResponseBuffer buffer;
    EXPECT_EQ(errorOf(client, server.base() + u("/boom"), buffer), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(errorOf(client, server.base() + u("/notmodified"), buffer), "HTTP/1.1 304 Not Modified");
    EXPECT_TRUE(buffer.bytes().isEmpty());
}

// Following is off unless setHandleRedirects(true) is called. The request count of one proves that
// /new was never asked for, not merely that its page was dropped.
TEST(HttpClient, RedirectsFailWhileFollowingIsOff)
{
    TestServer server;
    redirect(server.server(), "/old", "/new");
    serveText(server.server(), "/new", "new page");
    server.start();
    HttpClient client;
    ResponseBuffer buffer;
    const std::string error = errorOf(client, server.base() + u("/old"), buffer);
    EXPECT_NE(error.find("redirect"), std::string::npos) << error;
    EXPECT_TRUE(buffer.bytes().isEmpty());
    EXPECT_EQ(server.requests().size(), 1u);
}

// Covers which answers count as redirects: 301, 302 and a 200 that carries a Location are
// followed, while a 201 with a Location is not and delivers its own body.
TEST(HttpClient, FollowsRelativeAndAbsoluteRedirectsAndRecordsTheLastPath)
{
    TestServer server;
    redirect(server.server(), "/start", "next?step=2");                                    // relative
    // The base address is needed inside the Location, so it is read before start(); TestServer
    // must know its port by then.
    redirect(server.server(), "/next", server.base().toStdString() + "/book/7.html", 301); // absolute
    serveText(server.server(), "/book/7.html", "dian.gif book page");
    server.server().Get("/located", [](const httplib::Request &, httplib::Response &res) {
        // a 200 answer that carries a Location is a redirect too
        res.set_header("Location", "/book/7.html");
        res.set_content("ignored", "text/html");
    });
    server.server().Get("/created", [](const httplib::Request &, httplib::Response &res) {
        res.status = 201;
        res.set_header("Location", "/book/7.html");
        res.set_content("created body", "text/html");
    });
    server.start();

    HttpClient client;
    client.setHandleRedirects(true);
    ResponseBuffer buffer;
    // Content put in beforehand shows two things at once: a followed redirect keeps the earlier
    // bytes, and only the body of the last hop is added after them.
    buffer.bytes() = "kept|";
    client.get(server.base() + u("/start"), buffer);
    EXPECT_EQ(buffer.text(), u("kept|dian.gif book page"));
    // The recorded path belongs to the address that finally answered, not to /start, which the
    // caller asked for.
    EXPECT_EQ(client.recordedRequestPath(), u("/book/7.html"));
    const auto requests = server.requests();
    // One request per hop: /start, /next?step=2 and /book/7.html. The relative "next?step=2"
    // replaces the last segment of /start and keeps its query.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/next?step=2");

    ResponseBuffer second;
    client.get(server.base() + u("/located"), second);
    EXPECT_EQ(second.text(), u("dian.gif book page"));
    ResponseBuffer third;
    client.get(server.base() + u("/created"), third);
    EXPECT_EQ(third.text(), u("created body"));
}

// Pins the limit from both sides. /chain/14 answers 14 redirects and then a page, 15 requests in
// all, and succeeds. /hop/0 redirects forever: the answers to /hop/0 up to /hop/14 are 15
// redirects, and the last of them ends the GET.
TEST(HttpClient, FourteenRedirectsAreFollowedAndTheFifteenthFails)
{
    TestServer server;
    server.server().Get(R"(/hop/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        const int n = std::stoi(req.matches[1]);
        res.status = 302;
        res.set_header("Location", "/hop/" + std::to_string(n + 1));
    });
    // /chain/N redirects N times, then answers.
    server.server().Get(R"(/chain/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        const int n = std::stoi(req.matches[1]);
        if (n == 0) {
            res.set_content("arrived", "text/html");
            return;
        }
        res.status = 302;
        res.set_header("Location", "/chain/" + std::to_string(n - 1));
    });
    server.start();

    HttpClient client;
    client.setHandleRedirects(true);
    ResponseBuffer buffer;
    client.get(server.base() + u("/chain/14"), buffer);
    EXPECT_EQ(buffer.text(), u("arrived"));

    ResponseBuffer looping;
    looping.bytes() = "before";
    // The chain above has already been recorded by the same server, so the list is emptied to make
    // the count below cover the endless hops alone.
    server.clearRequests();
    const std::string error = errorOf(client, server.base() + u("/hop/0"), looping);
    EXPECT_NE(error.find("Too many redirects"), std::string::npos) << error;
    EXPECT_EQ(looping.text(), u("before"));
    // The fifteenth redirect is received but not followed: /hop/15 is never requested.
    EXPECT_EQ(server.requests().size(), 15u);
}

// A redirect may not lead the client to another scheme, such as a local file. The check at the end
// of the test applies the same rule to an address passed in directly.
TEST(HttpClient, OnlyHttpAndHttpsAreFollowed)
{
    TestServer server;
    redirect(server.server(), "/tofile", "file:///etc/passwd");
    redirect(server.server(), "/toftp", "ftp://127.0.0.1/x");
    server.start();
    HttpClient client;
    client.setHandleRedirects(true);
    for (const char *path : {"/tofile", "/toftp"}) {
        ResponseBuffer buffer;
        const std::string error = errorOf(client, server.base() + u(path), buffer);
        EXPECT_NE(error.find("only http and https"), std::string::npos) << error;
        EXPECT_TRUE(buffer.bytes().isEmpty());
    }
    ResponseBuffer direct;
    EXPECT_NE(errorOf(client, u("file:///etc/passwd"), direct).find("only http and https"), std::string::npos);
}

TEST(HttpClient, RefusedConnectionFailsWithTheClientsTextAndRecordsThePath)
{
    // With nothing listening on this port the connection is refused at once, so the test does not
    // depend on a timeout.
    const int port = closedPort();
    HttpClient client;
    ResponseBuffer buffer;
    buffer.bytes() = "old";
    const std::string error =
        errorOf(client, QStringLiteral("http://127.0.0.1:%1/modules/article/search.php?searchkey=a").arg(port), buffer);
    // The first letter is left out so that both "Connect" and "connect" match.
    EXPECT_NE(error.find("onnect"), std::string::npos) << error;
    // The path is recorded even though no connection was made, query included, so callers can read
    // it after a failure too.
    EXPECT_EQ(client.recordedRequestPath(), u("/modules/article/search.php?searchkey=a"));
    EXPECT_EQ(buffer.text(), u("old"));
}

TEST(HttpClient, ABodyCutMidwayKeepsTheReceivedPart)
{
    TestServer server;
    serveCutShort(server, "/cut");
    server.start();
    HttpClient client;
    ResponseBuffer buffer;
    const std::string error = errorOf(client, server.base() + u("/cut"), buffer);
    EXPECT_NE(error, "(no error)");
    EXPECT_EQ(buffer.text(), u("partial"));
}

TEST(HttpClient, AServerThatStopsAnsweringFailsAfterTheTimeout)
{
    TestServer server;
    std::atomic<bool> release{false};
    serveStalling(server, "/stall", release);
    server.start();
    HttpClient client;
    site::Timeouts timeouts;
    timeouts.stallSeconds = 1;
    timeouts.totalMs = 1500;
    client.setTimeouts(timeouts);
    ResponseBuffer buffer;
    const std::string error = errorOf(client, server.base() + u("/stall"), buffer);
    release = true;
    EXPECT_NE(error.find("imeout"), std::string::npos) << error;
}

TEST(HttpClient, AddressesAreSentExactlyAsBuilt)
{
    TestServer server;
    // Matches any path, so a target that the client had altered would still be answered and
    // recorded, and the comparison below would show the difference.
    server.server().Get(R"(.*)",
                        [](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/html"); });
    server.start();
    HttpClient client;
    ResponseBuffer buffer;
    client.get(server.base() + u("//book/1.html"), buffer);
    // Each part of this query is easy to damage by re-encoding: plus signs, escaped GBK bytes and
    // a final parameter with an empty value. The server compares by these bytes, so they must pass
    // through unchanged.
    client.get(server.base() + u("/s.php?button=+%BF%EC+&searchkey=a+b&x="), buffer);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "//book/1.html");
    EXPECT_EQ(requests[1].target, "/s.php?button=+%BF%EC+&searchkey=a+b&x=");
    EXPECT_EQ(client.recordedRequestPath(), u("/s.php?button=+%BF%EC+&searchkey=a+b&x="));
}

TEST(HttpClient, AnAnswerThatNeverEndsFailsAtTheSizeLimit)
{
    TestServer server;
    server.server().Get("/endless", [](const httplib::Request &, httplib::Response &res) {
        // A chunked answer announces no length, so the limit can only be applied to the bytes as
        // they arrive. The provider never signals an end and goes on until a write fails, which
        // happens once the client has hung up.
        res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink &sink) {
            static const std::string chunk(64 * 1024, 'x');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    server.start();
    HttpClient client;
    // 4 << 20 is 4194304 bytes, shown as "4 MB" in the message. Exactly 64 of the 64 KiB chunks
    // fill it, and the next one goes over.
    client.setMaximumBodyBytes(4 << 20);
    ResponseBuffer buffer;
    buffer.bytes() = "kept";
    const std::string error = errorOf(client, server.base() + u("/endless"), buffer);
    EXPECT_NE(error.find("larger than 4 MB"), std::string::npos) << error;
    // Nothing of the oversized body is kept, unlike a body cut off by the connection.
    EXPECT_EQ(buffer.text(), u("kept"));
}

// An empty address gets its own message, worded for a page that lacked the expected link, instead
// of a general complaint about the scheme.
TEST(HttpClient, AnEmptyAddressFailsWithAClearMessage)
{
    HttpClient client;
    ResponseBuffer buffer;
    EXPECT_EQ(errorOf(client, QString(), buffer), "No address to request: the page did not give one.");
}

// --- the request line as sent, seen by a plain-socket server --------------------------------

namespace {

// Builds the full line to compare with, so that the method and the HTTP version are checked
// together with the target.
QByteArray requestLine(const QByteArray &target) { return "GET " + target + " HTTP/1.1"; }

} // namespace

// The target keeps dot segments, double slashes and odd punctuation as built. Characters that GBK
// has go out as raw GBK bytes, so 书 is sent as CA E9; others become percent-escaped UTF-8, and the
// recorded path then shows those escapes too. An empty path becomes "/", also in front of a bare
// query.
TEST(RequestLine, CarriesTheAddressAsBuilt)
{
    RawHttpServer server([](const QByteArray &) { return RawHttpServer::page("ok"); });
    struct Case {
        QString suffix;   // what follows the site's base address
        QByteArray sent;  // the request target on the wire
        QString recorded; // the recorded request path
    } cases[] = {
        {u("/a/./b/../c.html"), "/a/./b/../c.html", u("/a/./b/../c.html")},
        {u("/../up.html"), "/../up.html", u("/../up.html")},
        {u("//book/1.html"), "//book/1.html", u("//book/1.html")},
        {u("/book/第1章.html"),
         "/book/\xB5\xDA"
         "1\xD5\xC2.html",
         u("/book/第1章.html")},
        {u("/s.php?button=+%BF%EC+&searchkey=a+b&k=书"), "/s.php?button=+%BF%EC+&searchkey=a+b&k=\xCA\xE9",
         u("/s.php?button=+%BF%EC+&searchkey=a+b&k=书")},
        {u("/a|b\"c<d>{e}^`\\.html"), "/a|b\"c<d>{e}^`\\.html", u("/a|b\"c<d>{e}^`\\.html")},
        {u("/price/€"), "/price/\x80", u("/price/€")},
        // outside GBK: the percent-escaped bytes of its UTF-8, as browsers send it
        {u("/x/😀.html"), "/x/%F0%9F%98%80.html", u("/x/%F0%9F%98%80.html")},
        {u("/s?k=한书"), "/s?k=%ED%95%9C\xCA\xE9", u("/s?k=%ED%95%9C书")},
        {u("/a\xE2\x80\x8B"
           "b?q=?"),
         "/a%E2%80%8Bb?q=?", u("/a%E2%80%8Bb?q=?")}, // U+200B; "?" stays
        {QString(), "/", u("/")},
        {u("?page=2"), "/?page=2", u("/?page=2")},
        {u("/a.html#top"), "/a.html", u("/a.html")}, // a fragment is never sent
    };
    HttpClient client;
    for (const Case &c : cases) {
        // One server and one client serve all the cases, so the list is emptied first and must
        // then hold exactly the line of this case.
        server.clear();
        ResponseBuffer buffer;
        client.get(server.base() + c.suffix, buffer);
        EXPECT_EQ(server.requestLines(), QList<QByteArray>{requestLine(c.sent)}) << c.suffix.toStdString();
        EXPECT_EQ(client.recordedRequestPath(), c.recorded) << c.suffix.toStdString();
        EXPECT_EQ(buffer.text(), u("ok"));
    }
}

// The address is checked before anything is sent. A line break would end the request line early
// and turn the rest into a header; a blank would split the target. The message names the first
// offending character, so CR LF followed by a header with a blank reports 0x0D, and control
// characters are shown as \xNN.
TEST(RequestLine, AnAddressThatCannotStandInOneFailsClearlyAndSendsNothing)
{
    RawHttpServer server([](const QByteArray &) { return RawHttpServer::page("ok"); });
    struct Case {
        QString suffix;
        const char *shown; // the suffix as the message shows it
        const char *what;
    } cases[] = {
        {u("/a b.html"), "/a b.html", "a blank"},
        {u("/list.php?q=a b"), "/list.php?q=a b", "a blank"},
        {u("/a\tb.html"), "/a\\x09b.html", "a control character (0x09)"},
        {u("/a.html\r\nX-Injected: 1"), "/a.html\\x0D\\x0AX-Injected: 1", "a control character (0x0D)"},
        {u("/a\nb"), "/a\\x0Ab", "a control character (0x0A)"},
        {u("/a\x01"
           "b"),
         "/a\\x01b", "a control character (0x01)"},
        {u("/a\x7F"
           "b"),
         "/a\\x7Fb", "a control character (0x7F)"},
        {u("/a") + QChar(0) + u("b"), "/a\\x00b", "a control character (0x00)"},
    };
    HttpClient client;
    for (const Case &c : cases) {
        ResponseBuffer buffer;
        buffer.bytes() = "kept";
        EXPECT_EQ(errorOf(client, server.base() + c.suffix, buffer),
                  QStringLiteral(
                      "The address \"%1%2\" cannot be requested: it holds %3, which cannot stand in a request line.")
                      .arg(server.base(), u(c.shown), u(c.what))
                      .toStdString());
        EXPECT_EQ(buffer.bytes(), QByteArray("kept"));
    }
    // The list is never cleared in the loop, so being empty here covers all the cases together.
    EXPECT_TRUE(server.requestLines().isEmpty());
}

TEST(RequestLine, RedirectTargetsAreSentAsTheSiteGaveThem)
{
    // The handler needs the port for its absolute redirect, but the port is known only once the
    // server exists. It is therefore captured by reference and filled in after construction,
    // before the first GET makes the handler run.
    int port = 0;
    RawHttpServer server([&port](const QByteArray &target) -> QByteArray {
        const auto to = [](const QByteArray &location) {
            return RawHttpServer::redirect("HTTP/1.1 302 Found", "Location: " + location + "\r\n");
        };
        // "../x/./y.html" against /dots/a/b.html drops b.html, goes up from a and loses the "."
        // segment, giving /dots/x/y.html.
        if (target == "/dots/a/b.html")
            return to("../x/./y.html"); // relative: resolved against the address just requested
        if (target == "/query/list.php?page=1")
            return to("?page=2");
        if (target == "/gbk")
            return to("/\xCA\xE9/1.html"); // raw GBK bytes, as a site may send them
        // An absolute Location is taken as given: its dot segments are sent unchanged, whereas
        // those of a relative one are resolved.
        if (target == "/absolute")
            return to("http://127.0.0.1:" + QByteArray::number(port) + "/a/./b/../c.html");
        // Echoes the target, so the body check at the end shows which address the stored page
        // really came from.
        return RawHttpServer::page("arrived " + target);
    });
    port = server.port();
    struct Case {
        const char *start;
        QByteArray followed; // the second request's target
        QString recorded;
    } cases[] = {
        {"/dots/a/b.html", "/dots/x/y.html", u("/dots/x/y.html")},
        {"/query/list.php?page=1", "/query/list.php?page=2", u("/query/list.php?page=2")},
        {"/gbk", "/\xCA\xE9/1.html", u("/书/1.html")},
        {"/absolute", "/a/./b/../c.html", u("/a/./b/../c.html")},
    };
    HttpClient client;
    client.setHandleRedirects(true);
    for (const Case &c : cases) {
        server.clear();
        ResponseBuffer buffer;
        client.get(server.base() + u(c.start), buffer);
        // Exactly two lines are expected, the start and the followed target, in that order; an
        // extra hop or a repeated request would fail here.
        EXPECT_EQ(server.requestLines(), (QList<QByteArray>{requestLine(c.start), requestLine(c.followed)})) << c.start;
        EXPECT_EQ(client.recordedRequestPath(), c.recorded) << c.start;
        EXPECT_EQ(buffer.bytes(), "arrived " + c.followed);
    }
}

// The rule against blanks also holds for addresses that come from the site. The message quotes the
// full resolved address rather than the bare Location, and only /start is ever sent.
TEST(RequestLine, ARedirectToAnAddressWithABlankFailsNamingIt)
{
    RawHttpServer server([](const QByteArray &target) -> QByteArray {
        if (target == "/start")
            return RawHttpServer::redirect("HTTP/1.1 302 Found", "Location: /new book.html\r\n");
        return RawHttpServer::page("arrived");
    });
    HttpClient client;
    client.setHandleRedirects(true);
    ResponseBuffer buffer;
    buffer.bytes() = "kept";
    EXPECT_EQ(errorOf(client, server.base() + u("/start"), buffer),
              QStringLiteral("The address \"%1/new book.html\" cannot be requested: it holds a blank, which cannot "
                             "stand in a request line.")
                  .arg(server.base())
                  .toStdString());
    EXPECT_EQ(buffer.bytes(), QByteArray("kept"));
    EXPECT_EQ(server.requestLines(), QList<QByteArray>{requestLine("/start")});
}

// A missing Location and an empty one are treated alike. The empty case has to be caught before
// resolving, because an empty reference resolves to the address just requested and the client
// would ask for the same page again.
TEST(RequestLine, ARedirectWithoutALocationFailsAndLeavesTheBuffer)
{
    RawHttpServer server([](const QByteArray &target) -> QByteArray {
        if (target == "/302")
            return RawHttpServer::redirect("HTTP/1.1 302 Found", {});
        if (target == "/307-empty")
            return RawHttpServer::redirect("HTTP/1.1 307 Temporary Redirect", "Location: \r\n");
        return RawHttpServer::page("root page");
    });
    HttpClient client;
    client.setHandleRedirects(true);
    for (const char *start : {"/302", "/307-empty"}) {
        server.clear();
        ResponseBuffer buffer;
        buffer.bytes() = "kept";
        const QString address = server.base() + u(start);
        // Wrapped in std::string to compare the characters; two plain char pointers would compare
        // as addresses.
        const std::string status =
            std::string(start) == "/302" ? "HTTP/1.1 302 Found" : "HTTP/1.1 307 Temporary Redirect";
        EXPECT_EQ(errorOf(client, address, buffer), "The site answered \"" + address.toStdString()
                                                        + "\" with a redirect (" + status
                                                        + ") that gives no address to go to.");
        EXPECT_EQ(buffer.bytes(), QByteArray("kept")) << start;
        EXPECT_EQ(server.requestLines(), QList<QByteArray>{requestLine(start)}) << start;
    }
}

// The time limit holds for the GET with all its redirects: a site that redirects slowly ends
// the GET when the limit is reached, long before the redirect limit.
TEST(HttpClient, OneTimeLimitForAGetWithAllItsRedirects)
{
    std::atomic<int> hops{0};
    RawHttpServer server([&hops](const QByteArray &) -> QByteArray {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The counter gives every hop a new address, so the GET cannot end because an address
        // repeats.
        return RawHttpServer::redirect("HTTP/1.1 302 Found", "Location: /hop" + QByteArray::number(++hops) + "\r\n");
    });
    HttpClient client;
    client.setHandleRedirects(true);
    site::Timeouts timeouts;
    // At 300 ms an answer, three hops take about 900 ms and the fourth would finish near 1200 ms,
    // so the limit of 1000 ms falls in the middle of the chain. A limit that started afresh with
    // each hop would never be reached.
    timeouts.totalMs = 1000;
    client.setTimeouts(timeouts);
    ResponseBuffer buffer;
    const std::string error = errorOf(client, server.base() + u("/start"), buffer);
    EXPECT_EQ(error.find("Too many redirects"), std::string::npos) << error;
    // Two wordings are accepted, the client's own message with the limit in seconds and a timeout
    // text, as which one appears depends on where the GET is when time runs out.
    EXPECT_TRUE(error.find("within 1 seconds") != std::string::npos || error.find("imeout") != std::string::npos)
        << error;
    EXPECT_LT(server.requestLines().size(), HttpClient::redirectMaximum / 2);
    EXPECT_TRUE(buffer.bytes().isEmpty());
}

// A site that drops each kept connection: every other GET is sent on a connection already
// closed, and is sent once more on a new one.
TEST(HttpClient, AGetOnAConnectionTheSiteDroppedIsRetriedOnANewOne)
{
    RawHttpServer server([](const QByteArray &target) { return RawHttpServer::keptAlivePage("page " + target); });
    server.setDropsKeptConnections(true);
    HttpClient client;
    int failures = 0;
    // All the rounds share one client, since a kept connection can only be reused, and found
    // closed, from one GET to the next.
    for (int k = 0; k < 200; ++k) {
        const QByteArray target = "/book/" + QByteArray::number(k) + ".html";
        ResponseBuffer buffer;
        const std::string error = errorOf(client, server.base() + QString::fromLatin1(target), buffer);
        // Only a failed GET is counted, as && skips the increment otherwise. The first three are
        // reported in full and the rest just counted, which keeps a broken run readable.
        if (error != "(no error)" && ++failures <= 3)
            ADD_FAILURE() << "GET " << k << ": " << error;
        // A fresh buffer each round makes this an exact check: a retry that appended the page
        // twice, or an answer belonging to another GET, would differ.
        EXPECT_EQ(buffer.bytes(), "page " + target);
        EXPECT_EQ(client.recordedRequestPath(), QString::fromLatin1(target));
    }
    EXPECT_EQ(failures, 0);
    // The site read each GET once: a request it dropped unread was the only one sent again.
    EXPECT_EQ(server.targets().size(), 200);
}

// The reference resolution examples of RFC 3986 (section 5.4), with one difference: a fragment
// is dropped, as it is never sent.
TEST(RedirectLocation, ResolvesAsRfc3986AndChangesNothingElse)
{
    // Path /b/c/d;p with query q. A relative reference replaces the last segment "d;p", so "g"
    // gives /b/c/g; surplus ".." segments stop at the root; dots inside a query are left alone, as
    // in "g?y/./x".
    const QByteArray base = "http://a/b/c/d;p?q";
    const struct {
        const char *reference;
        const char *resolved;
    } cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"http:g", "http:g"},
        // beyond the RFC's list: an address with a scheme is taken as given; bytes and escapes stay
        {"http://x/a/./b/../c", "http://x/a/./b/../c"},
        {"\xCA\xE9/%7E%e4", "http://a/b/c/\xCA\xE9/%7E%e4"},
    };
    // Compares bytes, not decoded text, so raw GBK and the letter case of percent escapes must
    // survive. The reference is printed to identify a failing row.
    for (const auto &c : cases)
        EXPECT_EQ(site::address::resolve(base, c.reference), QByteArray(c.resolved)) << c.reference;
    // A base without a path still needs a slash between host and reference; without it the result
    // would be the host "ag".
    EXPECT_EQ(site::address::resolve("http://a", "g"), QByteArray("http://a/g"));
    // A reference that is only a query replaces the old query and adds no slash. The slash seen on
    // the wire for such an address is therefore not put in by resolve().
    EXPECT_EQ(site::address::resolve("http://a:8930?q", "?y"), QByteArray("http://a:8930?y"));
}

namespace {

// The head of a chunked 200 whose body is "page", and its trailer's lines.
QByteArray chunkedPage(const QByteArray &statusLine, const QByteArray &trailer)
{
    return statusLine + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n4\r\npage\r\n0\r\n" + trailer
           + "\r\n";
}

bool carriesCredentials(const QByteArray &head) { return head.toLower().contains("\r\nauthorization:"); }

} // namespace

// A chunked body's trailer comes after the answer's head: a Location in it turns no answer into
// a redirect, and a redirect that has its Location only there gives no address to go to.
TEST(HttpClient, ATrailerNeverMakesARedirect)
{
    RawHttpServer elsewhere([](const QByteArray &) { return RawHttpServer::page("elsewhere"); });
    const QByteArray trailer = "Location: " + elsewhere.base().toLatin1() + "/taken\r\n";
    RawHttpServer server([&trailer](const QByteArray &target) -> QByteArray {
        if (target == "/page")
            return chunkedPage("HTTP/1.1 200 OK", trailer);
        if (target == "/redirect")
            return chunkedPage("HTTP/1.1 302 Found", trailer);
        // an interim answer first: the redirect's head follows it
        return "HTTP/1.1 100 Continue\r\n\r\n" + RawHttpServer::redirect("HTTP/1.1 302 Found", "Location: /page\r\n");
    });
    HttpClient client;
    client.setHandleRedirects(true);

    ResponseBuffer buffer;
    EXPECT_EQ(errorOf(client, server.base() + u("/page"), buffer), "(no error)");
    EXPECT_EQ(buffer.bytes(), QByteArray("page"));
    EXPECT_EQ(client.recordedRequestPath(), u("/page"));

    ResponseBuffer redirected;
    EXPECT_EQ(errorOf(client, server.base() + u("/redirect"), redirected),
              "The site answered \"" + server.base().toStdString()
                  + "/redirect\" with a redirect (HTTP/1.1 302 Found) that gives no address to go to.");
    EXPECT_TRUE(redirected.bytes().isEmpty());

    ResponseBuffer afterInterim;
    client.get(server.base() + u("/interim"), afterInterim);
    EXPECT_EQ(afterInterim.bytes(), QByteArray("page"));
    EXPECT_EQ(server.targets(), (QList<QByteArray>{"/page", "/redirect", "/interim", "/page"}));
    EXPECT_TRUE(elsewhere.requestLines().isEmpty());
}

// libcurl reads a head line of at most 100 KB and calls a longer one "Out of memory".
TEST(HttpClient, AnOversizedHeaderLineFailsSayingSo)
{
    RawHttpServer server([](const QByteArray &target) -> QByteArray {
        const int length = target == "/long" ? 1 << 20 : 50 * 1024;
        return "HTTP/1.1 200 OK\r\nX-Padding: " + QByteArray(length, 'a')
               + "\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbody";
    });
    HttpClient client;
    ResponseBuffer buffer;
    buffer.bytes() = "kept";
    EXPECT_EQ(errorOf(client, server.base() + u("/long"), buffer),
              "The site's answer was not read: a line of its head is longer than 100 KB, the most that is read.");
    EXPECT_EQ(buffer.bytes(), QByteArray("kept"));
    client.get(server.base() + u("/shorter"), buffer);
    EXPECT_EQ(buffer.bytes(), QByteArray("keptbody"));
}

// The site is read without authentication: a user name and password in an address a page gave,
// or in a redirect's Location, are dropped, and the host after them is asked.
TEST(HttpClient, NoAddressSendsAUserNameOrPassword)
{
    RawHttpServer decoy([](const QByteArray &) { return RawHttpServer::page("decoy"); });
    QByteArray hostAndPort;
    RawHttpServer server([&hostAndPort](const QByteArray &target) -> QByteArray {
        if (target == "/redirect")
            return RawHttpServer::redirect("HTTP/1.1 302 Found",
                                           "Location: http://reader:secret@" + hostAndPort + "/moved\r\n");
        if (target == "/relative")
            return RawHttpServer::redirect("HTTP/1.1 301 Moved Permanently",
                                           "Location: //reader:secret@" + hostAndPort + "/moved-relative\r\n");
        return RawHttpServer::page("at " + target);
    });
    hostAndPort = "127.0.0.1:" + QByteArray::number(server.port());
    const QString host = QString::fromLatin1(hostAndPort);
    const QString decoyHost = QStringLiteral("127.0.0.1:%1").arg(decoy.port());
    struct Case {
        QString address;
        QList<QByteArray> targets; // what the server was asked, in order
    } cases[] = {
        {u("http://reader:secret@") + host + u("/a.html"), {"/a.html"}},
        {u("http://reader@") + host + u("/b.html"), {"/b.html"}},
        // a page path prefix after the base address: the host after the "@" is asked
        {u("http://") + decoyHost + u("@") + host + u("/list_2.html"), {"/list_2.html"}},
        {u("http://a@b:c@") + host + u("/c.html?x=@y"), {"/c.html?x=@y"}},
        {u("HTTP://reader:secret@") + host + u("/d.html#@e"), {"/d.html"}},
        {u("http://") + host + u("/redirect"), {"/redirect", "/moved"}},
        {u("http://") + host + u("/relative"), {"/relative", "/moved-relative"}},
    };
    HttpClient client;
    client.setHandleRedirects(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        server.clear();
        ResponseBuffer buffer;
        client.get(c.address, buffer);
        EXPECT_EQ(server.targets(), c.targets);
        EXPECT_EQ(buffer.bytes(), "at " + c.targets.back());
        for (const QByteArray &head : server.requestHeads()) {
            EXPECT_FALSE(carriesCredentials(head)) << head.toStdString();
            EXPECT_TRUE(head.contains("\r\nHost: " + hostAndPort + "\r\n")) << head.toStdString();
        }
    }
    EXPECT_TRUE(decoy.requestLines().isEmpty());
}

TEST(SiteAddress, UserInformationIsDroppedFromTheAuthorityOnly)
{
    const struct {
        const char *given;
        const char *kept;
    } cases[] = {
        {"http://u:p@h/x", "http://h/x"},
        {"https://u@h:81", "https://h:81"},
        {"http://@h/", "http://h/"},
        {"http://a@b@h?q", "http://h?q"},
        {"http://h/x@y", "http://h/x@y"},
        {"http://h?q=u:p@v", "http://h?q=u:p@v"},
        {"http://h#u@v", "http://h#u@v"},
        {"mailto:u@h", "mailto:u@h"},
        {"/relative/u:p@h", "/relative/u:p@h"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(site::address::withoutUserInfo(c.given), QByteArray(c.kept)) << c.given;
}

// The browser is given the bytes the request line would carry, those outside ASCII escaped.
TEST(SiteAddress, TheBrowsersAddressIsTheRequestLinesEscaped)
{
    const struct {
        const char *given;
        const char *shown;
    } cases[] = {
        {"http://127.0.0.1:8930/modules/article/txtarticle.php?id=a b%zz中|",
         "http://127.0.0.1:8930/modules/article/txtarticle.php?id=a b%zz%D6%D0|"},
        {"http://h/%D6%D0/€?k=😀&t=\t", "http://h/%D6%D0/%80?k=%F0%9F%98%80&t=\t"},
        {"http://书.example:81/书", "http://书.example:81/%CA%E9"},
        {"http://h", "http://h"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(site::address::forBrowser(u(c.given)), u(c.shown)) << c.given;
}
