#pragma once

#include <QString>

#include <exception>

namespace bl {

// An error for a log line: an API error's case name first, then its values with their labels;
// another error's own description.
QString errorText(const std::exception_ptr& error);

} // namespace bl
