#pragma once
// Running programs with administrator rights, and the folders of display override files.

#include <string>
#include <vector>

namespace vistrel::os {

class Privileged {
public:
    virtual ~Privileged() = default;
    // Runs the programs in order with administrator rights, asking the user once; each
    // program is an argument vector (its path, then its arguments) and runs only when
    // the one before it succeeded. Nothing is handed to a shell as text. True when every
    // program ran and succeeded; false when the user refused, a program failed, or
    // nothing could be started.
    virtual bool run(const std::vector<std::vector<std::string>>& programs) = 0;
};

// Where display override files live, on a system whose display server reads them. The
// slot is null where none does (X11).
class OverrideFolders {
public:
    virtual ~OverrideFolders() = default;
    // The folder override files are installed in.
    virtual std::string root() = 0;
    // The folder the system keeps its own override files in, read only.
    virtual std::string systemRoot() = 0;
};

} // namespace vistrel::os
