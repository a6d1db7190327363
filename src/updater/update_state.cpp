/*
 * Answers questions about an update state by testing which case its variant holds; the version on
 * offer is read from the manifest that the same state carries.
 */
#include "updater/update_state.h"

namespace bl {

std::optional<QString> UpdateState::offeredVersion() const
{
    // Installing carries a manifest too, so without this test the lookup below would still report
    // its version as on offer.
    if (is<Installing>())
        return std::nullopt;
    if (const auto m = manifest())
        return m->version;
    return std::nullopt;
}

std::optional<LatestManifest> UpdateState::manifest() const
{
    if (const auto* s = as<Available>())
        return s->manifest;
    if (const auto* s = as<Downloading>())
        return s->manifest;
    if (const auto* s = as<Verifying>())
        return s->manifest;
    if (const auto* s = as<ReadyToInstall>())
        return s->manifest;
    if (const auto* s = as<Installing>())
        return s->manifest;
    return std::nullopt;
}

bool UpdateState::isBusy() const { return is<Checking>() || is<Downloading>() || is<Verifying>() || is<Installing>(); }

} // namespace bl
