#pragma once
// The plumbing of the plain-socket test servers: a listening socket on 127.0.0.1 with its accept
// thread. Each connection is handed to the server's handler on that thread, one at a time, and
// closed when the handler returns. The servers on top of it decide what to answer, byte for byte.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

class SocketListener {
public:
    // Serves one accepted connection; fd is closed after it returns. The listener is given for
    // its waits and reads.
    using Handler = std::function<void(int fd, const SocketListener &listener)>;

    // Listens on port (0: a free port) until destroyed. Throws std::runtime_error when it cannot.
    explicit SocketListener(Handler handler, int port = 0);
    ~SocketListener();
    SocketListener(const SocketListener &) = delete;
    SocketListener &operator=(const SocketListener &) = delete;

    int port() const { return m_port; }
    QString base() const; // "http://127.0.0.1:PORT"

    // Waits until fd can be read; false on time-out, on an error, or once the listener stops (so a
    // handler that waits on its client never holds up the test's end).
    bool waitReadable(int fd, std::chrono::milliseconds limit) const;
    // The request head up to and with its blank line (or its first 64 KB, whatever they hold);
    // nothing when the client sends no more for five seconds or closes first.
    std::optional<QByteArray> readRequestHead(int fd) const;

private:
    void acceptLoop();

    Handler m_handler;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Sends all the bytes; false when the connection failed first.
bool sendAll(int fd, const char *data, size_t size);
bool sendAll(int fd, const QByteArray &bytes);
