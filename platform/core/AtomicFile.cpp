#include "platform/core/AtomicFile.h"
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace platform {

namespace {

bool Fail(std::string* why, const std::string& what, int err) {
    if (why) *why = what + ": " + std::strerror(err);
    return false;
}

bool WriteAll(int fd, const void* data, size_t size) {
    auto* p = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

// A process killed between naming its temporary file and the rename leaves it behind under
// its own process id; once that process is gone, the next writer of the same file removes it.
void RemoveStaleTemps(const std::string& dir, const std::string& name) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.size() <= name.size() + 5 || n.compare(0, name.size() + 1, name + ".") != 0 || n.compare(n.size() - 4, 4, ".tmp") != 0)
            continue;
        const std::string pid = n.substr(name.size() + 1, n.size() - name.size() - 5);
        if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t p = (pid_t)std::stol(pid);
        if (p != ::getpid() && ::kill(p, 0) != 0 && errno == ESRCH) ::unlink(it->path().c_str());
    }
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string* why) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    if (dir.empty()) dir = ".";
    // One temporary name per process: processes sharing a folder (a shared navigation cache)
    // never write into each other's file.
    const std::string tmp = path + "." + std::to_string(::getpid()) + ".tmp";

    // An unnamed file first: if the process dies while writing, nothing is left behind. It
    // gets a name only once it is whole. Folders that cannot make one get the named file.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    bool named = fd < 0;
    if (named) {
        ::unlink(tmp.c_str());  // left by an earlier process of the same id
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return Fail(why, "cannot create " + tmp, errno);
    }
    auto abandon = [&](const std::string& what) {
        int err = errno;
        ::close(fd);
        if (named) ::unlink(tmp.c_str());
        return Fail(why, what, err);
    };
    if (!WriteAll(fd, data, size)) return abandon("cannot write " + tmp);
    if (::fsync(fd) != 0) return abandon("cannot sync " + tmp);
    if (!named) {
        ::unlink(tmp.c_str());
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return abandon("cannot name " + tmp);
        named = true;
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Fail(why, "cannot close " + tmp, err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Fail(why, "cannot rename " + tmp + " to " + path, err);
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    RemoveStaleTemps(dir, std::filesystem::path(path).filename().string());
    return true;
}

}  // namespace platform
