#include "jira/formats.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <limits>

namespace kolvex::jira {

namespace {

// Howard Hinnant's civil-calendar algorithms, on 64-bit values so that every instant converts.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    std::int64_t const era = (y >= 0 ? y : y - 399) / 400;
    unsigned const yoe = unsigned(y - era * 400);
    unsigned const doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil civil_from_days(std::int64_t z)
{
    z += 719468;
    std::int64_t const era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned const doe = unsigned(z - era * 146097);
    unsigned const yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t const y = std::int64_t(yoe) + era * 400;
    unsigned const doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned const mp = (5 * doy + 2) / 153;
    unsigned const d = doy - (153 * mp + 2) / 5 + 1;
    unsigned const m = mp < 10 ? mp + 3 : mp - 9;
    return { y + (m <= 2), m, d };
}

bool is_leap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

unsigned days_in_month(std::int64_t y, unsigned m)
{
    static constexpr unsigned days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// A small cursor over the text being read.
struct Reader {
    std::string_view text;
    std::size_t at { 0 };

    bool done() const { return at >= text.size(); }
    bool eat(char c)
    {
        if (!done() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Between min and max decimal digits; nothing when fewer than min are there.
    std::optional<std::int64_t> digits(std::size_t min, std::size_t max)
    {
        std::int64_t value = 0;
        std::size_t count = 0;
        while (!done() && count < max && text[at] >= '0' && text[at] <= '9') {
            if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
                return std::nullopt;
            value = value * 10 + (text[at] - '0');
            ++at;
            ++count;
        }
        if (count < min)
            return std::nullopt;
        return value;
    }
};

// Year bounds that keep every day's milliseconds inside 64 bits with room to spare.
constexpr std::int64_t MAX_YEAR = 262143;

// "%Y-%m-%d": the year with an optional sign, month and day of one or two digits.
std::optional<std::int64_t> read_day(Reader& in)
{
    bool negative = false;
    if (in.eat('-'))
        negative = true;
    else
        in.eat('+');
    auto year = in.digits(1, 9);
    if (!year || *year > MAX_YEAR || !in.eat('-'))
        return std::nullopt;
    auto month = in.digits(1, 2);
    if (!month || *month < 1 || *month > 12 || !in.eat('-'))
        return std::nullopt;
    auto day = in.digits(1, 2);
    std::int64_t y = negative ? -*year : *year;
    if (!day || *day < 1 || *day > days_in_month(y, unsigned(*month)))
        return std::nullopt;
    return days_from_civil(y, unsigned(*month), unsigned(*day));
}

} // namespace

void append_jira_datetime(std::string& out, std::int64_t instant_ms)
{
    std::int64_t days = floor_div(instant_ms, 86'400'000);
    // The remainder taken directly: days * 86'400'000 overflows at the far ends of the range.
    std::int64_t ms_of_day = instant_ms % 86'400'000;
    if (ms_of_day < 0)
        ms_of_day += 86'400'000;
    Civil date = civil_from_days(days);
    unsigned hour = unsigned(ms_of_day / 3'600'000);
    unsigned minute = unsigned(ms_of_day / 60'000 % 60);
    unsigned second = unsigned(ms_of_day / 1000 % 60);
    unsigned millis = unsigned(ms_of_day % 1000);
    if (date.year >= 0 && date.year <= 9999) {
        // The usual case, written digit by digit into the text's own place: a month of worklogs
        // formats thousands of these per read, and printf's parsing was the larger part of the cost.
        char text[] = "0000-00-00T00:00:00.000+0000";
        auto put = [&text](std::size_t at, unsigned value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                text[at + std::size_t(i)] = char('0' + value % 10);
        };
        put(0, unsigned(date.year), 4);
        put(5, date.month, 2);
        put(8, date.day, 2);
        put(11, hour, 2);
        put(14, minute, 2);
        put(17, second, 2);
        put(20, millis, 3);
        out.append(text, sizeof text - 1);
        return;
    }
    char year[32];
    if (date.year < 0)
        std::snprintf(year, sizeof year, "-%04lld", static_cast<long long>(-date.year));
    else
        std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
    char rest[64];
    std::snprintf(rest, sizeof rest, "-%02u-%02uT%02u:%02u:%02u.%03u+0000", date.month, date.day, hour, minute, second, millis);
    out += year;
    out += rest;
}

std::string format_jira_datetime(std::int64_t instant_ms)
{
    std::string text;
    append_jira_datetime(text, instant_ms);
    return text;
}

bool is_jira_datetime_in_range(std::int64_t instant_ms)
{
    return instant_ms >= MIN_JIRA_INSTANT_MS && instant_ms <= MAX_JIRA_INSTANT_MS;
}

std::optional<std::int64_t> parse_jira_datetime(std::string_view text)
{
    Reader in { text };
    auto days = read_day(in);
    if (!days || !in.eat('T'))
        return std::nullopt;
    auto hour = in.digits(2, 2);
    if (!hour || *hour > 23 || !in.eat(':'))
        return std::nullopt;
    auto minute = in.digits(2, 2);
    if (!minute || *minute > 59 || !in.eat(':'))
        return std::nullopt;
    auto second = in.digits(2, 2);
    if (!second || *second > 59)
        return std::nullopt;
    std::int64_t millis = 0;
    if (in.eat('.')) {
        std::size_t start = in.at;
        std::int64_t scale = 100;
        while (!in.done() && in.text[in.at] >= '0' && in.text[in.at] <= '9') {
            millis += (in.text[in.at] - '0') * scale;
            scale /= 10;
            ++in.at;
        }
        if (in.at == start)
            return std::nullopt;
    }
    int sign;
    if (in.eat('+'))
        sign = 1;
    else if (in.eat('-'))
        sign = -1;
    else
        return std::nullopt;
    auto offset_hours = in.digits(2, 2);
    if (!offset_hours)
        return std::nullopt;
    in.eat(':');
    auto offset_minutes = in.digits(2, 2);
    if (!offset_minutes || *offset_minutes > 59 || !in.done())
        return std::nullopt;
    std::int64_t local = *days * 86'400'000 + *hour * 3'600'000 + *minute * 60'000 + *second * 1000 + millis;
    return local - sign * (*offset_hours * 3'600'000 + *offset_minutes * 60'000);
}

Json make_adf_comment(std::string_view text)
{
    Json paragraph = Json::object();
    Json content = Json::array();
    // A line feed is a hardBreak node between the text nodes of its lines: Jira shows a line feed
    // inside a text node as a space. The document format has no empty text node (Jira refuses
    // one), so an empty line adds none, and an empty text is an empty paragraph (what clears a
    // comment).
    for (std::size_t start = 0;;) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty()) {
            Json text_node = Json::object();
            text_node["text"] = std::string(line);
            text_node["type"] = "text";
            content.push_back(std::move(text_node));
        }
        if (end == std::string_view::npos)
            break;
        content.push_back(Json { { "type", "hardBreak" } });
        start = end + 1;
    }
    paragraph["content"] = std::move(content);
    paragraph["type"] = "paragraph";
    Json document = Json::object();
    document["content"] = Json::array({ paragraph });
    document["type"] = "doc";
    document["version"] = 1;
    return document;
}

std::optional<std::int64_t> parse_day(std::string_view text)
{
    Reader in { text };
    auto days = read_day(in);
    if (!days || !in.done())
        return std::nullopt;
    return days;
}

std::pair<std::int64_t, std::int64_t> day_bounds_ms(std::string_view from, std::string_view to)
{
    auto first = parse_day(from);
    auto last = parse_day(to);
    std::int64_t lower = first ? *first * 86'400'000 : std::numeric_limits<std::int64_t>::min();
    std::int64_t upper = last ? *last * 86'400'000 + 86'399'999 : std::numeric_limits<std::int64_t>::max();
    return { lower, upper };
}

std::optional<std::int64_t> parse_retry_after_ms(std::string_view header, std::int64_t now_ms)
{
    constexpr std::int64_t day_ms = 86'400'000;
    auto first = header.find_first_not_of(" \t");
    auto last = header.find_last_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    std::string text(header.substr(first, last - first + 1));
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; })) {
        // Delta seconds; anything beyond a day is clamped there rather than parked for ever.
        if (text.size() > 9)
            return day_ms;
        auto seconds = std::stoll(text);
        return std::min<std::int64_t>(seconds, 86'400) * 1000;
    }
    static constexpr std::string_view months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    char weekday[4] {}, month[4] {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d GMT%n", weekday, &day, month, &year, &hour, &minute, &second, &consumed) != 7
        || static_cast<std::size_t>(consumed) != text.size())
        return std::nullopt;
    auto found = std::find(std::begin(months), std::end(months), std::string_view(month));
    if (found == std::end(months) || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = static_cast<int>(found - std::begin(months));
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    auto at_ms = static_cast<std::int64_t>(timegm(&tm)) * 1000;
    return std::clamp<std::int64_t>(at_ms - now_ms, 0, day_ms);
}

} // namespace kolvex::jira
