#pragma once

#include "core/logic/app_catalog.h"
#include "core/records/tile_state.h"
#include "core/records/widget.h"

#include <QString>

#include <optional>

namespace bl {

// What a tile hands over to share its figure as a card: the same values the tile itself shows.
struct ShareRequest {
    NotchWidget widget;
    MetricApp app;
    TileState state;
    std::optional<QString> connectionName;
    bool showsRange = false;

    bool operator==(const ShareRequest&) const = default;
};

} // namespace bl
