#pragma once

#include <QLoggingCategory>

namespace bl {

// The platform's drawing layers (symbols, fonts, motion) log under the panel's own category name,
// "brightledger.notch", so they follow the same rules and reach the same log file.
const QLoggingCategory& uiLog();

} // namespace bl
