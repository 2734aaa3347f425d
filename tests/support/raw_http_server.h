#pragma once
// A plain-socket HTTP server on 127.0.0.1 that keeps each request line byte for byte, as the
// client sent it: a server library would parse, unescape or refuse what the tests need to see.
// Every answer comes from the test's script, as raw bytes, so a test can also send what a
// library would not (a redirect without a Location, raw high bytes in a Location). One
// connection at a time, each closed after its answer.
#include "socket_listener.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class RawHttpServer {
public:
    // The whole answer (head and body) for a request target.
    using Script = std::function<QByteArray(const QByteArray &target)>;

    explicit RawHttpServer(Script script);

    int port() const { return m_listener.port(); }
    QString base() const { return m_listener.base(); } // "http://127.0.0.1:PORT"

    // The request lines received, in order, without their CR LF ("GET /x HTTP/1.1").
    QList<QByteArray> requestLines() const;
    // The whole request heads received, in order, each up to and with its blank line.
    QList<QByteArray> requestHeads() const;
    // The targets of those lines: what stands between the method and the protocol version.
    QList<QByteArray> targets() const;
    void clear();

    // Answers for scripts: a 200 page, and a redirect status with optional extra header lines
    // ("Location: ...\r\n"), each with Connection: close and a Content-Length.
    static QByteArray page(const QByteArray &body);
    // A 200 page that says nothing of closing: the client may keep the connection.
    static QByteArray keptAlivePage(const QByteArray &body);

    // As a site that drops idle connections: after each answer the connection stays open until
    // the client sends its next request on it (or a second passes), and is then dropped without
    // an answer, the request unread.
    void setDropsKeptConnections(bool on) { m_dropsKeptConnections = on; }
    static QByteArray redirect(const QByteArray &statusLine, const QByteArray &headerLines);

private:
    void serve(int fd, const SocketListener &listener);

    Script m_script;
    std::atomic<bool> m_dropsKeptConnections{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_heads;
    SocketListener m_listener{[this](int fd, const SocketListener &listener) {
        serve(fd, listener);
    }}; // last: it serves from the members above
};
