#pragma once
// The toolkit's one exception type. It is raised for misuse, as the platform
// raises it (an index out of range, a message nobody answers), and it is the
// only kind that guarded steps of the system catch.

#include <exception>
#include <string>

inline constexpr const char* NSGenericException = "NSGenericException";
inline constexpr const char* NSRangeException = "NSRangeException";
inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";

class NSException : public std::exception {
public:
    NSException(std::string name, std::string reason) : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + ": " + reason_) {}

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string name_;
    std::string reason_;
    std::string what_;
};
