/* A tiny C host built out of tree against the installed package: it links the plug-in like
   any library, checks the fixed facts and lists the root folder through the built-in fake. */
#include <hvrch.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    const hvrch_handler* h = hvrch_get();
    char out[256];
    int rc;
    if (h == NULL || strcmp(h->runtime_type, "DEBRIDLINK") != 0 ||
        strcmp(hvdl_version(), "1.0.0") != 0) {
        fprintf(stderr, "unexpected handler record or version\n");
        return 1;
    }
    hvdl_use_fake();
    rc = hvdl_list("{\"APIKey\":\"consumer-key\"}", "", out, (int)sizeof out);
    if (rc != HVRCH_OK) {
        fprintf(stderr, "list failed: %d %s\n", rc, hvdl_last_error());
        return 1;
    }
    printf("%s %s %s\n", h->runtime_type, hvdl_version(), out);
    return 0;
}
