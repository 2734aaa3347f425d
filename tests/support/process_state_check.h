#pragma once
// Checks after every test that it left the process as it found it: the program folder and the
// environment. A test that leaves either changed fails, naming what it changed, so a fixture that
// forgets to give something back cannot make a later test depend on the order tests run in.
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

class ProcessStateCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &test) override;
    void OnTestEnd(const ::testing::TestInfo &test) override;

private:
    QString m_programFolder;
    QStringList m_environment;
};
