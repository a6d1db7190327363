/*
 * Holds the fixed list of output sizes and the hash that lets a frame serve as a key.
 */
#include "share/card/share_frame.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace bl {

const QList<ShareFrame>& ShareFrame::all()
{
    // Built once on the first call, so references into it stay valid.
    static const QList<ShareFrame> frames {
        { u"square"_s, u"Square"_s, u"Instagram post"_s, { 1080, 1080 } },
        { u"portrait"_s, u"Portrait"_s, u"Instagram 4:5"_s, { 1080, 1350 } },
        { u"story"_s, u"Story"_s, u"Reels, TikTok"_s, { 1080, 1920 } },
        { u"post"_s, u"Post"_s, u"X, LinkedIn"_s, { 1200, 675 } },
        { u"landscape"_s, u"Landscape"_s, u"YouTube, slides"_s, { 1920, 1080 } },
    };
    return frames;
}

size_t qHash(const ShareFrame& frame, size_t seed)
{
    // Covers the same fields as the defaulted equality, so equal frames hash alike.
    return qHashMulti(seed, frame.id, frame.name, frame.detail, frame.pixels.width(), frame.pixels.height());
}

} // namespace bl
