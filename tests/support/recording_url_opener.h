#pragma once

#include "platform/url_opener.h"

#include <QList>
#include <QUrl>

namespace bl::test {

// Records the URLs it was asked to open, in order, and opens nothing.
class RecordingUrlOpener final : public UrlOpener {
public:
    QList<QUrl> opened;
    bool accepts = true;

    bool open(const QUrl& url) override
    {
        opened.append(url);
        return accepts;
    }
};

} // namespace bl::test
