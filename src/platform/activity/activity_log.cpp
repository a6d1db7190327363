/*
 * Defines the logging category and hands it out through one function.
 */
#include "platform/activity/activity_log.h"

namespace bl {

Q_LOGGING_CATEGORY(lcActivity, "brightledger.activity")

const QLoggingCategory& activityLog() { return lcActivity(); }

} // namespace bl
