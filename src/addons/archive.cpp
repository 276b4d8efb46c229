/*
 * Unpacks a gzip-compressed tar held in memory, in two passes over the same bytes. The first pass
 * walks the whole archive without writing, so one bad entry refuses everything before the disk is
 * touched. The second reads again from the start and hands the entries to libarchive's disk writer
 * under the target's real path. It does not repeat the path checks, so it must run only after the
 * first has succeeded. Readers and writers sit in unique_ptrs, which free them on early returns.
 */
#include "addons/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

namespace kolvex::addons {

namespace {

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

// libarchive reads straight from this memory and keeps no copy, so `bytes` must outlive the
// reader. A failed open gives a null Reader, which the callers test for.
Reader open_reader(std::span<std::uint8_t const> bytes)
{
    Reader reader(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return Reader(nullptr, archive_read_free);
    return reader;
}

std::string error_of(struct archive* a)
{
    char const* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// True when the relative path stays inside the folder: not absolute, no ".." component.
bool stays_inside(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        // Whole components are compared: "a..b" passes, while "a/../b" is refused although it
        // would end up inside.
        if (part == "..")
            return false;
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return true;
}

// A symbolic link's target, resolved against the link's own folder, stays inside.
bool link_stays_inside(std::string_view entry_path, std::string_view target)
{
    if (target.empty() || target.front() == '/')
        return false;
    // The folders walked so far, as a stack. For the entry "lib/x/link" the target starts at [lib,
    // x]: "../../a" pops both and pushes a, so it stays inside, while "../../../a" meets an empty
    // stack at the third ".." and is refused.
    std::vector<std::string_view> parts;
    auto push_all = [&](std::string_view path, bool drop_last) {
        std::vector<std::string_view> pieces;
        while (!path.empty()) {
            auto slash = path.find('/');
            pieces.push_back(path.substr(0, slash));
            path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        }
        // The last piece of the entry's path is the link's own name, not a folder its target
        // starts from.
        if (drop_last && !pieces.empty())
            pieces.pop_back();
        for (auto piece : pieces) {
            if (piece.empty() || piece == ".")
                continue;
            if (piece == "..") {
                if (parts.empty())
                    return false;
                parts.pop_back();
            } else {
                parts.push_back(piece);
            }
        }
        return true;
    };
    return push_all(entry_path, true) && push_all(target, false);
}

Result<void, std::string> check_entries(std::span<std::uint8_t const> bytes)
{
    Reader reader = open_reader(bytes);
    if (!reader)
        return make_error(std::string("the update archive cannot be read"));
    archive_entry* entry = nullptr;
    int entries = 0;
    while (true) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Warnings count as damage too: anything but a plain ARCHIVE_OK ends the check.
        if (status != ARCHIVE_OK)
            return make_error("the update archive is damaged: " + error_of(reader.get()));
        ++entries;
        char const* raw = archive_entry_pathname(entry);
        std::string path = raw ? raw : "";
        if (!stays_inside(path))
            return make_error("the update archive holds a path outside its folder: " + path);
        auto type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            char const* target = archive_entry_symlink(entry);
            if (!link_stays_inside(path, target ? target : ""))
                return make_error("the update archive holds a link leaving its folder: " + path);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return make_error("the update archive holds an entry that is not a file or folder: " + path);
        }
        // A hard link names its target from the archive's root, not from the entry's folder, so
        // the plain path check fits here.
        if (char const* hardlink = archive_entry_hardlink(entry); hardlink && !stays_inside(hardlink))
            return make_error("the update archive holds a link leaving its folder: " + path);
        // Skipping still pulls the data through the gzip filter, so a cut-off archive is noticed
        // before anything is written.
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            return make_error("the update archive is damaged: " + error_of(reader.get()));
    }
    if (entries == 0)
        return make_error(std::string("the update archive is empty"));
    return {};
}

}

Result<void, std::string> unpack_tar_gz(std::span<std::uint8_t const> bytes, std::filesystem::path const& target)
{
    if (auto checked = check_entries(bytes); checked.is_error())
        return checked;
    std::error_code ec;
    // Entries are written under the folder's real path: the symbolic-link guard then has no link of
    // ours on the way to trip over. (Absolute names in the archive itself were refused above.)
    auto base = std::filesystem::canonical(target, ec);
    if (ec)
        return make_error("the update folder cannot be used: " + ec.message());
    Reader reader = open_reader(bytes);
    if (!reader)
        return make_error(std::string("the update archive cannot be read"));
    Writer writer(archive_write_disk_new(), archive_write_free);
    archive_write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_NO_OVERWRITE);
    archive_entry* entry = nullptr;
    while (true) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return {};
        if (status != ARCHIVE_OK)
            return make_error("the update archive is damaged: " + error_of(reader.get()));
        // Joining with an absolute name would drop `base` altogether; the first pass has already
        // refused such names.
        std::string path = (base / archive_entry_pathname(entry)).string();
        archive_entry_set_pathname(entry, path.c_str());
        // The hard link's target needs the same base, or it would be looked up from the working
        // directory.
        if (char const* hardlink = archive_entry_hardlink(entry)) {
            std::string linked = (base / hardlink).string();
            archive_entry_set_hardlink(entry, linked.c_str());
        }
        // ARCHIVE_EXTRACT_PERM applies the mode as given, without the umask, so the mask here
        // decides what can land on disk: 04755 loses its set-user-id bit and becomes 0755, and
        // 0666 becomes 0644.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return make_error("the update archive cannot be unpacked: " + error_of(writer.get()));
        if (archive_entry_size(entry) > 0) {
            void const* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            // Blocks come with their offset, so holes in a sparse file stay in place. ARCHIVE_EOF
            // here means the end of this entry's data, not of the archive.
            while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return make_error("the update archive cannot be unpacked: " + error_of(writer.get()));
            }
            if (status != ARCHIVE_EOF)
                return make_error("the update archive is damaged: " + error_of(reader.get()));
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return make_error("the update archive cannot be unpacked: " + error_of(writer.get()));
    }
}

}
