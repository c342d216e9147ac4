/*
 * Holds the process's one backend; asking before one is installed stores an empty backend named
 * "none", so the answer is never null.
 */
#include "os/backend.hpp"

namespace vistrel::os {

namespace {
std::shared_ptr<Backend>& slot() {
    static std::shared_ptr<Backend> backend;
    return backend;
}
} // namespace

void Backend::install(std::shared_ptr<Backend> backend) { slot() = std::move(backend); }

std::shared_ptr<Backend> Backend::installed() {
    if (!slot()) {
        auto none = std::make_shared<Backend>();
        none->name = "none";
        slot() = none;
    }
    return slot();
}

} // namespace vistrel::os
