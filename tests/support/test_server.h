#pragma once
// An in-process HTTP server on 127.0.0.1 and a free port, scripted per test with cpp-httplib
// handlers. It records every request it receives.
#include <httplib.h>

#include <QString>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RecordedRequest {
    std::string method;
    std::string target; // path and query exactly as received
    httplib::Headers headers;
    std::string header(const std::string &name) const;
};

class TestServer {
public:
    TestServer();
    ~TestServer();

    httplib::Server &server() { return m_server; }
    int port() const { return m_port; }
    // "http://127.0.0.1:PORT"
    QString base() const;
    // Starts listening (call after registering the handlers).
    void start();
    void stop();

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
};
