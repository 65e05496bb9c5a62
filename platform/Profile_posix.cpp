// A settings file on a system without the profile functions: the text is
// ProfileText's; this file reads and writes it without ever blocking the
// caller or harming the user's file.
//
// Reading takes only a regular file of at most kMaxProfileBytes: the path is
// looked at first so that devices, FIFOs and folders are never opened, then
// opened without blocking, and the decision is made again on the opened
// descriptor. Anything else leaves the profile empty and the file marked as
// one to leave alone.
//
// Writing goes to the file the user has, through symbolic links, and only
// when that file may be written: a temporary file beside it gets the new
// text, the old file's owner and mode, and is renamed over it, so a reader
// sees the old or the new file and never a torn one. A text that would not
// change is not written at all.
#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

std::string errorText(int error) { return std::generic_category().message(error); }

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

enum class ReadResult { Missing, Read, Refused };

ReadResult readSettings(const std::string& path, std::string& bytes, struct stat& st, std::string& why) {
    const std::string tooLarge =
        "is larger than the " + std::to_string(kMaxProfileBytes >> 10) + " KiB a settings file may have";
    struct stat before;
    if (stat(path.c_str(), &before) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            struct stat link;
            if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                why = "is a symbolic link to a missing file";
                return ReadResult::Refused;
            }
            return ReadResult::Missing;
        }
        why = "cannot be read (" + errorText(error) + ")";
        return ReadResult::Refused;
    }
    if (!S_ISREG(before.st_mode)) {
        why = "is " + kindOf(before.st_mode) + ", not a regular file";
        return ReadResult::Refused;
    }
    if ((unsigned long long)before.st_size > kMaxProfileBytes) {
        why = tooLarge;
        return ReadResult::Refused;
    }
    // O_NONBLOCK: should the path have become a FIFO or a device since it
    // was looked at, opening and reading it still return at once.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return ReadResult::Missing;
        why = "cannot be read (" + errorText(error) + ")";
        return ReadResult::Refused;
    }
    ReadResult result = ReadResult::Read;
    if (fstat(fd, &st) != 0) {
        why = "cannot be read (" + errorText(errno) + ")";
        result = ReadResult::Refused;
    } else if (!S_ISREG(st.st_mode)) {
        why = "is " + kindOf(st.st_mode) + ", not a regular file";
        result = ReadResult::Refused;
    } else if ((unsigned long long)st.st_size > kMaxProfileBytes) {
        why = tooLarge;
        result = ReadResult::Refused;
    } else {
        // Room for the size fstat gave and one byte more, which tells a file
        // that grew since; it may grow to one byte more than allowed.
        bytes.resize((std::size_t)st.st_size + 1);
        std::size_t got = 0;
        for (;;) {
            if (got == bytes.size()) {
                if (got > kMaxProfileBytes) break;
                bytes.resize(std::min(2 * got, kMaxProfileBytes + 1));
            }
            const ssize_t n = read(fd, &bytes[got], bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = "cannot be read (" + errorText(errno) + ")";
                result = ReadResult::Refused;
                break;
            }
            if (n == 0) break;
            got += (std::size_t)n;
        }
        bytes.resize(got);
        if (result == ReadResult::Read && got > kMaxProfileBytes) {
            why = tooLarge;
            result = ReadResult::Refused;
        }
    }
    close(fd);
    // A file saved as UTF-16 would be read as no settings and then get an
    // 8-bit section appended; it is left to the tools that wrote it.
    if (result == ReadResult::Read && bytes.size() >= 2 &&
        ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        why = "is UTF-16 text, which is not read here";
        result = ReadResult::Refused;
    }
    if (result != ReadResult::Read) bytes.clear();
    return result;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (std::size_t)n;
    }
    return true;
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {
    if (path_.empty()) return;
    struct stat st;
    std::string why, bytes;
    switch (readSettings(path_, bytes, st, why)) {
    case ReadResult::Missing:
        target_ = path_;
        break;
    case ReadResult::Refused:
        usable_ = false;
        problem_ = quoted(path_) + " " + why;
        break;
    case ReadResult::Read: {
        exists_ = true;
        mode_ = st.st_mode & 07777;
        owner_ = st.st_uid;
        group_ = st.st_gid;
        links_ = st.st_nlink;
        // The file behind any symbolic links; empty when that cannot be
        // told, and then the file is not written.
        if (char* real = realpath(path_.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
        text_ = ProfileText(std::move(bytes));
        break;
    }
    }
}

int ProfileFile::getInt(const char* section, const char* key, int defaultValue) const {
    return text_.getInt(section, key, defaultValue);
}

bool ProfileFile::has(const char* section, const char* key) const { return text_.has(section, key); }

void ProfileFile::setString(const char* section, const char* key, const std::string& value) {
    text_.setString(section, key, value);
}

bool ProfileFile::save() {
    if (path_.empty() || !usable_) return false;
    const std::string bytes = text_.text();
    if (exists_ && bytes == text_.source()) return true;
    auto refuse = [&](const std::string& why) {
        problem_ = quoted(path_) + " " + why;
        return false;
    };
    if (bytes.size() > kMaxProfileBytes) return refuse("would grow beyond the size a settings file may have");
    if (exists_) {
        if (target_.empty()) return refuse("cannot be followed to its file");
        // A file without any write permission is read-only even for root.
        if ((mode_ & 0222) == 0 || faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
            return refuse("is read-only");
        if (links_ > 1) return refuse("has further hard links, which a rewrite would part from it");
    }

    static std::atomic<unsigned> serial{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target_ + ".tmp-" + std::to_string((long)getpid()) + "-" + std::to_string(serial++);
        // A new file gets the mode the user's umask gives; an existing one's
        // mode is set below, once the owner is.
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, exists_ ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        // No file yet and none can be made here (a folder the user may not
        // write, as for a plug-in installed for the whole system): nothing
        // of the user's is lost, and it is not reported.
        if (!exists_) return false;
        return refuse("cannot be rewritten (no temporary file beside it: " + errorText(errno) + ")");
    }
    std::string why;
    if (exists_) {
        struct stat mine;
        if (fstat(fd, &mine) != 0)
            why = "cannot be rewritten (" + errorText(errno) + ")";
        else if ((mine.st_uid != owner_ || mine.st_gid != group_) && fchown(fd, owner_, group_) != 0)
            why = "belongs to another user or group, which a rewrite here could not keep";
        else if (fchmod(fd, (mode_t)mode_) != 0)
            why = "cannot be rewritten with its mode (" + errorText(errno) + ")";
    }
    if (why.empty() && (!writeAll(fd, bytes) || fsync(fd) != 0)) why = "cannot be rewritten (" + errorText(errno) + ")";
    if (close(fd) != 0 && why.empty()) why = "cannot be rewritten (" + errorText(errno) + ")";
    if (why.empty() && rename(temporary.c_str(), target_.c_str()) != 0)
        why = "cannot be replaced (" + errorText(errno) + ")";
    if (why.empty()) return true;
    unlink(temporary.c_str());
    if (!exists_) return false;
    return refuse(why);
}

}  // namespace platform
