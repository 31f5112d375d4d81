// The files of one torrent, through the handler record and the fake, on a fuzzed answer: every
// file record of the answer's first torrent must come back as one file item holding that
// record's members, and a file without a name has no stand-in for it.
#include "fuzz_support.h"

namespace {

const char kSettings[] = "{\"APIKey\":\"fuzzkey\"}";

// Checks item `item` of the listing against the answer's file record `rec`, named as it is.
void check_item(yyjson_val* item, yyjson_val* rec) {
    check_file_item(item, rec, text_of(yyjson_obj_get(rec, "name")));
}

// The first torrent of the answer, found the way the service lays it out; NULL when the answer
// is no successful envelope with a torrent first in its list.
yyjson_val* answer_torrent(yyjson_doc* doc) {
    yyjson_val* root = yyjson_doc_get_root(doc);
    if (!yyjson_is_true(yyjson_obj_get(root, "success"))) return nullptr;
    yyjson_val* torrent = yyjson_arr_get_first(hvdl_payload_list(yyjson_obj_get(root, "value")));
    return yyjson_is_obj(torrent) ? torrent : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The transport hands bodies over as text, so the answer ends at its first NUL.
    const std::string body = as_text(data, size);
    const std::string url = std::string(HVDL_BASE_URL) + "/seedbox/list?ids=t1&apikey=fuzzkey";
    hvdl_fake_reset();
    hvdl_fake_set("GET", url.c_str(), 200, body.c_str());
    int rc = hvrch_get()->list(hvdl_io_fake(), kSettings, "st1", nullptr, 0);
    std::string result = hvdl_result_json();

    yyjson_doc* answer = yyjson_read(body.data(), body.size(), 0);
    yyjson_val* files = yyjson_obj_get(answer_torrent(answer), "files");
    size_t count = yyjson_arr_size(files);
    if (answer_torrent(answer) == nullptr || count > HVDL_MAX_ROWS) {
        FUZZ_CHECK(rc != HVRCH_OK && rc != HVRCH_E_BUFFER && result.empty());
        yyjson_doc_free(answer);
        return 0;
    }
    // Without a buffer a success leaves its JSON in the result slot only.
    FUZZ_CHECK(rc == HVRCH_E_BUFFER && !result.empty());
    yyjson_doc* listing = yyjson_read(result.data(), result.size(), 0);
    yyjson_val* items = yyjson_doc_get_root(listing);
    FUZZ_CHECK(yyjson_is_arr(items) && yyjson_arr_size(items) == count);
    for (size_t i = 0; i < count; i++)
        check_item(yyjson_arr_get(items, i), yyjson_arr_get(files, i));
    yyjson_doc_free(listing);
    yyjson_doc_free(answer);
    return 0;
}
