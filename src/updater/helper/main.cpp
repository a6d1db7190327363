#include "updater/helper/update_helper.h"

#include <QCoreApplication>

#include <unistd.h>

int main(int argc, char** argv)
{
    // Outlive the application's session and process group: it quits right after starting us.
    ::setsid();
    QCoreApplication app(argc, argv);
    return bl::UpdateHelper::run(app.arguments().mid(1));
}
