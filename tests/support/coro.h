#pragma once

#include <QCoroTask>

namespace bl::test {

// Runs a task to completion on a nested event loop; for tests only.
template <class T> T run(QCoro::Task<T> task) { return QCoro::waitFor(task); }
inline void run(QCoro::Task<void> task) { QCoro::waitFor(task); }

} // namespace bl::test
