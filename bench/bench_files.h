#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes a fixture file; a benchmark without its files measures nothing, so a failure stops it.
inline QString writeBenchFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}
