#pragma once
// Routes of a TestServer that fail the transfer as sites do: one that stops answering, one that
// closes the connection before the whole page has come.
#include "test_server.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

// Sends nothing at path until the test sets release (or five seconds have passed), then "late":
// for the tests of the stall time-out. The test sets release once its request has failed, so that
// the server can stop at once.
inline void serveStalling(TestServer &server, const std::string &path, const std::atomic<bool> &release)
{
    server.server().Get(path, [&release](const httplib::Request &, httplib::Response &res) {
        for (int i = 0; i < 100 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        res.set_content("late", "text/html");
    });
}

// Promises 1000 bytes at path, sends "partial" and closes the connection.
inline void serveCutShort(TestServer &server, const std::string &path)
{
    server.server().Get(path, [](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(1000, "text/html", [](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset == 0) {
                sink.write("partial", 7);
                return true;
            }
            return false; // the connection closes short of the promised length
        });
    });
}
