// A stand-in for one copy of the program that writes to an INI file of its program folder, for
// tests/test_two_copies.cpp: it starts writing when a line comes on standard input (so that two
// copies write at the same time), writes count values through the program's own stores, and
// prints how many writes reported failure.
//
//   tolvane-ini-writer-copy KIND FOLDER TAG COUNT
//
// KIND: positions (yuedu.ini: the book TAG/N read to chapter N), favourites (shoucang.ini: a new
// favourite "TAG N" each time) or settings (Config.ini: the key TAG-N in the settings section).
#include "platform/error.h"
#include "platform/inifile.h"
#include "platform/programfolder.h"
#include "store_favourites.h"
#include "store_readingpositions.h"
#include "store_settings.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

bool writeOne(const std::string &kind, const QString &tag, int n, int &added)
{
    const QString number = QString::number(n);
    if (kind == "positions") {
        const QString book = QStringLiteral("http://site/") + tag + QLatin1Char('/') + number + QLatin1Char('/');
        return store::rememberChapter({book, book + number + QStringLiteral(".html"), QStringLiteral("第") + number});
    }
    try {
        if (kind == "favourites") {
            QStringList fields;
            for (int field = 0; field < 8; ++field)
                fields.append(tag + QLatin1Char(' ') + number);
            store::addFavourite(added, store::favouriteValue(fields));
            ++added;
        } else {
            platform::IniFile(store::settingsPath())
                .writeString(QStringLiteral("系统设置"), tag + QLatin1Char('-') + number, number);
        }
    } catch (const platform::Error &) {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fputs("usage: tolvane-ini-writer-copy positions|favourites|settings FOLDER TAG COUNT\n", stderr);
        return 2;
    }
    const std::string kind = argv[1];
    platform::setProgramFolder(QString::fromLocal8Bit(argv[2]));
    const QString tag = QString::fromLocal8Bit(argv[3]);
    const int count = std::atoi(argv[4]);

    std::string go;
    std::getline(std::cin, go);
    int failed = 0;
    int added = 0;
    for (int n = 1; n <= count; ++n) {
        if (!writeOne(kind, tag, n, added))
            ++failed;
    }
    std::printf("%d\n", failed);
    return 0;
}
