/*
 * Feeds error domains and codes through the classification table and checks the kind and wording
 * that come out, then checks how certificate flags become sentences.
 */
#include "recovery/load_errors.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace pane::detail {
namespace {

TEST(LoadErrors, FailuresAreSortedByWhatTheUserShouldSee) {
  struct Case {
    const char* domain;
    int code;
    LoadFailureKind kind;
    // A fragment of the expected sentence, so small rewording does not break the test; not used
    // for Ignore rows.
    std::string_view reason_has;
  };
  // The engine's codes are plain numbers here, while GLib's come from its headers.
  // CONNECTION_CLOSED and BROKEN_PIPE are two names for one GLib value, so a single table row
  // answers both. G_IO_ERROR_FAILED has no row of its own and exercises the I/O catch-all;
  // some-other-quark exercises the final fallback.
  const Case cases[] = {
      // Superseded or cancelled loads, and loads refused on purpose, show nothing.
      {"WebKitNetworkError", 302, LoadFailureKind::Ignore, ""},
      {"WebKitPolicyError", 102, LoadFailureKind::Ignore, ""},
      {"WebKitPolicyError", 101, LoadFailureKind::Ignore, ""},
      {"WebKitPluginError", 204, LoadFailureKind::Ignore, ""},
      {"g-io-error-quark", G_IO_ERROR_CANCELLED, LoadFailureKind::Ignore, ""},
      // Network reasons: the page, and another try later.
      {"g-resolver-error-quark", G_RESOLVER_ERROR_NOT_FOUND, LoadFailureKind::Unreachable,
       "name could not be found"},
      {"g-resolver-error-quark", G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailureKind::Unreachable,
       "name could not be found"},
      {"g-io-error-quark", G_IO_ERROR_CONNECTION_REFUSED, LoadFailureKind::Unreachable, "refused"},
      {"g-io-error-quark", G_IO_ERROR_TIMED_OUT, LoadFailureKind::Unreachable, "in time"},
      {"g-io-error-quark", G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailureKind::Unreachable,
       "not connected"},
      {"g-io-error-quark", G_IO_ERROR_CONNECTION_CLOSED, LoadFailureKind::Unreachable, "closed"},
      {"g-io-error-quark", G_IO_ERROR_BROKEN_PIPE, LoadFailureKind::Unreachable, "closed"},
      {"g-io-error-quark", G_IO_ERROR_FAILED, LoadFailureKind::Unreachable, "failed"},
      {"g-tls-error-quark", G_TLS_ERROR_NOT_TLS, LoadFailureKind::Unreachable, "secure"},
      {"WebKitNetworkError", 300, LoadFailureKind::Unreachable, "failed"},
      // An address that leads nowhere: the page, but no retry on its own.
      {"WebKitNetworkError", 303, LoadFailureKind::Unloadable, "does not lead"},
      {"some-other-quark", 7, LoadFailureKind::Unloadable, "could not be loaded"},
  };
  for (const Case& c : cases) {
    // Domain and code together identify the row, since many rows share a domain.
    SCOPED_TRACE(std::string(c.domain) + " " + std::to_string(c.code));
    LoadFailure f = classify_load_failure(c.domain, c.code);
    EXPECT_EQ(f.kind, c.kind);
    // Searching for an empty fragment succeeds in any text, so an empty reason needs its own
    // check.
    if (c.kind == LoadFailureKind::Ignore) {
      EXPECT_TRUE(f.reason.empty());
    } else {
      EXPECT_NE(f.reason.find(c.reason_has), std::string_view::npos) << f.reason;
    }
  }
}

TEST(LoadErrors, CertificateProblemsInPlainWords) {
  EXPECT_EQ(describe_certificate_problems(G_TLS_CERTIFICATE_EXPIRED),
            "Its certificate has expired.");
  // Two bits give two sentences joined by one space, in the order of the table and not of the
  // operands.
  EXPECT_EQ(
      describe_certificate_problems(G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY),
      "Its certificate is signed by an authority this computer does not know. Its "
      "certificate is made out for a different host name.");
  EXPECT_EQ(describe_certificate_problems(G_TLS_CERTIFICATE_REVOKED),
            "Its certificate has been revoked.");
  // No flag the table knows still says something true.
  EXPECT_EQ(describe_certificate_problems(0), "Its certificate is not valid.");
}

}  // namespace
}  // namespace pane::detail
