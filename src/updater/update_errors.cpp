#include "updater/update_errors.h"

using namespace Qt::StringLiterals;

namespace bl {

const char* UpdaterError::what() const noexcept
{
    m_what = description().toStdString();
    return m_what.c_str();
}

QString UpdateFeedError::description() const
{
    return (m_kind == Kind::unreachable ? u"unreachable: "_s : u"malformed: "_s) + m_text;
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

QString DiskImageError::description() const
{
    switch (m_kind) {
    case Kind::attachFailed:
        return u"attachFailed: "_s + m_text;
    case Kind::unsafeEntry:
        return u"unsafe archive entry: "_s + m_text;
    case Kind::noApplication:
        return u"noApplication"_s;
    }
    return {};
}

QString InstallError::description() const
{
    switch (m_kind) {
    case Kind::destinationNotWritable:
        return u"destinationNotWritable: "_s + m_text;
    case Kind::copyFailed:
        return u"copyFailed: "_s + m_text;
    case Kind::translocated:
        return u"translocated"_s;
    case Kind::helperMissing:
        return u"helperMissing"_s;
    }
    return {};
}

} // namespace bl
