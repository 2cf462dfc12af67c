// The small operations every layer above the OS shares.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The number a text begins with, by the standard decimal conversion; characters that
// stop it while only zeros were read are passed over.
std::int32_t LeadingNumber(const std::string& text);
// Waits `ms` milliseconds by the tick count, without giving up the processor: the one
// place the system clock (SystemClock) waits.
void Delay(std::int32_t ms);
std::int32_t Min(std::int32_t a, std::int32_t b);

// Where a file named by the user is looked for. `names` are the forms of one name to
// try, in order (the name, then the name with a default extension). Every form is
// first taken as it stands, against the current directory; then, when `nextFolder` is
// not empty, every relative form in `nextFolder`. Returns the first that exists, or ""
// when none does.
std::string LocateFile(const std::vector<std::string>& names, const std::string& nextFolder,
                       const std::function<bool(const std::string&)>& exists);
// The folder a relative name is looked up in after the current directory: the
// executable's folder where the caller's working directory stays current (POSIX), none
// where the executable's folder is the current directory for the whole run (Windows).
std::string NextLookupFolder();
