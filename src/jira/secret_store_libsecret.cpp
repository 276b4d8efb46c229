#include "jira/secret_store.hpp"

#include "common/names.hpp"

#include <libsecret/secret.h>

#include <string>

namespace kolvex::jira {

namespace {

constexpr char const* SERVICE = names::data_id;

SecretSchema const* schema()
{
    static std::string const name = std::string(names::data_id) + ".Secret";
    static SecretSchema const value = {
        name.c_str(),
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

std::string take_message(GError* error, char const* fallback)
{
    std::string message = error && error->message ? error->message : fallback;
    if (error)
        g_error_free(error);
    return message;
}

class LibsecretStore final : public SecretStore {
public:
    Result<std::optional<std::string>, std::string> lookup(std::string_view key) override
    {
        std::string account(key);
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", SERVICE, "account", account.c_str(), nullptr);
        if (error)
            return make_error("Cannot read from the secret service: " + take_message(error, "unknown failure"));
        if (!secret)
            return std::optional<std::string>();
        std::string value(secret);
        secret_password_free(secret);
        return std::optional<std::string>(std::move(value));
    }

    Result<void, std::string> store(std::string_view key, std::string_view label, std::string_view secret) override
    {
        std::string account(key), text_label(label), value(secret);
        GError* error = nullptr;
        gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, text_label.c_str(), value.c_str(),
            nullptr, &error, "service", SERVICE, "account", account.c_str(), nullptr);
        if (error || !stored)
            return make_error("the desktop's secret service did not take it (is a keyring such as gnome-keyring "
                              "running and unlocked?): "
                + take_message(error, "the secret service refused it"));
        return {};
    }

    Result<void, std::string> clear(std::string_view key) override
    {
        std::string account(key);
        GError* error = nullptr;
        // FALSE without an error only means there was nothing to remove.
        secret_password_clear_sync(schema(), nullptr, &error, "service", SERVICE, "account", account.c_str(), nullptr);
        if (error)
            return make_error("Cannot remove the secret from the secret service: " + take_message(error, "unknown failure"));
        return {};
    }
};

} // namespace

std::unique_ptr<SecretStore> make_libsecret_store() { return std::make_unique<LibsecretStore>(); }

} // namespace kolvex::jira
