/*
 * Turns a share request into a finished bitmap, that bitmap into PNG bytes, and the request into a
 * file name. The PNG path calls the bitmap path and passes its failure on, so a caller has one
 * empty result to test for. The picture cache comes in from outside and is filled before painting
 * starts.
 */
#include "share/card/share_export.h"

#include "share/card/share_card.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

using namespace Qt::StringLiterals;

namespace bl::ShareExport {

namespace {

    // Qt's PNG writer maps quality to a zlib level as (100 - quality) * 9 / 91, so 50 gives 450 /
    // 91, cut to 4. PNG stays lossless at any value.
    constexpr int pngQuality = 50;

} // namespace

QImage renderCardImage(const ShareRequest& request, WidgetSize widgetSize, const ShareBackground& background,
    std::optional<ChartKind> chart, const ShareFrame& frame, ShareImages& images)
{
    const ShareCard card { request, widgetSize, background, chart, frame.pointSize() };
    // Must come before painting, which gets the cache as read-only and so cannot decode anything
    // itself.
    card.prepare(images);
    const QSize pixels(int(std::lround(frame.pixels.width())), int(std::lround(frame.pixels.height())));
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Set before the painter opens, so the painter works in points: a 1080-pixel side becomes 540
    // units, matching `card.size`.
    image.setDevicePixelRatio(ShareFrame::renderScale);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    // A new QImage holds uninitialised memory, so every pixel gets a value before the card is
    // drawn.
    image.fill(ShareBackgroundView::missingFill());
    QPainter painter(&image);
    card.paint(painter, QRectF(QPointF(0, 0), card.size), &images);
    painter.end();
    return image;
}

std::optional<QByteArray> renderCardPNG(const ShareRequest& request, WidgetSize widgetSize,
    const ShareBackground& background, std::optional<ChartKind> chart, const ShareFrame& frame, ShareImages& images)
{
    const QImage image = renderCardImage(request, widgetSize, background, chart, frame, images);
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // zlib level 4: half the time of the default level for about a fifth more bytes.
    writer.setQuality(pngQuality);
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QString shareFileName(const ShareRequest& request)
{
    const QString text = (request.app.name + u' ' + request.widget.displayTitle()).toLower();
    QString out;
    bool lastWasDash = true; // no "-" at the start
    // Whole characters (a letter with its accents, an emoji with its modifiers) are kept or replaced
    // together, judged by their first code point.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // "acme pay sales (7d)" becomes "acme-pay-sales-7d-": the space and bracket share one dash,
    // and the last dash is cut below. Empty text gives -1 at once.
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QStringView character = QStringView(text).mid(start, end - start);
        start = end;
        const char32_t first = character.toUcs4().value(0);
        if (QChar::isLetterOrNumber(first)) {
            out += character;
            lastWasDash = false;
        } else if (!lastWasDash) {
            out += u'-';
            lastWasDash = true;
        }
    }
    while (out.endsWith(u'-'))
        out.chop(1);
    if (out.isEmpty())
        out = u"bright-ledger"_s;
    return out + u".png"_s;
}

} // namespace bl::ShareExport
