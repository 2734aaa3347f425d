#pragma once
// What every test process sets up before its application object: HOME and the XDG folders inside
// a temporary folder kept for the whole run, QStandardPaths in test mode and the offscreen
// platform, so no test touches a real desktop, start menu or settings.
void prepareTestEnvironment();
