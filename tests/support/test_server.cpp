/*
 * Runs an HTTP server on a thread of its own and keeps a list of the requests that reach it. The
 * constructor already binds the port, so base() gives a usable address before start(), and pages
 * that name it can be built while handlers are being registered. The server's thread appends to
 * the list while the test reads or clears it, so m_mutex guards each access.
 */
#include "test_server.h"

#include <chrono>
#include <stdexcept>

std::string RecordedRequest::header(const std::string &name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

TestServer::TestServer()
{
    // Recorded before routing, so a request is on record before its answer is sent.
    m_server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back({req.method, req.target, req.headers});
        // Unhandled passes the request on to the handlers the test registered.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("test server: cannot bind to a port");
}

TestServer::~TestServer() { stop(); }

QString TestServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void TestServer::start()
{
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestServer::stop()
{
    // Makes a repeated stop() harmless, such as the destructor's after an explicit one, and covers
    // a server that was never started.
    if (m_thread.joinable()) {
        m_server.stop();
        m_thread.join();
    }
}

std::vector<RecordedRequest> TestServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void TestServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}
