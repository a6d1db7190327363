/*
 * Builds what the panel shows while signed out: a greeting, a sign-in button, a fallback address
 * to copy, and Escape handling while it is visible. The signing-in flag and the hover flag
 * together give the button its face, and the face decides label, width, fill and whether the
 * spinner runs. A click only calls the owner's callback; the face follows once the owner calls
 * setSigningIn(). The address text measures and paints with the same width, font and wrap flags,
 * so the height it asks for fits what it draws.
 */
#include "notch/panel/signed_out_prompt.h"

#include "notch/panel/busy_indicator.h"
#include "notch/panel/hello_mark.h"
#include "notch/panel/panel_buttons.h"
#include "notch/panel/panel_controls.h"
#include "platform/fonts.h"
#include "platform/gui/clipboard.h"
#include "platform/motion.h"
#include "platform/symbols.h"
#include "tiles/text_run.h"
#include "tiles/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <numbers>

using namespace Qt::StringLiterals;

namespace bl {

EscapeMonitor::EscapeMonitor(QWidget* window, std::function<void()> onEscape)
    : m_window(window)
    , m_onEscape(std::move(onEscape))
{
    // Installed on the application, the filter sees events for objects in every window, hence the
    // check on the receiver. The application object must outlive the monitor, whose destructor
    // uses it again.
    qApp->installEventFilter(this);
}

EscapeMonitor::~EscapeMonitor() { qApp->removeEventFilter(this); }

bool EscapeMonitor::addressedToWindow(QObject* receiver) const
{
    // The QPointer turns null when the window is destroyed, and from then on no press matches.
    if (!m_window)
        return false;
    if (auto* widget = qobject_cast<QWidget*>(receiver))
        return widget->window() == m_window;
    // Qt hands a key press to the native window before the focused widget, so both kinds of
    // receiver are recognised. Before the native window exists its handle is null, which matches
    // no receiver.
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
    // The callback may hide the prompt, whose hideEvent() destroys this monitor and its member
    // function with it. The local copy keeps the callable alive until it returns, and no member
    // may be touched after the call.
    const auto onEscape = m_onEscape;
    if (onEscape)
        onEscape();
    // The press is consumed even when the callback is empty. Consumed at the native window, it
    // doesn't go on to the focused widget, so one press doesn't run the callback twice.
    return true;
}

namespace {
    constexpr double labelSpacing = 7;
    constexpr double horizontalPadding = 20;
    constexpr double verticalPadding = 9;

    QFont labelFont() { return Fonts::system(13, FontWeight::semibold); }

    // Describes one face's label for both sizeHint() and paintEvent(), so the measured and painted
    // contents agree.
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
        // Reached only by a value outside the enum; the switch covers each named face.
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
    // -1 loops until stop(), which refresh() calls whenever the face is not the waiting one.
    m_spinner->setLoopCount(-1);
    connect(m_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Turns an angle into a whole tick. Were there 8 ticks, each would span 45 degrees: going
        // from 50 to 80 stays on step 1 and paints nothing, while reaching 90 repaints.
        const auto step = [](double degrees) { return int(degrees / 360.0 * BusyIndicator::ticks); };
        const bool moved = step(value.toDouble()) != step(m_spin);
        m_spin = value.toDouble();
        // The ticks move a step at a time: no repaint between steps.
        if (moved)
            update();
    });
    // Sets the tooltip, accessible name and spinner state for the first face, with no animation.
    refresh(0);
}

void SignInButton::setSigningIn(bool signingIn)
{
    if (signingIn == m_signingIn)
        return;
    const Face before = face();
    // Read before the flag changes, because both the face and its fill are derived from the flags;
    // read afterwards, the fade would start at its own target.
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
    // Hover changes the face only during a sign-in. On an idle button both faces are "Sign in", so
    // 0 is passed and nothing fades.
    refresh(before != face() ? 0.12 : 0);
}

SignInButton::Face SignInButton::face() const
{
    if (!m_signingIn)
        return Face::signIn;
    // Hover is tracked while idle too, so a sign-in started with the pointer on the button shows
    // "Cancel" straight away, and the waiting face appears once the pointer leaves.
    return m_hovering ? Face::cancel : Face::waiting;
}

double SignInButton::fillOpacity() const { return face() == Face::waiting ? 0.65 : 1.0; }

void SignInButton::refresh(double seconds)
{
    // Restarts the label from invisible, stopping an earlier run first so it can't go on with the
    // old duration. With 0 seconds the progress is left alone, and a fade already running carries
    // on.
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
    // Faces differ in width, so the layout has to ask for the size hint again.
    updateGeometry();
    update();
}

QSize SignInButton::sizeHint() const
{
    // Measures the current face, not the widest, so the capsule grows and shrinks with its label.
    // A line height of 16 gives 16 + 18 = 34 high.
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
    // Eases from the fill before the change to the one of the new face: from waiting to cancel,
    // 0.65 to 1.0, half way is 0.825.
    fill.setAlphaF(float(m_fromFill + (fillOpacity() - m_fromFill) * m_labelProgress));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);

    // Set after the capsule is painted, so only the label fades in and the fill keeps its own
    // opacity.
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
        // The settings window's waiting rows turn the same spinner.
        const int step = int(m_spin / 360.0 * BusyIndicator::ticks) % BusyIndicator::ticks;
        // The remainder matters at exactly 360 degrees, where the division gives the tick count
        // itself; it brings the step back to 0.
        BusyIndicator::paint(p, box, Qt::white, step);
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

namespace {
    constexpr int addressPaddingX = 8;
    constexpr int addressPaddingY = 4;
    // Shared by measuring and painting. With different flags the counted lines would not match the
    // drawn ones.
    constexpr int wrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
} // namespace

AddressText::AddressText(QWidget* parent)
    : QWidget(parent)
{
    // Read to be retyped: a face that draws each character as itself.
    setFont(Fonts::literal(11, FontWeight::medium));
    // Takes the spare width of its row and tells the layout that its height depends on that width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AddressText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

int AddressText::lineCount(const QString& text, int textWidth) const
{
    if (text.isEmpty())
        return 1;
    // The box is far taller than any address needs, so only the width limits the wrapping. A width
    // below 1, possible before the first layout, is raised to 1. Rounding absorbs small
    // differences in height: 31 over a line height of 15 is 2 lines.
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, std::max(1, textWidth), 1 << 20), wrapFlags, text);
    return std::max(1, int(std::lround(double(bounds.height()) / lineHeight())));
}

QString AddressText::shownText(int textWidth) const
{
    if (lineCount(m_text, textWidth) <= maxLines)
        return m_text;
    // Past the lines there are, the middle gives way: the scheme and host stay, and the end.
    const int step = std::max(8, textWidth / 8);
    // The budget is a width on a single line, but breaking between characters leaves gaps at line
    // ends, so text as wide as two lines may still need three. It therefore shrinks until the text
    // fits: for a width of 200, 400, then 375, then 350. If no budget fits, one line's width is
    // used.
    for (int budget = textWidth * maxLines; budget > step; budget -= step) {
        const QString elided = fontMetrics().elidedText(m_text, Qt::ElideMiddle, budget);
        if (lineCount(elided, textWidth) <= maxLines)
            return elided;
    }
    return fontMetrics().elidedText(m_text, Qt::ElideMiddle, textWidth);
}

QString AddressText::shownText() const { return shownText(textRect().width()); }

QRect AddressText::textRect() const
{
    return rect().adjusted(addressPaddingX, addressPaddingY, -addressPaddingX, -addressPaddingY);
}

int AddressText::lineHeight() const
{
    // As the wrapped text is laid out: lines as tall as the face, rounded up.
    const int drawn = fontMetrics().boundingRect(QRect(0, 0, 1 << 20, 1 << 20), wrapFlags, u"Mg"_s).height();
    // lineCount() divides by this and heightForWidth() multiplies by it, so both must use the same
    // value.
    return std::max(fontMetrics().lineSpacing(), drawn);
}

int AddressText::heightForWidth(int width) const
{
    // The same width textRect() leaves for painting. At 216 wide the text gets 200, and two lines
    // of 15 ask for 30 + 8 = 38.
    const int textWidth = width - 2 * addressPaddingX;
    const int lines = lineCount(shownText(textWidth), textWidth);
    return lines * lineHeight() + 2 * addressPaddingY;
}

QSize AddressText::sizeHint() const
{
    // As wide as the whole address on one line; the layout gives it what there is.
    const int width = fontMetrics().horizontalAdvance(m_text) + 2 * addressPaddingX;
    return { width, heightForWidth(width) };
}

QSize AddressText::minimumSizeHint() const
{
    // Room for about twelve characters on one line, so a long address doesn't force the panel
    // wider.
    const int width = 12 * fontMetrics().averageCharWidth() + 2 * addressPaddingX;
    return { width, lineHeight() + 2 * addressPaddingY };
}

void AddressText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.08f));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(textRect(), wrapFlags, shownText());
}

// Members are initialised in the order the class declares them: the container must come before the
// address and copy button it parents, and the owned clipboard before the pointer to it. Child
// widgets belong to their Qt parents, so the raw pointers need no delete.
SignedOutNotch::SignedOutNotch(
    std::function<void()> onSignIn, std::function<void()> onCancel, std::function<void()> onDismiss, QWidget* parent)
    : RoundedPanel(QColor::fromRgbF(0, 0, 0, 0.12f), QColor::fromRgbF(1, 1, 1, 0.07f), 12, parent)
    , m_onSignIn(std::move(onSignIn))
    , m_onCancel(std::move(onCancel))
    , m_onDismiss(std::move(onDismiss))
    , m_mark(new HelloMarkWidget(78, this))
    , m_button(new SignInButton(this))
    , m_unopened(new QWidget(this))
    , m_address(new AddressText(m_unopened))
    , m_copyAddress(new QPushButton(u"Copy"_s, m_unopened))
    , m_ownClipboard(std::make_unique<SystemClipboard>())
    , m_clipboard(m_ownClipboard.get())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(0);
    // This stretch and the one at the end centre the contents vertically. The hidden address block
    // takes no room, so the greeting moves up when it appears.
    column->addStretch(1);
    column->addWidget(m_mark, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    column->addWidget(m_button, 0, Qt::AlignHCenter);

    auto* unopened = new QVBoxLayout(m_unopened);
    unopened->setContentsMargins(0, 8, 0, 0);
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
    // The address whole, and beside it the button that copies it: nothing to select by hand.
    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(8);
    m_address->setObjectName(u"signInAddress"_s);
    addressRow->addWidget(m_address, 1);
    m_copyAddress->setObjectName(u"copySignInAddress"_s);
    // A short title leaves the address the width for two lines.
    m_copyAddress->setAccessibleName(u"Copy Address"_s);
    m_copyAddress->setToolTip(u"Copy the address"_s);
    m_copyAddress->setFocusPolicy(Qt::NoFocus);
    PanelButtons::apply(m_copyAddress);
    // Copies text(), the full address, since the drawn one may have lost its middle. The clipboard
    // pointer is read at the click, so one handed in later is used.
    connect(m_copyAddress, &QPushButton::clicked, this, [this] { m_clipboard->setText(m_address->text()); });
    addressRow->addWidget(m_copyAddress, 0, Qt::AlignVCenter);
    unopened->addLayout(addressRow);
    // Hidden explicitly, so showing the prompt doesn't reveal it; setUnopenedPage() decides from
    // then on.
    m_unopened->hide();
    column->addWidget(m_unopened);
    column->addStretch(1);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        // Chosen by the flag, not the face, so a click cancels a sign-in even if no hover was
        // noticed. The copy keeps the callable alive for the whole call.
        const auto action = m_button->isSigningIn() ? m_onCancel : m_onSignIn;
        if (action)
            action();
    });
}

// Defined here because the header only forward-declares Clipboard, and unique_ptr needs the
// complete type to delete it.
SignedOutNotch::~SignedOutNotch() = default;

void SignedOutNotch::setSigningIn(bool signingIn) { m_button->setSigningIn(signingIn); }

void SignedOutNotch::setUnopenedPage(const std::optional<QUrl>& page)
{
    // Fully encoded, the address keeps its percent escapes, such as %20 for a space, and can be
    // pasted or retyped unchanged. Without a page the text is cleared as well as hidden.
    const QString address = page ? page->toString(QUrl::FullyEncoded) : QString();
    m_address->setText(address);
    m_unopened->setVisible(page.has_value());
}

void SignedOutNotch::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Created on show, when window() is the window the prompt really sits in. Another show event
    // with no hide between keeps the existing monitor.
    if (!m_escapeMonitor)
        m_escapeMonitor = std::make_unique<EscapeMonitor>(window(), m_onDismiss);
}

void SignedOutNotch::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Left in place, the monitor would go on swallowing Escape in a window that now shows
    // something else.
    m_escapeMonitor.reset();
}

} // namespace bl
