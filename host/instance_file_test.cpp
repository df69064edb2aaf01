/*
 * Checks record decoding and node selection on hand-built records, first in memory, then through a
 * file in a scratch BBS.
 */
#include "host/instance_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/scratch_bbs.h"

namespace {

std::string instance_record(uint16_t flags, uint16_t location) {
    // The nonzero filler makes a field read from a wrong offset show up as a wrong value.
    std::string record(100, '\xAA');
    record[2] = 7;  // user 7
    record[3] = 0;
    record[4] = static_cast<char>(flags & 0xFF);
    record[5] = static_cast<char>(flags >> 8);
    record[6] = static_cast<char>(location & 0xFF);
    record[7] = static_cast<char>(location >> 8);
    return record;
}

TEST(InstanceFile, OnlyNodesOnlineInAnUploadOrTheDirectoryEditorCount) {
    // Record 2 carries a second flag bit beside the online one; record 4's location has 43 as its
    // low byte, so reading one byte alone would wrongly match it.
    const std::string image = instance_record(0x0000, 43) +       // 0: offline, last seen uploading
                              instance_record(0x0001, 43) +       // 1: uploading
                              instance_record(0x0003, 19) +       // 2: directory editor
                              instance_record(0x0001, 20) +       // 3: online elsewhere
                              instance_record(0x0101, 43 + 256);  // 4: location 299
    std::vector<unsigned char> bytes(image.begin(), image.end());
    EXPECT_EQ(nodes_changing_listings(bytes), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(decode_instance_record(bytes.data() + 100).user, 7);
    // A record cut short at the end is none.
    bytes.resize(3 * 100 - 1);
    // Record 2 counted above but now lacks its last byte.
    EXPECT_EQ(nodes_changing_listings(bytes), (std::vector<size_t>{1}));
}

TEST(InstanceFile, AnAbsentFileShowsNoNode) {
    ScratchBbs bbs;
    bbs.start();
    EXPECT_TRUE(nodes_changing_listings_in("C:\\BBS\\DATA\\INSTANCE.DAT").empty());
    // Finding node 1 here shows that the path does reach the file, so the empty result above came
    // from its absence.
    bbs.write(bbs.data() / "INSTANCE.DAT", instance_record(0, 0) + instance_record(1, 19));
    EXPECT_EQ(nodes_changing_listings_in("C:\\BBS\\DATA\\INSTANCE.DAT"), (std::vector<size_t>{1}));
}

}  // namespace
