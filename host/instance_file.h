// The BBS's INSTANCE.DAT in the data directory: where each node is. A node uploading or in the
// directory editor holds a copy of a listing that it saves over the live one when it is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The host's on-disk layout of one record (only these fields are interpreted).
constexpr size_t kInstanceRecordSize = 100;
constexpr size_t kInstanceUserOffset = 2;      // i16
constexpr size_t kInstanceFlagsOffset = 4;     // u16
constexpr size_t kInstanceLocationOffset = 6;  // u16
static_assert(kInstanceUserOffset + 2 == kInstanceFlagsOffset);
static_assert(kInstanceFlagsOffset + 2 == kInstanceLocationOffset);
static_assert(kInstanceLocationOffset + 2 <= kInstanceRecordSize);

constexpr uint16_t kInstanceOnline = 0x0001;
constexpr uint16_t kLocationUpload = 43;
constexpr uint16_t kLocationDirectoryEditor = 19;

struct InstanceRecord {
    int16_t user;
    uint16_t flags;
    uint16_t location;
};

InstanceRecord decode_instance_record(const unsigned char* record);

// The numbers (record indexes) of the nodes online in an upload or the directory editor, in an
// INSTANCE.DAT image (a record cut short at the end is not one).
std::vector<size_t> nodes_changing_listings(const std::vector<unsigned char>& bytes);

// Reads INSTANCE.DAT at path under the lock: nodes_changing_listings of it, none when the
// file is absent or cannot be read (a BBS without it runs one node the sysop knows of).
std::vector<size_t> nodes_changing_listings_in(const std::string& path);
