#pragma once

#include <QLoggingCategory>

namespace bl {

// The watchers of power, session, screen saver and network state log under "brightledger.activity".
const QLoggingCategory& activityLog();

} // namespace bl
