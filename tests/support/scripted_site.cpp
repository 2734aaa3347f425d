/*
 * Runs a test server whose single GET handler looks up the request target, query included, in a
 * table the test can fill even while the server is running.
 */
#include "scripted_site.h"

#include "platform/codepage.h"

ScriptedSite::ScriptedSite(Fallback fallback) : m_fallback(std::move(fallback))
{
    m_server.server().Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        Reply reply{404, QStringLiteral("not found"), {}};
        {
            // The handler and set() can run on different threads, so the table needs the lock. The
            // fallback runs under it too and must not call set(), which would deadlock.
            std::lock_guard lock(m_mutex);
            const auto it = m_replies.find(req.target);
            if (it != m_replies.end())
                reply = it->second;
            else if (m_fallback)
                reply = m_fallback(QString::fromStdString(req.target)).value_or(reply);
        }
        res.status = reply.status;
        if (!reply.location.empty())
            res.set_header("Location", reply.location);
        res.set_content(codepage::toAnsi(reply.body).toStdString(), "text/html");
    });
    m_server.start();
}

void ScriptedSite::set(const std::string &target, const Reply &reply)
{
    std::lock_guard lock(m_mutex);
    m_replies[target] = reply;
}

std::vector<std::string> ScriptedSite::targets() const
{
    std::vector<std::string> result;
    for (const auto &request : m_server.requests())
        result.push_back(request.target);
    return result;
}
