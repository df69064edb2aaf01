/*
 * Reads a table of fixed-size records and decodes it into structs of NUL-terminated strings.
 * read_archiver_table passes on the count of bytes it really got, decode_archiver_table walks the
 * whole slots among them, and decode_archiver_record splits one slot into its fields.
 */
#include "host/archiver_table.h"

#include "host/bytes.h"
#include "platform/dos.h"

ArchiverRecord decode_archiver_record(const unsigned char* bytes) {
    ArchiverRecord record;
    get_string_field(bytes + kArchiverNameOffset, kArchiverNameSize, record.name,
                     sizeof record.name);
    get_string_field(bytes + kArchiverRecordExtensionOffset, kArchiverRecordExtensionSize,
                     record.extension, sizeof record.extension);
    struct Command {
        size_t offset;
        char* text;
    };
    // The text pointers aim into the local record, so the loop fills it directly before it is
    // returned.
    const Command commands[] = {
        {kArchiverAddOffset, record.add},         {kArchiverExtractOffset, record.extract},
        {kArchiverListOffset, record.list},       {kArchiverDeleteOffset, record.remove},
        {kArchiverCommentOffset, record.comment}, {kArchiverTestOffset, record.test},
    };
    for (const Command& command : commands)
        get_string_field(bytes + command.offset, kArchiverRecordCommandSize, command.text,
                         kArchiverRecordCommandSize);
    return record;
}

std::vector<ArchiverRecord> decode_archiver_table(const unsigned char* bytes, size_t size) {
    std::vector<ArchiverRecord> records;
    for (size_t slot = 0; slot < kArchiverTableSlots; ++slot) {
        size_t offset = slot * kArchiverRecordSize;
        // Checking offset first keeps the unsigned subtraction from wrapping. With 700 bytes, slot
        // 2 starts at 672 and has only 28 left, so the walk stops.
        if (offset > size || size - offset < kArchiverRecordSize)
            break;
        ArchiverRecord record = decode_archiver_record(bytes + offset);
        // An empty slot does not end the table; later ones may be in use.
        if (record.extension[0] != '\0')
            records.push_back(record);
    }
    return records;
}

bool read_archiver_table(const std::string& path, std::vector<ArchiverRecord>& records) {
    // Cleared before the open, so a failure never leaves old records behind.
    records.clear();
    DosFile file = dos_open_read(path);
    if (file == kNoFile)
        return false;
    // The buffer holds just 15 slots, so anything after them in the file is not read.
    std::vector<unsigned char> image(kArchiverTableSlots * kArchiverRecordSize);
    long size = dos_read(file, image.data(), image.size());
    // Closed before the result is tested, so a failed read also releases the file.
    dos_close(file);
    if (size < 0)
        return false;
    records = decode_archiver_table(image.data(), static_cast<size_t>(size));
    return true;
}
