/*
 * Gathers symbol names from source text in three regular-expression passes and returns them
 * without duplicates, in the order the passes find them. The first two passes go by where a
 * literal stands, so they take its text as it is. The last one looks at plain literals anywhere
 * and has to judge them by shape and by their first and last parts.
 */
#include "platform/symbol_scan.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace bl::test {

QStringList symbolNamesIn(const QString& source)
{
    static const QRegularExpression symLiteral(uR"re(u"([^"\\]*)"_sym)re"_s);
    // Runs to the next semicolon, over line breaks too, so literals deep in the arguments are
    // found.
    static const QRegularExpression symbolsCall(uR"re(Symbols::\w+\(([^;]*))re"_s);
    static const QRegularExpression literal(uR"re((?:u"|QStringLiteral\(")([^"\\]*)")re"_s);
    static const QRegularExpression dotted(uR"re(^[a-z][a-z0-9]*(\.[a-z0-9]+)+$)re"_s);
    static const QStringList notSymbolHeads
        = { u"com"_s, u"org"_s, u"net"_s, u"io"_s, u"www"_s, u"api"_s, u"brightledger"_s };
    static const QStringList notSymbolTails = { u"json"_s, u"log"_s, u"mjs"_s, u"js"_s, u"png"_s, u"svg"_s, u"jpg"_s,
        u"txt"_s, u"desktop"_s, u"plist"_s, u"ttf"_s, u"otf"_s, u"woff2"_s, u"gz"_s, u"tar"_s, u"sh"_s, u"html"_s,
        u"css"_s, u"com"_s, u"net"_s, u"org"_s, u"io"_s, u"dev"_s, u"app"_s, u"local"_s, u"md"_s, u"ini"_s, u"conf"_s,
        u"so"_s, u"pem"_s, u"key"_s, u"sig"_s };

    QStringList names;
    for (auto m = symLiteral.globalMatch(source); m.hasNext();)
        names << m.next().captured(1);
    for (auto m = symbolsCall.globalMatch(source); m.hasNext();) {
        const QString arguments = m.next().captured(1);
        for (auto l = literal.globalMatch(arguments); l.hasNext();)
            names << l.next().captured(1);
    }
    for (auto m = literal.globalMatch(source); m.hasNext();) {
        const QString text = m.next().captured(1);
        if (!dotted.match(text).hasMatch())
            continue;
        // "bell.fill" stays; "com.example.thing" goes by its head and "icon.png" by its tail.
        const QStringList parts = text.split(u'.');
        if (notSymbolHeads.contains(parts.front()) || notSymbolTails.contains(parts.back()))
            continue;
        names << text;
    }
    names.removeDuplicates();
    return names;
}

} // namespace bl::test
