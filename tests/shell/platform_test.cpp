// The shell's pieces that need no display: asset look-up and the bridge's message rules.

#include "platform/assets.hpp"
#include "platform/bridge.hpp"
#include "platform/library_logs.hpp"

#include <glib.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kolvex::platform {
namespace {

TEST(Assets, LookupFallsBackToHtmlThenIndex)
{
    // Look-up decodes percent escapes (%66 is f), then tries the name as it stands, then with
    // .html added, so /popover finds popover.html. Whatever is still unknown gets index.html,
    // including paths that climb with dots, plain or escaped.
    AssetTable table = fixture_assets();
    struct Case {
        char const* request;
        char const* served;
    };
    for (auto [request, served] : std::initializer_list<Case> {
             { "/index.html", "index.html" }, { "/popover.html", "popover.html" }, { "/popover", "popover.html" },
             { "/fixture.js", "fixture.js" }, { "/%66ixture.js", "fixture.js" }, { "/", "index.html" },
             { "/missing.js", "index.html" }, { "/../../etc/passwd", "index.html" }, { "/%2e%2e/index.html", "index.html" },
             { "", "index.html" } }) {
        auto const* asset = find_asset(table, request);
        ASSERT_NE(asset, nullptr) << request;
        EXPECT_EQ(asset->path, served) << request;
    }
    // With no entries there is no index to fall back to, the one case here that answers null.
    EXPECT_EQ(find_asset(AssetTable {}, "/index.html"), nullptr);
}

TEST(Assets, EveryEntryDecompressesToItsFileWithItsType)
{
    AssetTable table = fixture_assets();
    ASSERT_GE(table.entries.size(), 3u);
    for (auto const& asset : table.entries) {
        // Each entry is unpacked and its length compared with the size recorded in the table, the
        // same figure the damaged entry below gets wrong.
        auto bytes = read_asset(table, asset);
        ASSERT_TRUE(bytes.has_value()) << asset.path;
        EXPECT_EQ(bytes.value().size(), asset.size);
    }
    auto const* index = find_asset(table, "/index.html");
    EXPECT_EQ(index->mime, "text/html; charset=utf-8");
    EXPECT_NE(read_asset(table, *index).value().find("<title>Kolvex</title>"), std::string::npos);
    EXPECT_EQ(find_asset(table, "/fixture.js")->mime, "text/javascript; charset=utf-8");

    // A damaged entry is reported, not served.
    EmbeddedAsset broken = *index;
    // The copy keeps its compressed data but claims one byte more than that data unpacks to, so
    // reading must end in an error instead of returning short content.
    broken.size += 1;
    EXPECT_TRUE(read_asset(table, broken).is_error());
}

TEST(Bridge, MessagesAreObjectsWithACommandName)
{
    auto call = parse_ipc_message(R"({"cmd":"start_timer","args":{"issueKey":"A-1"}})");
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call.value().cmd, "start_timer");
    EXPECT_EQ(call.value().args, Json::parse(R"({"issueKey":"A-1"})"));

    // A message may also be a JSON string that holds the object as text; it is unwrapped before
    // the same rules apply. Absent args come out as null, not as an empty object.
    auto as_text = parse_ipc_message(R"("{\"cmd\":\"has_config\"}")");
    ASSERT_TRUE(as_text.has_value());
    EXPECT_EQ(as_text.value().cmd, "has_config");
    EXPECT_TRUE(as_text.value().args.is_null());

    // Refused are text that is not JSON, JSON that is no object, and objects whose cmd is absent,
    // empty or not a string.
    for (auto const* bad : { "", "42", "null", "[]", R"({"args":{}})", R"({"cmd":""})", R"({"cmd":7})", "{broken" })
        EXPECT_TRUE(parse_ipc_message(bad).is_error()) << bad;
}

TEST(Bridge, OnlyOurOriginIsOurs)
{
    for (auto const* uri : { "kolvex-app://localhost/index.html", "kolvex-app://localhost/popover.html?x=1" })
        EXPECT_TRUE(is_own_page(uri)) << uri;
    // The host must match in full and be followed by a slash: localhost.evil merely starts the
    // same way, and the bare origin without a path does not count either.
    for (auto const* uri : { "kolvex-app://localhost.evil/index.html", "kolvex-app://other/index.html", "kolvex-app://localhost",
             "https://localhost/index.html", "about:blank", "", "file:///index.html" })
        EXPECT_FALSE(is_own_page(uri)) << uri;
    // Only the http and https schemes pass in these cases; the program's own kolvex scheme is not
    // a web address.
    for (auto const* uri : { "https://example.com/", "http://127.0.0.1:27420/x" })
        EXPECT_TRUE(is_external_web_url(uri)) << uri;
    for (auto const* uri : { "file:///etc/passwd", "javascript:alert(1)", "kolvex://open", "ftp://x", "" })
        EXPECT_FALSE(is_external_web_url(uri)) << uri;
}

TEST(Bridge, ResponderAnswersExactlyOnce)
{
    // Two threads race to answer through copies that share one state. Either may win, so the test
    // checks the count and not which answer arrived; the counter is atomic in case both got
    // through.
    std::atomic<int> answers = 0;
    Answer last;
    {
        Responder responder([&](Answer answer) {
            ++answers;
            last = std::move(answer);
        });
        Responder copy = responder;
        std::thread first([&] { copy.answer(Json(1)); });
        std::thread second([&] { responder.answer(make_error(std::string("late"))); });
        first.join();
        second.join();
        EXPECT_TRUE(responder.answered());
    }
    // Checked after the scope has closed, so it also shows that destroying copies of an answered
    // responder adds no second answer.
    EXPECT_EQ(answers, 1);

    // Unanswered, the last copy to go answers for it.
    answers = 0;
    {
        Responder responder([&](Answer answer) {
            ++answers;
            last = std::move(answer);
        });
        Responder copy = responder;
    }
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(last.is_error());
    EXPECT_EQ(last.error(), "internal error: command dropped");

    // A null inside the value is kept, and a null value still gets its own key, as the third case
    // shows.
    EXPECT_EQ(reply_envelope(Json::parse(R"({"a":null})")), R"({"ok":true,"value":{"a":null}})");
    EXPECT_EQ(reply_envelope(make_error(std::string("no \"quoted\"\n"))), R"({"ok":false,"error":"no \"quoted\"\n"})");
    EXPECT_EQ(reply_envelope(Json()), R"({"ok":true,"value":null})");
    // Text written for the answer goes in as it is.
    Answer const written = kolvex::WireValue::from_text(R"({"b":[1,2]})");
    EXPECT_EQ(reply_envelope(written), R"({"ok":true,"value":{"b":[1,2]}})");
    // The envelope must be the same whether it is given the bare value or an Answer holding text,
    // an error or JSON.
    EXPECT_EQ(reply_envelope(Answer(written)), R"({"ok":true,"value":{"b":[1,2]}})");
    EXPECT_EQ(reply_envelope(Answer(make_error(std::string("no")))), R"({"ok":false,"error":"no"})");
    EXPECT_EQ(reply_envelope(Answer(Json(5))), R"({"ok":true,"value":5})");
}
TEST(LibraryLogs, GLibRecordsJoinTheProgramsLoggingAndItsFilter)
{
    // Records are kept in memory as level and text, so the expected lines hold no time stamps.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    sink->set_pattern("%l %v");
    auto logger = std::make_shared<spdlog::logger>("kolvex", sink);
    logger->set_level(spdlog::level::warn);
    // The default logger is global to the process; it is put back before the check so that later
    // tests do not log into this sink.
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(logger);
    route_library_logs();
    g_log_structured("Gtk", G_LOG_LEVEL_WARNING, "MESSAGE", "a widget misbehaved");
    g_log_structured("WebKit", G_LOG_LEVEL_CRITICAL, "MESSAGE", "assertion failed");
    g_log_structured("Gdk", G_LOG_LEVEL_DEBUG, "MESSAGE", "below the filter");
    g_log_structured("Gdk", G_LOG_LEVEL_INFO, "MESSAGE", "also below the filter");
    spdlog::set_default_logger(previous);
    // The domain becomes a prefix and GLib's critical level maps to error. The debug and info
    // records fall below the warn level and leave nothing.
    EXPECT_EQ(sink->last_formatted(), (std::vector<std::string> { "warning Gtk: a widget misbehaved\n", "error WebKit: assertion failed\n" }));
}

}
}
