// hvdl_account: account validation and stream resolution.
#include "hvdl_account.h"
#include "hvdl_routes.h"

// ---- Account validation ----------------------------------------------------------------------

// A string member, or NULL when the member is no string or its text is empty.
static yyjson_val* shown_str(yyjson_val* obj, const char* key) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    return hvdl_str_present(v) ? v : NULL;
}

static void write_account(hvdl_buf* out, const char* id, yyjson_val* email, yyjson_val* name,
                          long long premium) {
    hvdl_buf_adds(out, "{\"RuntimeType\":\"DEBRIDLINK\",\"ID\":");
    hvdl_buf_json_str(out, hvdl_or_empty(id));
    if (email != NULL) {
        hvdl_buf_adds(out, ",\"AccountEmail\":");
        hvdl_buf_json_strn(out, yyjson_get_str(email), yyjson_get_len(email));
    }
    if (name != NULL) {
        hvdl_buf_adds(out, ",\"AccountName\":");
        hvdl_buf_json_strn(out, yyjson_get_str(name), yyjson_get_len(name));
    }
    // Written as a string of digits, not as a JSON number.
    if (premium >= 0) {
        hvdl_buf_adds(out, ",\"PremiumLeft\":\"");
        hvdl_buf_decimal(out, premium);
        hvdl_buf_adds(out, "\"");
    }
    hvdl_buf_adds(out, "}");
}

int hvdl_do_validate(hvdl_op* op, const char* id, hvdl_buf* out) {
    hvdl_answer a;
    int rc = hvdl_call(op, HVDL_ROUTE_ACCOUNT, NULL, &a);
    if (rc != HVRCH_OK) return rc;
    yyjson_val* data = a.data;

    // The result is written straight from the answer, which lives until it is done.
    yyjson_val* email = NULL;
    yyjson_val* name = NULL;
    long long premium = -1;
    if (yyjson_obj_size(data) > 0) {
        email = shown_str(data, "email");
        name = shown_str(data, "username");
        yyjson_val* left = yyjson_obj_get(data, "premiumLeft");
        if (yyjson_is_int(left)) premium = (long long)yyjson_get_sint(left);
    }
    write_account(out, id, email, name, premium);
    return hvdl_buf_done(op, out);
}

// ---- Stream resolution -----------------------------------------------------------------------

int hvdl_do_stream(hvdl_op* op, const char* link, hvdl_buf* out) {
    // The listed item already carries its playable link: no request is needed.
    if (link == NULL || *link == '\0')
        return hvdl_fail(op, HVRCH_E_NOTFOUND, "entry has no locator");
    hvdl_buf_adds(out, "{\"url\":");
    hvdl_buf_json_str(out, link);
    hvdl_buf_adds(out, "}");
    return hvdl_buf_done(op, out);
}
