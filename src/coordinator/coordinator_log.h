#pragma once

#include <QLoggingCategory>

namespace bl {

// The coordinator's own lines (start-up, the layout file, loaded custom apps): "brightledger.app".
const QLoggingCategory& appLog();

} // namespace bl
