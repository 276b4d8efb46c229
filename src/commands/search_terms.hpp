#pragma once
// The text rules of the issue search: what of the user's query may reach a JQL string, when a query
// is treated as an issue key, and the JQL that the search sends.
//
// The sanitiser is what keeps the user's text from changing the JQL: after it, a term holds only
// letters and digits of any script, white space, "-", "." and "_", so it cannot close the quoted
// string it is placed in, nor add an operator or a clause.

#include <string>
#include <string_view>

namespace kolvex::commands {

// Keeps, in order, every Unicode letter or digit (any script), every Unicode white-space character
// and "-", "." and "_"; drops everything else (quotes, backslashes, brackets, operators, other
// punctuation, symbols, and bytes that are not valid UTF-8). Then trims Unicode white space from
// both ends; white space inside the term stays as it was.
std::string sanitize_jql_term(std::string_view query);

// True when the term reads as an issue key: its first "-" is neither its first nor its last
// character, everything before that "-" is an ASCII letter or "_", everything after it an ASCII
// digit. "ab-12" and "PROJ_X-7" pass; "A1-2", "-12", "AB-" and "AB-1-2" do not.
bool looks_like_issue_key(std::string_view term);

// The JQL of the free-text search for a sanitised, non-empty term: by key or summary prefix for a
// key-like term, by summary prefix otherwise; newest first.
std::string issue_search_jql(std::string_view term);
// The summary-prefix JQL alone, newest first: what a key-like term is searched with again when
// Jira refused the key clause (a key that does not exist fails the whole query).
std::string issue_summary_search_jql(std::string_view term);

// Is the code point in Unicode's White_Space property (the table of PropList.txt)?
bool is_unicode_white_space(char32_t code_point);

} // namespace kolvex::commands
