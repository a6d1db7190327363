/*
 * Command line front end that either creates a signing key or packages an install tree as a
 * release. It copies the options into one structure, hands that to ReleasePackage and prints the
 * results to stdout, while errors go to stderr. The exit code is 0 on success, 2 when a required
 * option is missing and 1 when the work itself throws.
 */
#include "package/release_package.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"brightledger-package"_s);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Turns a Bright Ledger install tree into a signed release archive and the "
                                     "update feed's entry for it (latest.json)."_s);
    parser.addHelpOption();
    parser.addOptions({
        { u"install-tree"_s, u"The install prefix to release."_s, u"DIR"_s },
        { u"private-key"_s, u"File holding the release's private key (keep it outside the repository)."_s, u"FILE"_s },
        { u"output"_s, u"Folder for the archive and latest.json."_s, u"DIR"_s },
        { u"base-url"_s, u"URL of the folder the archive will be downloaded from."_s, u"URL"_s },
        { u"tag"_s, u"Release tag (default: v<version>)."_s, u"TAG"_s },
        { u"published-at"_s, u"Publication time (default: now)."_s, u"TIME"_s },
        { u"platform"_s, u"Platform name (default: this machine's)."_s, u"NAME"_s },
        { u"minimum-system-version"_s, u"Oldest C library version it runs on (default: this machine's)."_s,
            u"VERSION"_s },
        { u"notes"_s, u"Release notes page."_s, u"URL"_s },
        { u"mandatory"_s, u"Marks the release mandatory."_s },
        { u"generate-key"_s,
            u"Writes a new private key to FILE and prints its public key for "
            "-DBL_UPDATE_PUBLIC_KEY."_s,
            u"FILE"_s },
    });
    // Ends the program by itself for --help and for unknown options, so the code below sees only
    // options from this list.
    parser.process(app);
    QTextStream out(stdout);
    QTextStream err(stderr);

    try {
        // Comes before the check for required options, since creating a key needs none of them.
        if (parser.isSet(u"generate-key"_s)) {
            // The public key is the only output on stdout, so a script can take it over directly.
            out << bl::ReleasePackage::generateKey(parser.value(u"generate-key"_s)) << Qt::endl;
            return 0;
        }
        // Stops at the first missing option, before any work starts.
        for (const QString& required : { u"install-tree"_s, u"private-key"_s, u"output"_s, u"base-url"_s }) {
            if (!parser.isSet(required)) {
                err << "brightledger-package: --" << required << " is required\n";
                return 2;
            }
        }
        bl::ReleasePackage::Options options;
        options.installTree = parser.value(u"install-tree"_s);
        options.privateKeyFile = parser.value(u"private-key"_s);
        options.output = parser.value(u"output"_s);
        // Strict mode makes a malformed address an invalid QUrl instead of quietly correcting it.
        options.baseURL = QUrl(parser.value(u"base-url"_s), QUrl::StrictMode);
        // An option that was not given arrives as an empty string; the defaults named in the help
        // text are not filled in here.
        options.tag = parser.value(u"tag"_s);
        options.publishedAt = parser.value(u"published-at"_s);
        options.platform = parser.value(u"platform"_s);
        options.minimumSystemVersion = parser.value(u"minimum-system-version"_s);
        // Without the option the field keeps the default of the structure, so a missing page is
        // not mistaken for a given one.
        if (parser.isSet(u"notes"_s))
            options.notes = QUrl(parser.value(u"notes"_s), QUrl::StrictMode);
        options.mandatory = parser.isSet(u"mandatory"_s);
        const bl::ReleasePackage::Release release = bl::ReleasePackage::package(options);
        // Two lines, the archive first and the feed entry second; a script that reads them depends
        // on this order.
        out << release.archive << '\n' << release.feedEntry << Qt::endl;
        return 0;
    } catch (const std::exception& error) {
        // what() delivers plain bytes, which are decoded in the local encoding before they go to
        // the stream.
        err << "brightledger-package: " << QString::fromLocal8Bit(error.what()) << Qt::endl;
        return 1;
    }
}
