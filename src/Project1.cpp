// The entry point: reads the site address, creates the windows and runs the message loop.
#include "Unit1.h"
#include "Unit2.h"
#include "library/library_controller.h"
#include "platform/activation.h"
#include "platform/heap.h"
#include "platform/programfolder.h"
#include "platform/quit_signals.h"
#include "platform/translations.h"
#include "platform/windowhints.h"
#include "site.h"
#include "site_check.h"
#include "windows.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

namespace {

const char usage[] = "Usage: tolvane-reader [--site URL] [--check-site [KEYWORD]] [Qt options]\n"
                     "\n"
                     "A reader for a Chinese web-novel site.\n"
                     "\n"
                     "  --site URL   the novel site's base address, http or https, without a path\n"
                     "               (default: the TOLVANE_SITE environment variable, else http://127.0.0.1:8930)\n"
                     "  --check-site [KEYWORD]  fetch a search for KEYWORD (or the first category listing), a\n"
                     "               book page, its catalogue and a chapter, say which markers and patterns\n"
                     "               were found, and exit: 0 all found, 1 one missing, 2 no site (no window)\n"
                     "  --help       show this text and exit\n";

} // namespace

int main(int argc, char **argv)
{
    platform::keepFreedMemoryForReuse();
    // The site address is settled before any window is made, so that --help and a bad address
    // need no display.
    QString address;
    bool addressGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--site") == 0) {
            if (i + 1 >= argc) {
                std::fputs("tolvane-reader: --site needs an address\n", stderr);
                return 2;
            }
            address = QString::fromLocal8Bit(argv[++i]);
            addressGiven = true;
        } else if (std::strncmp(argv[i], "--site=", 7) == 0) {
            address = QString::fromLocal8Bit(argv[i] + 7);
            addressGiven = true;
        }
    }
    if (!addressGiven)
        address = qEnvironmentVariableIsSet("TOLVANE_SITE") ? qEnvironmentVariable("TOLVANE_SITE")
                                                            : site::defaultBaseAddress();
    QString error;
    const std::optional<QString> siteBase = site::normaliseBaseAddress(address, &error);
    if (!siteBase) {
        std::fprintf(stderr, "tolvane-reader: bad site address \"%s\": %s\n", address.toLocal8Bit().constData(),
                     error.toLocal8Bit().constData());
        return 2;
    }

    if (const std::optional<int> status = sitecheck::runIfAsked(argc, argv, *siteBase))
        return *status;

    QApplication app(argc, argv);
    platform::installWindowActivation();
    platform::installTranslations();
    platform::installWindowHints();
    // SIGTERM, SIGINT and SIGHUP end the program as closing its main window does.
    platform::installQuitSignals();
    // The main window carries the task-bar entry itself; the title names message boxes too, and
    // the user's data folder an installed copy keeps its files in.
    QApplication::setApplicationName(QStringLiteral("Tolvane小说阅读器Ver2.0"));
    // Lets a Wayland desktop match the windows with the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(platform::installedId());
    // The reader window stays hidden until a chapter is opened. Destroying the windows at the end
    // writes the last chapter shown to yuedu.ini before the program ends.
    const Windows windows = makeWindows(*siteBase);
    windows.main->show();
    // A library kept from an earlier run opens once the window is up, and its downloads go on.
    windows.library->openSoon();
    return QApplication::exec();
}
