#pragma once
// An in-process site whose answers are set per request target, bodies sent in GBK. A target with
// no answer set goes to the fallback, if any; otherwise it gets "404 Not Found".
#include "test_server.h"

#include <QString>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct Reply {
    int status = 200;
    QString body;
    std::string location;
};

class ScriptedSite {
public:
    using Fallback = std::function<std::optional<Reply>(const QString &target)>;

    explicit ScriptedSite(Fallback fallback = {});

    void set(const std::string &target, const Reply &reply);
    QString base() const { return m_server.base(); }
    // Paths and queries received, in order.
    std::vector<std::string> targets() const;
    // The requests received, with their headers, in order.
    std::vector<RecordedRequest> requests() const { return m_server.requests(); }
    void clear() { m_server.clearRequests(); }

private:
    Fallback m_fallback;
    TestServer m_server;
    std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
};
