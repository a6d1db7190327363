#pragma once

#include "base/clock.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>

#include <optional>

namespace bl {

struct ConnectorIcon;

// The decoded marks of the connector icons one view shows: icon files, bundled marks and the white
// forms of template marks. The view hands its icons over with prepare() when it is given them, so
// painting never reads a file; an icon paints with what is here and shows its emoji or symbol
// until its mark is decoded.
class IconImages {
public:
    explicit IconImages(const Clock& clock);

    // Decodes what `icon` needs and is not decoded yet. A file that did not decode is looked at
    // again at most once a second and read again only when its size or modification time changed.
    void prepare(const ConnectorIcon& icon);

    std::optional<QImage> file(const QString& path) const;
    // The bundled mark for an app id (":/images/connector-<id>.png"), when the application ships one.
    std::optional<QImage> asset(const QString& id) const;
    // The bundled mark's shape in white, for marks that take the foreground colour.
    std::optional<QImage> templateAsset(const QString& id) const;

    // Moves on whenever a decoded image appears or changes, so kept drawings of it know to redraw.
    quint64 generation() const { return m_generation; }
    // How many times an icon file was decoded.
    int fileReads() const { return m_reads; }

private:
    struct FileState {
        std::optional<QImage> image;
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        Milliseconds checkedAt { 0 };
    };

    void prepareFile(const QString& path);
    void prepareAsset(const QString& id, bool withTemplate);

    const Clock& m_clock;
    QHash<QString, FileState> m_files;
    QHash<QString, std::optional<QImage>> m_assets;
    QHash<QString, QImage> m_templates;
    quint64 m_generation = 0;
    int m_reads = 0;
};

} // namespace bl
