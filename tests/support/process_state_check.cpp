#include "process_state_check.h"

#include "platform/programfolder.h"
#include "printers.h"
#include "seam_guard.h"

#include <QProcessEnvironment>

namespace {

QStringList environment()
{
    QStringList variables = QProcessEnvironment::systemEnvironment().toStringList();
    variables.sort();
    return variables;
}

// Variables set, changed or removed between the two lists, one "NAME=value" per line, the old
// value prefixed with "-" and the new one with "+".
QString difference(const QStringList &before, const QStringList &after)
{
    QStringList lines;
    for (const QString &variable : before)
        if (!after.contains(variable))
            lines << QLatin1Char('-') + variable;
    for (const QString &variable : after)
        if (!before.contains(variable))
            lines << QLatin1Char('+') + variable;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void ProcessStateCheck::OnTestStart(const ::testing::TestInfo &)
{
    m_programFolder = platform::programFolder();
    m_programFile = platform::programFile();
    m_environment = environment();
    m_seamGuards = SeamGuard::live();
}

// Runs before the result is printed, so a failure added here counts for the test just run.
void ProcessStateCheck::OnTestEnd(const ::testing::TestInfo &)
{
    EXPECT_EQ(platform::programFolder(), m_programFolder) << "the test left the program folder changed";
    EXPECT_EQ(platform::programFile(), m_programFile) << "the test left the program file changed";
    EXPECT_EQ(SeamGuard::live(), m_seamGuards) << "the test left a seam guard alive";
    EXPECT_EQ(difference(m_environment, environment()), QString()) << "the test left the environment changed";
}
