#pragma once
// A raw HTTP/1.1 server on 127.0.0.1 that answers every request with one chosen fault (or with a
// good page), for the fault tests of the site commands. It works on plain sockets so that it can
// do what a well-behaved server library will not: reset a connection in the middle of a body,
// never answer, or stop listening so that connections are refused. One connection at a time,
// each closed after its answer.
#include "socket_listener.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MisbehavingServer {
public:
    enum class Behaviour {
        Good,           // 200 with the page the good-page function gives for the target
        Refuse,         // not listening: the connection is refused
        ResetMidBody,   // 200 with a long Content-Length, part of the body, then a reset
        Stall,          // reads the request and never answers
        NotFound,       // 404
        ServerError,    // 500
        RedirectLoop,   // 302 to a new address on this server, for ever
        RedirectToFile, // 302 to a file:// address
        Huge,           // 200 with 50 MB of text without any marker
        InvalidGbk,     // 200 with bytes that are no valid GBK, ending in a lone lead byte
        EmptyBody,      // 200 with no body
        NoMarkers,      // 200 with an ordinary page that holds none of the site's markers
        HugeHeaderLine, // 200 whose head holds a header line of 1 MB
    };
    static constexpr qsizetype hugeSize = 50 * 1024 * 1024;

    using GoodPage = std::function<QByteArray(const std::string &target)>;
    explicit MisbehavingServer(GoodPage goodPage);
    MisbehavingServer(const MisbehavingServer &) = delete;
    MisbehavingServer &operator=(const MisbehavingServer &) = delete;

    int port() const { return m_port; }
    QString base() const; // "http://127.0.0.1:PORT"

    void setBehaviour(Behaviour behaviour);
    // Where RedirectToFile points (a file:// address).
    void setFileRedirect(const QString &url);

    // Request targets received (path and query as sent).
    std::vector<std::string> targets() const;
    void clearTargets();

private:
    void listen();
    void serve(int fd, const SocketListener &listener);

    GoodPage m_goodPage;
    int m_port = 0;
    std::atomic<Behaviour> m_behaviour{Behaviour::Good};
    std::atomic<int> m_redirects{0};
    mutable std::mutex m_mutex;
    std::string m_fileRedirect = "file:///etc/passwd";
    std::vector<std::string> m_targets;
    // None while refusing. Last: it serves from the members above.
    std::unique_ptr<SocketListener> m_listener;
};

const char *behaviourName(MisbehavingServer::Behaviour behaviour);
