#include "platform/bridge.hpp"

#include "host/call_message.hpp"

#include <atomic>
#include <mutex>

namespace kolvex::platform {

struct Responder::Slot {
    explicit Slot(Sink sink)
        : sink(std::move(sink))
    {
    }
    ~Slot()
    {
        if (!done.exchange(true) && sink)
            sink(make_error(std::string("internal error: command dropped")));
    }
    Sink sink;
    std::atomic<bool> done { false };
};

Responder::Responder(Sink sink)
    : m_slot(std::make_shared<Slot>(std::move(sink)))
{
}

void Responder::answer(Answer answer) const
{
    if (m_slot->done.exchange(true))
        return;
    if (m_slot->sink)
        m_slot->sink(std::move(answer));
}

bool Responder::answered() const
{
    return m_slot->done.load();
}

Result<IpcCall, std::string> parse_ipc_message(std::string_view json_text)
{
    // A page may post the message as JSON text: a string, which is flat, so reading it is safe;
    // escaping at most doubles the text of a message within the bound.
    std::string inner;
    auto first = json_text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && json_text[first] == '"') {
        if (json_text.size() > 2 * host::MAX_CALL_BYTES + 2)
            return make_error("invalid IPC message: larger than " + std::to_string(host::MAX_CALL_BYTES) + " bytes");
        Json text = Json::parse(json_text, nullptr, false);
        if (!text.is_string())
            return make_error(std::string("invalid IPC message: expected an object {cmd, args}"));
        inner = std::move(text.get_ref<std::string&>());
        json_text = inner;
    }
    auto parsed = host::parse_call_message(json_text);
    if (parsed.is_error()) {
        if (parsed.error().starts_with("invalid JSON"))
            return make_error(std::string("invalid IPC message: expected an object {cmd, args}"));
        return make_error("invalid IPC message: " + parsed.error());
    }
    Json& message = parsed.value().message;
    if (!message.is_object())
        return make_error(std::string("invalid IPC message: expected an object {cmd, args}"));
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get<std::string>().empty())
        return make_error(std::string("invalid IPC message: \"cmd\" must be a command name"));
    IpcCall call;
    call.cmd = cmd->get<std::string>();
    auto args = message.find("args");
    if (args != message.end())
        call.args = std::move(*args);
    call.repeated_in_args = std::move(parsed.value().repeated_in_args);
    return call;
}

bool is_own_page(std::string_view uri)
{
    std::string prefix = std::string(page_origin) + "/";
    return uri.starts_with(prefix);
}

bool is_external_web_url(std::string_view uri)
{
    return uri.starts_with("https://") || uri.starts_with("http://");
}

std::string reply_envelope(Answer const& answer)
{
    std::string text;
    if (answer.has_value()) {
        text = "{\"ok\":true,\"value\":";
        answer.value().append_to(text);
    } else {
        text = "{\"ok\":false,\"error\":";
        json_text::append_string(text, answer.error());
    }
    text += '}';
    return text;
}

std::string reply_envelope(Answer&& answer)
{
    if (answer.is_error() || !answer.value().is_text())
        return reply_envelope(static_cast<Answer const&>(answer));
    std::string text = std::move(answer.value()).release_text();
    text.insert(0, "{\"ok\":true,\"value\":");
    text += '}';
    return text;
}

std::string not_found_text(std::string_view cmd)
{
    return "Command " + std::string(cmd) + " not found";
}

std::string not_allowed_text(std::string_view cmd)
{
    return "Command " + std::string(cmd) + " not allowed by ACL";
}

}
