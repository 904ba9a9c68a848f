#include "app/TrevalonApplication.h"
#include "run/THoptimize.h"

int main(int argc, char **argv)
{
    // Runs read, copy and write blocks of megabytes: freed memory stays with
    // the process for the next file. Set once, here, for the whole process.
    THoptimize::KeepFreedMemory(true);
    TrevalonApplication app(argc, argv);
    return app.Run();
}
