/*
 * Messages are packed into fixed-size records and placed in an in-memory image of the file, which
 * update_host_file loads and writes back under its lock. The user's status bit lives in another
 * file and is set by a separate call, which touches a single byte.
 */
#include "host/short_messages.h"

#include <cstring>

#include "host/bytes.h"
#include "host/locked_file.h"

void encode_short_message(const ShortMessage& message, unsigned char* record) {
    std::memset(record, 0, kShortMessageSize);
    put_string_field(record + kShortMessageTextOffset, kShortMessageTextSize, message.text.c_str());
    put_u16le(record + kShortMessageToSystemOffset, message.to_system);
    put_u16le(record + kShortMessageToUserOffset, message.to_user);
}

ShortMessage decode_short_message(const unsigned char* record) {
    char text[kShortMessageTextSize];
    get_string_field(record + kShortMessageTextOffset, kShortMessageTextSize, text, sizeof text);
    return {text, get_u16le(record + kShortMessageToSystemOffset),
            get_u16le(record + kShortMessageToUserOffset)};
}

bool place_short_message(std::vector<unsigned char>& bytes, const ShortMessage& message) {
    const size_t count = bytes.size() / kShortMessageSize;
    size_t slot = 0;
    for (size_t i = 0; i < count; ++i) {
        const ShortMessage waiting = decode_short_message(bytes.data() + i * kShortMessageSize);
        if (waiting.to_user == 0)
            continue;
        // The new text is cut as encoding would cut it; uncut, a text over 80 characters would
        // never match its stored copy.
        if (waiting.to_user == message.to_user && waiting.to_system == message.to_system &&
            waiting.text == message.text.substr(0, kShortMessageTextSize - 1))
            return false;
        slot = i + 1;
    }
    // With three records and only the first in use, slot is 1 and the size stays at three; with
    // one record in use, it grows to two.
    bytes.resize(std::max(count, slot + 1) * kShortMessageSize);
    encode_short_message(message, bytes.data() + slot * kShortMessageSize);
    return true;
}

bool send_short_message(const std::string& path, const ShortMessage& message) {
    // A duplicate ends as unchanged, which counts as sent.
    return update_host_file(path, true, [&](std::vector<unsigned char>& bytes) {
               return place_short_message(bytes, message);
           }) != HostFileResult::failed;
}

bool set_user_status_bit(const std::string& path, int user, int record_size, int status_offset,
                         uint32_t bit) {
    if (user < 0 || record_size <= 0 || status_offset < 0 || status_offset + 4 > record_size)
        return false;
    int byte_index = 0;
    // Finds the byte of the little-endian field that holds the bit: 0x20 gives index 0, while
    // 0x2000 gives index 1 and mask 0x20.
    while (byte_index < 3 && (bit >> (8 * byte_index)) > 0xFF)
        ++byte_index;
    const unsigned char mask = static_cast<unsigned char>(bit >> (8 * byte_index));
    // Widened before multiplying so that a large user number cannot overflow int.
    const int64_t offset = static_cast<int64_t>(user) * record_size + status_offset + byte_index;
    return set_host_file_bits(path, offset, mask);
}
