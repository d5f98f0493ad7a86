#pragma once

// The order in which the eligibility pass compares identity texts and
// revision codes. The drive firmware revisions and INQUIRY fields consist of
// blanks, digits and upper-case letters, for which the system's locale order
// and byte order agree (blank, then digits, then letters); byte order is used
// for every character so that the verdict does not depend on the locale the
// program happens to run in (a Linux locale's collation may ignore blanks).

#include <string_view>

// Negative, zero or positive as `a` sorts before, with or after `b`; a text
// that is the beginning of a longer one sorts first.
int CompareText(std::string_view a, std::string_view b);
