/*
 * Keeps the macro-made category in one place, reached through uiLog().
 */
#include "platform/ui_log.h"

namespace bl {

Q_LOGGING_CATEGORY(lcUi, "brightledger.notch")

const QLoggingCategory& uiLog() { return lcUi(); }

} // namespace bl
