#pragma once
// Sends standard error to an anonymous file while the capture lives, so that
// a test can read what the process logged. Appending keeps entries of
// concurrent writers whole, as a terminal or log file would.

#include <fcntl.h>
#include <string>
#include <unistd.h>

class StandardErrorCapture {
public:
    StandardErrorCapture() : saved_(::dup(STDERR_FILENO)), file_(::open("/tmp", O_TMPFILE | O_RDWR | O_APPEND, 0600))
    {
        ::dup2(file_, STDERR_FILENO);
    }
    ~StandardErrorCapture()
    {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(file_);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    std::string text() const
    {
        std::string text;
        char buffer[4096];
        ssize_t got;
        for (off_t offset = 0; (got = ::pread(file_, buffer, sizeof buffer, offset)) > 0; offset += got)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

private:
    int saved_;
    int file_;
};
