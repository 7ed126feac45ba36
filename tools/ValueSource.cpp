/*
 * Turns an "@path" or "@-" argument into its text: the file or standard input is read whole
 * through readAll, capped at maximumSize, then checked as UTF-8. readAll reports an oversized
 * source through tooLarge and still returns true, so read() can tell a size refusal from a read
 * error. Each ValueSource remembers whether it has taken standard input, so a second "@-" through
 * the same object is refused.
 */
#include "ValueSource.h"

#include "platform/wire/WireFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korimado::wire {

namespace {

// All of fd, unless it holds more than limit bytes (tooLarge, never more than limit + 1 read);
// false with errno set on a read error.
bool readAll(int fd, std::string& out, std::size_t limit, bool* tooLarge)
{
    struct stat status {};
    // Only a regular file with a known size is checked up front; a pipe or a zero-size file goes
    // straight to the loop.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        // A larger file is refused without reading it.
        if (std::size_t(status.st_size) > limit) {
            *tooLarge = true;
            return true;
        }
        out.reserve(std::size_t(status.st_size));
    }
    char buffer[1 << 16];
    while (out.size() <= limit) {
        // Each read asks for at most limit + 1 - size bytes, so out stops at limit + 1, one byte
        // past the limit, which is enough to mark it too large.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit + 1 - out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, std::size_t(n));
    }
    *tooLarge = out.size() > limit;
    return true;
}

}  // namespace

std::optional<std::string> ValueSource::read(std::string_view value, std::string* error)
{
    // Drops the leading '@', so "@-" gives "-".
    const std::string path(value.substr(1));
    std::string bytes;
    bool tooLarge = false;
    if (path == "-") {
        if (readStandardInput_) {
            *error = "標準入力（@-）から読めるのは一つの値だけです。";
            return std::nullopt;
        }
        // Set before reading, so a failed read still uses up standard input.
        readStandardInput_ = true;
        if (!readAll(STDIN_FILENO, bytes, maximumSize, &tooLarge)) {
            *error = std::string("標準入力を読めません: ") + std::strerror(errno);
            return std::nullopt;
        }
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
            ::close(fd);
            *error = "フォルダは値にできません: " + path;
            return std::nullopt;
        }
        const bool read = fd >= 0 && readAll(fd, bytes, maximumSize, &tooLarge);
        // Saved before close(), which may change errno.
        const int reason = errno;
        if (fd >= 0)
            ::close(fd);
        if (!read) {
            *error = "ファイル「" + path + "」を読めません: " + std::strerror(reason);
            return std::nullopt;
        }
    }
    if (tooLarge) {
        *error = (path == "-" ? std::string("標準入力") : "ファイル「" + path + "」")
            + "は大きすぎます。値にできるのは、Korimadoで開けるファイルと同じ64 MiBまでです。";
        return std::nullopt;
    }
    // Runs only after the size check, so an oversized source is never scanned.
    if (!isWellFormedUtf8(bytes)) {
        *error = (path == "-" ? std::string("標準入力") : "ファイル「" + path + "」") + "はUTF-8のテキストではありません。";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace korimado::wire
