/*
 * Hands the command line to kestran_view, writes its text to the console and returns its status.
 */
#include <string>
#include <string_view>
#include <vector>

#include "host/listing_view.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
    dos_start();
    // Leaves out argv[0], so argc must be at least 1.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int status = kestran_view(
        arguments, [](std::string_view text) { dos_console_write(text.data(), text.size()); });
    dos_console_flush();
    return status;
}
