#include "app/TrevalonApplication.h"

int main(int argc, char **argv)
{
    TrevalonApplication app(argc, argv);
    return app.Run();
}
