/*
 * Passes the command line to kestran_view, sends its report to the DOS console and returns its
 * status; a lone -V or --version is answered without starting the console and DOS layers.
 */
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "view/listing_view.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "-V" || arguments[0] == "--version")) {
        std::string text = std::string("kestran-view ") + KESTRAN_VERSION_TEXT + "\n";
        dos_console_write(text.data(), text.size());
        dos_console_flush();
        return kViewClean;
    }
    dos_console_start(ConsoleColor::automatic);
    dos_start();
    int status = kestran_view(
        arguments, [](std::string_view text) { dos_console_write(text.data(), text.size()); });
    dos_console_flush();
    return status;
}
