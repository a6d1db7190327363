#pragma once

#include "runtime/apps/connector_manifest.h"

#include <QString>

#include <stdexcept>
#include <variant>

namespace bl {

namespace ConnectorImport {

    // Why installing or removing an app failed; `text()` is what the user reads.
    class Failure : public std::runtime_error {
    public:
        struct Invalid {
            QString reason;
            bool operator==(const Invalid&) const = default;
        };
        struct AlreadyInstalled {
            QString id;
            bool operator==(const AlreadyInstalled&) const = default;
        };
        struct CopyFailed {
            QString reason;
            bool operator==(const CopyFailed&) const = default;
        };
        struct NotADirectory {
            bool operator==(const NotADirectory&) const = default;
        };
        using Case = std::variant<Invalid, AlreadyInstalled, CopyFailed, NotADirectory>;

        explicit Failure(Case value);
        const Case& value() const { return m_value; }
        QString text() const;
        bool operator==(const Failure& other) const { return m_value == other.m_value; }

    private:
        Case m_value;
    };

    // Copies the picked folder into `connectorsFolder` under the manifest's id and returns the
    // manifest. Throws Failure only. With `replace` an installed app of that id is deleted first.
    ConnectorManifest importFolder(const QString& picked, const QString& connectorsFolder, bool replace);

    // Deletes the app's folder; an id that is not installed is no error. A folder that is a
    // link is removed as a link: nothing it points to is touched. Throws Failure for a bad id and
    // std::filesystem::filesystem_error when the deletion fails.
    void removeApp(const QString& id, const QString& connectorsFolder);

} // namespace ConnectorImport

// An id becomes a folder name: it must not be empty, ".", ".." or hold "/". Throws
// ConnectorImport::Failure (invalid) otherwise.
void validateAppId(const QString& id);

} // namespace bl
