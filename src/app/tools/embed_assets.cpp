// kolvex-embed-assets: turns a set of page files into a table linked into the program.
//
//   kolvex-embed-assets --name ui_assets --out-dir DIR [--manifest ui/dist/asset-manifest.json]
//                       --fallback-dir tests/fixtures/pages
//
// The files are those the manifest lists (a JSON array of paths relative to the manifest's folder)
// when the manifest exists, else every file under the fallback folder. Each is compressed with
// Brotli into DIR/<name>.bin, back to back, and DIR/<name>.cpp defines kolvex::platform::<name>()
// over it. The build runs this on every build: a fingerprint of the inputs (paths, sizes, times)
// makes a run with unchanged inputs touch nothing, so nothing recompiles or relinks.

#include <brotli/encode.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char const* tool_version = "kolvex-embed-assets 1";

struct Options {
    std::string name;
    fs::path out_dir;
    std::optional<fs::path> manifest;
    std::optional<fs::path> fallback_dir;
};

struct Input {
    std::string path; // relative, "/"-separated
    fs::path file;
};

[[noreturn]] void fail(std::string const& message)
{
    std::cerr << "kolvex-embed-assets: " << message << "\n";
    std::exit(1);
}

std::string read_file(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        fail("cannot read " + file.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes only when the content differs, so that an unchanged output keeps its time stamp.
void write_if_changed(fs::path const& file, std::string const& content)
{
    std::error_code ec;
    if (fs::exists(file, ec) && fs::file_size(file, ec) == content.size() && read_file(file) == content)
        return;
    fs::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
            fail("cannot write " + tmp.string());
    }
    fs::rename(tmp, file, ec);
    if (ec)
        fail("cannot write " + file.string() + ": " + ec.message());
}

// A path from the manifest must stay inside its folder and be safe to write into C++ source.
bool is_safe_relative_path(std::string const& path)
{
    if (path.empty() || path.front() == '/' || path.back() == '/')
        return false;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\' || c == '?' || c == '#')
            return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        auto segment = std::string_view(path).substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string mime_for(std::string const& path)
{
    auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static std::pair<char const*, char const*> const types[] = {
        { "html", "text/html; charset=utf-8" },
        { "htm", "text/html; charset=utf-8" },
        { "js", "text/javascript; charset=utf-8" },
        { "mjs", "text/javascript; charset=utf-8" },
        { "css", "text/css; charset=utf-8" },
        { "json", "application/json" },
        { "map", "application/json" },
        { "txt", "text/plain; charset=utf-8" },
        { "svg", "image/svg+xml" },
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "gif", "image/gif" },
        { "webp", "image/webp" },
        { "ico", "image/x-icon" },
        { "ttf", "font/ttf" },
        { "otf", "font/otf" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
        { "wasm", "application/wasm" },
    };
    for (auto const& [extension, type] : types) {
        if (ext == extension)
            return type;
    }
    return "application/octet-stream";
}

bool is_text(std::string const& mime)
{
    return mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml";
}

std::string compress(std::string const& data, bool text)
{
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    if (out.empty())
        out.resize(data.size() + 1024);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
            data.size(), reinterpret_cast<std::uint8_t const*>(data.data()), &size,
            reinterpret_cast<std::uint8_t*>(out.data())))
        fail("Brotli compression failed");
    out.resize(size);
    return out;
}

std::uint64_t fnv1a(std::string_view data, std::uint64_t hash = 1469598103934665603ull)
{
    for (unsigned char c : data) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string hex(std::uint64_t value)
{
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return buffer;
}

Options parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail("missing value for " + arg);
            return argv[++i];
        };
        if (arg == "--name")
            options.name = value();
        else if (arg == "--out-dir")
            options.out_dir = value();
        else if (arg == "--manifest")
            options.manifest = fs::path(value());
        else if (arg == "--fallback-dir")
            options.fallback_dir = fs::path(value());
        else
            fail("unknown argument " + arg);
    }
    if (options.name.empty() || options.out_dir.empty())
        fail("--name and --out-dir are required");
    for (char c : options.name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            fail("--name must be a C++ identifier");
    }
    return options;
}

std::vector<Input> list_inputs(Options const& options, std::string& source)
{
    std::vector<Input> inputs;
    if (options.manifest && fs::exists(*options.manifest)) {
        fs::path root = options.manifest->parent_path();
        source = fs::absolute(*options.manifest).lexically_normal().string();
        nlohmann::json manifest;
        try {
            manifest = nlohmann::json::parse(read_file(*options.manifest));
        } catch (std::exception const& e) {
            fail(source + " is not valid JSON: " + e.what());
        }
        if (!manifest.is_array())
            fail(source + " must be a JSON array of file paths");
        for (auto const& entry : manifest) {
            if (!entry.is_string())
                fail(source + " must list file paths as strings");
            auto path = entry.get<std::string>();
            if (!is_safe_relative_path(path))
                fail(source + " lists an unsafe path: " + path);
            fs::path file = root / path;
            if (!fs::is_regular_file(file))
                fail(source + " lists " + path + ", which is not a file");
            inputs.push_back({ path, file });
        }
    } else if (options.fallback_dir) {
        source = fs::absolute(*options.fallback_dir).lexically_normal().string();
        if (!fs::is_directory(*options.fallback_dir))
            fail(source + " is not a folder");
        for (auto const& entry : fs::recursive_directory_iterator(*options.fallback_dir)) {
            if (!entry.is_regular_file())
                continue;
            auto path = fs::relative(entry.path(), *options.fallback_dir).generic_string();
            if (!is_safe_relative_path(path))
                fail("unsafe file name under " + source + ": " + path);
            inputs.push_back({ path, entry.path() });
        }
    } else {
        fail("no manifest found and no --fallback-dir given");
    }
    std::sort(inputs.begin(), inputs.end(), [](Input const& a, Input const& b) { return a.path < b.path; });
    auto duplicate = std::adjacent_find(inputs.begin(), inputs.end(),
        [](Input const& a, Input const& b) { return a.path == b.path; });
    if (duplicate != inputs.end())
        fail(source + " lists " + duplicate->path + " twice");
    return inputs;
}

}

int main(int argc, char** argv)
{
    Options options = parse_options(argc, argv);
    std::string source;
    std::vector<Input> inputs = list_inputs(options, source);

    fs::create_directories(options.out_dir);
    fs::path blob_file = fs::absolute(options.out_dir / (options.name + ".bin"));
    fs::path cpp_file = options.out_dir / (options.name + ".cpp");
    fs::path stamp_file = options.out_dir / (options.name + ".fingerprint");

    std::string fingerprint = std::string(tool_version) + "\n" + source + "\n";
    for (auto const& input : inputs) {
        auto time = fs::last_write_time(input.file).time_since_epoch().count();
        fingerprint += input.path + "\t" + std::to_string(fs::file_size(input.file)) + "\t" + std::to_string(time) + "\n";
    }
    if (fs::exists(blob_file) && fs::exists(cpp_file) && fs::exists(stamp_file) && read_file(stamp_file) == fingerprint)
        return 0;

    std::vector<std::future<std::string>> jobs;
    std::vector<std::string> mimes;
    std::vector<std::size_t> sizes;
    for (auto const& input : inputs) {
        auto data = read_file(input.file);
        mimes.push_back(mime_for(input.path));
        sizes.push_back(data.size());
        jobs.push_back(std::async(std::launch::async, [data = std::move(data), text = is_text(mimes.back())] {
            return compress(data, text);
        }));
    }

    std::string blob;
    std::ostringstream entries;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string compressed = jobs[i].get();
        entries << "    { \"" << inputs[i].path << "\", \"" << mimes[i] << "\", " << blob.size() << "u, "
                << compressed.size() << "u, " << sizes[i] << "u },\n";
        blob += compressed;
    }
    if (blob.empty())
        blob.push_back('\0'); // keeps the symbol addressable for an empty table

    std::string symbol = "kolvex_" + options.name + "_blob";
    std::ostringstream cpp;
    cpp << "// Generated by kolvex-embed-assets from " << source << ". Do not edit.\n"
        << "// Content " << hex(fnv1a(blob)) << ", " << inputs.size() << " files.\n"
        << "#include \"platform/asset_table.hpp\"\n\n"
        << "asm(\".pushsection .rodata." << symbol << ",\\\"a\\\",@progbits\\n\"\n"
        << "    \".balign 16\\n\"\n"
        << "    \".globl " << symbol << "\\n\"\n"
        << "    \".hidden " << symbol << "\\n\"\n"
        << "    \"" << symbol << ":\\n\"\n"
        << "    \".incbin \\\"" << blob_file.string() << "\\\"\\n\"\n"
        << "    \".popsection\\n\");\n\n"
        << "extern \"C\" unsigned char const " << symbol << "[];\n\n"
        << "namespace {\n"
        << "constexpr kolvex::platform::EmbeddedAsset entries[] = {\n"
        << entries.str();
    if (inputs.empty())
        cpp << "    { \"\", \"\", 0u, 0u, 0u },\n";
    cpp << "};\n"
        << "}\n\n"
        << "namespace kolvex::platform {\n"
        << "AssetTable " << options.name << "()\n"
        << "{\n"
        << "    return AssetTable { std::span<EmbeddedAsset const>(entries, " << inputs.size() << "u), " << symbol << " };\n"
        << "}\n"
        << "}\n";

    write_if_changed(blob_file, blob);
    write_if_changed(cpp_file, cpp.str());
    write_if_changed(stamp_file, fingerprint);
    return 0;
}
