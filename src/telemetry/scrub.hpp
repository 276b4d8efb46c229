#pragma once
// Secrets never leave the program in an error report. Every text that goes into a report (messages,
// breadcrumbs, crash texts) passes through here before it is queued.

#include <string>
#include <string_view>

namespace kolvex::telemetry {

// What a secret is replaced by.
inline constexpr std::string_view filtered = "[Filtered]";

// The text with these values replaced by "[Filtered]" (names in any letter case):
// - the value of an Authorization header or field, to the end of the line (or its closing quote);
// - the token after "Basic " or "Bearer ";
// - the values of api_token, access_token and refresh_token (also apiToken, accessToken,
//   refreshToken), after "=" or ":", quoted or not, as in query strings, JSON and log text;
// - "code=" values (the sign-in code in a callback address), and "code" fields of JSON text.
std::string scrub_secrets(std::string_view text);

}
