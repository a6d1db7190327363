#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

namespace bl::test {

// A throwaway home for one test: HOME, the XDG folders and the app's directory overrides all
// point inside a temporary folder, and are restored when the fixture goes away.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return m_dir.filePath(relative); }
    QString supportDir() const { return file(QStringLiteral("support")); }
    QString cacheDir() const { return file(QStringLiteral("cache")); }

private:
    void set(const char* name, const QString& value);
    QTemporaryDir m_dir;
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

// Folder for files a person may want to look at after a test (rendered PNGs and the like).
QString artifactsDir();

// The permission bits of a file or folder (0600…), or -1 when it does not exist.
int fileMode(const QString& path);

// Reads a file of the test tree, relative to the repository root.
QByteArray sourceFile(const QString& relative);

} // namespace bl::test
