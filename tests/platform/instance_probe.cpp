// A stand-in application for the two-process launch tests: claims the single instance with its
// arguments and, as the running instance, prints every later launch on a line of its own.
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const auto folder = bl::SingleInstance::socketFolder();
    if (!folder) {
        out << "unavailable " << folder.error() << Qt::endl;
        return 3;
    }
    bl::SingleInstance instance(*folder);
    switch (instance.claim(app.arguments().mid(1))) {
    case bl::SingleInstance::Claim::forwarded:
        out << "forwarded" << Qt::endl;
        return 0;
    case bl::SingleInstance::Claim::failed:
        out << "failed" << Qt::endl;
        return 1;
    case bl::SingleInstance::Claim::primary:
        break;
    }
    QObject::connect(&instance, &bl::SingleInstance::launched, &app, [&out](const QList<QUrl>& urls) {
        QStringList texts;
        for (const QUrl& url : urls)
            texts.append(url.toString(QUrl::FullyEncoded));
        out << "launched " << texts.join(u' ') << Qt::endl;
    });
    out << "primary " << instance.socketPath() << Qt::endl;
    return app.exec();
}
