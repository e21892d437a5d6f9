#include <stdlib.h>

#include "support/test_env.h"

namespace vantor::testing_support {

void set_env(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace vantor::testing_support
