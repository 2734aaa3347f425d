// Linked beside the reader's own main(): reports when the main window has been exposed and
// painted for the first time (expose_probe.h).
#include "Unit1.h"
#include "expose_probe.h"

namespace {

void installProbe()
{
    ExposeProbe::install([]() -> QWindow * { return Form1 ? Form1->windowHandle() : nullptr; });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
