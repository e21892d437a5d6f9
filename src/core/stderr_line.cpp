#include "core/stderr_line.h"

#include <cstdio>
#include <string>

namespace vantor {

void write_stderr_line(std::string_view line) {
    std::string l;
    l.reserve(line.size() + 1);
    l += line;
    l += '\n';
    std::fwrite(l.data(), 1, l.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vantor
