/*
 * Defines the logging category that appLog hands to its callers.
 */
#include "coordinator/coordinator_log.h"

namespace bl {

Q_LOGGING_CATEGORY(lcApp, "brightledger.app")

const QLoggingCategory& appLog() { return lcApp(); }

} // namespace bl
