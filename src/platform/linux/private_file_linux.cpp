#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <string>

#include "core/secret_bytes.h"
#include "platform/os_error.h"
#include "platform/private_file_parts.h"

namespace vantor::platform {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    int get() const { return fd_; }
    int close() {
        int rc = 0;
        if (fd_ >= 0) rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

void sync_directory_of(const std::filesystem::path& path) {
    // Makes a rename itself durable; a failure here leaves a complete file.
    auto dir = path.parent_path();
    Fd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) ::fsync(dfd.get());
}

}  // namespace

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(os_error_text(errno));
    // Callers read key material: size the vector up front so that growing it
    // leaves no stray copies, and wipe the bounce buffer.
    std::vector<std::uint8_t> out;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[4096];
    int err = 0;
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    secure_wipe(buf, sizeof buf);
    if (err) {
        secure_wipe(out.data(), out.size());
        return fail(os_error_text(err));
    }
    return out;
}

Result<SmallFile> read_small_file(const std::filesystem::path& path, std::size_t max_size) {
    // Look before opening: opening a FIFO or a device can block or act.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return fail(os_error_text(errno));
    // A directory answers as the system would had it been read.
    if (S_ISDIR(before.st_mode)) return fail(os_error_text(EISDIR));
    if (!S_ISREG(before.st_mode) || static_cast<std::uintmax_t>(before.st_size) > max_size) return SmallFile{true, {}};
    // Non-blocking, and checked again once open: the name may have been
    // swapped in between (a new key renamed into place is fine, a FIFO is not).
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return fail(os_error_text(errno));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(opened.st_mode)) return SmallFile{true, {}};
    return private_file::read_capped(max_size, [&](std::span<std::uint8_t> into) -> Result<std::size_t> {
        for (;;) {
            ssize_t n = ::read(fd.get(), into.data(), into.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return fail(os_error_text(errno));
        }
    });
}

namespace private_file {

Result<std::filesystem::path> write_temporary(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    const auto tmp = temporary_name(path);
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return fail(os_error_text(errno));
    auto abandon = [&](int err) {
        fd.close();
        ::unlink(tmp.c_str());
        return fail(os_error_text(err));
    };
    // The umask cannot widen 0600, but a stale ACL default could; pin it.
    if (::fchmod(fd.get(), 0600) != 0) return abandon(errno);
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return abandon(errno);
    if (fd.close() != 0) return abandon(errno);
    return tmp;
}

Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        sync_directory_of(to);
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) return fail(os_error_text(errno));
    // File systems without RENAME_NOREPLACE: a hard link is just as exclusive.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        return fail(os_error_text(errno));
    }
    ::unlink(from.c_str());
    sync_directory_of(to);
    return true;
}

}  // namespace private_file

Status replace_file_private(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    private_file::remove_stale_temporaries(path);
    auto tmp = private_file::write_temporary(path, data);
    if (!tmp) return fail(tmp.error());
    if (::rename(tmp->c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp->c_str());
        return fail(os_error_text(err));
    }
    sync_directory_of(path);
    return {};
}

}  // namespace vantor::platform
