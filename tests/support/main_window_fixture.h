#pragma once
// The main window over a scripted site, in a program folder of its own, with what it would show
// in message boxes or open in the browser recorded: the set-up of the window tests that script the
// site's answers. Everything it sets is given back when the test ends.
#include "Unit1.h"
#include "program_folder_override.h"
#include "recorders.h"
#include "scripted_site.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

class MainWindowFixture : public ::testing::Test {
protected:
    // fallback: the answer to targets that no test set (see ScriptedSite).
    explicit MainWindowFixture(ScriptedSite::Fallback fallback = {}) : site(std::move(fallback)) {}

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        form = std::make_unique<TForm1>(site.base());
    }
    void TearDown() override { form.reset(); }

    TemporaryProgramFolder folder;
    ScriptedSite site;
    MessageRecorder messages;
    UrlRecorder urls;
    std::unique_ptr<TForm1> form;
};
