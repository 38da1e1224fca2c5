// formix(1), the manual page, in roff: made at build time from the help
// table (cli/help_texts.h), so the page says what formix help says.
#pragma once

#include <string>

// The whole page: what formix is, then a section per command with its
// usage, options and exit codes. version and date go into its header.
std::string ManPage(const std::string& version, const std::string& date);
