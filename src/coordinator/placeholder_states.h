#pragma once

#include "core/records/tile_state.h"
#include "core/records/widget.h"

#include <QHash>
#include <QList>
#include <QString>

namespace bl::PlaceholderStates {

// What every tile shows before figures arrive: loading while signed in, needs-setup "Sign in"
// while signed out (dividers included).
QHash<QString, TileState> signInPlaceholderStates(const QList<NotchWidget>& widgets, bool signedIn);

} // namespace bl::PlaceholderStates
