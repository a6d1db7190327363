#pragma once

#include <QString>

#include <optional>

namespace bl {

// The reason an app's folder is refused when loading: Node.js follows links, so one that leads
// outside would let the app read there, and an entry the walk could not read (a subfolder that
// cannot be listed, a path past PATH_MAX) could hide such a link. A link is followed as the kernel
// follows it, step by step, and any step away from the folder and the folders on its own path
// counts, also where the rest of the link names nothing yet. None when every entry was read and
// every link stays inside.
std::optional<QString> folderWalkRefusal(const QString& folder);

} // namespace bl
