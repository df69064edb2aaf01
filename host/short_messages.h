// The BBS's short system messages: SMW.DAT in the data directory holds one 85-byte record per
// message waiting for a user, shown at the user's next logon while bit 0x20 of the user's sysstatus
// in USER.LST is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The host's on-disk layout of one SMW.DAT record.
constexpr size_t kShortMessageSize = 85;
constexpr size_t kShortMessageTextOffset = 0;
constexpr size_t kShortMessageTextSize = 81;  // 80 characters and NUL
constexpr size_t kShortMessageToSystemOffset = 81;
constexpr size_t kShortMessageToUserOffset = 83;
static_assert(kShortMessageTextOffset + kShortMessageTextSize == kShortMessageToSystemOffset);
static_assert(kShortMessageToUserOffset + 2 == kShortMessageSize);

// Bit of USER.LST's sysstatus (u32) that makes the BBS look for the user's short messages.
constexpr uint32_t kSysstatusShortMessages = 0x20;

struct ShortMessage {
    std::string text;  // at most 80 characters: a longer one is cut
    uint16_t to_system = 0;
    uint16_t to_user = 0;
};

void encode_short_message(const ShortMessage& message, unsigned char* record);
ShortMessage decode_short_message(const unsigned char* record);

// Puts message into an SMW.DAT image as the BBS does: in the record after the last one addressed
// to a user (touser non-zero), that is, trailing empty records reused and the file grown by one
// otherwise. A cut record at the end is dropped. Unchanged (false) when an identical message is
// already waiting for the same user, so that sending it again after a stop sends it once.
bool place_short_message(std::vector<unsigned char>& bytes, const ShortMessage& message);

// Sends message in SMW.DAT at path (created when absent), in place under its lock. False when it
// could not be written.
bool send_short_message(const std::string& path, const ShortMessage& message);

// Sets bit in the u32 at status_offset of user's record (user × record_size) of USER.LST at path
// by changing the one byte that holds it, under the lock; a bit already set is not written again.
// False when the file is absent, too short for the record, or cannot be changed, or the layout
// does not hold the field.
bool set_user_status_bit(const std::string& path, int user, int record_size, int status_offset,
                         uint32_t bit);
