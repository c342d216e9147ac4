#pragma once
// Why a configuration transaction did not complete. A backend's transaction that can tell
// offers this beside `ConfigTransaction`; callers ask through `failureOf`.

#include <string>

#include "os/display/configuration.hpp"

namespace vistrel::os {

class ExplainedTransaction {
public:
    virtual ~ExplainedTransaction() = default;
    // After `complete` answered false: why, in plain words (empty when nothing tells).
    virtual std::string failure() const = 0;
};

// Why `transaction` did not complete; empty when it cannot tell.
inline std::string failureOf(const ConfigTransaction& transaction) {
    const auto* explained = dynamic_cast<const ExplainedTransaction*>(&transaction);
    return explained ? explained->failure() : std::string();
}

} // namespace vistrel::os
