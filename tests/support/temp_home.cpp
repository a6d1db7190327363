/*
 * Points a test's environment into a temporary folder and reads files back for the tests. The
 * constructor passes each variable through set(), which saves the earlier value before overwriting
 * it. The destructor puts those values back, before the temporary folder itself is removed.
 */
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>

namespace bl::test {

TempHome::TempHome()
{
    set("HOME", path());
    set("XDG_DATA_HOME", file(QStringLiteral("data")));
    set("XDG_CACHE_HOME", file(QStringLiteral("xdg-cache")));
    set("XDG_CONFIG_HOME", file(QStringLiteral("config")));
    set("NOTCH_SUPPORT_DIR", supportDir());
    set("NOTCH_CACHE_DIR", cacheDir());
}

TempHome::~TempHome()
{
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

void TempHome::set(const char* name, const QString& value)
{
    // Only the first call for a name saves, so setting it again still restores the value from
    // before the fixture. A nullopt entry marks a variable that was unset, which differs from one
    // set to empty.
    if (!m_saved.contains(name))
        m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    qputenv(name, value.toUtf8());
}

QString artifactsDir()
{
    QString dir = qEnvironmentVariable("BL_TEST_ARTIFACTS");
    if (dir.isEmpty())
        dir = QDir::temp().filePath(QStringLiteral("brightledger-test-artifacts"));
    QDir().mkpath(dir);
    return dir;
}

int fileMode(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    return int(st.st_mode & 0777);
}

QByteArray sourceFile(const QString& relative)
{
    QFile f(QDir(qEnvironmentVariable("BL_SOURCE_DIR")).filePath(relative));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(f.fileName()));
    return f.readAll();
}

} // namespace bl::test
