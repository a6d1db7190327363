#pragma once

#include <QByteArray>
#include <QString>

namespace bl::test {

// A throwaway application folder as a release holds it: bin/brightledger (a script that leaves
// a "launched" file in the folder when run), share/brightledger/Info.json with the version,
// build and public key, and a data file.
QString writeAppFolder(
    const QString& parent, const QString& name, const QString& version, qint64 build, const QByteArray& publicKey);

// The folder as a .tar.gz whose single top-level entry is the folder itself.
QByteArray archiveOf(const QString& folder);

// Runs a tool and fails the test when it does not exit with 0.
void runOrFail(const QString& tool, const QStringList& arguments);

} // namespace bl::test
