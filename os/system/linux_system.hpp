#pragma once
// The Linux side of SystemInfo and Privileged: uname and /proc/cpuinfo, the DRM connectors
// in sysfs, and pkexec.

#include <string>
#include <vector>

#include "os/system/privileged.hpp"
#include "os/system/system_info.hpp"

namespace vistrel::os {

class LinuxSystemInfo final : public SystemInfo {
public:
    explicit LinuxSystemInfo(std::string drmRoot = "/sys/class/drm", std::string cpuInfo = "/proc/cpuinfo")
        : drmRoot_(std::move(drmRoot)), cpuInfo_(std::move(cpuInfo)) {}

    std::string kernelRelease() override;
    // The first "model name" of the cpuinfo file (x86), else its "Hardware" or "Model" line.
    std::string processor() override;
    // From the DRM connector "card<N>-<connector>" in sysfs (HDMI-A-1 also answers to
    // HDMI-1, the name X servers give it): "Transport" holds its status, enabled, dpms and,
    // where the kernel has them, connector_id and subconnector; "DisplayAttributes" the
    // first (preferred) mode as the native format. The EDID is never read here.
    nlohmann::json connection(const std::string& connector) override;

private:
    std::string drmRoot_;
    std::string cpuInfo_;
};

// Runs the programs through pkexec as one /bin/sh whose script is made only of positional
// parameters ("${1}" "${2}" && "${3}" …), so the paths travel as arguments and never as
// script text; one password prompt for the lot.
class PkexecPrivileged final : public Privileged {
public:
    // `elevator`: the program that runs the shell with administrator rights.
    explicit PkexecPrivileged(std::string elevator = "/usr/bin/pkexec") : elevator_(std::move(elevator)) {}

    bool run(const std::vector<std::vector<std::string>>& programs) override;

    // The shell script for these programs: only positional references, joined by " && ".
    static std::string script(const std::vector<std::vector<std::string>>& programs);

private:
    std::string elevator_;
};

} // namespace vistrel::os
