#include "raw_http_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool waitReadable(int fd, const std::atomic<bool> &stop, int limitMs)
{
    for (int waited = 0; !stop && waited < limitMs; waited += 50) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
    return false;
}

void sendAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= size_t(n);
    }
}

} // namespace

RawHttpServer::RawHttpServer(Script script) : m_script(std::move(script))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("raw HTTP server: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 16) != 0) {
        ::close(m_listenFd);
        throw std::runtime_error("raw HTTP server: cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { acceptLoop(); });
}

RawHttpServer::~RawHttpServer()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}

QString RawHttpServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

QList<QByteArray> RawHttpServer::requestLines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

QList<QByteArray> RawHttpServer::targets() const
{
    QList<QByteArray> out;
    for (const QByteArray &line : requestLines()) {
        const qsizetype first = line.indexOf(' ');
        const qsizetype last = line.lastIndexOf(' ');
        out.append(first < 0 || last <= first ? QByteArray() : line.mid(first + 1, last - first - 1));
    }
    return out;
}

void RawHttpServer::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

QByteArray RawHttpServer::page(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray RawHttpServer::keptAlivePage(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\n\r\n" + body;
}

QByteArray RawHttpServer::redirect(const QByteArray &statusLine, const QByteArray &headerLines)
{
    const QByteArray body = "moved";
    return statusLine + "\r\n" + headerLines + "Content-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

void RawHttpServer::acceptLoop()
{
    while (!m_stop) {
        if (!waitReadable(m_listenFd, m_stop, 200))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void RawHttpServer::serve(int fd)
{
    // The request head, up to the blank line; only its first line is kept.
    QByteArray head;
    char chunk[4096];
    while (!head.contains("\r\n\r\n") && head.size() < 65536) {
        if (!waitReadable(fd, m_stop, 5000))
            return;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        head.append(chunk, n);
    }
    const QByteArray line = head.left(head.indexOf("\r\n"));
    {
        std::lock_guard lock(m_mutex);
        m_lines.append(line);
    }
    const qsizetype first = line.indexOf(' ');
    const qsizetype last = line.lastIndexOf(' ');
    const QByteArray target = first < 0 || last <= first ? QByteArray() : line.mid(first + 1, last - first - 1);
    sendAll(fd, m_script(target));
    if (m_dropsKeptConnections) {
        // Closing with the next request unread makes the kernel reset the connection.
        waitReadable(fd, m_stop, 1000);
        return;
    }
    ::shutdown(fd, SHUT_WR);
}
