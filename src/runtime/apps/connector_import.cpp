#include "runtime/apps/connector_import.h"

#include "base/files.h"
#include "runtime/apps/app_folder.h"
#include "runtime/apps/connector_folder.h"
#include "runtime/apps/folder_walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace bl {

using namespace Qt::StringLiterals;

namespace fs = std::filesystem;

namespace ConnectorImport {

    namespace {
        QString textOf(const Failure::Case& value)
        {
            struct Visitor {
                QString operator()(const Failure::Invalid& f) const { return f.reason; }
                QString operator()(const Failure::AlreadyInstalled& f) const
                {
                    return u'"' + f.id + u"\" is already installed. Remove it first to load it again."_s;
                }
                QString operator()(const Failure::CopyFailed& f) const
                {
                    return u"The app could not be copied: "_s + f.reason;
                }
                QString operator()(const Failure::NotADirectory&) const
                {
                    return u"Pick the folder that contains manifest.json."_s;
                }
            };
            return std::visit(Visitor {}, value);
        }

        fs::path nativePath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

        [[noreturn]] void fail(Failure::Case value) { throw Failure(std::move(value)); }
    } // namespace

    Failure::Failure(Case value)
        : std::runtime_error(textOf(value).toStdString())
        , m_value(std::move(value))
    {
    }

    QString Failure::text() const { return textOf(m_value); }

    ConnectorManifest importFolder(const QString& picked, const QString& connectorsFolder, bool replace)
    {
        const QFileInfo pickedInfo(picked);
        if (!pickedInfo.isDir())
            fail(Failure::NotADirectory {});
        const QString unreadable = u"No readable manifest.json in this folder."_s;
        const std::optional<QByteArray> bytes = readAppFile(picked, u"manifest.json"_s);
        if (!bytes)
            fail(Failure::Invalid { unreadable });
        ConnectorManifest manifest;
        try {
            manifest = ConnectorManifest::decode(*bytes);
        } catch (const std::exception&) {
            fail(Failure::Invalid { unreadable });
        }
        validateAppId(manifest.id);
        if (const auto loaded = loadConnectorFolder(manifest.id, picked); !loaded)
            fail(Failure::Invalid { loaded.error() });

        ensurePrivateFolder(connectorsFolder);
        const fs::path destination = nativePath(QDir(connectorsFolder).filePath(manifest.id));
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(destination, ignored))) {
            if (!replace)
                fail(Failure::AlreadyInstalled { manifest.id });
            fs::remove_all(destination, ignored); // a failure shows in the copy
        }
        // The resolved folder: a picked link to a folder copies the folder, not the link. Links
        // inside are copied as links: loading refused any that lead out of the picked folder, and
        // one that only stayed inside by naming it (an absolute link) is refused once copied.
        const fs::path source = nativePath(pickedInfo.canonicalFilePath());
        std::error_code error;
        fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error)
            fail(Failure::CopyFailed { QString::fromLocal8Bit(error.message()) });
        if (const std::optional<QString> refusal = folderWalkRefusal(QDir(connectorsFolder).filePath(manifest.id))) {
            fs::remove_all(destination, error);
            fail(Failure::Invalid { *refusal });
        }
        return manifest;
    }

    void removeApp(const QString& id, const QString& connectorsFolder)
    {
        validateAppId(id);
        const fs::path folder = nativePath(QDir(connectorsFolder).filePath(id));
        // symlink_status and remove_all never follow the link the path itself may be.
        if (fs::exists(fs::symlink_status(folder)))
            fs::remove_all(folder);
    }

} // namespace ConnectorImport

void validateAppId(const QString& id)
{
    // A NUL would cut the file name short (".." + NUL + "x" would name the parent folder).
    if (id.isEmpty() || id.contains(u'/') || id == u"."_s || id == u".."_s || id.contains(QChar(0)))
        throw ConnectorImport::Failure(
            ConnectorImport::Failure::Invalid { u'"' + id + u"\" is not a valid app id."_s });
}

} // namespace bl
