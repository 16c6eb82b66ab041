// Logs into the folder that its argument names, and then meets a fatal failure.
#include "core/log.h"

int main(int, char **argv)
{
    log_attach(argv[1], nullptr, nullptr);
    app_log(LOG_INFO, "still well");
    TSQ_LogFatal(__func__, "last words");
}
