#pragma once
// The fixtures of the window tests, in layers, each built on the one below:
//
//   SandboxTest            a program folder of the test's own (ProgramFolderTest), with what
//                          would be shown in message boxes or opened in the browser recorded
//   SiteTest<Site>         a site for the program to ask: a server on 127.0.0.1 (TestServer,
//                          ScriptedSite, DemoSite, or any class with base()), the demo site
//                          shared by a suite (SuiteDemoSite), or none (NoSite)
//   WithMainWindow<Layer>  the main window over that site, opened by openMainWindow()
//   WithReader<Layer>      and the reader window beside it, opened by openWindows()
//
// The windows themselves are made by makeMainWindow() and makeReaderWindow() (test_windows.h), the
// one place the tests make them. Members are destroyed in the reverse order of the layers: the
// windows first, then the site, the recorders and the folder.
#include "demo_site.h"
#include "program_folder_test.h"
#include "recorders.h"
#include "test_windows.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

class SandboxTest : public ProgramFolderTest {
protected:
    MessageRecorder messages;
    UrlRecorder urls;
};

// No site at all: an address where nothing answers, for tests that ask the network nothing.
class NoSite {
public:
    QString base() const { return QStringLiteral("http://127.0.0.1:9"); }
};

// The demo site started once for a whole suite, as starting it takes a while: the suite starts
// it in SetUpTestSuite() and stops it in TearDownTestSuite().
class SuiteDemoSite {
public:
    static void start(const QStringList &arguments = {}) { s_site = std::make_unique<DemoSite>(arguments); }
    static void stop() { s_site.reset(); }

    bool isRunning() const { return s_site && s_site->isRunning(); }
    QString base() const { return s_site->base(); }
    DemoSite *operator->() const { return s_site.get(); }

private:
    static inline std::unique_ptr<DemoSite> s_site;
};

template<class Site> class SiteTest : public SandboxTest {
protected:
    // The site's construction arguments, as a ScriptedSite's fallback.
    template<class... Arguments>
    explicit SiteTest(Arguments &&...arguments) : site(std::forward<Arguments>(arguments)...)
    {
    }

    QString siteBase() const { return site.base(); }

    Site site;
};

template<class SiteLayer> class WithMainWindow : public SiteLayer {
protected:
    using SiteLayer::SiteLayer;

    // The main window over the site, not yet shown.
    void openMainWindow() { form1 = makeMainWindow(this->siteBase()); }

    std::unique_ptr<TForm1> form1;
};

template<class SiteLayer> class WithReader : public WithMainWindow<SiteLayer> {
protected:
    using WithMainWindow<SiteLayer>::WithMainWindow;

    // The main window, not yet shown, and the hidden reader window.
    void openWindows(ReaderActivation activation = ReaderActivation::LeftToTheTest)
    {
        this->openMainWindow();
        form2 = makeReaderWindow(*this->form1, activation);
    }

    std::unique_ptr<TForm2> form2;
};
