#pragma once
// The loopback server on an ephemeral port over a TestApp, and a raw HTTP/1.1 client: each
// request is written byte for byte as the test gives it (missing or repeated headers included)
// on its own connection, and the answer is read whole.

#include "server/server.hpp"
#include "support/temp_env.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kolvex::testing {

struct HttpAnswer {
    int status { 0 };
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case, in order
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
};

// One request. Host is "127.0.0.1:<port>" unless `headers` names a Host (an empty value leaves
// the header out); Content-Length follows the body for POST, PUT, PATCH and DELETE.
struct HttpCall {
    std::string method { "GET" };
    std::string target { "/" };
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // False: no Content-Length even for a POST (a body-less request as curl -X POST sends it).
    bool send_length { true };
};

HttpAnswer send_http(std::uint16_t port, HttpCall const& call);

// The origins tests send.
inline constexpr char const* chrome_origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";
inline constexpr char const* firefox_origin = "moz-extension://0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
inline constexpr char const* safari_origin = "safari-web-extension://5D1E2F3A-4B5C-6D7E-8F90-A1B2C3D4E5F6";

class ServerFixture : public ::testing::Test {
protected:
    static TestApp::Options app_options();

    void SetUp() override;
    void TearDown() override;

    void start(server::ServerOptions options = {});
    std::uint16_t port() const { return m_server->port(); }

    HttpAnswer call(HttpCall const& request) { return send_http(port(), request); }
    HttpAnswer get(std::string target, std::vector<std::pair<std::string, std::string>> headers = {});
    // A JSON POST with the given Origin (none when empty).
    HttpAnswer post_json(std::string target, std::string body, std::string origin = chrome_origin);

    TempHome home;
    TestApp t { app_options() };

private:
    std::unique_ptr<server::RunningServer> m_server;
};

} // namespace kolvex::testing
