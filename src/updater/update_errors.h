#pragma once

#include <QString>

#include <exception>
#include <string>

namespace bl {

// Base of the updater's errors: a developer's description for logs; the user's sentence is
// composed by the controller from the case alone.
class UpdaterError : public std::exception {
public:
    virtual QString description() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

// An error that is one case of `K` with an optional text; `names` gives each case's name for
// the developer's description.
template <class K, const char* const* names> class CaseError : public UpdaterError {
public:
    using Kind = K;

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    // Said in the description when the text is empty; not compared.
    const QString& note() const { return m_note; }
    QString description() const override
    {
        const QString name = QString::fromLatin1(names[int(m_kind)]);
        const QString& said = m_text.isEmpty() ? m_note : m_text;
        return said.isEmpty() ? name : name + QStringLiteral(": ") + said;
    }
    bool operator==(const CaseError& other) const { return m_kind == other.m_kind && m_text == other.m_text; }

protected:
    CaseError(Kind kind, QString text, QString note = {})
        : m_kind(kind)
        , m_text(std::move(text))
        , m_note(std::move(note))
    {
    }

private:
    Kind m_kind;
    QString m_text;
    QString m_note;
};

namespace detail {
    enum class UpdateFeedErrorKind { unreachable, malformed };
    inline constexpr const char* updateFeedErrorNames[] = { "unreachable", "malformed" };
    enum class DiskImageErrorKind { attachFailed, unsafeEntry, tooLarge, noApplication };
    inline constexpr const char* diskImageErrorNames[]
        = { "attachFailed", "unsafe archive entry", "archive too large", "noApplication" };
    enum class InstallErrorKind { destinationNotWritable, copyFailed, translocated, helperMissing };
    inline constexpr const char* installErrorNames[]
        = { "destinationNotWritable", "copyFailed", "translocated", "helperMissing" };
}

// Reading the feed failed.
class UpdateFeedError : public CaseError<detail::UpdateFeedErrorKind, detail::updateFeedErrorNames> {
public:
    static UpdateFeedError unreachable(QString reason) { return { Kind::unreachable, std::move(reason) }; }
    static UpdateFeedError malformed(QString reason) { return { Kind::malformed, std::move(reason) }; }

private:
    using CaseError::CaseError;
};

// A downloaded build was refused.
class VerificationError : public UpdaterError {
public:
    enum class Kind { hashMismatch, wrongSigner, downgrade, notSigned, unreadableBundle };

    static VerificationError hashMismatch(QString expected, QString actual)
    {
        return { Kind::hashMismatch, std::move(expected), std::move(actual) };
    }
    static VerificationError wrongSigner(QString message) { return { Kind::wrongSigner, std::move(message), {} }; }
    static VerificationError downgrade(QString from, QString to)
    {
        return { Kind::downgrade, std::move(from), std::move(to) };
    }
    static VerificationError notSigned() { return { Kind::notSigned, {}, {} }; }
    static VerificationError unreadableBundle() { return { Kind::unreadableBundle, {}, {} }; }

    Kind kind() const { return m_kind; }
    // hashMismatch: expected and actual; downgrade: from and to; wrongSigner: the message.
    const QString& expected() const { return m_first; }
    const QString& actual() const { return m_second; }
    const QString& from() const { return m_first; }
    const QString& to() const { return m_second; }
    const QString& message() const { return m_first; }
    QString description() const override;
    bool operator==(const VerificationError& other) const
    {
        return m_kind == other.m_kind && m_first == other.m_first && m_second == other.m_second;
    }

private:
    VerificationError(Kind kind, QString first, QString second)
        : m_kind(kind)
        , m_first(std::move(first))
        , m_second(std::move(second))
    {
    }
    Kind m_kind;
    QString m_first;
    QString m_second;
};

// The downloaded archive could not be unpacked, or holds no application folder.
class DiskImageError : public CaseError<detail::DiskImageErrorKind, detail::diskImageErrorNames> {
public:
    static DiskImageError attachFailed(QString text) { return { Kind::attachFailed, std::move(text) }; }
    // An entry that would land outside the unpacking folder, or of a kind we do not unpack.
    static DiskImageError unsafeEntry(QString name) { return { Kind::unsafeEntry, std::move(name) }; }
    // An archive that unpacks to more than its limits; the text says which.
    static DiskImageError tooLarge(QString text) { return { Kind::tooLarge, std::move(text) }; }
    static DiskImageError noApplication() { return { Kind::noApplication, {} }; }

private:
    using CaseError::CaseError;
};

// Staging or the hand-over failed.
class InstallError : public CaseError<detail::InstallErrorKind, detail::installErrorNames> {
public:
    static InstallError destinationNotWritable(QString path)
    {
        return { Kind::destinationNotWritable, std::move(path) };
    }
    // `text` is what the tool printed; `note` names the tool and its status, for when it printed nothing.
    static InstallError copyFailed(QString text, QString note = {})
    {
        return { Kind::copyFailed, std::move(text), std::move(note) };
    }
    static InstallError translocated() { return { Kind::translocated, {} }; }
    static InstallError helperMissing() { return { Kind::helperMissing, {} }; }

private:
    using CaseError::CaseError;
};

// A file, folder, process or transfer failure with the system's own wording.
class SystemError : public UpdaterError {
public:
    explicit SystemError(QString text)
        : m_text(std::move(text))
    {
    }
    QString description() const override { return m_text; }

private:
    QString m_text;
};

} // namespace bl
