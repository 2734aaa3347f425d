#pragma once
// Fuzz targets: each takes one input of arbitrary bytes, runs a piece of the program on it and
// checks properties that must hold for every input. The libFuzzer executables and the seed
// replay test call the very same functions.
#include <QByteArrayView>
#include <QString>
#include <stdexcept>
#include <vector>

namespace fuzz {

// A property that does not hold: the input is a finding.
class Finding : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

struct Target {
    const char *name; // also the folder of its seeds: fuzz/seeds/<name>/
    void (*run)(QByteArrayView input);
};

// Every target, in a fixed order.
const std::vector<Target> &targets();
const Target *findTarget(const char *name);

void formEncode(QByteArrayView input);
void jiequ(QByteArrayView input);
void scanSearch(QByteArrayView input);
void scanCategory(QByteArrayView input);
void scanRanking(QByteArrayView input);
void scanChapter(QByteArrayView input);
void gbkDecode(QByteArrayView input);
void iniFile(QByteArrayView input);
void favourites(QByteArrayView input);
void pageClean(QByteArrayView input);
void exportText(QByteArrayView input);

} // namespace fuzz
