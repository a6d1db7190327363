#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace bl {

class AppEnvironment;

// "Version " and the installed version, or the em dash when the install names none.
QString installedVersionString(const QString& installFolder);

// The product's mark, name, installed version and a link to its web site.
class AboutPane : public QWidget {
    Q_OBJECT

public:
    // The link's title; the link itself opens the site the install is configured with.
    static constexpr QStringView siteTitle = u"brightledger.com";

    explicit AboutPane(AppEnvironment& env, QWidget* parent = nullptr);

    QLabel* version() const { return m_version; }
    QLabel* link() const { return m_link; }

private:
    QLabel* m_version = nullptr;
    QLabel* m_link = nullptr;
};

} // namespace bl
