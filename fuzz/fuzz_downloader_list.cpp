// The downloader listing, through the handler record and the fake, on a fuzzed answer: every
// record of the answer's list must come back as one file item holding that record's members.
#include "fuzz_support.h"

namespace {

const char kSettings[] = "{\"APIKey\":\"fuzzkey\"}";

// Checks item `item` of the listing against the answer's record `rec`, named by its identifier
// when it has no name.
void check_item(yyjson_val* item, yyjson_val* rec) {
    yyjson_val* name = yyjson_obj_get(rec, "name");
    check_file_item(item, rec, text_of(yyjson_is_str(name) ? name : yyjson_obj_get(rec, "id")));
}

// The records of the answer, found the way the service lays them out; NULL when the answer is
// no successful envelope with a list.
yyjson_val* answer_list(yyjson_doc* doc) {
    yyjson_val* root = yyjson_doc_get_root(doc);
    if (!yyjson_is_true(yyjson_obj_get(root, "success"))) return nullptr;
    return hvdl_payload_list(yyjson_obj_get(root, "value"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The transport hands bodies over as text, so the answer ends at its first NUL.
    const std::string body = as_text(data, size);
    const std::string url =
        std::string(HVDL_BASE_URL) + "/downloader/list?page=0&perPage=50&apikey=fuzzkey";
    hvdl_fake_reset();
    hvdl_fake_set("GET", url.c_str(), 200, body.c_str());
    int rc = hvrch_get()->list(hvdl_io_fake(), kSettings, "downloader", nullptr, 0);
    std::string result = hvdl_result_json();

    yyjson_doc* answer = yyjson_read(body.data(), body.size(), 0);
    yyjson_val* list = answer_list(answer);
    bool listable = list != nullptr && yyjson_arr_size(list) <= HVDL_MAX_ROWS;
    if (!listable) {
        FUZZ_CHECK(rc != HVRCH_OK && rc != HVRCH_E_BUFFER && result.empty());
        yyjson_doc_free(answer);
        return 0;
    }
    // Without a buffer a success leaves its JSON in the result slot only.
    FUZZ_CHECK(rc == HVRCH_E_BUFFER && !result.empty());
    yyjson_doc* listing = yyjson_read(result.data(), result.size(), 0);
    yyjson_val* items = yyjson_doc_get_root(listing);
    FUZZ_CHECK(yyjson_is_arr(items) && yyjson_arr_size(items) == yyjson_arr_size(list));
    for (size_t i = 0; i < yyjson_arr_size(list); i++)
        check_item(yyjson_arr_get(items, i), yyjson_arr_get(list, i));
    yyjson_doc_free(listing);
    yyjson_doc_free(answer);
    return 0;
}
