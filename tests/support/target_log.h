#pragma once
// The paths and queries a test's own handlers received, in order. The handlers record a request
// before their answer goes out, so a finished GET is always in the list; requests no handler
// took are not.
#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

class TargetLog {
public:
    void record(const httplib::Request &request)
    {
        std::lock_guard lock(m_mutex);
        m_targets.push_back(request.target);
    }
    std::vector<std::string> received() const
    {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_targets.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
};
