// Self-update against a fake update server on loopback (https, a certificate made for the test):
// archives built here, signed by the minisign command with keys it generates in this run, and the
// table of what must install and what must be refused with the installation left untouched.

#include "addons/addon_host.hpp"
#include "addons/archive.hpp"
#include "addons/minisign.hpp"
#include "addons/updater.hpp"
#include "fakes/jira/fake_jira.hpp"
#include "shell/desktop_session.hpp"
#include "support/temp_env.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kolvex::addons {
namespace {

using Plain = nlohmann::json;
using testing::read_text;

// Replaces the file's content. The unnamed stream closes at the end of the statement, so a command
// started on the next line reads the complete file.
void write_text(std::filesystem::path const& path, std::string const& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string base64(std::string const& bytes)
{
    // The length macro counts the closing NUL: 3 bytes need 4 characters and the NUL, so 5. The
    // resize below cuts the string back to the 4 characters, without which a NUL would end up in
    // the manifest and the key setting.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The default initialisers let a test name only the fields it cares about. When `link` is set,
// `content` and `mode` are ignored. The default mode is not executable, so a program entry has to
// ask for 0755.
struct Entry {
    std::string path {};
    std::string content {}; // a file's bytes
    std::optional<std::string> link {}; // a symbolic link's target instead
    unsigned mode = 0644;
};

// A .tar.gz made entry by entry, names exactly as given (".." and absolute ones included).
std::string make_tar_gz(std::vector<Entry> const& entries)
{
    // The finished archive must fit in this 1 MiB. The largest one made here carries 64 KiB of
    // random bytes.
    std::vector<char> buffer(1 << 20);
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (auto const& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        if (item.link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.link->c_str());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, item.mode);
            // The size goes into the tar header, so it must be known before the header is written,
            // and the data after it must match. A link has no data, only its target.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        }
        archive_write_header(writer, entry);
        if (!item.link)
            archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    // Closing writes out what the compressor still holds and the end of the archive. Only then is
    // `used` the final length, so the string is taken from the buffer after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return std::string(buffer.data(), used);
}

// Keys and signatures from the minisign command, made once for the whole suite.
class Signer {
public:
    explicit Signer(std::filesystem::path dir)
        : m_dir(std::move(dir))
    {
        std::filesystem::create_directories(m_dir);
        // -W makes a key without a password, so no command stops to ask for one, and -f replaces
        // existing key files. A failure is only recorded here, since ASSERT cannot be used in a
        // constructor.
        int status = test::run_command({ "minisign", "-G", "-W", "-f", "-p", (m_dir / "key.pub").string(), "-s", (m_dir / "key.sec").string() });
        EXPECT_EQ(status, 0) << "minisign -G failed";
    }
    // The key as the build setting carries it: the base64 of the public-key file.
    std::string public_key_setting() const { return base64(read_text(m_dir / "key.pub")); }

    // The signature file's text for `bytes`.
    std::string sign(std::string const& bytes, bool legacy = false) const
    {
        // Each call reuses the same payload and signature files and returns the signature as text,
        // so earlier results stay valid when the files are overwritten.
        auto file = m_dir / "payload";
        write_text(file, bytes);
        // -x names the signature file and -t sets the trusted comment, the signed line that one of
        // the refusal cases edits.
        std::vector<std::string> argv { "minisign", "-S", "-s", (m_dir / "key.sec").string(), "-m", file.string(), "-x",
            (m_dir / "payload.minisig").string(), "-t", "kolvex test update" };
        // -l asks for the older format, which signs the bytes themselves and not a hash of them.
        // The updater is expected to accept both.
        if (legacy)
            argv.push_back("-l");
        int status = test::run_command(argv);
        EXPECT_EQ(status, 0) << "minisign -S failed";
        return read_text(m_dir / "payload.minisig");
    }

private:
    std::filesystem::path m_dir;
};

// Keys and certificate are made once and shared by the tests of the suite, while the server, the
// manifest and the installation are new for each test. A test sets what is served, usually through
// publish, then builds an Updater from options() and compares the folder afterwards.
class UpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The key folder comes first because the signers and the certificate are written inside
        // it. TearDownTestSuite deletes it last for the same reason.
        keys = new testing::TempDir();
        signer = new Signer(keys->path() / "main");
        other_signer = new Signer(keys->path() / "other");
        tls = new fake::TlsFiles(fake::make_self_signed_certificate(keys->path()));
    }
    static void TearDownTestSuite()
    {
        delete other_signer;
        delete signer;
        delete tls;
        delete keys;
    }

    void SetUp() override
    {
        server = std::make_unique<fake::FakeJira>(fake::FakeJira::Options { .tls = *tls });
        // The handlers read `manifest` and `served_archive` when a request arrives, so a test can
        // change them at any time after SetUp without adding a route.
        server->route("GET", "/api/updates/latest.json", [this](fake::FakeRequest const&, std::smatch const&) {
            return fake::FakeResponse::text(200, manifest, "application/json");
        });
        server->route("GET", "/files/kolvex-1.1.0.tar.gz", [this](fake::FakeRequest const&, std::smatch const&) {
            return fake::FakeResponse::text(200, served_archive, "application/gzip");
        });
        // The installation lies two levels below the test's root, so an entry that climbs out of
        // it by a step or two still lands inside the temporary folder, where snapshot sees it.
        install_dir = root.path() / "opt" / "kolvex";
        std::filesystem::create_directories(install_dir / "share");
        write_text(install_dir / "kolvex", "old program");
        // No test archive holds this file, so its absence after an update shows that the folder
        // was replaced and not merely written over.
        write_text(install_dir / "share" / "old.txt", "old data");
        chmod((install_dir / "kolvex").c_str(), 0755);
    }

    // Publishes `archive` (signed as given) as version `version`.
    void publish(std::string const& version, std::string const& archive, std::string const& signature)
    {
        served_archive = archive;
        // The signature travels as the base64 of the whole signature file. The second platform
        // carries an unusable signature and address, so an updater that picked the wrong entry
        // would fail. The file name in the address stays the same whatever `version` says.
        manifest = Json { { "version", version }, { "notes", "Faster sync" }, { "pub_date", "2026-05-01T10:00:00Z" },
            { "platforms",
                { { "linux-x86_64", { { "signature", base64(signature) }, { "url", server->base_url() + "/files/kolvex-1.1.0.tar.gz" } } },
                    { "darwin-aarch64", { { "signature", "x" }, { "url", "https://example.invalid/mac.tar.gz" } } } } } }
                       .dump();
    }

    UpdaterOptions options() const
    {
        // The running version is fixed at 1.0.9 and is not read from the installed files. The test
        // certificate is self-signed, so it is named as the authority for the connection to
        // succeed.
        return { .endpoint = server->base_url() + "/api/updates/latest.json",
            .public_key = signer->public_key_setting(),
            .current_version = "1.0.9",
            .install_dir = install_dir,
            .program_name = "kolvex",
            .ca_file = tls->certificate };
    }

    // What the installation folder and its parent hold, to compare before and after a refusal.
    std::string snapshot() const
    {
        std::string listing;
        // Walks the whole root and not just the installation, so a leftover staging folder or an
        // escaped file changes the listing too. Permissions are not part of it.
        for (auto const& entry : std::filesystem::recursive_directory_iterator(root.path())) {
            listing += entry.path().string();
            if (entry.is_regular_file())
                listing += "=" + read_text(entry.path());
            listing += "\n";
        }
        return listing;
    }

    static inline testing::TempDir* keys = nullptr;
    static inline Signer* signer = nullptr;
    static inline Signer* other_signer = nullptr;
    static inline fake::TlsFiles* tls = nullptr;

    testing::TempDir root;
    std::filesystem::path install_dir;
    std::unique_ptr<fake::FakeJira> server;
    std::string manifest;
    std::string served_archive;
};

std::string const good_archive_of(std::string const& program)
{
    // Besides the program it holds a relative link that stays inside the folder: share/latest
    // leads to share/notes.txt. Such links must be accepted, unlike the ones in the refusal cases.
    return make_tar_gz({ { .path = "kolvex", .content = program, .mode = 0755 }, { .path = "share/notes.txt", .content = "new data" },
        { .path = "share/latest", .link = "notes.txt" } });
}

TEST_F(UpdaterTest, ASignedNewerArchiveIsInstalledBySwappingTheFolder)
{
    // The second round installs over the result of the first. It still finds an update because
    // options() goes on reporting 1.0.9 as the current version.
    for (bool legacy : { false, true }) {
        std::string archive = good_archive_of(legacy ? "new program (legacy signature)" : "new program");
        publish("1.1.0", archive, signer->sign(archive, legacy));
        Updater updater(options());
        // check has three outcomes: an error, success with nothing newer, and success with an
        // update, hence the two assertions.
        auto found = updater.check();
        ASSERT_TRUE(found.has_value()) << found.error();
        ASSERT_TRUE(found.value().has_value());
        EXPECT_EQ(Plain(updater.describe(*found.value())),
            Plain::parse(R"({"version":"1.1.0","currentVersion":"1.0.9","notes":"Faster sync","date":"2026-05-01T10:00:00Z"})"));

        std::vector<std::string> events;
        std::size_t received = 0;
        auto installed = updater.download_and_install([&](Json const& message) {
            events.push_back(message["event"]);
            if (message["event"] == "Started") {
                EXPECT_EQ(message["contentLength"], archive.size());
            }
            // The chunk lengths are increments and not running totals, so their sum must come to
            // the size of the archive.
            if (message["event"] == "Progress")
                received += message["chunkLength"].get<std::size_t>();
        });
        ASSERT_TRUE(installed.has_value()) << installed.error();
        EXPECT_EQ(events.front(), "Started");
        EXPECT_EQ(events.back(), "Finished");
        EXPECT_EQ(received, archive.size());
        EXPECT_EQ(read_text(install_dir / "kolvex"), legacy ? "new program (legacy signature)" : "new program");
        // Read through the link, so this shows both that the link was unpacked as one and that its
        // target was.
        EXPECT_EQ(read_text(install_dir / "share" / "latest"), "new data");
        EXPECT_FALSE(std::filesystem::exists(install_dir / "share" / "old.txt"));
        // Counts what lies beside the installation in opt; only the folder itself may remain.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install_dir.parent_path()), {}), 1)
            << "the old version and the staging folder are gone";
    }
}

TEST_F(UpdaterTest, WhatIsNotTrustedOrNotSafeIsRefusedAndNothingChanges)
{
    std::string good = good_archive_of("new program");
    std::string flipped = good;
    // One changed bit in the middle keeps the length the same, so only the signature can tell the
    // difference.
    flipped[flipped.size() / 2] ^= 0x01;
    std::string signature = signer->sign(good);
    // The trusted comment edited after signing (its global signature no longer matches).
    std::string tampered = signature;
    // The leading newline matters: the file's first line begins with "untrusted comment: ", which
    // contains the same words, and a search without the newline would stop there. The X then goes
    // straight after the prefix, giving "Xkolvex test update".
    auto comment = tampered.find("\ntrusted comment: ");
    ASSERT_NE(comment, std::string::npos);
    tampered.insert(comment + std::string("\ntrusted comment: ").size(), "X");
    // Each escaping archive also holds a proper program, so the bad entry is the only reason to
    // refuse it. The absolute path points into the test's own root, where a file written by
    // mistake would be noticed and removed with the folder.
    std::string traversal = make_tar_gz({ { .path = "kolvex", .content = "p", .mode = 0755 }, { .path = "../escaped", .content = "x" } });
    std::string absolute = make_tar_gz({ { .path = "kolvex", .content = "p", .mode = 0755 },
        { .path = (root.path() / "absolute-escape").string(), .content = "x" } });
    // Seen from opt/kolvex/share, ".." is the installation, "../.." is opt and "../../.." is the
    // test's root, so the target lies outside.
    std::string symlink_out = make_tar_gz({ { .path = "kolvex", .content = "p", .mode = 0755 }, { .path = "share/out", .link = "../../.." } });
    std::string symlink_abs = make_tar_gz({ { .path = "kolvex", .content = "p", .mode = 0755 }, { .path = "etc", .link = "/etc" } });
    std::string no_program = make_tar_gz({ { .path = "bin/other", .content = "p", .mode = 0755 } });
    std::string not_executable = make_tar_gz({ { .path = "kolvex", .content = "p", .mode = 0644 } });

    struct Case {
        char const* what;
        std::string version;
        std::string archive; // served
        std::string signature; // published
        std::string error; // a part of the expected error
    };
    // The rows follow the stages of an update. The first four must fail on the signature. The two
    // version rows are correctly signed and fail only for not being above 1.0.9. The last six are
    // signed over the very bytes served, so they get past the signature and must be stopped by the
    // checks on the archive's contents.
    for (auto const& [what, version, archive, sig, error] : std::vector<Case> {
             { "flipped byte", "1.1.0", flipped, signature, "signature does not match" },
             { "wrong key id", "1.1.0", good, other_signer->sign(good), "signed with another key" },
             { "tampered trusted comment", "1.1.0", good, tampered, "trusted comment was changed" },
             { "unsigned", "1.1.0", good, "not a signature", "not a minisign signature" },
             { "older version", "1.0.8", good, signature, "no update is available" },
             { "same version", "1.0.9", good, signature, "no update is available" },
             { "traversal archive", "1.1.0", traversal, signer->sign(traversal), "outside its folder" },
             { "absolute path archive", "1.1.0", absolute, signer->sign(absolute), "outside its folder" },
             { "symlink leaving the folder", "1.1.0", symlink_out, signer->sign(symlink_out), "link leaving its folder" },
             { "absolute symlink", "1.1.0", symlink_abs, signer->sign(symlink_abs), "link leaving its folder" },
             { "archive without the program", "1.1.0", no_program, signer->sign(no_program), "does not hold the program" },
             { "program not executable", "1.1.0", not_executable, signer->sign(not_executable), "does not hold the program" },
         }) {
        publish(version, archive, sig);
        std::string before = snapshot();
        Updater updater(options());
        // An empty callback is passed, so progress reports are optional for the caller.
        auto result = updater.download_and_install({});
        ASSERT_TRUE(result.is_error()) << what;
        EXPECT_NE(result.error().find(error), std::string::npos) << what << ": " << result.error();
        EXPECT_EQ(snapshot(), before) << what;
        // From opt/kolvex, "../escaped" would be opt/escaped. The comparison above covers the path
        // already; this line names the culprit if it ever appears.
        EXPECT_FALSE(std::filesystem::exists(root.path() / "opt" / "escaped")) << what;
        EXPECT_FALSE(std::filesystem::exists(root.path() / "absolute-escape")) << what;
    }
}

TEST_F(UpdaterTest, ManifestsThatAreNotUsableAreClearErrors)
{
    struct Case {
        std::string manifest;
        std::string error;
    };
    // Each body gets one step further than the ones before it: JSON object, version, platform
    // list, entry for this platform, https address, signature. "[]" is valid JSON but not an
    // object, and gets the same text as the HTML page.
    for (auto const& [body, error] : std::vector<Case> {
             { "<html>maintenance</html>", "the update manifest is not JSON" },
             { "[]", "the update manifest is not JSON" },
             { R"({"notes":"x","platforms":{}})", "no valid version" },
             { R"({"version":"one","platforms":{}})", "no valid version" },
             { R"({"version":"1.2.0"})", "lists no platforms" },
             { R"({"version":"1.2.0","platforms":{"windows-x86_64":{"signature":"s","url":"https://x/y"}}})", "no update for linux-x86_64" },
             { R"({"version":"1.2.0","platforms":{"linux-x86_64":{"signature":"s","url":"http://plain/y"}}})", "no https address" },
             { R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://x/y"}}})", "no signature" },
         }) {
        // Set directly and not through publish, since publish can only build a well-formed
        // manifest. No archive is needed because check stops at the manifest.
        manifest = body;
        Updater updater(options());
        auto checked = updater.check();
        ASSERT_TRUE(checked.is_error()) << body;
        EXPECT_NE(checked.error().find(error), std::string::npos) << body << ": " << checked.error();
    }
    // The endpoint itself must be https.
    auto plain = options();
    // The exact text matters: it must be the refusal of the scheme and not a failed connection to
    // that port.
    plain.endpoint = "http://127.0.0.1:1/latest.json";
    EXPECT_EQ(Updater(plain).check().error(), "updates are fetched over https only");
    plain.endpoint = "";
    EXPECT_EQ(Updater(plain).check().error(), "this build has no update server");
}

TEST_F(UpdaterTest, TheDownloadStopsAtItsSizeCap)
{
    // Bytes that do not compress, so that the archive itself is large.
    std::string noise(64 * 1024, '\0');
    // Random bytes keep gzip from shrinking the 65536 bytes. Left as zeros they would compress to
    // a small fraction and might slip under the cap of 1024.
    randombytes_buf(noise.data(), noise.size());
    std::string archive = good_archive_of(noise);
    // The signature is valid, so the size is the only thing left to refuse.
    publish("1.1.0", archive, signer->sign(archive));
    auto capped = options();
    capped.max_download = 1024;
    Updater updater(capped);
    auto result = updater.download({});
    ASSERT_TRUE(result.is_error());
    EXPECT_NE(result.error().find("larger than"), std::string::npos) << result.error();
    EXPECT_EQ(read_text(install_dir / "kolvex"), "old program");
}

TEST_F(UpdaterTest, AnInstallationTheUserCannotWriteIsLeftToThePackageManager)
{
    std::string archive = good_archive_of("new program");
    std::string before = snapshot();
    // As root every folder is writable, so the check runs as an unprivileged user; otherwise the
    // folder is made read-only.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Opens the test's root to everyone, so the unprivileged child can reach the installation and
    // is refused by that folder's own permissions, not on the way to it.
    std::filesystem::permissions(root.path(), std::filesystem::perms::all);
    // The child gives up its rights or works on read-only folders and sends the outcome back
    // through the pipe. The parent keeps its own user, which it needs for restoring the modes and
    // for the later tests.
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        if (geteuid() == 0) {
            // The group has to go first: once the user id is no longer root, changing the group is
            // not permitted. If either call fails, exit code 3 makes the parent's assertion fail
            // instead of testing as root.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
        } else {
            chmod(install_dir.c_str(), 0555);
            chmod(install_dir.parent_path().c_str(), 0555);
        }
        // Calls the install step directly, with no server or signature involved, so the text can
        // come only from the attempt to write the folder.
        auto result = install_archive(archive, install_dir, "kolvex");
        std::string text = result.is_error() ? result.error() : "installed";
        (void)!write(pipe_fds[1], text.data(), text.size());
        // _exit skips destructors and exit handlers. A normal return would let the child delete
        // the temporary folder and go on running tests beside the parent.
        _exit(0);
    }
    // The parent must drop its copy of the write end; otherwise the read loop would never see the
    // end of the data and would hang. Reading finishes before waitpid, so the child cannot be
    // stuck on a full pipe.
    close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Restored before the assertion below, which may leave the test early, so that the temporary
    // folder can still be removed.
    chmod(install_dir.c_str(), 0755);
    chmod(install_dir.parent_path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, system_managed_text);
    // The modes changed above do not disturb this comparison, since the snapshot holds only paths
    // and contents.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(UpdaterTest, ThePagesCommandsRunOffTheCallingThreadWithProgress)
{
    std::string archive = good_archive_of("new program");
    publish("1.1.0", archive, signer->sign(archive));
    testing::TempDir data;
    SettingsStores stores({ .dir = data.path() });
    DeepLinks links;
    Updater updater(options());
    AddonHost host(stores, links, &updater, {});

    // This mutex guards the answers and the messages, both of which are filled in by callbacks
    // that may run on another thread.
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::pair<std::uint64_t, std::string>> messages;
    std::optional<AddonAnswer> checked, installed;
    auto wait_for = [&](std::optional<AddonAnswer>& answer) {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so an answer that came before the wait is not
        // missed. After 20 seconds without one the result is false and the test fails instead of
        // hanging.
        return done.wait_for(lock, std::chrono::seconds(20), [&] { return answer.has_value(); });
    };
    auto keep = [&](std::optional<AddonAnswer>& slot) {
        return [&](AddonAnswer answer) {
            std::lock_guard lock(mutex);
            slot = std::move(answer);
            done.notify_all();
        };
    };
    // The host turns a channel id into a function that takes the messages. The id is captured by
    // value because that function is called after the opener has returned; the rest are locals of
    // the test and may be captured by reference.
    ChannelOpener channel = [&](std::uint64_t id) {
        return [&, id](Json const& message) {
            std::lock_guard lock(mutex);
            messages.emplace_back(id, message["event"].get<std::string>());
            return true;
        };
    };
    // The return value says only that the command was accepted. Its outcome arrives later through
    // keep, hence the wait.
    ASSERT_TRUE(host.handle("updater", "check", Json::object(), keep(checked), channel));
    ASSERT_TRUE(wait_for(checked));
    ASSERT_TRUE(checked->has_value()) << checked->error();
    EXPECT_EQ(checked->value()["version"], "1.1.0");

    std::optional<AddonAnswer> refused;
    // A malformed channel is found while reading the arguments, so the answer is expected before
    // handle returns, and the next line looks at it without waiting.
    ASSERT_TRUE(host.handle("updater", "download_and_install", Json { { "onEvent", "channel 9" } }, keep(refused), channel));
    ASSERT_TRUE(refused && refused->is_error());
    EXPECT_EQ(refused->error(), "invalid args `onEvent` for command `download_and_install`: invalid channel value `channel 9`, expected a string in the `__CHANNEL__:ID` format");

    ASSERT_TRUE(host.handle("updater", "download_and_install", Json { { "onEvent", "__CHANNEL__:9" } }, keep(installed), channel));
    ASSERT_TRUE(wait_for(installed));
    ASSERT_TRUE(installed->has_value()) << installed->error();
    EXPECT_EQ(read_text(install_dir / "kolvex"), "new program");
    std::lock_guard lock(mutex);
    // At least Started, one Progress and Finished; the number of Progress messages depends on how
    // the download is split. The number 9 in each pair is the id taken from "__CHANNEL__:9".
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), std::make_pair(std::uint64_t(9), std::string("Started")));
    EXPECT_EQ(messages.back(), std::make_pair(std::uint64_t(9), std::string("Finished")));
}

TEST(UpdateVersions, OnlyANewerVersionCounts)
{
    struct Case {
        char const* a;
        char const* b;
        int order;
    };
    // Numbers compare as numbers, so 1.0.9 is below 1.0.10 and rc.2 below rc.10. A leading v and
    // anything after "+" do not count. A pre-release is below its release, a shorter one below its
    // own extension (alpha, alpha.1), and beta beats alpha.9 because the first differing part
    // decides.
    for (auto const& [a, b, order] : std::initializer_list<Case> {
             { "1.0.9", "1.0.10", -1 }, { "1.1.0", "1.0.9", 1 }, { "v2.0.0", "2.0.0", 0 }, { "1.0.9+build.5", "1.0.9", 0 },
             { "1.1.0-rc.1", "1.1.0", -1 }, { "1.1.0-rc.2", "1.1.0-rc.10", -1 }, { "1.1.0-alpha", "1.1.0-alpha.1", -1 },
             { "1.1.0-beta", "1.1.0-alpha.9", 1 }, { "10.0.0", "9.99.99", 1 } }) {
        auto x = parse_version(a);
        auto y = parse_version(b);
        ASSERT_TRUE(x && y) << a << " " << b;
        EXPECT_EQ(compare_versions(*x, *y), order) << a << " vs " << b;
        // The swapped comparison must give the exact opposite, which also holds for equal versions
        // since -0 is 0.
        EXPECT_EQ(compare_versions(*y, *x), -order) << b << " vs " << a;
    }
    // Exactly three numbers are required, without leading zeros or a sign. After a hyphen there
    // must be a pre-release, and none of its dot-separated parts may be empty.
    for (char const* bad : { "", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1.0.0-", "1.0.0-a..b", "-1.0.0" })
        EXPECT_FALSE(parse_version(bad).has_value()) << bad;
}

}
}
