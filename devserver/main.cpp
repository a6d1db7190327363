/*
 * Turns the command line into one DevServerOptions value, starts a DevServer with it and then
 * hands control to the Qt event loop. A bad option value ends the process with code 2 and a failed
 * listen with code 1, both before anything is written to stdout.
 */
#include "devserver/dev_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"brightledger-devserver"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"The local stand-in of the Bright Ledger backend, on 127.0.0.1 only."_s);
    parser.addHelpOption();
    parser.addOption({ u"port"_s, u"Port to listen on; 0 picks a free one."_s, u"N"_s, u"0"_s });
    parser.addOption({ u"seed"_s, u"Seed of the made-up data."_s, u"N"_s, u"1"_s });
    parser.addOption({ u"anchor"_s, u"ISO 8601 time the data is anchored at (default: now)."_s, u"TIME"_s });
    parser.addOption({ u"quiet"_s, u"Do not log requests."_s });
    parser.process(app);

    QTextStream err(stderr);
    bool portOk = false;
    // toUInt fails on empty, negative or non-numeric text. The upper limit keeps the later cast to
    // quint16 exact: 65536 would wrap to 0, which means "pick a free port".
    const uint port = parser.value(u"port"_s).toUInt(&portOk);
    if (!portOk || port > 65535) {
        err << "brightledger-devserver: --port wants a number from 0 to 65535\n";
        return 2;
    }
    bool seedOk = false;
    const quint64 seed = parser.value(u"seed"_s).toULongLong(&seedOk);
    if (!seedOk) {
        err << "brightledger-devserver: --seed wants a non-negative number\n";
        return 2;
    }
    bl::dev::DevServerOptions options;
    options.seed = seed;
    if (parser.isSet(u"anchor"_s)) {
        options.anchor = QDateTime::fromString(parser.value(u"anchor"_s), Qt::ISODateWithMs);
        if (!options.anchor.isValid()) {
            err << "brightledger-devserver: --anchor wants an ISO 8601 time such as 2025-03-04T05:06:07Z\n";
            return 2;
        }
    }
    if (!parser.isSet(u"quiet"_s))
        QLoggingCategory::setFilterRules(u"brightledger.devserver.info=true"_s);

    bl::dev::DevServer server(options);
    if (!server.listen(quint16(port))) {
        err << "brightledger-devserver: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // Qt::endl flushes the line before exec() blocks, so a process reading a pipe sees it at once.
    // The error branches need no flush, as err writes out its buffer when it is destroyed on
    // return.
    QTextStream out(stdout);
    out << "Bright Ledger development server listening on " << server.baseUrl().toString() << " (seed " << seed << ")"
        << Qt::endl;
    return app.exec();
}
