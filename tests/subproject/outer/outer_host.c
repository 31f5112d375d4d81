/* The parent's host: the library target brings the public headers, the generated version
   header and the library itself. */
#include <stdio.h>
#include <string.h>

#include "hvdl_version.h"
#include "hvrch.h"

int main(void) {
    char out[256];
    int rc;
    if (strcmp(hvdl_version(), HVDL_VERSION_STRING) != 0) {
        fprintf(stderr, "outer_host: loaded %s, headers of %s\n", hvdl_version(),
                HVDL_VERSION_STRING);
        return 1;
    }
    hvdl_use_fake();
    rc = hvdl_list("{\"APIKey\":\"outer-key\"}", "", out, (int)sizeof out);
    if (rc != HVRCH_OK) {
        fprintf(stderr, "outer_host: %s: %s\n", hvrch_code_name(rc), hvdl_last_error());
        return 1;
    }
    printf("outer_host: %s %s\n", hvdl_version(), out);
    return 0;
}
