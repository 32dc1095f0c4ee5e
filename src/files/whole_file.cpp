// Files written whole or not at all.
#include "files/whole_file.h"

#include "files/temp_files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kPollMs = 50;  // how often a wait looks at the stop flag

// Follows the symbolic links at a path that does not lead to an existing file (a dangling
// link names the file to create).
bool follow_links(std::string& path, std::string& error) {
    for (int hops = 0; hops < 40; ++hops) {
        FileStatus st;
        if (!file_status(path, st, false) || st.kind != FileKind::link) return true;
        std::string link;
        if (!read_link(path, link)) {
            error = std::strerror(errno);
            return false;
        }
        path = root_length(link) > 0 ? link : path_in(folder_of(path), link);
    }
    error = std::strerror(ELOOP);
    return false;
}

bool fail(const WholeFile& file, std::string& error, const char* why) {
    error = "cannot write " + file.path + ": " + why;
    return false;
}

bool stopped(const WholeFile& file, std::string& error) {
    if (stop_signal() == 0) return false;
    fail(file, error, "interrupted");
    return true;
}

// A name no other file in the folder has: .NAME.~TAG.XXXXXX, created with O_EXCL.
int create_temp(const std::string& target, int mode, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    std::string name(1, '.');  // appended piece by piece: "." + ... makes GCC 12 warn falsely (-Wrestrict)
    name.append(name_of(target).substr(0, 200)).append(".~").append(run_tag()).append(".");
    const std::string stem = path_in(folder_of(target), name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        uint64_t x = now ^ (static_cast<uint64_t>(process_id()) << 20) ^ (uint64_t{counter++} * 2654435761u);
        std::string suffix;
        for (int k = 0; k < 6; ++k) {
            suffix += "abcdefghijklmnopqrstuvwxyz0123456789"[x % 36];
            x /= 36;
        }
        temp = stem + suffix;
        const int fd = create_new_file(temp, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void take_kind(const FileStatus& st, OutputPath& out) {
    out.exists = true;
    out.regular = st.kind == FileKind::regular;
    out.folder = st.kind == FileKind::folder;
    out.fifo = st.kind == FileKind::fifo;
    out.device = st.kind == FileKind::device;
    out.id = st.id;
}

}  // namespace

bool look_at_standard_output(OutputPath& out, std::string& error) {
    out = OutputPath{};
    out.path.assign(1, '-');  // not = "-": GCC 12 warns falsely (-Wrestrict)
    out.target = "/dev/stdout";
    out.canonical = out.target;
    FileStatus st;
    if (!standard_output_status(st)) {
        error = std::string("the standard output: ") + std::strerror(errno);
        return false;
    }
    take_kind(st, out);
    return true;
}

bool look_at_output(const std::string& path, OutputPath& out, std::string& error) {
    out = OutputPath{};
    out.path = path;
    FileStatus st;
    if (!file_status(path, st)) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (st.kind != FileKind::missing) {
        take_kind(st, out);
        const std::string real = out.regular ? real_path(path) : std::string();
        out.target = real.empty() ? path : real;
        out.canonical = out.target;
        return true;
    }
    out.regular = true;  // a new file
    out.target = path;
    std::string why;
    if (!follow_links(out.target, why)) {
        error = path + ": " + why;
        return false;
    }
    // The real path of the nearest folder that exists, and the names below it.
    std::string folder = out.target, rest;
    for (int depth = 0; depth < 64; ++depth) {
        rest.insert(0, name_of(folder)).insert(0, 1, '/');  // not "/" + ...: GCC 12 warns falsely (-Wrestrict)
        folder = folder_of(folder);
        std::string real = real_path(folder);
        if (!real.empty()) {
            if (is_separator(real.back())) real.pop_back();  // a root
            out.canonical = real + rest;
            return true;
        }
        if (folder == "." || folder.size() <= root_length(folder)) break;
    }
    out.canonical = out.target;
    return true;
}

WholeFile::WholeFile(WholeFile&& other) noexcept
    : path(std::move(other.path)),
      target(std::move(other.target)),
      temp(std::move(other.temp)),
      fd(other.fd),
      keep_mode(other.keep_mode),
      lock(std::move(other.lock)) {
    other.fd = -1;
    other.temp.clear();
}

WholeFile& WholeFile::operator=(WholeFile&& other) noexcept {
    if (this != &other) {
        whole_file_discard(*this);
        path = std::move(other.path);
        target = std::move(other.target);
        temp = std::move(other.temp);
        fd = other.fd;
        keep_mode = other.keep_mode;
        lock = std::move(other.lock);
        other.fd = -1;
        other.temp.clear();
    }
    return *this;
}

WholeFile::~WholeFile() { whole_file_discard(*this); }

bool whole_file_open(WholeFile& file, const std::string& path, std::string& error, bool regular_only) {
    whole_file_discard(file);
    file = WholeFile{};
    file.path = path;
    FileStatus named;
    if (regular_only && file_status(path, named, false) && named.kind == FileKind::link)
        return fail(file, error, "a symbolic link, not a regular file");
    OutputPath where;
    if (!look_at_output(path, where, error)) {
        error = "cannot write " + error;
        return false;
    }
    file.target = where.target;
    if (where.folder) return fail(file, error, std::strerror(EISDIR));
    if (where.exists && !where.regular && regular_only) return fail(file, error, "not a regular file");
    if (where.exists && !where.regular) {
        // Straight into it, waiting for a FIFO's reader until a stop comes.
        for (;;) {
            file.fd = open_for_writing(path);
            if (file.fd >= 0) return true;
            const int why = errno;
            if (why != EINTR && !(why == ENXIO && where.fifo)) return fail(file, error, std::strerror(why));
            if (stopped(file, error)) return false;
            if (why == ENXIO) sleep_ms(kPollMs);  // no reader yet
        }
    }
    FileStatus st;
    const bool replacing = file_status(file.target, st) && st.kind != FileKind::missing;
    std::string why;
    if (!hold_temp_folder(folder_of(file.target), file.lock, why)) return fail(file, error, why.c_str());
    file.fd = create_temp(file.target, 0666, file.temp);
    if (file.fd < 0) {
        file.temp.clear();
        return fail(file, error, std::strerror(errno));
    }
    // A file that is replaced keeps its permissions, as it would when written over; they are
    // given at the commit, so that a read-only file can still be written by name until then.
    if (replacing) file.keep_mode = st.mode;
    return true;
}

bool whole_file_open_standard_output(WholeFile& file, std::string& error) {
    whole_file_discard(file);
    file = WholeFile{};
    file.path = "the standard output";
    file.target = "/dev/stdout";
    file.fd = open_standard_output();
    return file.fd >= 0 || fail(file, error, std::strerror(errno));
}

bool whole_file_write(WholeFile& file, const void* data, size_t size, std::string& error) {
    const char* bytes = static_cast<const char*>(data);
    if (file.fd < 0) return fail(file, error, std::strerror(EBADF));
    while (size > 0) {
        if (stopped(file, error)) return false;
        const long long n = write_some(file.fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_writable(file.fd, kPollMs);
        } else {
            return fail(file, error, n == 0 ? std::strerror(EIO) : std::strerror(errno));
        }
    }
    return true;
}

bool whole_file_close(WholeFile& file, std::string& error) {
    if (file.fd < 0) return true;
    const int rc = close_file(file.fd);
    file.fd = -1;
    if (rc != 0) return fail(file, error, std::strerror(errno));
    return true;
}

bool whole_file_commit(WholeFile& file, std::string& error) {
    if (!whole_file_close(file, error)) return false;
    if (!file.temp.empty()) {
        if (file.keep_mode >= 0) set_mode(file.temp, file.keep_mode);
        if (!rename_over(file.temp, file.target)) return fail(file, error, std::strerror(errno));
        file.temp.clear();
    }
    file.lock.reset();
    return true;
}

void whole_file_discard(WholeFile& file) {
    if (file.fd >= 0) close_file(file.fd);
    file.fd = -1;
    if (!file.temp.empty()) remove_file(file.temp);
    file.temp.clear();
    file.lock.reset();
}

bool write_whole_file(const std::string& path, const void* data, size_t size, std::string& error) {
    WholeFile file;
    return whole_file_open(file, path, error) && whole_file_write(file, data, size, error) &&
           whole_file_commit(file, error);
}

bool write_new_file(const std::vector<std::string>& names, const void* data, size_t size, std::string& taken,
                    std::string& error) {
    auto free_at = [&](size_t i) {
        FileStatus st;
        return file_status(names[i], st, false) && st.kind == FileKind::missing;
    };
    size_t next = 0;
    while (next < names.size() && !free_at(next)) ++next;
    WholeFile file;
    if (next < names.size() && (!whole_file_open(file, names[next], error, true) ||
                                !whole_file_write(file, data, size, error) || !whole_file_close(file, error)))
        return false;
    for (; next < names.size(); ++next) {
        if (rename_new(file.temp, names[next])) {
            file.temp.clear();
            file.lock.reset();
            taken = names[next];
            return true;
        }
        if (errno != EEXIST) {
            error = "cannot write " + names[next] + ": " + std::strerror(errno);
            return false;
        }
    }
    error = names.empty() ? std::string("no name to write under")
                          : names.front() + " to " + names.back() + " are all taken";
    return false;
}

bool whole_file_set_add(WholeFileSet& set, const std::string& path, const void* data, size_t size, std::string& error) {
    WholeFile file;
    if (!whole_file_open(file, path, error, true) || !whole_file_write(file, data, size, error) ||
        !whole_file_close(file, error))
        return false;
    set.files.push_back(std::move(file));
    return true;
}

bool whole_file_set_commit(WholeFileSet& set, std::string& error) {
    for (WholeFile& file : set.files) {
        if (!whole_file_commit(file, error)) return false;
    }
    set.files.clear();
    return true;
}

bool whole_file_set_swap_in(WholeFileSet& set, const std::string& folder, bool (*member)(const std::string&),
                            std::string& error) {
    std::vector<SwapFile> files;
    for (WholeFile& file : set.files) {
        if (!whole_file_close(file, error)) return false;
        // A file that is replaced keeps its permissions; given now, so that a swap the next run
        // finishes gives them too.
        if (file.keep_mode >= 0) set_mode(file.temp, file.keep_mode);
        files.push_back({name_of(file.temp), name_of(file.target)});
    }
    if (!swap_in_files(folder, files, member, error)) return false;
    for (WholeFile& file : set.files) file.temp.clear();
    set.files.clear();
    return true;
}
