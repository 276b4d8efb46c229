/*
 * Answers calls addressed to four add-ons: the settings stores, deep links, the process and the
 * updater. handle() picks the add-on and command, and returns false, with the reply unused, for a
 * pair it does not know. Store, link and process calls are answered on the caller's thread before
 * handle() returns. Valid updater calls become jobs in a queue, which a single worker thread runs
 * in order and answers from there, so a reply must work from either thread. The mutex guards the
 * queue and the stop flag that the two sides share.
 */
#include "addons/addon_host.hpp"

#include <charconv>
#include <cstdint>

namespace kolvex::addons {

namespace {

constexpr std::string_view channel_prefix = "__CHANNEL__:";

// Names a JSON value's type for the rejection texts; signed and unsigned numbers are both
// "integer".
std::string kind_of(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    default: return "map";
    }
}

// A required text argument, with the dispatcher's rejection texts.
Result<std::string, std::string> text_arg(std::string_view command, Json const& args, std::string_view key)
{
    // A path of 5 for "get" ends up as "invalid args `path` for command `get`: invalid type:
    // integer, expected a string".
    std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
    // Arguments that are no object count as lacking the key. A key that holds null is present, and
    // fails the string check instead.
    auto found = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || found == args.end())
        return make_error(prefix + "command " + std::string(command) + " missing required key " + std::string(key));
    if (!found->is_string())
        return make_error(prefix + "invalid type: " + kind_of(*found) + ", expected a string");
    return found->get<std::string>();
}

// The channel id of "__CHANNEL__:<id>"; none when the argument is absent.
Result<std::optional<std::uint64_t>, std::string> channel_arg(std::string_view command, Json const& args, std::string_view key)
{
    auto found = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || found == args.end() || found->is_null())
        return std::optional<std::uint64_t>();
    // A value that is no string is kept as its JSON text, only to be quoted in the rejection.
    std::string text = found->is_string() ? found->get<std::string>() : found->dump();
    std::uint64_t id = 0;
    std::string_view digits = text;
    bool valid = found->is_string() && digits.starts_with(channel_prefix);
    if (valid) {
        digits.remove_prefix(channel_prefix.size());
        // The whole rest must be one number that fits: "__CHANNEL__:7" gives 7, while
        // "__CHANNEL__:7a" stops before the end, and a sign, a space or an overflow is an error
        // too.
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        valid = !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
    }
    if (!valid)
        return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: invalid channel value `"
            + text + "`, expected a string in the `__CHANNEL__:ID` format");
    return std::optional<std::uint64_t>(id);
}

// Success without a value is answered as JSON null.
AddonAnswer to_answer(Result<void, std::string> const& result)
{
    if (result.is_error())
        return make_error(result.error());
    return Json();
}

}

AddonHost::AddonHost(SettingsStores& stores, DeepLinks& links, Updater* updater, ProcessHooks hooks)
    : m_stores(stores)
    , m_links(links)
    , m_updater(updater)
    , m_hooks(std::move(hooks))
{
    // Started in the body, when every member the worker uses has been constructed.
    m_worker = std::thread([this] { run_worker(); });
}

AddonHost::~AddonHost()
{
    // Comes before the join, which has to wait for whatever job is running.
    if (m_updater)
        m_updater->cancel();
    {
        // Set under the mutex, so that the worker cannot check the flag, miss the change and then
        // sleep through the wake-up.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void AddonHost::run_worker()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        // Woken with an empty queue means stopping. Jobs still queued at that point are run first,
        // so their callers get a reply.
        if (m_jobs.empty())
            return;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // The lock is released while a job runs, otherwise handle() would block for the length of
        // a download.
        lock.unlock();
        job();
        lock.lock();
    }
}

// Relies on handle() having checked the command: what matches no branch is treated as "set", so a
// command added there needs its own branch here. Each path replies exactly once.
void AddonHost::serve_store(std::string_view command, Json const& args, AddonReply const& reply)
{
    auto path = text_arg(command, args, "path");
    if (path.is_error())
        return reply(make_error(path.error()));
    std::string const& name = path.value();
    if (command == "load")
        return reply(to_answer(m_stores.load(name)));
    if (command == "save")
        return reply(to_answer(m_stores.save(name)));
    if (command == "entries")
        return reply(m_stores.entries(name));
    auto key = text_arg(command, args, "key");
    if (key.is_error())
        return reply(make_error(key.error()));
    if (command == "get")
        return reply(m_stores.get(name, key.value()));
    if (command == "delete") {
        auto removed = m_stores.remove(name, key.value());
        return reply(removed.has_value() ? AddonAnswer(Json(removed.value())) : AddonAnswer(make_error(removed.error())));
    }
    // set: an absent value stores null, as the pages' own model does.
    auto value = args.find("value");
    // The lookup needs an object, which the text_arg calls above have already ensured.
    reply(to_answer(m_stores.set(name, key.value(), value == args.end() ? Json() : *value)));
}

bool AddonHost::handle(std::string_view addon, std::string_view command, Json const& args, AddonReply reply,
    ChannelOpener const& channel)
{
    if (addon == "store") {
        if (command != "load" && command != "get" && command != "set" && command != "delete" && command != "save"
            && command != "entries")
            return false;
        serve_store(command, args, reply);
        return true;
    }
    if (addon == "deep-link") {
        if (command != "get_current")
            return false;
        reply(m_links.current());
        return true;
    }
    if (addon == "process") {
        if (command == "exit") {
            auto code = args.is_object() ? args.find("code") : args.end();
            // Stays 0 when the code is absent or null.
            int exit_code = 0;
            if (args.is_object() && code != args.end() && !code->is_null()) {
                if (!code->is_number_integer() || code->get<std::int64_t>() < INT32_MIN || code->get<std::int64_t>() > INT32_MAX) {
                    reply(make_error("invalid args `code` for command `exit`: invalid type: " + kind_of(*code) + ", expected i32"));
                    return true;
                }
                exit_code = static_cast<int>(code->get<std::int64_t>());
            }
            // The reply goes out before the hook, which may end the process and leave no chance to
            // answer.
            reply(Json());
            if (m_hooks.exit)
                m_hooks.exit(exit_code);
            return true;
        }
        if (command == "restart") {
            reply(Json());
            if (m_hooks.restart)
                m_hooks.restart();
            return true;
        }
        return false;
    }
    if (addon == "updater") {
        if (command != "check" && command != "download" && command != "install" && command != "download_and_install")
            return false;
        std::optional<std::uint64_t> channel_id;
        // Checked on the caller's thread, so a malformed channel is rejected at once, even in a
        // build without an updater.
        if (command == "download" || command == "download_and_install") {
            auto id = channel_arg(command, args, "onEvent");
            if (id.is_error()) {
                reply(make_error(id.error()));
                return true;
            }
            channel_id = id.value();
        }
        if (!m_updater) {
            reply(make_error(std::string("this build has no update server")));
            return true;
        }
        // Stays empty without a channel id or an opener; the download then runs without reporting
        // progress.
        std::function<bool(Json const&)> send;
        if (channel_id && channel)
            send = channel(*channel_id);
        std::lock_guard lock(m_mutex);
        // The command is copied because the view may not outlive this call. The updater is used
        // through its pointer when the job runs, so it must outlive the host.
        m_jobs.push_back([this, command = std::string(command), reply = std::move(reply), send = std::move(send)] {
            // Refers to the job's own `send`, so it is valid only while the job runs. The result
            // of sending is ignored: a lost message does not stop the download.
            UpdateProgress progress = [&send](Json const& message) {
                if (send)
                    (void)send(message);
            };
            if (command == "check") {
                auto found = m_updater->check();
                if (found.is_error())
                    return reply(make_error(found.error()));
                // No update found is a success, answered with null.
                return reply(found.value() ? m_updater->describe(*found.value()) : Json());
            }
            if (command == "download")
                return reply(to_answer(m_updater->download(progress)));
            if (command == "install")
                return reply(to_answer(m_updater->install()));
            reply(to_answer(m_updater->download_and_install(progress)));
        });
        m_wake.notify_all();
        return true;
    }
    return false;
}

}
