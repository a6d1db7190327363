#pragma once

#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace bl {

// A version such as "v1.4.2" or "1.5.0-beta.2", as the updater compares them. Prereleases order
// as plain text (so "rc.10" comes before "rc.2"); every prerelease comes before its release.
struct SemanticVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
    std::optional<QString> prerelease; // everything after the first "-"; may be empty

    // Nothing when the text is not a version.
    static std::optional<SemanticVersion> parse(QStringView text);

    // "1.2.3" or "1.2.3-beta".
    QString description() const;

    bool operator==(const SemanticVersion& other) const;
    std::weak_ordering operator<=>(const SemanticVersion& other) const;
};

} // namespace bl
