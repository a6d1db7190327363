/*
 * Keeps the login choice as the mere presence of a desktop entry file, so isEnabled() looks at
 * whether the file exists and not at its content. To enable, setEnabled() builds the text with
 * entry(), which takes its Exec line from desktopExecValue(), and writes it; an empty result means
 * success.
 */
#include "platform/autostart.h"

#include "base/files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace bl {

std::optional<QString> desktopExecValue(const QString& program)
{
    // Quoted only when a reserved character asks for it: some launchers (xdg-open's generic mode)
    // take the first word of Exec as it stands, quotes included.
    constexpr QStringView reserved = u" \"'\\><~|&;$*?#()`";
    bool needsQuotes = false;
    QString quoted;
    for (const QChar c : program) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
        needsQuotes = needsQuotes || reserved.contains(c);
        // These four need a backslash inside double quotes. All of them are in the reserved set
        // too, so a backslash added here ends up within quotes.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    if (needsQuotes)
        quoted = u'"' + quoted + u'"';
    // Then the field codes and the string escapes of the file format.
    quoted.replace(u"%"_s, u"%%"_s);
    // Comes after the quoting so that the backslashes added there are doubled as well: /opt/a$b
    // becomes "/opt/a\$b", then "/opt/a\\$b". A path such as /opt/50% only turns into /opt/50%%
    // and stays unquoted.
    quoted.replace(u"\\"_s, u"\\\\"_s);
    return quoted;
}

XdgAutostart::XdgAutostart(QString executable)
    : m_executable(std::move(executable))
{
}

QString XdgAutostart::entryPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(u"autostart/brightledger.desktop"_s);
}

std::optional<QByteArray> XdgAutostart::entry(const QString& executable)
{
    const auto exec = desktopExecValue(executable);
    if (!exec)
        return std::nullopt;
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Bright Ledger\n"
                             "Comment=Starts Bright Ledger when you log in\n")
        + "Exec=" + exec->toUtf8() + "\n"
        + QByteArrayLiteral("Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n");
}

bool XdgAutostart::isEnabled() const { return QFileInfo::exists(entryPath()); }

std::optional<QString> XdgAutostart::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        // An entry that is already gone counts as disabled, not as a failure.
        if (!QFile::exists(path) || QFile::remove(path))
            return std::nullopt;
        return u"cannot remove %1"_s.arg(path);
    }
    const auto bytes = entry(m_executable);
    if (!bytes)
        return u"cannot start %1 at login: its path holds a control character"_s.arg(m_executable);
    // The executable's path is part of the text, so a program that has moved fails this comparison
    // and gets its entry rewritten.
    if (readRegularFile(path, 1 << 16) == *bytes)
        return std::nullopt;
    return writeFileAtomically(path, *bytes);
}

} // namespace bl
