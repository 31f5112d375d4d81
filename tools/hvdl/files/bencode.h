// bencode.h: bencoded data, the format of torrent files, read from bytes nobody vouches for.
//
// A torrent's info-hash is taken over the bytes of its info dictionary exactly as they stand, so
// the reader never rebuilds a value: it checks the whole input once, then hands out views into
// it. Nothing is copied and nothing is allocated per value, whatever the input holds.
#ifndef HVDL_BENCODE_H
#define HVDL_BENCODE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// How deep lists and dictionaries may nest; a torrent needs four levels.
constexpr std::size_t bencode_max_depth = 64;

// "" when `bytes` are exactly one bencoded value in canonical form (no leading zeros, no "-0",
// integers that fit 64 bits, string keys), with nothing after it; otherwise what is wrong and
// at which byte offset, in words for a person.
std::string bencode_check(std::string_view bytes);

// One value inside bytes that bencode_check() accepted. Views only: the bytes must outlive it.
class bencode_value {
public:
    // The one value that `checked` holds; `checked` must have passed bencode_check().
    explicit bencode_value(std::string_view checked) : bytes_(checked) {}

    bool is_integer() const { return bytes_[0] == 'i'; }
    bool is_list() const { return bytes_[0] == 'l'; }
    bool is_dictionary() const { return bytes_[0] == 'd'; }
    bool is_string() const { return bytes_[0] >= '0' && bytes_[0] <= '9'; }

    // The value's bytes exactly as they stand in the input.
    std::string_view bytes() const { return bytes_; }
    // A string's contents; "" for any other kind.
    std::string_view text() const;
    // An integer's value; 0 for any other kind.
    int64_t integer() const;

    // Each element of a list, in order; nothing for any other kind.
    void for_each_item(const std::function<void(const bencode_value&)>& visit) const;
    // Each member of a dictionary, in the order it stands; nothing for any other kind.
    void for_each_member(
        const std::function<void(std::string_view key, const bencode_value&)>& visit) const;
    // The first member `key` of a dictionary; none when absent or for any other kind.
    std::optional<bencode_value> find(std::string_view key) const;
    // How many members of a dictionary are called `key`.
    std::size_t count(std::string_view key) const;

private:
    std::string_view bytes_;
};

#endif  // HVDL_BENCODE_H
