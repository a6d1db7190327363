#pragma once

#include <QStringView>

namespace bl::ServiceOrigins {

// Where the application talks to when its Info.json names no other host: the backend API, the
// asset host (update feed mirror and downloads) and the web site (sign-in and documentation).
inline constexpr QStringView api = u"https://api.brightledger.com";
inline constexpr QStringView assets = u"https://assets.brightledger.com";
inline constexpr QStringView site = u"https://brightledger.com";

} // namespace bl::ServiceOrigins
