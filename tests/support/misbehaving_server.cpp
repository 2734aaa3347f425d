/*
 * Answers HTTP requests over raw sockets with the response, or the failure, of the behaviour
 * chosen at the moment. setBehaviour() stores the choice and drops or recreates the listener; the
 * listener hands its connections to serve(), which reads the request head, records the target and
 * writes the answer by hand. What the public methods and serve() share is either atomic or guarded
 * by m_mutex, because a test may change it while a request is being served.
 */
#include "misbehaving_server.h"

#include <QStringEncoder>

#include <algorithm>
#include <chrono>
#include <sys/socket.h>

namespace {

// contentLength is only what the head promises; nothing compares it with the body sent, which lets
// a caller promise more than it delivers. No charset is declared. Lines in extra must bring their
// own CRLF, since the last one here is the blank line that ends the head.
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

} // namespace

const char *behaviourName(MisbehavingServer::Behaviour behaviour)
{
    using B = MisbehavingServer::Behaviour;
    switch (behaviour) {
    case B::Good:
        return "Good";
    case B::Refuse:
        return "Refuse";
    case B::ResetMidBody:
        return "ResetMidBody";
    case B::Stall:
        return "Stall";
    case B::NotFound:
        return "NotFound";
    case B::ServerError:
        return "ServerError";
    case B::RedirectLoop:
        return "RedirectLoop";
    case B::RedirectToFile:
        return "RedirectToFile";
    case B::Huge:
        return "Huge";
    case B::InvalidGbk:
        return "InvalidGbk";
    case B::EmptyBody:
        return "EmptyBody";
    case B::NoMarkers:
        return "NoMarkers";
    case B::HugeHeaderLine:
        return "HugeHeaderLine";
    }
    return "?";
}

MisbehavingServer::MisbehavingServer(GoodPage goodPage) : m_goodPage(std::move(goodPage)) { listen(); }

QString MisbehavingServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void MisbehavingServer::listen()
{
    // m_port is 0 the first time; the port the listener reports is then kept, so that listening
    // again after Refuse asks for the same one and addresses taken from base() stay valid.
    m_listener = std::make_unique<SocketListener>(
        [this](int fd, const SocketListener &listener) { serve(fd, listener); }, m_port);
    m_port = m_listener->port();
}

void MisbehavingServer::setBehaviour(Behaviour behaviour)
{
    // Stored before a listener is created below, so that its first connection already meets the
    // new behaviour.
    m_behaviour = behaviour;
    m_redirects = 0;
    // Refusing means nobody listens on the port; any other answer needs a listener again.
    if (behaviour == Behaviour::Refuse)
        m_listener.reset();
    else if (!m_listener)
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

void MisbehavingServer::serve(int fd, const SocketListener &listener)
{
    const std::optional<QByteArray> requestHead = listener.readRequestHead(fd);
    if (!requestHead)
        return;
    const std::string request = requestHead->toStdString();
    // "GET /a.html HTTP/1.1" has its spaces at 3 and 11, which gives the 7 characters "/a.html". A
    // request line without two spaces is recorded as an empty target.
    const size_t firstSpace = request.find(' ');
    const size_t secondSpace = request.find(' ', firstSpace + 1);
    const std::string target = firstSpace == std::string::npos || secondSpace == std::string::npos
                                   ? std::string()
                                   : request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::string fileRedirect;
    {
        // The address is copied so that the lock is released before anything is sent; targets()
        // would otherwise block for as long as a stalled connection lasts.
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
        // About 2 KB of the promised 1,000,000 bytes, so the client is still waiting for the body
        // when the reset comes.
        const QByteArray part = gbk(QStringLiteral("<html><body><p>这一页只送出了一半")).repeated(64);
        sendAll(fd, head("HTTP/1.1 200 OK", 1'000'000) + part);
        // A zero linger time makes close() send a reset instead of an orderly end.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return; // no orderly end of the stream before the reset
    }
    case B::Stall:
        // Holds the connection until the client gives up (or the server stops).
        while (listener.waitReadable(fd, std::chrono::seconds(30))) {
            // Input is read and dropped, because unread bytes would keep the socket readable and
            // make the loop spin. A result of 0 means the client has closed its side.
            char chunk[4096];
            if (::recv(fd, chunk, sizeof chunk, 0) <= 0)
                break;
        }
        break;
    case B::NotFound:
        // The length is written by hand and must match the body, here 17 bytes with the newline;
        // change both together.
        sendAll(fd, head("HTTP/1.1 404 Not Found", 17) + "<h1>missing</h1>\n");
        break;
    case B::ServerError:
        sendAll(fd, head("HTTP/1.1 500 Internal Server Error", 16) + "<h1>broken</h1>\n");
        break;
    case B::RedirectLoop: {
        // The count goes up with each request, whatever its target: /loop/1.html, then
        // /loop/2.html. No address repeats until setBehaviour() resets the count, so a client has
        // to limit the number of redirects rather than look for one it has seen.
        const QByteArray next = "/loop/" + QByteArray::number(++m_redirects) + ".html";
        sendAll(fd, head("HTTP/1.1 302 Found", 5, "Location: " + next + "\r\n") + "moved");
        break;
    }
    case B::RedirectToFile:
        sendAll(fd, head("HTTP/1.1 302 Found", 5, "Location: " + QByteArray::fromStdString(fileRedirect) + "\r\n")
                        + "moved");
        break;
    case B::Huge: {
        const QByteArray line = gbk(QStringLiteral("<p>春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。</p>\r\n"));
        QByteArray block;
        // Whole lines of 57 bytes are gathered into a block of 262,200, so that the body goes out
        // in some 200 sends without 50 MB being held in memory.
        while (block.size() < 256 * 1024)
            block += line;
        if (!sendAll(fd, head("HTTP/1.1 200 OK", hugeSize)))
            break;
        for (qsizetype sent = 0; sent < hugeSize;) {
            // The last piece is shortened to hit hugeSize exactly: after 199 full blocks 251,000
            // bytes remain, and the text stops inside a line.
            const qsizetype n = std::min<qsizetype>(block.size(), hugeSize - sent);
            // A failed send ends the loop, since a client may give up long before the end.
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
        // The head is the whole answer; a promised length of 0 makes the empty body complete, not
        // cut short.
        sendAll(fd, head("HTTP/1.1 200 OK", 0));
        break;
    case B::NoMarkers: {
        const QByteArray body = gbk(QStringLiteral(
            "<html><head><title>维护中</title></head><body><p>本站正在维护，请稍后再来。</p></body></html>"));
        sendAll(fd, head("HTTP/1.1 200 OK", body.size()) + body);
        break;
    }
    case B::HugeHeaderLine:
        // Apart from the padding of 1,048,576 letters this is a valid answer with a two-byte body,
        // so only the size of the head can trouble the client.
        sendAll(fd, head("HTTP/1.1 200 OK", 2, "X-Padding: " + QByteArray(1 << 20, 'a') + "\r\n") + "ok");
        break;
    }
    ::shutdown(fd, SHUT_WR);
}
