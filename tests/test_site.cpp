// The site client against a real HTTP server on 127.0.0.1.
#include "closed_port.h"
#include "platform/codepage.h"
#include "site.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using site::HttpClient;
using site::ResponseBuffer;

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

void serveText(httplib::Server &server, const std::string &path, const std::string &body)
{
    server.Get(path, [body](const httplib::Request &, httplib::Response &res) {
        res.set_content(body, "text/html; charset=gbk");
    });
}

void redirect(httplib::Server &server, const std::string &path, const std::string &location,
              int status = 302)
{
    server.Get(path, [location, status](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        res.set_header("Location", location);
        res.set_content("redirect body", "text/html");
    });
}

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
            ASSERT_TRUE(address.has_value()) << c.given;
            EXPECT_EQ(*address, u(c.result));
        } else {
            EXPECT_FALSE(address.has_value()) << c.given;
            EXPECT_TRUE(error.contains(u(c.given))) << error.toStdString();
        }
    }
}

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
    ASSERT_EQ(requests.size(), 2u);
    for (const auto &r : requests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("Accept"), "text/html, */*");
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    }
    EXPECT_EQ(requests[0].header("Cookie"), "");
    EXPECT_EQ(requests[1].header("Cookie"), "session=abc123");
}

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

TEST(HttpClient, ErrorStatusesFailWithTheStatusLine)
{
    TestServer server;
    server.server().Get("/boom", [](const httplib::Request &, httplib::Response &res) {
        res.status = 500;
        res.set_content("error page", "text/html");
    });
    server.server().Get("/notmodified", [](const httplib::Request &, httplib::Response &res) {
        res.status = 304;
    });
    server.start();
    HttpClient client;
    ResponseBuffer buffer;
    EXPECT_EQ(errorOf(client, server.base() + u("/boom"), buffer), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(errorOf(client, server.base() + u("/notmodified"), buffer), "HTTP/1.1 304 Not Modified");
    EXPECT_TRUE(buffer.bytes().isEmpty());
}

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

TEST(HttpClient, FollowsRelativeAndAbsoluteRedirectsAndRecordsTheLastPath)
{
    TestServer server;
    redirect(server.server(), "/start", "next?step=2");                       // relative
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
    buffer.bytes() = "kept|";
    client.get(server.base() + u("/start"), buffer);
    EXPECT_EQ(buffer.text(), u("kept|dian.gif book page"));
    EXPECT_EQ(client.recordedRequestPath(), u("/book/7.html"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/next?step=2");

    ResponseBuffer second;
    client.get(server.base() + u("/located"), second);
    EXPECT_EQ(second.text(), u("dian.gif book page"));
    ResponseBuffer third;
    client.get(server.base() + u("/created"), third);
    EXPECT_EQ(third.text(), u("created body"));
}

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
    server.clearRequests();
    const std::string error = errorOf(client, server.base() + u("/hop/0"), looping);
    EXPECT_NE(error.find("Too many redirects"), std::string::npos) << error;
    EXPECT_EQ(looping.text(), u("before"));
    EXPECT_EQ(server.requests().size(), 15u);
}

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
    const int port = closedPort();
    HttpClient client;
    ResponseBuffer buffer;
    buffer.bytes() = "old";
    const std::string error = errorOf(
        client, QStringLiteral("http://127.0.0.1:%1/modules/article/search.php?searchkey=a").arg(port), buffer);
    EXPECT_NE(error.find("onnect"), std::string::npos) << error;
    EXPECT_EQ(client.recordedRequestPath(), u("/modules/article/search.php?searchkey=a"));
    EXPECT_EQ(buffer.text(), u("old"));
}

TEST(HttpClient, ABodyCutMidwayKeepsTheReceivedPart)
{
    TestServer server;
    server.server().Get("/cut", [](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(
            1000, "text/html", [](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset == 0) {
                    sink.write("partial", 7);
                    return true;
                }
                return false; // abort: the connection closes short of the promised length
            });
    });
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
    server.server().Get("/stall", [&](const httplib::Request &, httplib::Response &res) {
        for (int i = 0; i < 100 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        res.set_content("late", "text/html");
    });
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
    server.server().Get(R"(.*)", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("ok", "text/html");
    });
    server.start();
    HttpClient client;
    ResponseBuffer buffer;
    client.get(server.base() + u("//book/1.html"), buffer);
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
        res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink &sink) {
            static const std::string chunk(64 * 1024, 'x');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    server.start();
    HttpClient client;
    client.setMaximumBodyBytes(4 << 20);
    ResponseBuffer buffer;
    buffer.bytes() = "kept";
    const std::string error = errorOf(client, server.base() + u("/endless"), buffer);
    EXPECT_NE(error.find("larger than 4 MB"), std::string::npos) << error;
    EXPECT_EQ(buffer.text(), u("kept"));
}

TEST(HttpClient, AnEmptyAddressFailsWithAClearMessage)
{
    HttpClient client;
    ResponseBuffer buffer;
    EXPECT_EQ(errorOf(client, QString(), buffer), "No address to request: the page did not give one.");
}
