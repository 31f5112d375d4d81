#include "files/bencode.h"

#include <cstdio>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string at(std::size_t i) { return " at byte offset " + std::to_string(i); }

const char* const cut_short = "it is cut short, ending inside a value";

// Steps `*i` over the string "<length>:<bytes>" there; "" or what is wrong. A length is never
// more than the whole input, which also keeps it from overflowing.
std::string skip_string(std::string_view b, std::size_t* i) {
    std::size_t start = *i, j = *i, len = 0;
    for (; j < b.size() && is_digit(b[j]); j++) {
        len = len * 10 + static_cast<std::size_t>(b[j] - '0');
        if (len > b.size()) return "a string" + at(start) + " is longer than the whole file";
    }
    if (j >= b.size()) return cut_short;
    if (j - start > 1 && b[start] == '0') return "a string length with a leading zero" + at(start);
    if (b[j] != ':') return "a string length that does not end in ':'" + at(j);
    if (len > b.size() - j - 1) return "a string" + at(start) + " runs past the end of the file";
    *i = j + 1 + len;
    return "";
}

// Steps `*i` over the integer "i<digits>e" there, in its only canonical spelling.
std::string skip_integer(std::string_view b, std::size_t* i) {
    std::size_t start = *i, j = *i + 1;
    bool negative = j < b.size() && b[j] == '-';
    if (negative) j++;
    std::size_t digits = j;
    // The magnitude may reach 2^63 for a negative number, 2^63 - 1 otherwise.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    for (; j < b.size() && is_digit(b[j]); j++) {
        uint64_t d = static_cast<uint64_t>(b[j] - '0');
        if (magnitude > (limit - d) / 10) return "an integer too large for 64 bits" + at(start);
        magnitude = magnitude * 10 + d;
    }
    if (j >= b.size()) return cut_short;
    if (j == digits) return "an integer without digits" + at(start);
    if (b[digits] == '0' && (j - digits > 1 || negative))
        return "an integer with a leading zero, or -0," + at(start);
    if (b[j] != 'e') return "an integer that does not end in 'e'" + at(j);
    *i = j + 1;
    return "";
}

std::string unexpected(char c, std::size_t i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(c));
    return std::string("unexpected byte ") + hex + at(i);
}

// Where the value that starts at `i` ends, in bytes that bencode_check() accepted.
std::size_t value_end(std::string_view b, std::size_t i) {
    char c = b[i];
    if (c == 'i') return b.find('e', i) + 1;
    if (c == 'l' || c == 'd') {
        ++i;
        while (b[i] != 'e') i = value_end(b, i);
        return i + 1;
    }
    std::size_t len = 0;
    for (; b[i] != ':'; ++i) len = len * 10 + static_cast<std::size_t>(b[i] - '0');
    return i + 1 + len;
}

}  // namespace

std::string bencode_check(std::string_view b) {
    if (b.empty()) return "it is empty";
    // One slot per open list or dictionary, so that no input can exhaust the stack.
    struct open_value {
        char kind;      // 'l' or 'd'
        bool want_key;  // a dictionary between two members
    } open[bencode_max_depth];
    std::size_t depth = 0, i = 0;
    for (;;) {
        if (i >= b.size()) return cut_short;
        const char c = b[i];
        open_value* top = depth > 0 ? &open[depth - 1] : nullptr;
        std::string wrong;
        if (top != nullptr && top->kind == 'd' && top->want_key) {
            if (c == 'e') {
                depth--;
                i++;
            } else if (!is_digit(c)) {
                return "a dictionary key that is not a string" + at(i);
            } else {
                wrong = skip_string(b, &i);
                if (!wrong.empty()) return wrong;
                top->want_key = false;
                continue;
            }
        } else if (top != nullptr && top->kind == 'l' && c == 'e') {
            depth--;
            i++;
        } else if (c == 'l' || c == 'd') {
            if (depth == bencode_max_depth)
                return "lists and dictionaries nested deeper than " +
                       std::to_string(bencode_max_depth) + " levels" + at(i);
            open[depth++] = {c, true};
            i++;
            continue;
        } else if (c == 'i') {
            wrong = skip_integer(b, &i);
        } else if (is_digit(c)) {
            wrong = skip_string(b, &i);
        } else if (c == 'e' && top != nullptr) {
            return "a dictionary key without a value" + at(i);
        } else {
            return unexpected(c, i);
        }
        if (!wrong.empty()) return wrong;
        // A whole value ended: the outermost one, or a member of the list or dictionary around it.
        if (depth == 0) break;
        if (open[depth - 1].kind == 'd') open[depth - 1].want_key = true;
    }
    if (i != b.size())
        return std::to_string(b.size() - i) + " bytes follow the end of the value" + at(i);
    return "";
}

std::string_view bencode_value::text() const {
    if (!is_string()) return {};
    return bytes_.substr(bytes_.find(':') + 1);
}

int64_t bencode_value::integer() const {
    if (!is_integer()) return 0;
    bool negative = bytes_[1] == '-';
    uint64_t magnitude = 0;
    for (std::size_t i = negative ? 2 : 1; bytes_[i] != 'e'; ++i)
        magnitude = magnitude * 10 + static_cast<uint64_t>(bytes_[i] - '0');
    // Through unsigned arithmetic, so that -2^63 needs no signed overflow.
    return negative ? static_cast<int64_t>(uint64_t{0} - magnitude)
                    : static_cast<int64_t>(magnitude);
}

void bencode_value::for_each_item(const std::function<void(const bencode_value&)>& visit) const {
    if (!is_list()) return;
    for (std::size_t i = 1, end; bytes_[i] != 'e'; i = end) {
        end = value_end(bytes_, i);
        visit(bencode_value(bytes_.substr(i, end - i)));
    }
}

void bencode_value::for_each_member(
    const std::function<void(std::string_view key, const bencode_value&)>& visit) const {
    if (!is_dictionary()) return;
    for (std::size_t i = 1, end; bytes_[i] != 'e'; i = end) {
        std::size_t key_end = value_end(bytes_, i);
        end = value_end(bytes_, key_end);
        visit(bencode_value(bytes_.substr(i, key_end - i)).text(),
              bencode_value(bytes_.substr(key_end, end - key_end)));
    }
}

std::optional<bencode_value> bencode_value::find(std::string_view key) const {
    std::optional<bencode_value> found;
    for_each_member([&](std::string_view k, const bencode_value& v) {
        if (!found && k == key) found = v;
    });
    return found;
}

std::size_t bencode_value::count(std::string_view key) const {
    std::size_t n = 0;
    for_each_member([&](std::string_view k, const bencode_value&) { n += k == key; });
    return n;
}
