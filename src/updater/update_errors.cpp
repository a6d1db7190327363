/*
 * Builds the developer's text of updater errors, which what() derives from the virtual
 * description().
 */
#include "updater/update_errors.h"

using namespace Qt::StringLiterals;

namespace bl {

const char* UpdaterError::what() const noexcept
{
    // Kept in the object so the returned pointer outlives this call; the next what() call replaces
    // the text.
    m_what = description().toStdString();
    return m_what.c_str();
}

QString VerificationError::description() const
{
    switch (m_kind) {
    case Kind::hashMismatch:
        return u"hashMismatch(expected: %1, actual: %2)"_s.arg(m_first, m_second);
    case Kind::wrongSigner:
        return u"wrongSigner: "_s + m_first;
    case Kind::downgrade:
        return u"downgrade(from: %1, to: %2)"_s.arg(m_first, m_second);
    case Kind::notSigned:
        return u"notSigned"_s;
    case Kind::unreadableBundle:
        return u"unreadableBundle"_s;
    }
    return {};
}

} // namespace bl
