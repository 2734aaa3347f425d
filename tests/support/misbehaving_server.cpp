#include "misbehaving_server.h"

#include <QStringEncoder>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool sendAll(int fd, const QByteArray &bytes) { return sendAll(fd, bytes.constData(), size_t(bytes.size())); }

QByteArray head(const char *statusLine, qsizetype contentLength, const QByteArray &extra = {})
{
    return QByteArray(statusLine) + "\r\nContent-Type: text/html\r\nContent-Length: "
           + QByteArray::number(contentLength) + "\r\nConnection: close\r\n" + extra + "\r\n";
}

QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// Waits until fd is readable; false on time-out or when stop is set.
bool waitReadable(int fd, const std::atomic<bool> &stop, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!stop && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
    return false;
}

} // namespace

const char *behaviourName(MisbehavingServer::Behaviour behaviour)
{
    using B = MisbehavingServer::Behaviour;
    switch (behaviour) {
    case B::Good: return "Good";
    case B::Refuse: return "Refuse";
    case B::ResetMidBody: return "ResetMidBody";
    case B::Stall: return "Stall";
    case B::NotFound: return "NotFound";
    case B::ServerError: return "ServerError";
    case B::RedirectLoop: return "RedirectLoop";
    case B::RedirectToFile: return "RedirectToFile";
    case B::Huge: return "Huge";
    case B::InvalidGbk: return "InvalidGbk";
    case B::EmptyBody: return "EmptyBody";
    case B::NoMarkers: return "NoMarkers";
    }
    return "?";
}

MisbehavingServer::MisbehavingServer(GoodPage goodPage) : m_goodPage(std::move(goodPage))
{
    listen();
}

MisbehavingServer::~MisbehavingServer() { closeListener(); }

QString MisbehavingServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void MisbehavingServer::listen()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("misbehaving server: no socket");
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(m_port));
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 16) != 0)
        throw std::runtime_error("misbehaving server: cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_stop = false;
    m_thread = std::thread([this] { acceptLoop(); });
}

void MisbehavingServer::closeListener()
{
    if (m_listenFd < 0)
        return;
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
}

void MisbehavingServer::setBehaviour(Behaviour behaviour)
{
    m_behaviour = behaviour;
    m_redirects = 0;
    // Refusing means nobody listens on the port; any other answer needs a listener again.
    if (behaviour == Behaviour::Refuse)
        closeListener();
    else if (m_listenFd < 0)
        listen();
}

void MisbehavingServer::setFileRedirect(const QString &url)
{
    std::lock_guard lock(m_mutex);
    m_fileRedirect = url.toStdString();
}

std::vector<std::string> MisbehavingServer::targets() const
{
    std::lock_guard lock(m_mutex);
    return m_targets;
}

void MisbehavingServer::clearTargets()
{
    std::lock_guard lock(m_mutex);
    m_targets.clear();
}

void MisbehavingServer::acceptLoop()
{
    while (!m_stop) {
        if (!waitReadable(m_listenFd, m_stop, std::chrono::milliseconds(200)))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void MisbehavingServer::serve(int fd)
{
    // The request head: up to the blank line.
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        if (!waitReadable(fd, m_stop, std::chrono::seconds(5)))
            return;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        request.append(chunk, size_t(n));
    }
    const size_t firstSpace = request.find(' ');
    const size_t secondSpace = request.find(' ', firstSpace + 1);
    const std::string target = firstSpace == std::string::npos || secondSpace == std::string::npos
                                   ? std::string()
                                   : request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::string fileRedirect;
    {
        std::lock_guard lock(m_mutex);
        m_targets.push_back(target);
        fileRedirect = m_fileRedirect;
    }

    using B = Behaviour;
    switch (m_behaviour.load()) {
    case B::Good: {
        const QByteArray body = m_goodPage(target);
        sendAll(fd, head("HTTP/1.1 200 OK", body.size()) + body);
        break;
    }
    case B::Refuse: // not listening; a connection accepted just before is dropped
        break;
    case B::ResetMidBody: {
        const QByteArray part = gbk(QStringLiteral("<html><body><p>这一页只送出了一半")).repeated(64);
        sendAll(fd, head("HTTP/1.1 200 OK", 1'000'000) + part);
        // A zero linger time makes close() send a reset instead of an orderly end.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return; // no orderly end of the stream before the reset
    }
    case B::Stall:
        // Holds the connection until the client gives up (or the server stops).
        while (waitReadable(fd, m_stop, std::chrono::seconds(30))) {
            if (::recv(fd, chunk, sizeof chunk, 0) <= 0)
                break;
        }
        break;
    case B::NotFound:
        sendAll(fd, head("HTTP/1.1 404 Not Found", 17) + "<h1>missing</h1>\n");
        break;
    case B::ServerError:
        sendAll(fd, head("HTTP/1.1 500 Internal Server Error", 16) + "<h1>broken</h1>\n");
        break;
    case B::RedirectLoop: {
        const QByteArray next = "/loop/" + QByteArray::number(++m_redirects) + ".html";
        sendAll(fd, head("HTTP/1.1 302 Found", 5, "Location: " + next + "\r\n") + "moved");
        break;
    }
    case B::RedirectToFile:
        sendAll(fd, head("HTTP/1.1 302 Found", 5,
                         "Location: " + QByteArray::fromStdString(fileRedirect) + "\r\n")
                        + "moved");
        break;
    case B::Huge: {
        const QByteArray line = gbk(QStringLiteral("<p>春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。</p>\r\n"));
        QByteArray block;
        while (block.size() < 256 * 1024)
            block += line;
        if (!sendAll(fd, head("HTTP/1.1 200 OK", hugeSize)))
            break;
        for (qsizetype sent = 0; sent < hugeSize;) {
            const qsizetype n = std::min<qsizetype>(block.size(), hugeSize - sent);
            if (!sendAll(fd, block.constData(), size_t(n)))
                break;
            sent += n;
        }
        break;
    }
    case B::InvalidGbk: {
        // Lead bytes without trail bytes, bytes no GBK character starts with, and a lone lead
        // byte at the very end.
        const QByteArray body = QByteArray("<html><body>\x81\x20\xff\xfe\x80\x7f\xa1\x0a", 20)
                                + QByteArray("\xfe\x30\x81\x39\xee\xff\xff\x81", 8).repeated(100)
                                + "</body></html>\x81";
        sendAll(fd, head("HTTP/1.1 200 OK", body.size()) + body);
        break;
    }
    case B::EmptyBody:
        sendAll(fd, head("HTTP/1.1 200 OK", 0));
        break;
    case B::NoMarkers: {
        const QByteArray body = gbk(QStringLiteral(
            "<html><head><title>维护中</title></head><body><p>本站正在维护，请稍后再来。</p></body></html>"));
        sendAll(fd, head("HTTP/1.1 200 OK", body.size()) + body);
        break;
    }
    }
    ::shutdown(fd, SHUT_WR);
}
