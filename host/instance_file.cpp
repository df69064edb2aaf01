/*
 * Finds the nodes that may be changing a listing by reading the file whole, walking it in
 * fixed-size records and testing each one's flags and location.
 */
#include "host/instance_file.h"

#include "host/bytes.h"
#include "host/locked_file.h"

InstanceRecord decode_instance_record(const unsigned char* record) {
    return {static_cast<int16_t>(get_u16le(record + kInstanceUserOffset)),
            get_u16le(record + kInstanceFlagsOffset), get_u16le(record + kInstanceLocationOffset)};
}

std::vector<size_t> nodes_changing_listings(const std::vector<unsigned char>& bytes) {
    std::vector<size_t> nodes;
    // Comparing the record's end with the size drops a partial last one: 299 bytes give indexes 0
    // and 1.
    for (size_t i = 0; (i + 1) * kInstanceRecordSize <= bytes.size(); ++i) {
        const InstanceRecord node = decode_instance_record(bytes.data() + i * kInstanceRecordSize);
        // Other flag bits may be set too: 0x0003 still counts as online.
        if ((node.flags & kInstanceOnline) != 0 &&
            (node.location == kLocationUpload || node.location == kLocationDirectoryEditor))
            nodes.push_back(i);
    }
    return nodes;
}

std::vector<size_t> nodes_changing_listings_in(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!read_host_file(path, bytes))
        return {};
    return nodes_changing_listings(bytes);
}
