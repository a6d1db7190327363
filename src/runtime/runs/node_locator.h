#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace bl::NodeLocator {

// One number per dotted component of a version folder's name; -1 for a component that is no number.
using VersionKey = QList<qint64>;

// Where a Node.js executable may be installed, in probe order: the NOTCH_NODE_PATH override, the
// fixed install paths, then every version of nvm, fnm and Volta, newest first. Nothing is tested
// and nothing is de-duplicated; the caller probes.
QStringList nodeCandidates(const QString& home, const QProcessEnvironment& environment);

// Entry names of a folder in the order the file system gives them; empty on any error.
QStringList listDirectory(const QString& path);

VersionKey versionKey(QStringView name);

// -1, 0 or 1; a component missing from the shorter key counts as 0.
int compareVersions(QStringView a, QStringView b);

} // namespace bl::NodeLocator
