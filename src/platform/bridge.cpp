#include "platform/bridge.hpp"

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
    Json message = Json::parse(json_text, nullptr, false);
    if (message.is_string())
        message = Json::parse(message.get<std::string>(), nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return make_error(std::string("invalid IPC message: expected an object {cmd, args}"));
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get<std::string>().empty())
        return make_error(std::string("invalid IPC message: \"cmd\" must be a command name"));
    IpcCall call;
    call.cmd = cmd->get<std::string>();
    auto args = message.find("args");
    call.args = args == message.end() ? Json() : *args;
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

Json reply_envelope(Answer const& answer)
{
    Json envelope = Json::object();
    if (answer.has_value()) {
        envelope["ok"] = true;
        envelope["value"] = answer.value();
    } else {
        envelope["ok"] = false;
        envelope["error"] = answer.error();
    }
    return envelope;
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
