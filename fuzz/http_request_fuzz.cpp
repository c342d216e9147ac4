// libFuzzer harness for HTTP requests as the local endpoint reads them. The first byte
// picks whether the input carries the expected token, so the fuzzer reaches the command
// path too; a command may run only for a request that holds the token.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/automation/http_request.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string request(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        // Put the token where the reader looks for it.
        const auto lineEnd = request.find("\r\n");
        const std::string bearer = "\r\nAuthorization: Bearer " + std::string(kToken);
        request.insert(lineEnd == std::string::npos ? request.size() : lineEnd, bearer);
    }
    struct Flag final : vistrel::CommandRunner {
        bool ran = false;
        vistrel::AutomationReply run(const vistrel::DisplayCommand&) override {
            ran = true;
            return vistrel::AutomationReply{true, "{}"};
        }
    } withToken, withoutToken;
    const std::string response = vistrel::respondToHttpRequest(request, kToken, withToken);
    const bool ran = withToken.ran;
    check(response.starts_with("HTTP/1.1 "));
    check(response.find("\r\n\r\n") != std::string::npos);
    if (ran) check(request.find(kToken) != std::string::npos);
    // Nothing is authorized without a stored token.
    (void)vistrel::respondToHttpRequest(request, "", withoutToken);
    check(!withoutToken.ran);
    return 0;
}
