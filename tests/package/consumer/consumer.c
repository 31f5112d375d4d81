/* A tiny C host built out of tree against the installed package: it links the plug-in like
   any library, checks the fixed facts and lists the root folder through the built-in fake. It
   prints the record's runtime type, the loaded version, the installed header's version and the
   listing. */
#include <hvdl_version.h>
#include <hvrch.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    const hvrch_handler* h = hvrch_get();
    char out[256];
    int rc;
    if (h == NULL || strcmp(h->runtime_type, "DEBRIDLINK") != 0) {
        fprintf(stderr, "unexpected handler record\n");
        return 1;
    }
    hvdl_use_fake();
    rc = hvdl_list("{\"APIKey\":\"consumer-key\"}", "", out, (int)sizeof out);
    if (rc != HVRCH_OK) {
        fprintf(stderr, "list failed: %d %s\n", rc, hvdl_last_error());
        return 1;
    }
    printf("%s %s %s %s\n", h->runtime_type, hvdl_version(), HVDL_VERSION_STRING, out);
    return 0;
}
