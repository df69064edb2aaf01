/*
 * Fills the import pass's input structures with fixed scratch paths and with area lines made from
 * two strings.
 */
#include "testsupport/pass_inputs.h"

#include "host/bytes.h"

ImportInputs scratch_pass_inputs() {
    ImportInputs inputs;
    inputs.import_directory = "D:\\FIDO\\IN\\";
    inputs.import_directory_as_set = inputs.import_directory;
    inputs.data_directory = "C:\\BBS\\DATA\\";
    inputs.main_directory = "C:\\BBS\\";
    return inputs;
}

AreaEntry area_entry(const char* tag, const char* directory_name) {
    // Zeroed first, so that fields not copied below, flags included, are 0.
    AreaEntry entry{};
    copy_text(entry.tag, kTagSize, tag);
    copy_text(entry.directory_name, kDirectoryNameSize, directory_name);
    return entry;
}
