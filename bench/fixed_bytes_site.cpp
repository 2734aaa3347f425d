/*
 * Serves finished HTTP answers from memory on a loopback port, with one background thread doing
 * the socket work. The caller's thread stores answers through mirror() or add(), and serve() finds
 * the one for a request's target and sends its bytes as they stand. Both threads reach the map
 * under m_mutex. The constructor starts the thread only once the sockets are ready, and the
 * destructor wakes it through the eventfd.
 */
#include "fixed_bytes_site.h"

#include "support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "fixed-bytes site: %s %s\n", what, detail.toLocal8Bit().constData());
    std::exit(2);
}

// A client on a kept connection finds the end of an answer by Content-Length, so body must have
// its final bytes here.
QByteArray answer(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// send() may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a client that has gone into an error instead of a SIGPIPE that would end the process;
// serve() then closes the connection.
bool sendAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    auto left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= size_t(n);
    }
    return true;
}

// The target of a request head's first line ("GET /x HTTP/1.1" gives "/x").
QByteArray targetOf(const QByteArray &head)
{
    const QByteArray line = head.left(head.indexOf("\r\n"));
    const qsizetype first = line.indexOf(' ');
    const qsizetype last = line.lastIndexOf(' ');
    // For "GET /x HTTP/1.1" the spaces stand at 3 and 6, so mid(4, 2) gives "/x". Fewer than two
    // spaces give an empty target.
    return first < 0 || last <= first ? QByteArray() : line.mid(first + 1, last - first - 1);
}

} // namespace

FixedBytesSite::FixedBytesSite() : m_notFound(answer("404 Not Found", "not a prepared page"))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 16) != 0)
        fail("cannot listen");
    // The bind to port 0 let the kernel choose, so the real port is read back for base().
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_wakeFd < 0)
        fail("no eventfd");
    m_thread = std::thread([this] { serve(); });
}

FixedBytesSite::~FixedBytesSite()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    // Joined before the closes, since serve() polls both descriptors until it ends.
    m_thread.join();
    ::close(m_wakeFd);
    ::close(m_listenFd);
}

QString FixedBytesSite::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void FixedBytesSite::mirror(const QString &site, const QString &pathAndQuery)
{
    QByteArray body = bench::fetch(site + pathAndQuery);
    if (body.isEmpty())
        fail("nothing fetched from", site + pathAndQuery);
    body.replace(site.toLatin1(), base().toLatin1());
    add(pathAndQuery.toLatin1(), body);
}

void FixedBytesSite::add(const QByteArray &target, const QByteArray &body)
{
    std::lock_guard lock(m_mutex);
    m_answers[target] = answer("200 OK", body);
}

void FixedBytesSite::serve()
{
    struct Connection {
        int fd;
        QByteArray received;
    };
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    for (;;) {
        // Slots 0 and 1 are fixed, so connection i is polled at i + 2.
        polled.assign({{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}});
        for (const Connection &c : connections)
            polled.push_back({c.fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (polled[0].revents != 0)
            break;
        if (polled[1].revents & POLLIN) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Each answer goes out at once, never waiting for the client's acknowledgement.
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                connections.push_back({fd, {}});
            }
        }
        // Newest first, so that a connection closed here can be removed in place.
        for (size_t k = polled.size() - 1; k >= 2; --k) {
            if (polled[k].revents == 0)
                continue;
            // With three polled connections k runs 4, 3, 2 for indexes 2, 1, 0. One accepted in
            // this round has no slot yet and waits for the next poll.
            Connection &c = connections[k - 2];
            char chunk[8192];
            const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
            bool open = n > 0;
            if (open)
                c.received.append(chunk, n);
            // A chunk may hold several heads or part of one: each complete head is answered in
            // order, and the rest stays in received for the next recv().
            for (qsizetype end; open && (end = c.received.indexOf("\r\n\r\n")) >= 0;) {
                const QByteArray target = targetOf(c.received.left(end));
                c.received.remove(0, end + 4);
                std::unique_lock lock(m_mutex);
                const auto found = m_answers.find(target);
                const QByteArray &bytes = found == m_answers.end() ? m_notFound : found->second;
                lock.unlock();
                open = sendAll(c.fd, bytes);
            }
            if (!open) {
                ::close(c.fd);
                connections.erase(connections.begin() + std::ptrdiff_t(k - 2));
            }
        }
    }
    for (const Connection &c : connections)
        ::close(c.fd);
}

} // namespace bench
