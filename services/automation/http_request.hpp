#pragma once
// The local HTTP endpoint's request reading and response text, apart from any socket (the
// endpoint and the fuzzer share it): the request line, the bearer line or "token" query
// item, and the response with its four headers. No Qt.

#include <string>
#include <string_view>

#include "services/automation/command_runner.hpp"

namespace vistrel {

// "HTTP/1.1 <status>", the content type with "; charset=utf-8", the length,
// "Connection: close", a blank line and the body.
std::string httpResponse(std::string_view status, std::string_view type, std::string_view body);

// The whole response for one complete request text and the expected token (empty:
// nothing is authorized); runs the command through `runner` when the request is for it.
std::string respondToHttpRequest(std::string_view request, std::string_view token, CommandRunner& runner);

} // namespace vistrel
