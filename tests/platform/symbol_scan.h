#pragma once

#include <QString>
#include <QStringList>

namespace bl::test {

// Symbol names written in a source text: u"…"_sym literals, literals handed to a Symbols function,
// and literals shaped like a dotted symbol name ("bell.fill") that are not file, host or bundle names.
QStringList symbolNamesIn(const QString& source);

} // namespace bl::test
