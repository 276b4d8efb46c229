#include "telemetry/client.hpp"

#include "telemetry/crash.hpp"
#include "telemetry/scrub.hpp"
#include "telemetry/tracing.hpp"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace kolvex::telemetry {

namespace {

double unix_seconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string event_id()
{
    static thread_local std::mt19937_64 random { std::random_device {}() };
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
        static_cast<unsigned long long>(random()));
    return text;
}

std::string_view level_name(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::warn: return "warning";
    case spdlog::level::info: return "info";
    case spdlog::level::err: return "error";
    case spdlog::level::critical: return "fatal";
    default: return "debug";
    }
}

Json os_context()
{
    static Json const context = [] {
        Json os = Json::object();
        os["name"] = "Linux";
        utsname names {};
        if (uname(&names) == 0)
            os["version"] = names.release;
        return os;
    }();
    return context;
}

std::string trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text);
}

struct Reply {
    long status = 0;
    std::optional<std::string> retry_after;
    std::optional<std::string> rate_limits;
};

std::size_t header_line(char* data, std::size_t size, std::size_t count, void* target)
{
    std::string_view line(data, size * count);
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name;
        for (char c : line.substr(0, colon))
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        auto* reply = static_cast<Reply*>(target);
        if (name == "retry-after")
            reply->retry_after = trim(line.substr(colon + 1));
        else if (name == "x-sentry-rate-limits")
            reply->rate_limits = trim(line.substr(colon + 1));
    }
    return size * count;
}

std::size_t discard_body(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

}

std::string make_envelope(Json const& event)
{
    Json header = Json::object();
    header["event_id"] = event.value("event_id", std::string());
    header["sent_at"] = event.value("timestamp", 0.0);
    std::string payload = event.dump(-1, ' ', false, Json::error_handler_t::replace);
    Json item = Json::object();
    item["type"] = event.value("type", std::string("event"));
    item["length"] = payload.size();
    return header.dump() + "\n" + item.dump() + "\n" + payload + "\n";
}

std::optional<std::chrono::seconds> requested_wait(long status, std::optional<std::string_view> retry_after,
    std::optional<std::string_view> rate_limits)
{
    if (rate_limits && !rate_limits->empty()) {
        // "60:error;transaction:organization, 2700::organization": the wait, the categories it
        // covers (none: all), then the scope.
        long longest = -1;
        std::string_view rest = *rate_limits;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            std::string quota = trim(rest.substr(0, comma));
            rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
            auto colon = quota.find(':');
            std::string seconds = quota.substr(0, colon);
            std::string categories = colon == std::string::npos ? "" : quota.substr(colon + 1, quota.find(':', colon + 1) - colon - 1);
            bool covers = categories.empty();
            std::string_view cats = categories;
            while (!cats.empty() && !covers) {
                auto semicolon = cats.find(';');
                auto category = cats.substr(0, semicolon);
                covers = category == "error" || category == "default";
                cats.remove_prefix(semicolon == std::string_view::npos ? cats.size() : semicolon + 1);
            }
            char* end = nullptr;
            double value = std::strtod(seconds.c_str(), &end);
            if (covers && end != seconds.c_str() && *end == '\0' && value >= 0)
                longest = std::max(longest, static_cast<long>(value + 0.999));
        }
        if (longest >= 0)
            return std::chrono::seconds(longest);
    }
    if (status != 429)
        return std::nullopt;
    if (retry_after) {
        std::string text = trim(*retry_after);
        char* end = nullptr;
        long value = std::strtol(text.c_str(), &end, 10);
        if (!text.empty() && end && *end == '\0' && value >= 0)
            return std::chrono::seconds(value);
    }
    return std::chrono::seconds(60);
}

ReportingClient::ReportingClient(ClientOptions options)
    : m_options(std::move(options))
    , m_url(m_options.dsn.envelope_url())
    , m_auth(m_options.dsn.auth_header("kolvex.native/" + m_options.release))
    , m_multi(curl_multi_init())
{
    m_sender = std::thread([this] { run(); });
}

ReportingClient::~ReportingClient()
{
    close(std::chrono::milliseconds(0));
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

Json ReportingClient::base_event(std::string_view level)
{
    Json event = Json::object();
    event["event_id"] = event_id();
    event["timestamp"] = unix_seconds();
    event["platform"] = "native";
    event["level"] = level;
    event["release"] = m_options.release;
    event["environment"] = m_options.environment;
    event["sdk"] = Json { { "name", "kolvex.native" }, { "version", m_options.release } };
    event["contexts"] = Json { { "os", os_context() } };
    Json crumbs = Json::array();
    {
        std::lock_guard lock(m_mutex);
        for (auto const& crumb : m_breadcrumbs) {
            crumbs.push_back(Json { { "timestamp", crumb.timestamp }, { "level", crumb.level }, { "category", crumb.category },
                { "message", crumb.message } });
        }
    }
    event["breadcrumbs"] = Json { { "values", std::move(crumbs) } };
    return event;
}

void ReportingClient::capture_error(std::string_view logger, std::string_view message)
{
    Json event = base_event("error");
    event["logger"] = scrub_secrets(logger);
    event["message"] = Json { { "formatted", scrub_secrets(message) } };
    enqueue(std::move(event));
}

void ReportingClient::add_breadcrumb(spdlog::level::level_enum level, std::string_view logger, std::string_view message)
{
    Crumb crumb { unix_seconds(), std::string(level_name(level)), scrub_secrets(logger), scrub_secrets(message) };
    std::lock_guard lock(m_mutex);
    m_breadcrumbs.push_back(std::move(crumb));
    while (m_breadcrumbs.size() > m_options.max_breadcrumbs)
        m_breadcrumbs.pop_front();
}

void ReportingClient::capture_crash(CrashRecord const& record)
{
    Json event = base_event("fatal");
    if (record.unix_time > 0)
        event["timestamp"] = static_cast<double>(record.unix_time);
    // The crash belongs to the release that crashed, which an update may have replaced since.
    if (!record.release.empty())
        event["release"] = scrub_secrets(record.release);
    Json exception = Json::object();
    if (record.signal != 0) {
        exception["type"] = signal_name(record.signal);
        exception["value"] = "the program was ended by " + signal_name(record.signal);
        exception["mechanism"] = Json { { "type", "signalhandler" }, { "handled", false },
            { "meta", Json { { "signal", Json { { "number", record.signal }, { "name", signal_name(record.signal) } } } } } };
    } else {
        exception["type"] = "uncaught exception";
        exception["value"] = scrub_secrets(record.reason);
        exception["mechanism"] = Json { { "type", "terminate" }, { "handled", false } };
    }
    if (!record.frames.empty()) {
        Json frames = Json::array();
        // Innermost last, as the protocol wants.
        for (auto it = record.frames.rbegin(); it != record.frames.rend(); ++it) {
            char address[24];
            std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(*it));
            frames.push_back(Json { { "instruction_addr", address } });
        }
        exception["stacktrace"] = Json { { "frames", std::move(frames) } };
    }
    event["exception"] = Json { { "values", Json::array({ std::move(exception) }) } };
    enqueue(std::move(event));
}

namespace {

Json span_json(SpanRecord const& span, std::string const& trace_id)
{
    Json json = Json::object();
    json["trace_id"] = trace_id;
    json["span_id"] = span.span_id;
    if (span.parent_span_id)
        json["parent_span_id"] = *span.parent_span_id;
    json["op"] = scrub_secrets(span.op);
    json["description"] = scrub_secrets(span.description);
    json["start_timestamp"] = span.start;
    json["timestamp"] = span.end;
    json["status"] = span.status;
    return json;
}

double uniform_draw()
{
    static thread_local std::mt19937_64 random { std::random_device {}() };
    return std::uniform_real_distribution<double>(0.0, 1.0)(random);
}

}

void ReportingClient::capture_transaction(TransactionRecord transaction)
{
    double const draw = m_options.trace_sampler ? m_options.trace_sampler() : uniform_draw();
    if (!(draw < m_options.traces_sample_rate))
        return;
    Json event = base_event("info");
    event["type"] = "transaction";
    event["transaction"] = scrub_secrets(transaction.name);
    event["start_timestamp"] = transaction.root.start;
    event["timestamp"] = transaction.root.end;
    auto trace = span_json(transaction.root, transaction.trace_id);
    trace.erase("start_timestamp");
    trace.erase("timestamp");
    trace.erase("description");
    event["contexts"]["trace"] = std::move(trace);
    Json spans = Json::array();
    for (auto const& span : transaction.spans)
        spans.push_back(span_json(span, transaction.trace_id));
    event["spans"] = std::move(spans);
    // Breadcrumbs belong to error events.
    event.erase("breadcrumbs");
    event.erase("level");
    enqueue(std::move(event));
}

void ReportingClient::enqueue(Json event)
{
    std::string envelope = make_envelope(event);
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_queue.size() >= m_options.queue_capacity) {
            ++m_dropped;
            return;
        }
        m_queue.push_back(std::move(envelope));
    }
    m_changed.notify_all();
}

bool ReportingClient::flush(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_queue.empty() && !m_in_flight; });
}

void ReportingClient::close(std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_sender.joinable())
            return;
    }
    (void)flush(limit);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_abort = true;
        m_dropped += m_queue.size();
        m_queue.clear();
    }
    m_changed.notify_all();
    curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    m_sender.join();
}

std::size_t ReportingClient::dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void ReportingClient::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return !m_queue.empty() || m_abort; });
        if (m_abort)
            return;
        // The service asked us to wait: the queue holds what comes meanwhile (up to its bound).
        if (std::chrono::steady_clock::now() < m_limited_until) {
            m_changed.wait_until(lock, m_limited_until, [&] { return m_abort; });
            continue;
        }
        std::string envelope = std::move(m_queue.front());
        m_queue.pop_front();
        m_in_flight = true;
        lock.unlock();
        post(envelope);
        lock.lock();
        m_in_flight = false;
        m_changed.notify_all();
    }
}

void ReportingClient::post(std::string const& envelope)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return;
    Reply reply;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
    headers = curl_slist_append(headers, ("X-Sentry-Auth: " + m_auth).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.request_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
    // Driven through a multi handle, so that close() can wake the wait and cut the post off at once.
    auto* multi = static_cast<CURLM*>(m_multi);
    curl_multi_add_handle(multi, curl);
    CURLcode code = CURLE_OK;
    while (true) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE)
                    code = message->data.result;
            }
            break;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_abort) {
                code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    if (code == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    std::lock_guard lock(m_mutex);
    if (code != CURLE_OK || reply.status >= 300)
        ++m_dropped;
    if (auto wait = requested_wait(reply.status, reply.retry_after, reply.rate_limits))
        m_limited_until = std::chrono::steady_clock::now() + *wait;
}

}
