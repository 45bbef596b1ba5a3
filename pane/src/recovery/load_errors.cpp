/*
 * Maps error codes to what the user is told. classify_load_failure() walks a table of domain and
 * code rows that gives a kind, which decides about showing and retrying, and a sentence.
 * describe_certificate_problems() joins one sentence per known flag that is set, and
 * describe_process_end() picks one of two. Views returned from here point at string literals, so
 * callers may keep them.
 */
#include "recovery/load_errors.hpp"

#include <gio/gio.h>

namespace pane::detail {
namespace {

// Error domains as the engine names them in failed loads.
constexpr std::string_view kIo = "g-io-error-quark";
constexpr std::string_view kResolver = "g-resolver-error-quark";
constexpr std::string_view kTls = "g-tls-error-quark";
constexpr std::string_view kNetwork = "WebKitNetworkError";
constexpr std::string_view kPolicy = "WebKitPolicyError";
constexpr std::string_view kPlugin = "WebKitPluginError";
constexpr std::string_view kDownload = "WebKitDownloadError";

// Wildcard for the code column of a row. The test is made on the row, not on the reported code, so
// this must stay a value that no row needs as a real code.
constexpr int kAnyCode = -1;
// The engine's own codes (network 3xx, policy 1xx, plugin 2xx).
constexpr int kNetworkFailed = 399;
constexpr int kNetworkTransport = 300;
constexpr int kNetworkUnknownProtocol = 301;
constexpr int kNetworkCancelled = 302;
constexpr int kNetworkFileMissing = 303;

// Covers resolver errors of any code, temporary ones included. An offline computer often fails
// first at name lookup, hence the second sentence.
constexpr std::string_view kNotFound =
    "The server's name could not be found. This computer may be offline.";
constexpr std::string_view kRefused = "The server refused the connection. It may be down for now.";
constexpr std::string_view kTimedOut = "The server did not answer in time.";
constexpr std::string_view kOffline = "This computer is not connected to a network.";
constexpr std::string_view kClosed = "The connection was closed before the page arrived.";
constexpr std::string_view kProxy = "The proxy server could not be reached.";
constexpr std::string_view kSecure = "A secure connection could not be set up.";
constexpr std::string_view kFailed = "The connection failed.";
constexpr std::string_view kNowhere = "The address does not lead to a page.";
constexpr std::string_view kUnknown = "The page could not be loaded.";

// Rows of kind Ignore leave reason empty, as nothing is shown for them.
struct Row {
  std::string_view domain;
  int code;
  LoadFailureKind kind;
  std::string_view reason;
};

using K = LoadFailureKind;
// First match wins, so a domain's catch-all row comes after its specific codes.
constexpr Row kRows[] = {
    {kNetwork, kNetworkCancelled, K::Ignore, {}},
    {kPolicy, kAnyCode, K::Ignore, {}},
    {kPlugin, kAnyCode, K::Ignore, {}},
    {kDownload, kAnyCode, K::Ignore, {}},
    {kIo, G_IO_ERROR_CANCELLED, K::Ignore, {}},
    {kResolver, kAnyCode, K::Unreachable, kNotFound},
    {kIo, G_IO_ERROR_HOST_NOT_FOUND, K::Unreachable, kNotFound},
    {kIo, G_IO_ERROR_CONNECTION_REFUSED, K::Unreachable, kRefused},
    {kIo, G_IO_ERROR_TIMED_OUT, K::Unreachable, kTimedOut},
    {kIo, G_IO_ERROR_NETWORK_UNREACHABLE, K::Unreachable, kOffline},
    {kIo, G_IO_ERROR_HOST_UNREACHABLE, K::Unreachable, kOffline},
    {kIo, G_IO_ERROR_CONNECTION_CLOSED, K::Unreachable, kClosed},
    {kIo, G_IO_ERROR_PROXY_FAILED, K::Unreachable, kProxy},
    {kIo, G_IO_ERROR_PROXY_NOT_ALLOWED, K::Unreachable, kProxy},
    {kIo, G_IO_ERROR_PROXY_AUTH_FAILED, K::Unreachable, kProxy},
    {kIo, kAnyCode, K::Unreachable, kFailed},
    {kTls, kAnyCode, K::Unreachable, kSecure},
    {kNetwork, kNetworkTransport, K::Unreachable, kFailed},
    {kNetwork, kNetworkFailed, K::Unreachable, kFailed},
    {kNetwork, kNetworkUnknownProtocol, K::Unloadable, kNowhere},
    {kNetwork, kNetworkFileMissing, K::Unloadable, kNowhere},
};

struct Problem {
  GTlsCertificateFlags flag;
  std::string_view sentence;
};

// Table order is sentence order. The generic entry has to stay last, because
// describe_certificate_problems() takes its fallback text from the last element.
constexpr Problem kProblems[] = {
    {G_TLS_CERTIFICATE_UNKNOWN_CA,
     "Its certificate is signed by an authority this computer does "
     "not know."},
    {G_TLS_CERTIFICATE_BAD_IDENTITY, "Its certificate is made out for a different host name."},
    {G_TLS_CERTIFICATE_NOT_ACTIVATED, "Its certificate is not valid yet."},
    {G_TLS_CERTIFICATE_EXPIRED, "Its certificate has expired."},
    {G_TLS_CERTIFICATE_REVOKED, "Its certificate has been revoked."},
    {G_TLS_CERTIFICATE_INSECURE, "Its certificate uses an insecure algorithm."},
    {G_TLS_CERTIFICATE_GENERIC_ERROR, "Its certificate is not valid."},
};

}  // namespace

// The I/O domain with G_IO_ERROR_TIMED_OUT stops at its own row, while G_IO_ERROR_FAILED passes
// the specific rows and lands on the wildcard, still Unreachable but with the general sentence.
LoadFailure classify_load_failure(std::string_view domain, int code) {
  for (const Row& row : kRows)
    if (row.domain == domain && (row.code == kAnyCode || row.code == code))
      return {row.kind, row.reason};
  // The network domain has no wildcard, so its unlisted codes end here, as do unknown domains and
  // the empty domain passed when a failure carries no error. Unloadable means no automatic retry.
  return {K::Unloadable, kUnknown};
}

std::string describe_certificate_problems(unsigned flags) {
  std::string out;
  for (const Problem& p : kProblems) {
    if ((flags & static_cast<unsigned>(p.flag)) == 0) continue;
    if (!out.empty()) out += ' ';
    out += p.sentence;
  }
  // Zero, or only bits missing from the table, would leave an empty reason; the generic sentence
  // is used instead.
  return out.empty() ? std::string(kProblems[std::size(kProblems) - 1].sentence) : out;
}

}  // namespace pane::detail

namespace pane::detail {

// LoadRecovery passes true only for an exceeded memory limit, so a plain crash gives the second
// sentence.
std::string_view describe_process_end(bool out_of_memory) {
  return out_of_memory ? "It used more memory than this computer allows it."
                       : "It ended unexpectedly.";
}

}  // namespace pane::detail
