/*
 * Models the updater's progress as a single value holding one of nine cases, each with just the
 * data that belongs to it. The static functions build a state, is and as look into it, and the
 * queries sort the cases into groups that overlap: an available update has a manifest and is not
 * busy, while checking is busy and has none. No order of cases is enforced here; moving on means
 * replacing the whole value.
 */
#pragma once

#include "updater/latest_manifest.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

namespace bl {

// What the updater shows; equality compares the case and all its values.
struct UpdateState {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct UpToDate {
        QDateTime checkedAt;
        bool operator==(const UpToDate&) const = default;
    };
    struct Available {
        LatestManifest manifest;
        bool operator==(const Available&) const = default;
    };
    struct Downloading {
        LatestManifest manifest;
        // Takes part in equality, so the same manifest at 0.25 and at 0.5 makes two different
        // states.
        double fraction = 0;
        bool operator==(const Downloading&) const = default;
    };
    struct Verifying {
        LatestManifest manifest;
        bool operator==(const Verifying&) const = default;
    };
    struct ReadyToInstall {
        LatestManifest manifest;
        QString file; // the verified archive
        bool operator==(const ReadyToInstall&) const = default;
    };
    struct Installing {
        LatestManifest manifest;
        bool operator==(const Installing&) const = default;
    };
    struct Failed {
        QString message; // the user's sentence
        bool operator==(const Failed&) const = default;
    };

    using Case
        = std::variant<Idle, Checking, UpToDate, Available, Downloading, Verifying, ReadyToInstall, Installing, Failed>;
    // Idle is the variant's first alternative, so a state built from empty braces is idle.
    Case value;

    static UpdateState idle() { return { Idle {} }; }
    static UpdateState checking() { return { Checking {} }; }
    static UpdateState upToDate(QDateTime checkedAt) { return { UpToDate { std::move(checkedAt) } }; }
    static UpdateState available(LatestManifest m) { return { Available { std::move(m) } }; }
    static UpdateState downloading(LatestManifest m, double fraction)
    {
        return { Downloading { std::move(m), fraction } };
    }
    static UpdateState verifying(LatestManifest m) { return { Verifying { std::move(m) } }; }
    static UpdateState readyToInstall(LatestManifest m, QString file)
    {
        return { ReadyToInstall { std::move(m), std::move(file) } };
    }
    static UpdateState installing(LatestManifest m) { return { Installing { std::move(m) } }; }
    static UpdateState failed(QString message) { return { Failed { std::move(message) } }; }

    template <class C> bool is() const { return std::holds_alternative<C>(value); }
    // Null when another case is held. The pointer reaches into this state, so it must not be kept
    // once value is replaced or the state is destroyed.
    template <class C> const C* as() const { return std::get_if<C>(&value); }

    // The version on offer: available, downloading, verifying and readyToInstall.
    std::optional<QString> offeredVersion() const;
    // The manifest carried: the offer's states and installing.
    std::optional<LatestManifest> manifest() const;
    // checking, downloading, verifying and installing.
    bool isBusy() const;

    bool operator==(const UpdateState&) const = default;
};

} // namespace bl
