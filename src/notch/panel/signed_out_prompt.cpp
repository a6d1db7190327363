#include "notch/panel/signed_out_prompt.h"

#include "notch/panel/hello_mark.h"
#include "notch/panel/panel_controls.h"
#include "platform/fonts.h"
#include "platform/motion.h"
#include "platform/symbols.h"
#include "tiles/text_run.h"
#include "tiles/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

#include <numbers>

using namespace Qt::StringLiterals;

namespace bl {

EscapeMonitor::EscapeMonitor(QWidget* window, std::function<void()> onEscape)
    : m_window(window)
    , m_onEscape(std::move(onEscape))
{
    qApp->installEventFilter(this);
}

EscapeMonitor::~EscapeMonitor() { qApp->removeEventFilter(this); }

bool EscapeMonitor::addressedToWindow(QObject* receiver) const
{
    if (!m_window)
        return false;
    if (auto* widget = qobject_cast<QWidget*>(receiver))
        return widget->window() == m_window;
    if (auto* window = qobject_cast<QWindow*>(receiver))
        return window == m_window->windowHandle();
    return false;
}

bool EscapeMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || !addressedToWindow(watched))
        return false;
    const auto onEscape = m_onEscape;
    if (onEscape)
        onEscape();
    return true;
}

namespace {
    constexpr double labelSpacing = 7;
    constexpr double horizontalPadding = 20;
    constexpr double verticalPadding = 9;

    QFont labelFont() { return Fonts::system(13, FontWeight::semibold); }

    struct LabelParts {
        QString symbol; // empty: the spinner
        double symbolSize = 0;
        QString text;
        bool symbolFirst = true;
    };

    LabelParts parts(SignInButton::Face face)
    {
        switch (face) {
        case SignInButton::Face::signIn:
            return { u"arrow.right"_sym, 12, u"Sign in"_s, false };
        case SignInButton::Face::waiting:
            return { {}, 0, u"Waiting for the browser…"_s, true };
        case SignInButton::Face::cancel:
            return { u"xmark"_sym, 11, u"Cancel"_s, true };
        }
        return {};
    }

    constexpr double spinnerSide = 14;
} // namespace

SignInButton::SignInButton(QWidget* parent)
    : QAbstractButton(parent)
    , m_spinner(new MotionAnimation(Motion::linear(1.0), this))
    , m_label(new MotionAnimation(this))
{
    m_label->setStartValue(0.0);
    m_label->setEndValue(1.0);
    connect(m_label, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_labelProgress = std::clamp(value.toDouble(), 0.0, 1.0);
        update();
    });
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    m_spinner->setStartValue(0.0);
    m_spinner->setEndValue(360.0);
    m_spinner->setLoopCount(-1);
    connect(m_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_spin = value.toDouble();
        update();
    });
    refresh(0);
}

void SignInButton::setSigningIn(bool signingIn)
{
    if (signingIn == m_signingIn)
        return;
    const Face before = face();
    m_fromFill = fillOpacity();
    m_signingIn = signingIn;
    refresh(before != face() ? 0.15 : 0);
}

void SignInButton::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    const Face before = face();
    m_fromFill = fillOpacity();
    m_hovering = hovering;
    refresh(before != face() ? 0.12 : 0);
}

SignInButton::Face SignInButton::face() const
{
    if (!m_signingIn)
        return Face::signIn;
    return m_hovering ? Face::cancel : Face::waiting;
}

double SignInButton::fillOpacity() const { return face() == Face::waiting ? 0.65 : 1.0; }

void SignInButton::refresh(double seconds)
{
    if (seconds > 0) {
        m_label->stop();
        m_label->setAnimation(Motion::easeOut(seconds));
        m_labelProgress = 0;
        m_label->start();
    }
    setToolTip(m_signingIn ? u"Stop waiting for the browser"_s : u"Opens your browser to sign in"_s);
    setAccessibleName(parts(face()).text);
    if (face() == Face::waiting)
        m_spinner->start();
    else
        m_spinner->stop();
    updateGeometry();
    update();
}

QSize SignInButton::sizeHint() const
{
    const LabelParts p = parts(face());
    const double first = p.symbol.isEmpty() ? spinnerSide : Symbols::boxSize(p.symbolSize);
    const double width = first + labelSpacing + TextFit::width(p.text, labelFont()) + 2 * horizontalPadding;
    const double height = TextFit::lineHeight(labelFont()) + 2 * verticalPadding;
    return QSizeF(std::ceil(width), std::ceil(height)).toSize();
}

bool SignInButton::hitButton(const QPoint& pos) const
{
    return RoundedShape::contains(QRectF(rect()), height() / 2.0, pos);
}

void SignInButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void SignInButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void SignInButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r(rect());
    QColor fill = NotchTheme::accent();
    fill.setAlphaF(float(m_fromFill + (fillOpacity() - m_fromFill) * m_labelProgress));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);

    p.setOpacity(m_labelProgress);
    const LabelParts parts_ = parts(face());
    const QFont font = labelFont();
    const double textWidth = TextFit::width(parts_.text, font);
    const double markWidth = parts_.symbol.isEmpty() ? spinnerSide : Symbols::boxSize(parts_.symbolSize);
    double x = (r.width() - (markWidth + labelSpacing + textWidth)) / 2;
    auto drawMark = [&](double left) {
        const QRectF box(left, (r.height() - markWidth) / 2, markWidth, markWidth);
        if (!parts_.symbol.isEmpty()) {
            Symbols::draw(p, box, parts_.symbol, Qt::white, parts_.symbolSize);
            return;
        }
        p.save();
        p.translate(box.center());
        p.rotate(m_spin);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QRectF circle(-spinnerSide / 2 + 1, -spinnerSide / 2 + 1, spinnerSide - 2, spinnerSide - 2);
        p.drawArc(circle, 0, 270 * 16);
        p.restore();
    };
    auto drawText = [&](double left) {
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(left, 0, textWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, parts_.text);
    };
    if (parts_.symbolFirst) {
        drawMark(x);
        drawText(x + markWidth + labelSpacing);
    } else {
        drawText(x);
        drawMark(x + textWidth + labelSpacing);
    }
}

SignedOutNotch::SignedOutNotch(
    std::function<void()> onSignIn, std::function<void()> onCancel, std::function<void()> onDismiss, QWidget* parent)
    : RoundedPanel(QColor::fromRgbF(0, 0, 0, 0.12f), QColor::fromRgbF(1, 1, 1, 0.07f), 12, parent)
    , m_onSignIn(std::move(onSignIn))
    , m_onCancel(std::move(onCancel))
    , m_onDismiss(std::move(onDismiss))
    , m_mark(new HelloMarkWidget(78, this))
    , m_button(new SignInButton(this))
    , m_unopened(new QWidget(this))
    , m_address(new QLineEdit(m_unopened))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(m_mark, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    column->addWidget(m_button, 0, Qt::AlignHCenter);

    auto* unopened = new QVBoxLayout(m_unopened);
    unopened->setContentsMargins(0, 12, 0, 0);
    unopened->setSpacing(6);
    auto* note = new QLabel(unopenedPageText.toString(), m_unopened);
    note->setObjectName(u"unopenedPageNote"_s);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignHCenter);
    note->setFont(Fonts::system(11, FontWeight::regular));
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, NotchTheme::textSecondary());
    note->setPalette(notePalette);
    unopened->addWidget(note);
    // A line of its own that scrolls: an address has no spaces to wrap at, and selecting it must
    // give all of it. Right-click offers Copy.
    m_address->setObjectName(u"signInAddress"_s);
    m_address->setReadOnly(true);
    m_address->setFrame(false);
    m_address->setAlignment(Qt::AlignHCenter);
    m_address->setFont(Fonts::system(11, FontWeight::medium));
    QPalette addressPalette = m_address->palette();
    addressPalette.setColor(QPalette::Base, QColor::fromRgbF(1, 1, 1, 0.08f));
    addressPalette.setColor(QPalette::Text, Qt::white);
    m_address->setPalette(addressPalette);
    unopened->addWidget(m_address);
    m_unopened->hide();
    column->addWidget(m_unopened);
    column->addStretch(1);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        const auto action = m_button->isSigningIn() ? m_onCancel : m_onSignIn;
        if (action)
            action();
    });
}

void SignedOutNotch::setSigningIn(bool signingIn) { m_button->setSigningIn(signingIn); }

void SignedOutNotch::setUnopenedPage(const std::optional<QUrl>& page)
{
    const QString address = page ? page->toString(QUrl::FullyEncoded) : QString();
    if (m_address->text() != address) {
        m_address->setText(address);
        m_address->setCursorPosition(0);
    }
    m_unopened->setVisible(page.has_value());
}

void SignedOutNotch::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_escapeMonitor)
        m_escapeMonitor = std::make_unique<EscapeMonitor>(window(), m_onDismiss);
}

void SignedOutNotch::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_escapeMonitor.reset();
}

} // namespace bl
