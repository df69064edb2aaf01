#include "platform/dos.h"
#include "run/run.h"

int main() {
    dos_start();
    int status = run_kestran();
    dos_console_flush();
    return status;
}
