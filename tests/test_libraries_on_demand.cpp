// The libraries the program opens when it first needs them, not when it starts: libcurl (and the
// thirty libraries behind it) at the first GET. Each check runs in a fresh process of its own (a
// death-test child started anew), so that no earlier test has opened anything.
#include "site.h"
#include "test_server.h"

#include <gtest/gtest.h>
#include <link.h>
#include <string>

namespace {

// Whether a library whose file name starts with name is mapped into this process.
bool isLoaded(const std::string &name)
{
    struct Search {
        std::string name;
        bool found = false;
    } search{name};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            const std::string file = path.substr(path.find_last_of('/') + 1);
            if (file.rfind(s->name, 0) == 0)
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

// Exits 0 when every step saw what it should; else the number of the step that did not.
void loadLibcurlAtTheFirstGet()
{
    if (isLoaded("libcurl"))
        std::exit(1);
    TestServer server;
    server.server().Get("/page", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("page", "text/html");
    });
    server.start();
    site::HttpClient client; // as the main window makes its own before it is shown
    if (isLoaded("libcurl"))
        std::exit(2);
    site::ResponseBuffer buffer;
    client.get(server.base() + QStringLiteral("/page"), buffer);
    if (!isLoaded("libcurl") || buffer.bytes() != "page")
        std::exit(3);
    std::exit(0);
}

} // namespace

TEST(LibrariesOnDemand, LibcurlIsOpenedAtTheFirstGetNotBefore)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under the sanitizers libcurl is linked, for LeakSanitizer (see CMakeLists.txt)";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child starts the test program anew
    EXPECT_EXIT(loadLibcurlAtTheFirstGet(), ::testing::ExitedWithCode(0), "");
}
