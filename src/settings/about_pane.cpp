/*
 * Lays out a centred column with a painted mark, the product name, the installed version and a
 * link. The version is read once, while the pane is built, but the site's address is asked for at
 * each use of the link. The link's handler keeps a reference to the environment, which must
 * therefore outlive the pane.
 */
#include "settings/about_pane.h"

#include "coordinator/base_urls.h"
#include "coordinator/environment/app_environment.h"
#include "platform/symbols.h"
#include "platform/url_opener.h"
#include "tiles/theme.h"

#include <QJsonValue>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // The mark: the chart symbol filled with the brand gradient.
    class BrandMark final : public QWidget {
    public:
        explicit BrandMark(QWidget* parent)
            : QWidget(parent)
        {
            setFixedSize(64, 64);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            // The image is sized in device pixels and told its ratio, so the drawing below stays
            // in widget coordinates: at a ratio of 2 the 64 by 64 mark gets a 128 by 128 image.
            QImage mask(size() * devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
            mask.setDevicePixelRatio(devicePixelRatio());
            mask.fill(Qt::transparent);
            {
                QPainter p(&mask);
                Symbols::draw(p, QRectF(rect()), u"chart.line.uptrend.xyaxis"_sym, Qt::black, 44);
                // SourceIn keeps the gradient only where the symbol has already been drawn, so the
                // black serves as a stencil and does not show.
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.fillRect(rect(), NotchTheme::brandGradient(QRectF(rect())));
            }
            QPainter painter(this);
            painter.drawImage(0, 0, mask);
        }
    };

} // namespace

QString installedVersionString(const QString& installFolder)
{
    // A missing entry and one that is not a string both become an empty text, and so the dash.
    const QJsonValue version = BaseURLs::readInfo(installFolder).value(u"CFBundleShortVersionString");
    const QString text = version.isString() ? version.toString() : QString();
    return u"Version "_s + (text.isEmpty() ? u"—"_s : text);
}

AboutPane::AboutPane(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"aboutPane"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch(1);

    auto* mark = new BrandMark(this);
    layout->addWidget(mark, 0, Qt::AlignHCenter);

    auto* name = new QLabel(u"Bright Ledger"_s, this);
    QFont title = name->font();
    title.setPixelSize(22);
    title.setWeight(QFont::DemiBold);
    name->setFont(title);
    layout->addWidget(name, 0, Qt::AlignHCenter);

    m_version = new QLabel(installedVersionString(env.installFolder()), this);
    m_version->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_version, 0, Qt::AlignHCenter);

    m_link = new QLabel(this);
    m_link->setTextFormat(Qt::RichText);
    // The href only makes the text a link; the handler ignores it. Both arguments go in with one
    // call, so a percent sign in one is not taken for a place marker.
    m_link->setText(u"<a href=\"site\" style=\"color: %2; text-decoration: none;\">%1</a>"_s.arg(
        siteTitle.toString(), palette().color(QPalette::Link).name()));
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The site is read when the link is used: Info.json may point elsewhere than the title says.
    connect(m_link, &QLabel::linkActivated, this, [&env] { env.urlOpener().open(env.siteBaseURL()); });
    layout->addWidget(m_link, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

} // namespace bl
