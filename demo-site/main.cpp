// tolvane-demo-site: a small novel site in GBK on 127.0.0.1 for trying and testing the reader.
//
//   --port N                 port to listen on (default 8930; 0 takes a free one), printed as
//                            the first line of standard output
//   --log FILE               one line per request: method, target, User-Agent, Accept, Cookie,
//                            status, separated by tabs
//   --synthetic BOOKS:CHAPTERS  adds generated books of that size (for benchmarks)
//   --page-size N            rows per listing and search page
//   --chapter-size BYTES     text size of a generated chapter
#include "catalog.h"
#include "pages.h"
#include "router.h"

#include <httplib.h>

#include <QFile>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace {

struct Options {
    int port = 8930;
    std::string logPath;
    demosite::SyntheticSize synthetic;
    std::optional<int> pageSize;
};

constexpr char usageLines[] = "usage: tolvane-demo-site [--port N] [--log FILE] [--synthetic BOOKS:CHAPTERS]\n"
                              "                         [--page-size N] [--chapter-size BYTES]\n";

[[noreturn]] void usage(const char *problem)
{
    std::fprintf(stderr, "tolvane-demo-site: %s\n%s", problem, usageLines);
    std::exit(2);
}

// Asked for: the usage and what each option does, on standard output, and a successful exit.
[[noreturn]] void help()
{
    std::printf("tolvane-demo-site: a local novel site for the Tolvane reader, on 127.0.0.1\n"
                "%s\n"
                "  --port N                    port to listen on (default 8930; 0 takes a free one),\n"
                "                              printed as the first line of standard output\n"
                "  --log FILE                  one line per request: method, target, User-Agent,\n"
                "                              Accept, Cookie, status, separated by tabs\n"
                "  --synthetic BOOKS:CHAPTERS  adds generated books of that size (for benchmarks)\n"
                "  --page-size N               rows per listing and search page\n"
                "  --chapter-size BYTES        text size of a generated chapter\n"
                "  --help, -h                  prints this help\n",
                usageLines);
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

int positiveNumber(const char *text, int minimum, const char *what)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < minimum || value > 100'000'000)
        usage(what);
    return int(value);
}

Options parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
            help();
        // Named as unknown also when it stands last, not as an option that lacks its value.
        if (option != "--port" && option != "--log" && option != "--synthetic" && option != "--page-size"
            && option != "--chapter-size")
            usage("unknown option");
        if (i + 1 >= argc)
            usage("an option lacks its value");
        const char *value = argv[++i];
        if (option == "--port") {
            options.port = positiveNumber(value, 0, "--port wants 0 to 65535");
            if (options.port > 65535)
                usage("--port wants 0 to 65535");
        } else if (option == "--log") {
            options.logPath = value;
        } else if (option == "--synthetic") {
            const char *colon = std::strchr(value, ':');
            if (!colon)
                usage("--synthetic wants BOOKS:CHAPTERS");
            options.synthetic.books =
                positiveNumber(std::string(value, colon).c_str(), 1, "--synthetic wants BOOKS:CHAPTERS");
            options.synthetic.chapters = positiveNumber(colon + 1, 1, "--synthetic wants BOOKS:CHAPTERS");
        } else if (option == "--page-size") {
            options.pageSize = positiveNumber(value, 1, "--page-size wants a number above 0");
        } else if (option == "--chapter-size") {
            options.synthetic.chapterBytes = positiveNumber(value, 1, "--chapter-size wants a number above 0");
        } else {
            usage("unknown option");
        }
    }
    return options;
}

// One line per request, written whole and flushed, as the server's threads finish them.
class RequestLog {
public:
    explicit RequestLog(const std::string &path)
    {
        if (!path.empty() && !(m_file = std::fopen(path.c_str(), "a")))
            throw std::runtime_error("cannot open the log file " + path);
    }
    ~RequestLog()
    {
        if (m_file)
            std::fclose(m_file);
    }
    void write(const httplib::Request &request, const httplib::Response &response)
    {
        if (!m_file)
            return;
        std::string line = field(request.method) + '\t' + field(request.target) + '\t'
                           + field(request.get_header_value("User-Agent")) + '\t'
                           + field(request.get_header_value("Accept")) + '\t'
                           + field(request.get_header_value("Cookie")) + '\t' + std::to_string(response.status) + '\n';
        const std::lock_guard lock(m_mutex);
        std::fputs(line.c_str(), m_file);
        std::fflush(m_file);
    }

private:
    static std::string field(std::string text)
    {
        for (char &c : text)
            if (c == '\t' || c == '\n' || c == '\r')
                c = ' ';
        return text;
    }
    std::FILE *m_file = nullptr;
    std::mutex m_mutex;
};

// "http://" and the Host header; a Host that is not a plain host name and port is not echoed
// into pages.
QString baseAddress(const httplib::Request &request, int port)
{
    const std::string host = request.get_header_value("Host");
    bool plain = !host.empty() && host.size() < 256;
    for (const char c : host)
        plain = plain && (std::isalnum(uchar(c)) || std::strchr(".-:[]", c));
    return QStringLiteral("http://") + (plain ? QString::fromLatin1(host) : QStringLiteral("127.0.0.1:%1").arg(port));
}

const char *cookieName = "PHPSESSID";

std::string newSessionCookie()
{
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    const std::lock_guard lock(mutex);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return std::string(cookieName) + '=' + text + "; path=/";
}

QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing resource " + path.toStdString());
    return QString::fromUtf8(file.readAll());
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parseOptions(argc, argv);
    try {
        const demosite::Catalog catalog(readResource(QStringLiteral(":/demo-site/data/books.txt")), options.synthetic);
        demosite::PageSizes sizes;
        if (options.pageSize)
            sizes.listing = sizes.search = *options.pageSize;
        const demosite::Pages pages(catalog, sizes);
        const demosite::Router router(catalog, pages);
        RequestLog log(options.logPath);

        // SIGINT and SIGTERM are taken by one waiting thread (every thread started later
        // inherits the blocked mask), which stops the server from outside a signal handler.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        std::signal(SIGPIPE, SIG_IGN);

        httplib::Server server;
        // Address reuse for a quick restart, but no shared port: a second site on the same port
        // must fail instead of splitting the requests with the first.
        server.set_socket_options([](int socket) {
            const int on = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        });
        // Each answer goes out at once: with Nagle's algorithm on, a body written after its head
        // waits for the client's delayed acknowledgement, some 40 ms a page on the loopback.
        server.set_tcp_nodelay(true);
        int port = options.port;
        if (port == 0)
            port = server.bind_to_any_port("127.0.0.1");
        else if (!server.bind_to_port("127.0.0.1", port))
            port = -1;
        if (port <= 0) {
            std::fprintf(stderr, "tolvane-demo-site: cannot listen on 127.0.0.1:%d\n", options.port);
            return 1;
        }

        server.Get(".*", [&](const httplib::Request &request, httplib::Response &response) {
            try {
                const demosite::Answer answer = router.answer(baseAddress(request, port), request.target);
                response.status = answer.status;
                for (const auto &[name, value] : answer.headers)
                    response.set_header(name, value);
                response.set_content(answer.body.toStdString(), answer.contentType);
            } catch (const std::exception &error) {
                std::fprintf(stderr, "tolvane-demo-site: %s: %s\n", request.target.c_str(), error.what());
                response.status = 500;
                response.set_content("internal error", "text/plain");
            }
            if (request.get_header_value("Cookie").find(cookieName) == std::string::npos)
                response.set_header("Set-Cookie", newSessionCookie());
        });
        server.set_logger([&log](const httplib::Request &request, const httplib::Response &response) {
            log.write(request, response);
        });

        std::printf("%d\n", port);
        std::fflush(stdout);

        std::atomic<bool> signalled = false;
        std::thread waiter([&] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            signalled = true;
            server.stop();
        });
        server.listen_after_bind();
        if (!signalled)
            pthread_kill(waiter.native_handle(), SIGTERM); // the server ended by itself
        waiter.join();
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tolvane-demo-site: %s\n", error.what());
        return 1;
    }
}
