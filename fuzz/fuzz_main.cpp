// libFuzzer entry of one target, chosen when the executable is built (TOLVANE_FUZZ_TARGET).
#include "targets.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Looked up on the first input only; later calls reuse the pointer.
    static const fuzz::Target *target = fuzz::findTarget(TOLVANE_FUZZ_TARGET);
    if (!target) {
        std::fprintf(stderr, "no fuzz target named %s\n", TOLVANE_FUZZ_TARGET);
        std::abort();
    }
    try {
        // The view does not copy the bytes, so they are valid only during this call.
        target->run(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const fuzz::Finding &finding) {
        std::fprintf(stderr, "FINDING %s\n", finding.what());
        // Aborting, rather than returning, is what makes libFuzzer report a crash and save the
        // input.
        std::abort();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "UNEXPECTED EXCEPTION %s\n", e.what());
        std::abort();
    }
    return 0;
}
