#include "platform/url_opener.h"

#include <QDesktopServices>

namespace bl {

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

} // namespace bl
