// Making arbitrary identifiers and names safe for the report's two text forms.
#pragma once

#include <string>
#include <string_view>

// &, <, >, " and ' replaced by their character references.
std::string htmlEscaped(std::string_view text);

// Tabs, carriage returns and line feeds each replaced by one blank, so that a
// value cannot split a row or a column of a tab-separated table.
std::string tsvField(std::string_view text);
