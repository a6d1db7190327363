/*
 * Hands images and text to the application's QClipboard; both setters quietly do nothing when Qt
 * has no clipboard object to give.
 */
#include "platform/gui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

namespace bl {

void SystemClipboard::setImage(const QImage& image)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setImage(image);
    }
}

void SystemClipboard::setText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace bl
