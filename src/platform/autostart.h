#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace bl {

// Whether the application starts when the user logs in. An interface so tests of its callers can
// record the choice instead of writing into the user's session.
class Autostart {
public:
    virtual ~Autostart() = default;

    virtual bool isEnabled() const = 0;
    // Registers or unregisters the application; the reason when that failed.
    [[nodiscard]] virtual std::optional<QString> setEnabled(bool enabled) = 0;
};

// An XDG autostart entry, "brightledger.desktop" in $XDG_CONFIG_HOME/autostart (~/.config/autostart),
// which the desktop reads at login. The folder is looked up on every call.
class XdgAutostart final : public Autostart {
public:
    // `executable`: the absolute path the entry starts.
    explicit XdgAutostart(QString executable);

    static QString entryPath();
    // The entry's text for an executable, or nothing when its path cannot be written in one.
    static std::optional<QByteArray> entry(const QString& executable);

    bool isEnabled() const override;
    // Enabling writes the entry unless it already reads the same; disabling removes it.
    std::optional<QString> setEnabled(bool enabled) override;

private:
    QString m_executable;
};

// The Exec key's value that starts `program` with no arguments: quoted where a reserved character
// (a blank, a quote, `$`…) asks for it, and escaped twice, as the desktop-entry format wants (once
// for the command line, once for the string). Nothing for a path with a control character, which
// no entry can carry.
std::optional<QString> desktopExecValue(const QString& program);

} // namespace bl
