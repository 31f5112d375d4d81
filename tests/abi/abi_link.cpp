// A C++17 host: links the plug-in and calls it through the public headers, built with
// -pedantic -Werror so the headers stay clean for C++ hosts too.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halvex-io.h"
#include "hvdl_version.h"
#include "hvrch.h"

#if !HVDL_VERSION_AT_LEAST(HVDL_VERSION_MAJOR, HVDL_VERSION_MINOR, HVDL_VERSION_PATCH)
#error "HVDL_VERSION_AT_LEAST must hold for the headers' own version, in #if too"
#endif

namespace {

// Counts failed checks without stopping the run, so one run reports each mismatch it reaches; main
// turns the count into the exit status.
int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        failures++;
    }
}

}  // namespace

int main() {
    const hvrch_handler* h = hvrch_get();
    check(h != nullptr && h == hvrch_get(), "hvrch_get gives one record");
    // The checks below read through the record, so a null one ends the run here, after check has
    // already printed the failure.
    if (h == nullptr) return 1;
    check(std::strcmp(h->runtime_type, "DEBRIDLINK") == 0, "runtime_type");
    check(h->caps == 47u, "caps");
    check(hvdl_caps() == 47, "hvdl_caps");
    check(std::strcmp(hvdl_runtime_type(), h->runtime_type) == 0, "hvdl_runtime_type");
    check(std::strcmp(hvdl_version(), HVDL_VERSION_STRING) == 0, "hvdl_version");

    check(hvdl_use_fake() == HVRCH_OK, "hvdl_use_fake");
    check(hvdl_list("{\"APIKey\":\"KEY-1234\"}", "", nullptr, 0) == HVRCH_OK, "root listing");
    // Only the first byte is compared: a listing must open as a JSON array, whatever rows it
    // holds.
    check(hvdl_result_json()[0] == '[', "listing in the result slot");
    check(hvdl_set_io(nullptr) == HVRCH_OK, "hvdl_set_io(NULL)");

    char* enc = halvex_percent_encode("a b");
    check(enc != nullptr && std::strcmp(enc, "a%20b") == 0, "header encoder");
    // The encoded text belongs to the caller; free accepts null, so a failed encoding needs no
    // branch.
    std::free(enc);
    return failures == 0 ? 0 : 1;
}
