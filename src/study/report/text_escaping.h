// Making arbitrary identifiers and names safe for the report's two text forms.
#pragma once

#include <string>
#include <string_view>

#include "study/tsv_field.h"  // the TSV form

// &, <, >, " and ' replaced by their character references.
std::string htmlEscaped(std::string_view text);

