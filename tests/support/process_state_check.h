#pragma once
// Checks after every test that it left the process as it found it: the program folder and file,
// the environment, and no seam guard alive. A test that leaves any of them changed fails, naming
// what it changed, so a fixture that forgets to give something back cannot make a later test
// depend on the order tests run in.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

class ProcessStateCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &test) override;
    void OnTestEnd(const ::testing::TestInfo &test) override;

private:
    QString m_programFolder;
    QString m_programFile;
    QStringList m_environment;
    QStringList m_seamGuards;
};
