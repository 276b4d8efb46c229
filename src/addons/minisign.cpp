/*
 * Parses minisign keys and signatures from text into fixed-size arrays and checks them with
 * libsodium. Both parsers first unwrap an optional outer base64 layer, split the text into lines
 * and decode the lines that matter, testing sizes before copying. Verification then goes from the
 * key id to the signature over the content, and last to the global signature over the trusted
 * comment. The comment may be relied on only after that last step has passed.
 */
#include "addons/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace kolvex::addons {

namespace {

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    // An upper bound for the decoded size: 56 characters give room for 56 / 4 * 3 + 3 = 45 bytes,
    // of which a key line fills 42.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t size = 0;
    char const* end = nullptr;
    // With an end pointer passed, libsodium stops at the first foreign character without failing,
    // so the end is compared as well to refuse trailing text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n", &size, &end,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The lines are views into `text`, which must outlive them. A final newline adds no empty line, so
// a lone key line still counts as one; blank lines in between are kept and shift the positions the
// parsers use.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// The file's text when `text` is the base64 of a minisign file; else `text` itself.
std::string unwrap(std::string_view text)
{
    text = trim(text);
    // Text that already looks like a minisign file or key line is not decoded: a bare key line is
    // valid base64 itself.
    if (text.starts_with("untrusted comment:") || text.starts_with("RW"))
        return std::string(text);
    if (auto decoded = base64_decode(text)) {
        std::string inner(decoded->begin(), decoded->end());
        if (inner.starts_with("untrusted comment:"))
            return inner;
    }
    return std::string(text);
}

bool ready()
{
    // sodium_init answers 1 when the library was already started, so only negative values mean
    // failure. The static runs it once, even with several threads.
    static bool const initialised = sodium_init() >= 0;
    return initialised;
}

}

std::string key_id_text(std::array<std::uint8_t, 8> const& key_id)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string text;
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        text.push_back(digits[*it >> 4]);
        text.push_back(digits[*it & 0xf]);
    }
    return text;
}

Result<MinisignKey, std::string> parse_minisign_key(std::string_view text)
{
    std::string file = unwrap(text);
    auto lines = lines_of(file);
    std::string_view key_line;
    // Any other layout leaves the key line empty; it decodes to no bytes and fails the size test
    // below.
    if (lines.size() == 1)
        key_line = lines[0];
    else if (lines.size() >= 2 && lines[0].starts_with("untrusted comment:"))
        key_line = lines[1];
    auto bytes = base64_decode(trim(key_line));
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return make_error(std::string("the update public key is not a minisign public key"));
    MinisignKey key;
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets
    // 2 and 10.
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.public_key.data(), bytes->data() + 10, 32);
    return key;
}

Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view text)
{
    std::string file = unwrap(text);
    auto lines = lines_of(file);
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
        return make_error(std::string("the signature is not a minisign signature"));
    auto signature_line = base64_decode(trim(lines[1]));
    // 74 bytes are 2 + 8 + 64. The size is tested before the two letters are read, so a short line
    // is never indexed.
    if (!signature_line || signature_line->size() != 74 || (*signature_line)[0] != 'E'
        || ((*signature_line)[1] != 'd' && (*signature_line)[1] != 'D'))
        return make_error(std::string("the signature is not a minisign signature"));
    auto global = base64_decode(trim(lines[3]));
    if (!global || global->size() != 64)
        return make_error(std::string("the signature's trusted comment has no valid global signature"));
    MinisignSignature signature;
    signature.prehashed = (*signature_line)[1] == 'D';
    std::memcpy(signature.key_id.data(), signature_line->data() + 2, 8);
    std::memcpy(signature.signature.data(), signature_line->data() + 10, 64);
    // Copied into a string of its own, because the lines point into the local `file`. The exact
    // text matters: the global signature covers it byte for byte.
    signature.trusted_comment = std::string(lines[2].substr(std::string_view("trusted comment: ").size()));
    std::memcpy(signature.global_signature.data(), global->data(), 64);
    return signature;
}

Result<void, std::string> verify_minisign(MinisignKey const& key, MinisignSignature const& signature, std::span<std::uint8_t const> bytes)
{
    if (!ready())
        return make_error(std::string("the signature cannot be checked: libsodium did not start"));
    // The id is not proof of anything; comparing it first gives a clearer error than a failed
    // signature would.
    if (signature.key_id != key.key_id)
        return make_error("the update is signed with another key (key id " + key_id_text(signature.key_id) + ", expected "
            + key_id_text(key.key_id) + ")");
    bool valid = false;
    if (signature.prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash {};
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, hash.size());
        // In slices: the hash takes a length it can hold whatever the size of the archive.
        for (std::size_t at = 0; at < bytes.size(); at += 1 << 20) {
            // An archive of 2.5 MiB is fed as slices of 1, 1 and 0.5 MiB; the result equals
            // hashing it in one go.
            auto slice = bytes.subspan(at, std::min<std::size_t>(1 << 20, bytes.size() - at));
            crypto_generichash_update(&state, slice.data(), slice.size());
        }
        crypto_generichash_final(&state, hash.data(), hash.size());
        valid = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.public_key.data()) == 0;
    } else {
        valid = crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(), key.public_key.data()) == 0;
    }
    if (!valid)
        return make_error(std::string("the update's signature does not match its content"));
    // The signed message is the 64 signature bytes followed directly by the comment text. This
    // ties the comment to this one signature, so a comment from another signed file does not pass.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.public_key.data()) != 0)
        return make_error(std::string("the update signature's trusted comment was changed"));
    return {};
}

}
