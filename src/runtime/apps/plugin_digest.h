#pragma once

#include <QByteArray>
#include <QString>

namespace bl::PluginDigest {

// One exact version of an app folder: SHA-256 over the manifest's and the entry script's bytes,
// each preceded by its length (8 bytes, big-endian), so where one file ends is part of it.
// 64 lower-case hexadecimal digits.
QString contentDigest(const QByteArray& manifest, const QByteArray& entry);

} // namespace bl::PluginDigest
