// Replays the fuzz seed corpus (fuzz/seeds/<target>/, the findings of past fuzzing included)
// through the fuzz targets' own checks, so every finding stays a regression test of the normal
// build.
#include "program_folder_override.h"
#include "targets.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class SeedReplay : public ::testing::TestWithParam<fuzz::Target> {
protected:
    // The favourites target points the program folder at its own scratch folder; the guard
    // gives the folder back afterwards.
    const ProgramFolderOverride programFolder{QString()};
};

TEST_P(SeedReplay, EverySeedKeepsTheTargetsProperties)
{
    const fuzz::Target target = GetParam();
    const QDir folder(QStringLiteral(TOLVANE_SOURCE_DIR "/fuzz/seeds/") + QString::fromLatin1(target.name));
    const QStringList seeds = folder.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(seeds.isEmpty()) << "no seeds in " << folder.path().toStdString();
    for (const QString &name : seeds) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray input = file.readAll();
        try {
            target.run(input);
        } catch (const fuzz::Finding &finding) {
            ADD_FAILURE() << name.toStdString() << ": " << finding.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, SeedReplay, ::testing::ValuesIn(fuzz::targets()),
                         [](const ::testing::TestParamInfo<fuzz::Target> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
