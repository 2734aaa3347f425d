#pragma once
// A route of a TestServer that sends nothing until the test lets it go (or five seconds have
// passed), then "late": a site that stops answering, for the tests of the stall time-out.
#include "test_server.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

// Serves path as above; the test sets release once its request has failed, so that the server
// can stop at once.
inline void serveStalling(TestServer &server, const std::string &path, const std::atomic<bool> &release)
{
    server.server().Get(path, [&release](const httplib::Request &, httplib::Response &res) {
        for (int i = 0; i < 100 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        res.set_content("late", "text/html");
    });
}
