/*
 * Answers HTTP requests from a script and keeps their heads for the test to read. The listener
 * hands a connection to serve(), which reads one head, stores it and sends the script's answer for
 * its target. Request lines and targets are cut from a copy of m_heads on each call, so the mutex
 * is held only briefly.
 */
#include "raw_http_server.h"

#include <sys/socket.h>

RawHttpServer::RawHttpServer(Script script) : m_script(std::move(script)) { }

QList<QByteArray> RawHttpServer::requestLines() const
{
    QList<QByteArray> lines;
    for (const QByteArray &head : requestHeads())
        lines.append(head.left(head.indexOf("\r\n")));
    return lines;
}

QList<QByteArray> RawHttpServer::requestHeads() const
{
    std::lock_guard lock(m_mutex);
    return m_heads;
}

QList<QByteArray> RawHttpServer::targets() const
{
    QList<QByteArray> out;
    for (const QByteArray &line : requestLines()) {
        const qsizetype first = line.indexOf(' ');
        const qsizetype last = line.lastIndexOf(' ');
        // In "GET /x HTTP/1.1" the spaces are at 3 and 6, so mid(4, 2) gives "/x"; with fewer than
        // two spaces the entry is empty, which keeps this list in step with requestLines().
        out.append(first < 0 || last <= first ? QByteArray() : line.mid(first + 1, last - first - 1));
    }
    return out;
}

void RawHttpServer::clear()
{
    std::lock_guard lock(m_mutex);
    m_heads.clear();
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

// Each of headerLines must end in CR LF, as Content-Length follows directly.
QByteArray RawHttpServer::redirect(const QByteArray &statusLine, const QByteArray &headerLines)
{
    const QByteArray body = "moved";
    return statusLine + "\r\n" + headerLines + "Content-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

void RawHttpServer::serve(int fd, const SocketListener &listener)
{
    const std::optional<QByteArray> head = listener.readRequestHead(fd);
    if (!head)
        return;
    const QByteArray line = head->left(head->indexOf("\r\n"));
    {
        // Stored before the answer is sent, so a client that has its answer finds its request
        // listed; unlocked before the script runs, so the script may read the records.
        std::lock_guard lock(m_mutex);
        m_heads.append(*head);
    }
    const qsizetype first = line.indexOf(' ');
    const qsizetype last = line.lastIndexOf(' ');
    const QByteArray target = first < 0 || last <= first ? QByteArray() : line.mid(first + 1, last - first - 1);
    sendAll(fd, m_script(target));
    if (m_dropsKeptConnections) {
        // Closing with the next request unread makes the kernel reset the connection.
        listener.waitReadable(fd, std::chrono::seconds(1));
        return;
    }
    ::shutdown(fd, SHUT_WR);
}
