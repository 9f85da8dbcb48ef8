#pragma once

namespace qm::HttpStatus {

// The statuses the provider code acts on by number.
constexpr int forbidden = 403;
constexpr int notFound = 404;
constexpr int requestTimeout = 408;
constexpr int gone = 410;
constexpr int tooManyRequests = 429;

} // namespace qm::HttpStatus
