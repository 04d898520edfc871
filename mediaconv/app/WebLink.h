#pragma once
#include <QString>

namespace mc::app {

/// The address the "官网" button opens: the site base address, "/?from=exe_" and the program
/// file's name without folder and extension, with "[" and "]" removed and blanks made "_", all
/// in lower case. Empty when no site base address is configured.
QString WebSiteAddress(const QString& siteBase, const QString& programFilePath);

/// The host name part of a site address ("https://www.example.com/x" -> "www.example.com").
QString SiteHostName(const QString& siteAddress);

} // namespace mc::app
