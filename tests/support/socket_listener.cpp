/*
 * Accepts connections on a loopback socket from one background thread and passes each to the
 * owner's handler. The constructor returns only once the socket is listening, so a client can
 * connect straight away. The accept loop and readRequestHead() wait through waitReadable(), which
 * polls in short slices and gives up once the destructor sets m_stop.
 */
#include "socket_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

SocketListener::SocketListener(Handler handler, int port) : m_handler(std::move(handler))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("test server: no socket");
    // A server that stops listening to refuse connections listens on its old port again later.
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 16) != 0) {
        ::close(m_listenFd);
        throw std::runtime_error("test server: cannot listen");
    }
    // With port 0 the system picks the port during bind, so the real number has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { acceptLoop(); });
}

SocketListener::~SocketListener()
{
    // The thread must finish before its socket is closed; closing first could leave it polling a
    // descriptor number already reused.
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}

QString SocketListener::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

bool SocketListener::waitReadable(int fd, std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // A limit of 200 ms makes about four polls of 50 ms, so a stop is noticed after one slice at
    // most.
    while (!m_stop && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
    return false;
}

std::optional<QByteArray> SocketListener::readRequestHead(int fd) const
{
    QByteArray head;
    char chunk[4096];
    // The size is tested before each read, so the result can exceed 65536 by up to 4095 bytes.
    // Bytes that follow the blank line in the same read are kept.
    while (!head.contains("\r\n\r\n") && head.size() < 65536) {
        if (!waitReadable(fd, std::chrono::seconds(5)))
            return std::nullopt;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return std::nullopt;
        head.append(chunk, n);
    }
    return head;
}

void SocketListener::acceptLoop()
{
    while (!m_stop) {
        if (!waitReadable(m_listenFd, std::chrono::milliseconds(200)))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        m_handler(fd, *this);
        ::close(fd);
    }
}

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the process.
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
