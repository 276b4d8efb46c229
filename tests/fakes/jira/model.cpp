/*
 * Answers HTTP requests the way Jira's REST API version 3 does, from users, issues, worklogs and
 * avatars held in memory. A test fills the model through load_seed or the add and set methods,
 * then install hooks it into a FakeJira server. A request goes through handle: route_of names the
 * endpoint, answer checks the login, dispatch checks that the issue is visible and time tracking
 * is on, and one endpoint method builds the response. handle holds m_mutex while it answers, and
 * the helpers it calls from there take no lock of their own. Writes to worklogs also move the
 * issue's updated time, which decides the order of later searches.
 */
#include "fakes/jira/model.hpp"

#include <algorithm>
#include <charconv>
#include <set>

namespace kolvex::fake {

namespace {

// 64-bit, so that a count of days times this value is computed in the same type as the clock's
// milliseconds.
constexpr int64_t DAY_MS = 86'400'000;

// Changes the letters A to Z and no other byte, whatever the locale. UTF-8 text therefore stays
// intact, but letters outside ASCII still compare case-sensitively in key and summary matches.
std::string lower_ascii(std::string_view text)
{
    std::string result(text);
    for (auto& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

// Keeps empty parts, so n separators give n + 1 parts: "a,,b" becomes "a", "", "b", and empty text
// gives one empty part. route_of relies on this, since a trailing slash then adds a segment and
// changes the segment count.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Accepts decimal digits that fill the whole text. "12x", "-1", the empty string and a number
// above the 64-bit range all give no value, which list_worklogs turns into a 400 answer.
std::optional<uint64_t> parse_u64(std::string const& text)
{
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Strict base64 with the standard alphabet: line breaks or other foreign characters, a length that
// is not a multiple of 4, or more than two "=" give no value. Empty text decodes to an empty
// string, which is not a failure.
std::optional<std::string> base64_decode(std::string_view text)
{
    std::string result;
    uint32_t buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else
            return std::nullopt;
        // Padding may stand at the end alone, so a data character after "=" makes the text
        // invalid.
        if (padding > 0)
            return std::nullopt;
        // Each character adds 6 bits, and a byte is taken from the top as soon as 8 are waiting.
        // For "TWE=", T (19) and W (22) give 12 bits, of which the top 8 are 77, "M", and 4
        // remain. E (4) makes 10 bits, which give 97, "a". Older bits that shift out of the 32-bit
        // buffer were already written.
        buffer = (buffer << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            result += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    if ((text.size() % 4) != 0 || padding > 2)
        return std::nullopt;
    return result;
}

// True for Jira's date-time text: "YYYY-MM-DDTHH:MM:SS.mmm" and a "+hhmm" or "-hhmm" offset.
bool is_jira_datetime(std::string const& text)
{
    // "d" stands for a digit and "+" for either sign; other characters must match exactly.
    // Positions are checked, not calendar ranges. The fixed length means that milliseconds are
    // required and that an offset written "+02:00" or "Z" is refused.
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddd+dddd";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        char want = shape[i];
        char c = text[i];
        if (want == 'd' ? !(c >= '0' && c <= '9') : want == '+' ? !(c == '+' || c == '-')
                                                                : c != want)
            return false;
    }
    return true;
}

// Replaces the content type that FakeResponse::json chose, so that built bodies carry the same
// header as the raw text bodies sent elsewhere in the model.
FakeResponse json_response(int status, Json const& body)
{
    auto response = FakeResponse::json(status, body);
    response.content_type = "application/json;charset=UTF-8";
    return response;
}

// Jira's error shape for a problem with the request as a whole: the text goes into the
// "errorMessages" array while "errors" stays an empty object. field_error fills the same two
// members the other way round.
FakeResponse error_messages(int status, std::string const& message)
{
    return json_response(status, Json { { "errorMessages", Json::array({ message }) }, { "errors", Json::object() } });
}

// For a problem with one input field: "errors" maps the field name to the message, and the status
// is 400.
FakeResponse field_error(std::string const& field, std::string const& message)
{
    return json_response(400, Json { { "errorMessages", Json::array() }, { "errors", Json { { field, message } } } });
}

// One wording for a missing issue, a hidden issue and an anonymous caller, so the client can't
// tell these cases apart.
FakeResponse issue_not_found()
{
    return error_messages(404, "Issue does not exist or you do not have permission to see it.");
}

// Matches `jql` against `pattern`, where each `{}` inside double quotes in the pattern stands for the
// content of one JQL quoted string (backslash escapes undone). Gives the captured values.
std::optional<std::vector<std::string>> match_template(std::string_view jql, std::string_view pattern)
{
    std::vector<std::string> captured;
    std::size_t i = 0;
    std::size_t p = 0;
    while (p < pattern.size()) {
        if (pattern.substr(p, 2) == "{}") {
            std::string value;
            // The capture stops at the first quote without a backslash and leaves it in place,
            // because the pattern's own closing quote must match it next. With the pattern
            // `summary ~ "{}"`, the text `summary ~ "a\"b*"` captures `a"b*`.
            while (i < jql.size() && jql[i] != '"') {
                if (jql[i] == '\\') {
                    // A backslash is dropped and the character after it is taken as it stands,
                    // even a quote. A backslash at the very end has nothing to escape, so the text
                    // does not match.
                    if (++i == jql.size())
                        return std::nullopt;
                }
                value += jql[i++];
            }
            captured.push_back(std::move(value));
            p += 2;
            continue;
        }
        if (i >= jql.size() || jql[i] != pattern[p])
            return std::nullopt;
        ++i;
        ++p;
    }
    // The pattern must cover the whole query. Extra text after it, such as another clause, is a
    // mismatch and not a partial hit.
    if (i != jql.size())
        return std::nullopt;
    return captured;
}

// `issuekey in ("K1","K2",...)`: the keys, or no value when the text has another shape.
std::optional<std::vector<std::string>> match_key_list(std::string_view jql)
{
    constexpr std::string_view prefix = "issuekey in (";
    if (!jql.starts_with(prefix) || !jql.ends_with(")"))
        return std::nullopt;
    // The subtraction can't go below zero: the prefix ends in "(", so a text that also ends in ")"
    // is at least one character longer than the prefix.
    auto list = jql.substr(prefix.size(), jql.size() - prefix.size() - 1);
    std::vector<std::string> keys;
    std::size_t i = 0;
    while (true) {
        // Runs again after a comma, so an empty list and a trailing comma both fail here. A space
        // after a comma fails too, since the next character must be a quote.
        if (i >= list.size() || list[i] != '"')
            return std::nullopt;
        ++i;
        std::string key;
        while (i < list.size() && list[i] != '"') {
            if (list[i] == '\\' && ++i == list.size())
                return std::nullopt;
            key += list[i++];
        }
        if (i >= list.size())
            return std::nullopt;
        ++i; // closing quote
        keys.push_back(std::move(key));
        if (i == list.size())
            return keys;
        if (list[i] != ',')
            return std::nullopt;
        ++i;
    }
}

// Follows the keys down through nested objects. A missing key, a step that is not an object or a
// final value that is not a string gives no value and never throws, so issues with partial or odd
// fields can be searched.
std::optional<std::string> text_at(Json const& json, std::initializer_list<char const*> path)
{
    Json const* node = &json;
    for (auto const* key : path) {
        if (!node->is_object())
            return std::nullopt;
        auto found = node->find(key);
        if (found == node->end())
            return std::nullopt;
        node = &*found;
    }
    if (!node->is_string())
        return std::nullopt;
    return node->get<std::string>();
}

// A comment as Jira's editor writes it: one paragraph, a hardBreak node for each line feed.
Json adf_of_text(std::string const& text)
{
    Json content = Json::array();
    for (auto const& line : split(text, '\n')) {
        if (!content.empty())
            content.push_back(Json { { "type", "hardBreak" } });
        // An empty line adds its hardBreak but no text node, since the format does not allow empty
        // text. "a\n\nb" gives text "a", two hardBreak nodes and text "b".
        if (!line.empty())
            content.push_back(Json { { "type", "text" }, { "text", line } });
    }
    return Json { { "type", "doc" }, { "version", 1 },
        { "content", Json::array({ Json { { "type", "paragraph" }, { "content", std::move(content) } } }) } };
}

} // namespace

// An empty function selects the system clock in milliseconds since the Unix epoch. A test can pass
// its own clock to fix the times written to updated_ms and the 14-day limit in search. The clock
// is called while m_mutex is held, so it must not call back into methods that lock.
FakeJiraModel::FakeJiraModel(std::function<int64_t()> now_ms)
    : m_now_ms(now_ms ? std::move(now_ms) : [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
                                        .count());
    })
{
}

void FakeJiraModel::add_user(FakeUser user)
{
    std::lock_guard lock(m_mutex);
    m_users.push_back(std::move(user));
}

void FakeJiraModel::add_issue(FakeIssue issue)
{
    std::lock_guard lock(m_mutex);
    m_issues.push_back(std::move(issue));
}

std::string FakeJiraModel::add_worklog(FakeWorklog worklog)
{
    std::lock_guard lock(m_mutex);
    // A worklog without an id gets the next number. A given numeric id lifts the counter when it
    // is higher, so generated ids stay clear of it: after a worklog with id "500" on a lower
    // counter, the next generated id is "501". An id that is not a number leaves the counter
    // alone.
    if (worklog.id.empty())
        worklog.id = std::to_string(++m_next_worklog_id);
    else if (auto number = parse_u64(worklog.id); number && *number > m_next_worklog_id)
        m_next_worklog_id = *number;
    auto id = worklog.id;
    m_worklogs.push_back(std::move(worklog));
    return id;
}

void FakeJiraModel::add_avatar(std::string path, std::string bytes, std::optional<std::string> content_type)
{
    std::lock_guard lock(m_mutex);
    // A second avatar for the same path replaces the first. The path is the full request target,
    // query included, because route_of looks it up that way.
    m_avatars[std::move(path)] = Avatar { std::move(bytes), std::move(content_type) };
}

// Fills the model from JSON and returns an error text instead of throwing when a required member
// is missing or has the wrong type. Absent sections count as empty. Entries read before the
// failing one stay in the model. It takes no lock itself, because the add and set methods it calls
// do.
Result<void, std::string> FakeJiraModel::load_seed(Json const& seed)
{
    try {
        if (!seed.is_object())
            return make_error(std::string("seed: the top level must be an object"));
        for (auto const& u : seed.value("users", Json::array())) {
            FakeUser user;
            user.account_id = u.at("accountId").get<std::string>();
            user.display_name = u.at("displayName").get<std::string>();
            if (u.contains("emailAddress"))
                user.email_address = u.at("emailAddress").get<std::string>();
            // The login name defaults to the visible e-mail address. A user who hides the address
            // needs "loginEmail" in the seed, or else the login name is empty.
            user.login_email = u.value("loginEmail", user.email_address.value_or(""));
            user.api_token = u.at("apiToken").get<std::string>();
            user.avatar_urls = u.value("avatarUrls", Json::object());
            if (u.contains("rawJson"))
                user.raw_json = u.at("rawJson").get<std::string>();
            add_user(std::move(user));
        }
        for (auto const& i : seed.value("issues", Json::array())) {
            FakeIssue issue;
            issue.id = i.at("id").get<std::string>();
            issue.key = i.at("key").get<std::string>();
            issue.fields = i.value("fields", Json::object());
            issue.updated_ms = i.value("updatedMs", int64_t { 0 });
            if (i.contains("rawJson"))
                issue.raw_json = i.at("rawJson").get<std::string>();
            add_issue(std::move(issue));
        }
        for (auto const& w : seed.value("worklogs", Json::array())) {
            FakeWorklog worklog;
            worklog.id = w.value("id", std::string());
            // Worklogs come after issues because their issue is looked up here, by key or by id.
            // The id is what gets stored, since the later filters compare issue_id with the
            // issue's id and not with its key.
            auto issue = this->issue(w.at("issue").get<std::string>());
            if (!issue)
                return make_error("seed: worklog on unknown issue " + w.at("issue").get<std::string>());
            worklog.issue_id = issue->id;
            worklog.author_account_id = w.value("author", std::string()); // absent: a worklog without an author
            worklog.started = w.at("started").get<std::string>();
            worklog.time_spent_seconds = w.at("timeSpentSeconds").get<uint64_t>();
            // "commentText" is a shorthand for plain text and wins over "comment", which is taken
            // as a ready document. A null "comment" means the same as none.
            if (w.contains("commentText"))
                worklog.comment = adf_of_text(w.at("commentText").get<std::string>());
            else if (w.contains("comment") && !w.at("comment").is_null())
                worklog.comment = w.at("comment");
            add_worklog(std::move(worklog));
        }
        for (auto const& a : seed.value("avatars", Json::array())) {
            auto bytes = base64_decode(a.value("base64", std::string()));
            if (!bytes)
                return make_error(std::string("seed: avatar bytes are not base64"));
            std::optional<std::string> type;
            if (a.contains("contentType"))
                type = a.at("contentType").get<std::string>();
            add_avatar(a.at("path").get<std::string>(), *bytes, type);
        }
        if (seed.contains("searchPageCap"))
            set_search_page_cap(seed.at("searchPageCap").get<std::size_t>());
        if (seed.contains("worklogPageCap"))
            set_worklog_page_cap(seed.at("worklogPageCap").get<std::size_t>());
        if (seed.contains("unknownKeysFail"))
            set_unknown_keys_fail(seed.at("unknownKeysFail").get<bool>());
    } catch (Json::exception const& error) {
        return make_error(std::string("seed: ") + error.what());
    }
    return {};
}

// Returns copies in the order the worklogs were added, so the caller can read them after the lock
// is gone. It compares ids: passing an issue key finds nothing, unless the key equals the id.
std::vector<FakeWorklog> FakeJiraModel::worklogs_of(std::string const& issue_id) const
{
    std::lock_guard lock(m_mutex);
    std::vector<FakeWorklog> result;
    for (auto const& worklog : m_worklogs)
        if (worklog.issue_id == issue_id)
            result.push_back(worklog);
    return result;
}

std::vector<FakeWorklog> FakeJiraModel::all_worklogs() const
{
    std::lock_guard lock(m_mutex);
    return m_worklogs;
}

std::optional<FakeWorklog> FakeJiraModel::worklog(std::string const& worklog_id) const
{
    std::lock_guard lock(m_mutex);
    for (auto const& worklog : m_worklogs)
        if (worklog.id == worklog_id)
            return worklog;
    return std::nullopt;
}

// Copies the issue out while the lock is held; a pointer into m_issues would not be protected
// after the return. Hidden issues are found here too, so a test can still inspect them.
std::optional<FakeIssue> FakeJiraModel::issue(std::string const& key_or_id) const
{
    std::lock_guard lock(m_mutex);
    auto const* found = find_issue(key_or_id);
    if (!found)
        return std::nullopt;
    return *found;
}

// Upper limit for one page of search, whatever maxResults asks for. A low cap makes a test walk
// through several pages with few issues.
void FakeJiraModel::set_search_page_cap(std::size_t cap)
{
    std::lock_guard lock(m_mutex);
    m_search_page_cap = cap;
}

void FakeJiraModel::set_worklog_page_cap(std::size_t cap)
{
    std::lock_guard lock(m_mutex);
    m_worklog_page_cap = cap;
}

void FakeJiraModel::set_unknown_keys_fail(bool on)
{
    std::lock_guard lock(m_mutex);
    m_unknown_keys_fail = on;
}

void FakeJiraModel::set_time_tracking(bool on)
{
    std::lock_guard lock(m_mutex);
    m_time_tracking = on;
}

// Records the issue's id, so hiding by key and showing again by id works. The issue itself stays
// in the model. An unknown key or id is ignored, so the issue must be added first.
void FakeJiraModel::set_issue_hidden(std::string const& key_or_id, bool hidden)
{
    std::lock_guard lock(m_mutex);
    auto const* issue = find_issue(key_or_id);
    if (!issue)
        return;
    if (hidden)
        m_hidden_issues.insert(issue->id);
    else
        m_hidden_issues.erase(issue->id);
}

// Counts failures per login name. Zero or a negative number turns the lock off. With 3, the first
// three failed logins are served as anonymous and the fourth request gets the CAPTCHA refusal,
// even if its token is right.
void FakeJiraModel::set_captcha_after_failed_logins(int failures)
{
    std::lock_guard lock(m_mutex);
    m_captcha_after = failures;
}

void FakeJiraModel::set_response_delay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_delay = delay;
}

// The handlers keep a pointer to this model, so it must live as long as the server may call them
// and must not move. A request that handle does not recognise gets a 404 that names the method and
// target, which makes a missing route easy to spot in a test.
void FakeJiraModel::install(FakeJira& server)
{
    auto answer = [this](FakeRequest const& request) {
        if (auto response = handle(request))
            return *response;
        return error_messages(404, "No route for " + request.method + " " + request.target);
    };
    server.route("", "/rest/api/3/.*", [answer](FakeRequest const& request, std::smatch const&) { return answer(request); });
    server.set_fallback(answer); // the avatars, whose paths are free
}

// Builds the 429 answer for tests that want a client to back off; the wait goes into the
// "Retry-After" header in seconds. It reads no model state and needs no lock.
FakeResponse rate_limited(int retry_after_seconds)
{
    auto response = FakeResponse::json(429, Json { { "errorMessages", Json::array({ "Rate limit exceeded." }) }, { "errors", Json::object() } });
    response.headers.emplace_back("Retry-After", std::to_string(retry_after_seconds));
    return response;
}

// Matches the id exactly or the key without regard to ASCII case, and returns the first hit in the
// order of adding. The caller must hold m_mutex and must not keep the pointer after releasing it.
// Callers that accept keys but not ids have to compare the key again, as search does.
FakeIssue const* FakeJiraModel::find_issue(std::string const& key_or_id) const
{
    auto wanted = lower_ascii(key_or_id);
    for (auto const& issue : m_issues)
        if (issue.id == key_or_id || lower_ascii(issue.key) == wanted)
            return &issue;
    return nullptr;
}

// Treats a hidden issue as missing. dispatch uses it once for the issue routes, which is why the
// endpoint methods behind it can call find_issue.
FakeIssue const* FakeJiraModel::find_visible_issue(std::string const& key_or_id) const
{
    auto const* issue = find_issue(key_or_id);
    return issue && !m_hidden_issues.contains(issue->id) ? issue : nullptr;
}

FakeIssue* FakeJiraModel::find_issue(std::string const& key_or_id)
{
    // std::as_const selects the const overload; without it the call would recurse into itself. The
    // cast is valid because this overload runs on a non-const model, whose issues are not const.
    return const_cast<FakeIssue*>(std::as_const(*this).find_issue(key_or_id));
}

std::optional<FakeJiraModel::Routed> FakeJiraModel::route_of(FakeRequest const& request) const
{
    std::string_view raw_path = request.raw_path;
    {
        // The lock covers just the avatar lookup and ends with this block, because handle takes
        // the same mutex right after route_of returns. Avatars are tried first, so an avatar path
        // may have any form, even one below the API prefix.
        std::lock_guard lock(m_mutex);
        if (request.method == "GET" && m_avatars.contains(request.target))
            return Routed { Route::Avatar, { request.target } };
    }

    if (!raw_path.starts_with("/rest/api/3/"))
        return std::nullopt;
    std::vector<std::string> segments;
    // The path is split before decoding, so an encoded slash stays inside its segment.
    // "/rest/api/3/issue/ABC-1/worklog/7" gives "issue", "ABC-1", "worklog", "7", and dispatch
    // reads the issue from index 1 and the worklog from index 3.
    for (auto const& raw : split(raw_path.substr(std::string_view("/rest/api/3/").size()), '/'))
        segments.push_back(percent_decode(raw, false));
    auto const& m = request.method;
    auto n = segments.size();
    if (n == 1 && segments[0] == "myself" && m == "GET")
        return Routed { Route::Myself, segments };
    if (n == 2 && segments[0] == "search" && segments[1] == "jql" && m == "POST")
        return Routed { Route::Search, segments };
    if (n >= 2 && segments[0] == "issue") {
        if (n == 2 && m == "GET")
            return Routed { Route::GetIssue, segments };
        if (n == 3 && segments[2] == "worklog" && m == "GET")
            return Routed { Route::ListWorklogs, segments };
        if (n == 3 && segments[2] == "worklog" && m == "POST")
            return Routed { Route::CreateWorklog, segments };
        if (n == 4 && segments[2] == "worklog" && m == "PUT")
            return Routed { Route::UpdateWorklog, segments };
        if (n == 4 && segments[2] == "worklog" && m == "DELETE")
            return Routed { Route::DeleteWorklog, segments };
    }
    // A known path with another method ends here as well, so it is answered with a 404 and not
    // with a 405.
    return std::nullopt;
}

// Reads the login name and token without checking them. A missing header, another scheme, broken
// base64 or a missing colon gives no value, and answer treats all of these as a request without
// credentials, not as a failed login.
std::optional<std::pair<std::string, std::string>> FakeJiraModel::basic_login(FakeRequest const& request)
{
    auto header = request.header("Authorization");
    if (!header || !header->starts_with("Basic "))
        return std::nullopt;
    auto decoded = base64_decode(std::string_view(*header).substr(6));
    if (!decoded)
        return std::nullopt;
    auto colon = decoded->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    // Splits at the first colon, so the token may contain colons but the login name can't.
    return std::pair { decoded->substr(0, colon), decoded->substr(colon + 1) };
}

// Returns the first user whose login name and token both match exactly. The pointer goes into
// m_users and is good while the caller holds m_mutex.
FakeUser const* FakeJiraModel::authenticate(FakeRequest const& request) const
{
    auto login = basic_login(request);
    if (!login)
        return nullptr;
    for (auto const& user : m_users)
        if (user.login_email == login->first && user.api_token == login->second)
            return &user;
    return nullptr;
}

std::optional<FakeResponse> FakeJiraModel::handle(FakeRequest const& request)
{
    auto routed = route_of(request);
    if (!routed)
        return std::nullopt;

    // Held until the response is complete, so pointers to issues, users and worklogs stay valid
    // and two requests can't mix their changes.
    std::lock_guard lock(m_mutex);
    auto response = answer(*routed, request);
    // Set after the answer is built, so refusals and errors are delayed just like successes.
    response.delay = m_delay;
    return response;
}

FakeResponse FakeJiraModel::answer(Routed const& routed, FakeRequest const& request)
{
    // Avatars are served before the login is looked at, so they need no credentials. route_of has
    // already found the target in the map.
    if (routed.route == Route::Avatar) {
        auto const& avatar = m_avatars.at(request.target);
        // Set as a plain header, so that an empty or odd value goes out exactly as given.
        auto response = FakeResponse::text(200, avatar.bytes, "");
        if (avatar.content_type)
            response.headers.emplace_back("Content-Type", *avatar.content_type);
        return response;
    }
    auto login = basic_login(request);
    // Stands before authenticate so that a correct token can't get past the lock. A locked request
    // returns without raising the count. Looking up an unknown name creates an entry with zero
    // failures, which does no harm.
    if (login && m_captcha_after > 0 && m_failed_logins[login->first] >= m_captcha_after) {
        // Locked behind a CAPTCHA after failed attempts: refused whatever the token, until the
        // user signs in once in the browser.
        auto response = FakeResponse::text(403, "", "text/html;charset=UTF-8");
        response.headers.emplace_back("X-Seraph-LoginReason", "AUTHENTICATION_DENIED");
        response.headers.emplace_back("X-Authentication-Denied-Reason", "CAPTCHA_CHALLENGE; login-url=/login.jsp");
        return response;
    }
    auto const* user = authenticate(request);
    if (user)
        return dispatch(routed, request, *user);
    // Without credentials the request is refused outright and no failure is counted, since there
    // is no login name to count it for.
    if (!login)
        return FakeResponse::text(401, "Client must be authenticated to access this resource.", "text/plain;charset=UTF-8");
    // Basic credentials that fail (a token revoked or expired): Jira serves the request as an
    // anonymous user, and only its "X-Seraph-LoginReason" says the login failed.
    ++m_failed_logins[login->first];
    auto response = anonymous(routed);
    response.headers.emplace_back("X-Seraph-LoginReason", "AUTHENTICATED_FAILED");
    return response;
}

// What a caller with rejected credentials sees: search succeeds with an empty list, and the issue
// and worklog routes claim that the issue does not exist. A client that looks at the status alone
// would take a failed login for an empty site; answer adds the header that tells them apart.
FakeResponse FakeJiraModel::anonymous(Routed const& routed) const
{
    switch (routed.route) {
    case Route::Search:
        // Anonymous users see no issue of a private site.
        return FakeResponse::text(200, R"({"issues":[],"isLast":true})", "application/json;charset=UTF-8");
    case Route::Myself:
        return FakeResponse::text(401, "Client must be authenticated to access this resource.", "text/plain;charset=UTF-8");
    default:
        return issue_not_found();
    }
}

FakeResponse FakeJiraModel::dispatch(Routed const& routed, FakeRequest const& request, FakeUser const& user)
{
    auto const& s = routed.segments;
    // Comes before the time tracking check, so a hidden or missing issue gives the same answer
    // whether tracking is on or off. Search has no issue in its path and filters hidden issues
    // itself.
    if (s.size() >= 2 && s[0] == "issue" && !find_visible_issue(s[1]))
        return issue_not_found();
    bool const worklog_route = routed.route == Route::ListWorklogs || routed.route == Route::CreateWorklog
        || routed.route == Route::UpdateWorklog || routed.route == Route::DeleteWorklog;
    if (worklog_route && !m_time_tracking)
        return error_messages(404, "Time tracking is disabled.");
    switch (routed.route) {
    case Route::Myself:
        return myself(user);
    case Route::GetIssue:
        return get_issue(s[1], request);
    case Route::Search:
        return search(request, user);
    case Route::ListWorklogs:
        return list_worklogs(s[1], request);
    case Route::CreateWorklog:
        return create_worklog(s[1], request, user);
    case Route::UpdateWorklog:
        return update_worklog(s[1], s[3], request);
    case Route::DeleteWorklog:
        return delete_worklog(s[1], s[3]);
    default:
        return error_messages(404, "No route");
    }
}

FakeResponse FakeJiraModel::myself(FakeUser const& user) const
{
    // raw_json replaces the whole body, and the user's other fields are then not used for it. A
    // test can thereby send a malformed or unusual profile with status 200.
    if (user.raw_json)
        return FakeResponse::text(200, *user.raw_json, "application/json;charset=UTF-8");
    Json body;
    body["self"] = "/rest/api/3/user?accountId=" + user.account_id;
    body["accountId"] = user.account_id;
    body["accountType"] = "atlassian";
    // Left out when unset, not sent as null, so the client meets a profile without the member.
    if (user.email_address)
        body["emailAddress"] = *user.email_address;
    body["avatarUrls"] = user.avatar_urls;
    body["displayName"] = user.display_name;
    body["active"] = true;
    body["timeZone"] = "Europe/Berlin";
    return json_response(200, body);
}

// Gives text and not Json, because raw_json must go out as it stands, even when it can't be
// parsed. The requested fields have no effect on such an issue. Otherwise no list means all stored
// fields, and an empty list means an empty "fields" object. Names are compared literally, without
// wildcards.
std::string FakeJiraModel::issue_text(FakeIssue const& issue, std::optional<std::vector<std::string>> const& fields) const
{
    if (issue.raw_json)
        return *issue.raw_json;
    Json served_fields = Json::object();
    if (!fields) {
        served_fields = issue.fields;
    } else {
        // Jira answers each requested field, null when the issue has no value for it.
        for (auto const& name : *fields) {
            auto found = issue.fields.find(name);
            served_fields[name] = found == issue.fields.end() ? Json(nullptr) : *found;
        }
    }
    Json body;
    body["expand"] = "renderedFields,names,schema,operations,editmeta,changelog,versionedRepresentations";
    body["id"] = issue.id;
    body["self"] = "/rest/api/3/issue/" + issue.id;
    body["key"] = issue.key;
    body["fields"] = std::move(served_fields);
    return body.dump();
}

FakeResponse FakeJiraModel::get_issue(std::string const& key, FakeRequest const& request) const
{
    auto const* issue = find_issue(key);
    if (!issue)
        return issue_not_found();
    std::optional<std::vector<std::string>> fields;
    if (auto requested = request.query_param("fields"))
        fields = split(*requested, ',');
    return FakeResponse::text(200, issue_text(*issue, fields), "application/json;charset=UTF-8");
}

// Recognises a fixed set of JQL texts, not the language: each branch matches one exact form and
// fills `selected`, and another text gets a 400. The list is then stripped of hidden issues and
// cut into pages. A client that changes even the spacing of a query needs a matching change here.
FakeResponse FakeJiraModel::search(FakeRequest const& request, FakeUser const& user)
{
    // Parsing without exceptions gives a discarded value for broken JSON, which is then refused
    // like a body of the wrong shape.
    auto body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("jql") || !body["jql"].is_string())
        return error_messages(400, "Invalid request payload. Refer to the REST API documentation and try again.");
    auto jql = body["jql"].get<std::string>();
    std::size_t max_results = 50;
    if (body.contains("maxResults")) {
        // The parser stores whole numbers from zero up as unsigned, so -1, 1.5 and "50" are
        // refused while 0 is accepted.
        if (!body["maxResults"].is_number_unsigned())
            return error_messages(400, "Invalid request payload. Refer to the REST API documentation and try again.");
        max_results = body["maxResults"].get<std::size_t>();
    }
    std::optional<std::vector<std::string>> fields;
    if (body.contains("fields")) {
        if (!body["fields"].is_array())
            return error_messages(400, "Invalid request payload. Refer to the REST API documentation and try again.");
        fields.emplace();
        for (auto const& field : body["fields"]) {
            if (!field.is_string())
                return error_messages(400, "Invalid request payload. Refer to the REST API documentation and try again.");
            fields->push_back(field.get<std::string>());
        }
    }

    // The issues the JQL selects, in answer order.
    std::vector<FakeIssue const*> selected;
    auto by_updated = [&] {
        // Newest first. The stable sort keeps issues with equal times in the order they were
        // added, so repeated queries, and thus pages, come out in the same order.
        std::stable_sort(selected.begin(), selected.end(),
            [](FakeIssue const* a, FakeIssue const* b) { return a->updated_ms > b->updated_ms; });
    };
    auto status_key = [](FakeIssue const& issue) {
        return text_at(issue.fields, { "status", "statusCategory", "key" }).value_or("");
    };
    if (auto keys = match_key_list(jql)) {
        std::set<FakeIssue const*> seen;
        for (auto const& key : *keys) {
            auto const* issue = find_issue(key);
            // find_issue also accepts ids, so the key is compared again: an id in the list counts
            // as an unknown key. Depending on m_unknown_keys_fail, an unknown key fails the whole
            // query or is skipped.
            if (!issue || lower_ascii(issue->key) != lower_ascii(key)) {
                if (m_unknown_keys_fail)
                    return error_messages(400, "The issue key '" + key + "' for field 'issuekey' is invalid.");
                continue;
            }
            seen.insert(issue);
        }
        // Walking m_issues instead of the key list drops duplicates and gives stored order. With
        // A-1 and A-2 stored in that order, the keys "a-2", "A-1", "A-2" give A-1, then A-2.
        for (auto const& issue : m_issues)
            if (seen.contains(&issue))
                selected.push_back(&issue);
    } else if (auto dates = match_template(jql, R"(worklogAuthor = currentUser() AND worklogDate >= "{}" AND worklogDate <= "{}" ORDER BY updated DESC)")) {
        std::set<std::string> issue_ids;
        for (auto const& worklog : m_worklogs) {
            // The first ten characters are the date in the worklog's own offset, with no
            // conversion. Dates written as YYYY-MM-DD sort as text in calendar order, so string
            // comparison is enough, and both ends of the range are included.
            auto day = worklog.started.substr(0, 10);
            if (worklog.author_account_id == user.account_id && day >= (*dates)[0] && day <= (*dates)[1])
                issue_ids.insert(worklog.issue_id);
        }
        for (auto const& issue : m_issues)
            if (issue_ids.contains(issue.id))
                selected.push_back(&issue);
        by_updated();
    } else if (auto terms = match_template(jql, R"((key = "{}" OR summary ~ "{}") ORDER BY updated DESC)");
               terms && (*terms)[1].ends_with('*')) {
        auto key = lower_ascii((*terms)[0]);
        // Jira fails the whole query when the key clause names an issue that does not exist.
        if (!find_visible_issue((*terms)[0]) || lower_ascii(find_visible_issue((*terms)[0])->key) != key)
            return error_messages(400, "An issue with key '" + (*terms)[0] + "' does not exist for field 'key'.");
        // The closing "*" is cut off and the rest is searched anywhere in the summary without
        // regard to ASCII case: "Log*" finds "Catalog page" as well as "Login". A lone "*" leaves
        // an empty term, which is found in all summaries.
        auto term = lower_ascii(std::string_view((*terms)[1]).substr(0, (*terms)[1].size() - 1));
        for (auto const& issue : m_issues) {
            auto summary = lower_ascii(text_at(issue.fields, { "summary" }).value_or(""));
            if (lower_ascii(issue.key) == key || summary.find(term) != std::string::npos)
                selected.push_back(&issue);
        }
        by_updated();
    } else if (auto summary_terms = match_template(jql, R"(summary ~ "{}" ORDER BY updated DESC)");
               summary_terms && (*summary_terms)[0].ends_with('*')) {
        auto term = lower_ascii(std::string_view((*summary_terms)[0]).substr(0, (*summary_terms)[0].size() - 1));
        for (auto const& issue : m_issues)
            if (lower_ascii(text_at(issue.fields, { "summary" }).value_or("")).find(term) != std::string::npos)
                selected.push_back(&issue);
        by_updated();
    } else if (jql == "assignee = currentUser() AND statusCategory != Done ORDER BY updated DESC") {
        for (auto const& issue : m_issues)
            if (text_at(issue.fields, { "assignee", "accountId" }) == user.account_id && status_key(issue) != "done")
                selected.push_back(&issue);
        by_updated();
    } else if (jql == R"(NOT (statusCategory = "Done" AND updated < "-14d") ORDER BY updated DESC)") {
        // The limit is 14 × 86,400,000 = 1,209,600,000 ms before now. An issue is dropped if it is
        // both done and strictly older; one updated exactly at the limit stays, and one that is
        // not done stays whatever its age.
        auto cutoff = m_now_ms() - 14 * DAY_MS;
        for (auto const& issue : m_issues)
            if (!(status_key(issue) == "done" && issue.updated_ms < cutoff))
                selected.push_back(&issue);
        by_updated();
    } else {
        return error_messages(400, "Error in the JQL Query: the fake does not know this query: " + jql);
    }

    // Must come before paging, so that offsets and the last-page test count visible issues. A
    // hidden key in a key list is dropped here without an error, even when unknown keys fail.
    std::erase_if(selected, [this](FakeIssue const* issue) { return m_hidden_issues.contains(issue->id); });
    std::size_t offset = 0;
    if (body.contains("nextPageToken")) {
        if (!body["nextPageToken"].is_string())
            return error_messages(400, "Invalid request payload. Refer to the REST API documentation and try again.");
        auto cursor = m_cursors.find(body["nextPageToken"].get<std::string>());
        // A token belongs to the query it was issued for, so using it with other JQL is refused.
        // It stores an offset and not a snapshot: the selection is computed anew for each page,
        // and an issue updated in between can change its place.
        if (cursor == m_cursors.end() || cursor->second.jql != jql)
            return error_messages(400, "The provided next page token is invalid or expired.");
        offset = cursor->second.offset;
    }
    auto page_size = std::min(max_results, m_search_page_cap);
    auto end = std::min(selected.size(), offset + page_size);
    std::string issues_text;
    // The selection may have shrunk since the token was issued. Limiting the start keeps the index
    // in range and gives an empty last page. With 25 issues and a page size of 10, the pages run 0
    // to 9, 10 to 19 and 20 to 24.
    for (auto i = std::min(offset, selected.size()); i < end; ++i) {
        if (!issues_text.empty())
            issues_text += ',';
        issues_text += issue_text(*selected[i], fields);
    }
    // The envelope is put together as text because an issue's raw_json need not be valid JSON, and
    // parsing it would fail or change it.
    std::string answer = R"({"issues":[)" + issues_text + "]";
    // A page size of zero also ends the paging; otherwise the token would lead to the same offset
    // again and a client would loop forever.
    bool last = end >= selected.size() || page_size == 0;
    if (!last) {
        auto token = "tok-" + std::to_string(m_next_token++);
        m_cursors[token] = SearchCursor { jql, end };
        answer += R"(,"nextPageToken":)" + Json(token).dump();
    }
    answer += std::string(R"(,"isLast":)") + (last ? "true" : "false") + "}";
    return FakeResponse::text(200, std::move(answer), "application/json;charset=UTF-8");
}

// Falls back to "Unknown" so that a worklog can name an account that is not among the users, such
// as one from a seed.
std::string FakeJiraModel::display_name_of(std::string const& account_id) const
{
    for (auto const& user : m_users)
        if (user.account_id == account_id)
            return user.display_name;
    return "Unknown";
}

// `host` goes only into the "self" link. A worklog without a comment gets no "comment" member, and
// the author also stands as "updateAuthor", since the model does not record who changed a worklog.
Json FakeJiraModel::worklog_json(FakeWorklog const& worklog, std::string const& host) const
{
    Json body;
    body["self"] = "http://" + host + "/rest/api/3/issue/" + worklog.issue_id + "/worklog/" + worklog.id;
    // "author" is optional in Jira's schema: a worklog without one (written by an app, say) has none.
    if (!worklog.author_account_id.empty()) {
        Json author { { "accountId", worklog.author_account_id }, { "displayName", display_name_of(worklog.author_account_id) } };
        body["author"] = author;
        body["updateAuthor"] = author;
    }
    if (worklog.comment)
        body["comment"] = *worklog.comment;
    body["started"] = worklog.started;
    body["timeSpentSeconds"] = worklog.time_spent_seconds;
    body["id"] = worklog.id;
    body["issueId"] = worklog.issue_id;
    return body;
}

FakeResponse FakeJiraModel::list_worklogs(std::string const& issue_key, FakeRequest const& request) const
{
    auto const* issue = find_issue(issue_key);
    if (!issue)
        return issue_not_found();
    std::size_t start_at = 0;
    std::size_t max_results = 5000;
    if (auto found = request.query_param("startAt")) {
        auto value = parse_u64(*found);
        if (!value)
            return error_messages(400, "startAt must be a number");
        start_at = *value;
    }
    if (auto found = request.query_param("maxResults")) {
        auto value = parse_u64(*found);
        if (!value)
            return error_messages(400, "maxResults must be a number");
        max_results = *value;
    }
    std::vector<FakeWorklog const*> all;
    for (auto const& worklog : m_worklogs)
        if (worklog.issue_id == issue->id)
            all.push_back(&worklog);
    // The answer's "maxResults" reports this effective size and not the requested one, so a client
    // has to advance by what it received. With 12 worklogs, startAt=10 and a cap of 5, two
    // worklogs come back with "maxResults" 5 and "total" 12. A start beyond the end gives an empty
    // list with the same total.
    auto page_size = std::min(max_results, m_worklog_page_cap);
    Json worklogs = Json::array();
    for (auto i = start_at; i < all.size() && i < start_at + page_size; ++i)
        worklogs.push_back(worklog_json(*all[i], "127.0.0.1"));
    Json body;
    body["startAt"] = start_at;
    body["maxResults"] = page_size;
    body["total"] = all.size();
    body["worklogs"] = std::move(worklogs);
    return json_response(200, body);
}

namespace {

// Validates a worklog body; fills what it holds. `create` requires "started".
// Jira's document format forbids a text node with empty text anywhere in a document.
bool has_empty_text_node(Json const& node)
{
    if (node.is_array())
        return std::any_of(node.begin(), node.end(), [](Json const& child) { return has_empty_text_node(child); });
    if (!node.is_object())
        return false;
    if (node.value("type", std::string()) == "text" && node.value("text", std::string()).empty())
        return true;
    auto content = node.find("content");
    return content != node.end() && has_empty_text_node(*content);
}

// Returns the refusal, or no value when the body is accepted. With `create` set, acceptance means
// that `started` and `seconds` are both filled; otherwise absent members leave their outputs
// empty. A refusal may come after some outputs were filled, so callers must return it before using
// them.
std::optional<FakeResponse> read_worklog_body(std::string const& text, bool create, std::optional<std::string>& started,
    std::optional<uint64_t>& seconds, std::optional<Json>& comment)
{
    auto body = Json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return error_messages(400, "Invalid request payload. Refer to the REST API documentation and try again.");
    if (body.contains("started")) {
        if (!body["started"].is_string() || !is_jira_datetime(body["started"].get<std::string>()))
            return field_error("started", "Invalid date format. Please enter the date in the format \"yyyy-MM-dd'T'HH:mm:ss.SSSZ\".");
        started = body["started"].get<std::string>();
    } else if (create) {
        return field_error("started", "You must specify a start date.");
    }
    if (body.contains("timeSpentSeconds")) {
        // 3600 passes, while -60, 90.5 and "1h" are refused. The error names the field
        // "timeLogged" although the body member is "timeSpentSeconds", so a client can't look the
        // message up by the name it sent.
        if (!body["timeSpentSeconds"].is_number_unsigned())
            return field_error("timeLogged", "Time spent must be a whole number of seconds.");
        seconds = body["timeSpentSeconds"].get<uint64_t>();
        if (*seconds == 0)
            return field_error("timeLogged", "You must indicate the time spent working.");
    } else if (create) {
        return field_error("timeLogged", "You must indicate the time spent working.");
    }
    if (body.contains("comment")) {
        auto const& value = body["comment"];
        // Plain text and null are refused because neither is an object. An update therefore keeps
        // the stored comment by leaving the member out, and can't remove it with null.
        if (!value.is_object() || value.value("type", std::string()) != "doc")
            return field_error("comment", "Operation value must be an Atlassian Document (see the Atlassian Document Format)");
        if (has_empty_text_node(value))
            return error_messages(400, "INVALID_INPUT");
        comment = value;
    }
    return std::nullopt;
}

std::string host_of(FakeRequest const& request)
{
    return request.header("Host").value_or("127.0.0.1");
}

} // namespace

FakeResponse FakeJiraModel::create_worklog(std::string const& issue_key, FakeRequest const& request, FakeUser const& user)
{
    auto* issue = find_issue(issue_key);
    if (!issue)
        return issue_not_found();
    std::optional<std::string> started;
    std::optional<uint64_t> seconds;
    std::optional<Json> comment;
    // Runs before an id is taken or anything is stored, so a refused request leaves the model as
    // it was. After it, `started` and `seconds` are certain to hold values, and the dereferences
    // below depend on that.
    if (auto refused = read_worklog_body(request.body, true, started, seconds, comment))
        return *refused;
    FakeWorklog worklog { std::to_string(++m_next_worklog_id), issue->id, user.account_id, *started, *seconds, comment };
    m_worklogs.push_back(worklog);
    // Logging time counts as an update of the issue, which moves it to the front in the searches
    // ordered by updated time.
    issue->updated_ms = m_now_ms();
    return json_response(201, worklog_json(worklog, host_of(request)));
}

// Both ids must match, so a worklog requested under another issue counts as not found. The
// iterator becomes invalid when m_worklogs grows or loses an element, and the caller must hold
// m_mutex.
std::vector<FakeWorklog>::iterator FakeJiraModel::find_worklog(FakeIssue const& issue, std::string const& worklog_id)
{
    return std::find_if(m_worklogs.begin(), m_worklogs.end(),
        [&](FakeWorklog const& w) { return w.id == worklog_id && w.issue_id == issue.id; });
}

FakeResponse FakeJiraModel::update_worklog(std::string const& issue_key, std::string const& worklog_id, FakeRequest const& request)
{
    auto* issue = find_issue(issue_key);
    auto found = issue ? find_worklog(*issue, worklog_id) : m_worklogs.end();
    // The end iterator stands for two cases, a missing issue and a missing worklog, and `issue`
    // decides which message is sent. Past this check `issue` can't be null.
    if (found == m_worklogs.end())
        return issue ? error_messages(404, "Cannot find worklog with id: " + worklog_id) : issue_not_found();
    std::optional<std::string> started;
    std::optional<uint64_t> seconds;
    std::optional<Json> comment;
    if (auto refused = read_worklog_body(request.body, false, started, seconds, comment))
        return *refused;
    // Only the members that were sent are written, so a body with "timeSpentSeconds" alone keeps
    // start and comment. The body was checked in full beforehand, so a refused update can't be
    // half applied.
    if (started)
        found->started = *started;
    if (seconds)
        found->time_spent_seconds = *seconds;
    if (comment)
        found->comment = comment;
    issue->updated_ms = m_now_ms();
    return json_response(200, worklog_json(*found, host_of(request)));
}

FakeResponse FakeJiraModel::delete_worklog(std::string const& issue_key, std::string const& worklog_id)
{
    auto* issue = find_issue(issue_key);
    auto found = issue ? find_worklog(*issue, worklog_id) : m_worklogs.end();
    if (found == m_worklogs.end())
        return issue ? error_messages(404, "Cannot find worklog with id: " + worklog_id) : issue_not_found();
    // Makes `found` invalid, so nothing may read it afterwards. The id counter is not turned back,
    // and a later worklog therefore does not receive the deleted one's generated id.
    m_worklogs.erase(found);
    issue->updated_ms = m_now_ms();
    return FakeResponse::no_content(204);
}

} // namespace kolvex::fake
