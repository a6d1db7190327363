#pragma once

#include "base/clock.h"
#include "core/records/notch_layout.h"

#include <QSet>
#include <QString>

namespace bl {

// "layout.json" in the support folder: the widget grid, read once at start and written after
// every committed edit.
namespace LayoutFile {

    // Widgets of early versions that every read drops.
    const QSet<QString>& legacyStarterWidgetIDs();

    // Used when the file is missing or unusable: schema 1, revision 0, two rows, no widgets.
    NotchLayout defaultLayout();

    // The stored layout without legacy starter widgets; when some were dropped the rest is
    // repacked and written back at once. Never fails: a missing or unreadable file gives the
    // default layout, and so does one that cannot be decoded, which is first moved aside as
    // "layout.json.bad-<UTC time>" (except in demo mode) so no later save destroys it.
    NotchLayout loadLayout(const Clock& clock);

    // Writes the layout atomically, compact. Failures are dropped (the next edit writes again). In
    // demo mode nothing is written: a demo session never replaces the user's layout.
    void saveLayout(const NotchLayout& layout);

} // namespace LayoutFile

} // namespace bl
