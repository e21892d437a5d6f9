#pragma once
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantor {

struct PanicInfo {
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
    std::string message;  // empty when the panic carried no text
    // "panicked at {file}:{line}:{column}" and, with a message, ":\n{message}"
    std::string description() const;
};

// Thrown after the hook chain has run; caught at thread and event-loop boundaries.
class Panic : public std::runtime_error {
public:
    explicit Panic(PanicInfo info);
    const PanicInfo& info() const noexcept { return info_; }

private:
    PanicInfo info_;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Takes the installed hook (the default writes the report to standard error)
// and installs `hook`; the caller keeps the previous one to chain to it.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

// Runs the hook chain, then unwinds with Panic.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// Turns any exception escaping a boundary (thread entry, command body) into a
// panic of that boundary, with the exception's text as the message. A Panic
// passes through unchanged so the hook runs once.
[[noreturn]] void panic_from_current_exception(std::source_location where = std::source_location::current());

}  // namespace vantor
