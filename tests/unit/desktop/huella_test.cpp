/*
 * Checks, byte for byte, the JSON text that huella::recolectar() gives for a table of
 * environments. For each row the test forks a child, which replaces its own environment, collects
 * the record and writes the text to a pipe, while the parent reads the pipe to its end and then
 * reaps the child. Changes to the environment end with the child, so rows cannot affect one
 * another or the test runner. A child that fails reports it through its exit status, which the
 * parent turns into a test failure.
 */
#include "huella.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// One environment and the record's exact compact JSON text in it. nullopt leaves the variable
// unset.
struct RecordCase {
  // Only a label for the failure trace; it plays no part in the comparison.
  std::string_view name;
  // Set as COMPUTERNAME. The rows expect it in deviceName and, after "desktop-", in
  // deviceFingerprint; a value that is unset, blank or not UTF-8 becomes UNKNOWN in both.
  std::optional<std::string> computername;
  // Set as USERNAME and expected in windowsUser and installId. It falls back separately from the
  // device name: "pc-07" with no user gives "desktop-pc-07" beside "desktop-UNKNOWN".
  std::optional<std::string> username;
  // Compared as text, not as parsed JSON, so the alphabetical key order, the escapes and the lack
  // of spaces all count.
  std::string json;
};

// Raw strings hold the JSON text exactly as written (backslashes included); characters that
// cannot be seen in the source are spliced in as escapes of the C++ literal, which the JSON text
// must carry unescaped.
const RecordCase kRecordCases[] = {
    {"neither variable set", std::nullopt, std::nullopt,
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-UNKNOWN","deviceName":"UNKNOWN","installId":"desktop-UNKNOWN","machineGuidHash":"","osVersion":"linux","windowsUser":"UNKNOWN"})"},
    {"both set", "pc-07", "ana",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-pc-07","deviceName":"pc-07","installId":"desktop-ana","machineGuidHash":"","osVersion":"linux","windowsUser":"ana"})"},
    {"only the device name set", "pc-07", std::nullopt,
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-pc-07","deviceName":"pc-07","installId":"desktop-UNKNOWN","machineGuidHash":"","osVersion":"linux","windowsUser":"UNKNOWN"})"},
    {"empty", "", "",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-UNKNOWN","deviceName":"UNKNOWN","installId":"desktop-UNKNOWN","machineGuidHash":"","osVersion":"linux","windowsUser":"UNKNOWN"})"},
    {"spaces and tabs; a lone no-break space", " \t \t", "\u00A0",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-UNKNOWN","deviceName":"UNKNOWN","installId":"desktop-UNKNOWN","machineGuidHash":"","osVersion":"linux","windowsUser":"UNKNOWN"})"},
    {"ideographic space; every White_Space character", "\u3000",
     "\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009"
     "\u200A\u2028\u2029\u202F\u205F\u3000",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-UNKNOWN","deviceName":"UNKNOWN","installId":"desktop-UNKNOWN","machineGuidHash":"","osVersion":"linux","windowsUser":"UNKNOWN"})"},
    {"surrounding white space is kept", "  pc ", "\u00A0ana\t",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-  pc ","deviceName":"  pc ","installId":"desktop-)"
     "\u00A0"
     R"(ana\t","machineGuidHash":"","osVersion":"linux","windowsUser":")"
     "\u00A0"
     R"(ana\t"})"},
    // Format characters that look empty but are not White_Space (U+180E left that set in
    // Unicode 6.3).
    {"zero-width space; Mongolian vowel separator", "\u200B", "\u180E\uFEFF",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-)"
     "\u200B"
     R"(","deviceName":")"
     "\u200B"
     R"(","installId":"desktop-)"
     "\u180E\uFEFF"
     R"(","machineGuidHash":"","osVersion":"linux","windowsUser":")"
     "\u180E\uFEFF"
     R"("})"},
    {"not UTF-8: a stray byte; an overlong form", "\xFF", "\xC0\xAF",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-UNKNOWN","deviceName":"UNKNOWN","installId":"desktop-UNKNOWN","machineGuidHash":"","osVersion":"linux","windowsUser":"UNKNOWN"})"},
    {"not UTF-8: a surrogate; a sequence cut short after text", "\xED\xA0\x80", "ana\xE2\x82",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-UNKNOWN","deviceName":"UNKNOWN","installId":"desktop-UNKNOWN","machineGuidHash":"","osVersion":"linux","windowsUser":"UNKNOWN"})"},
    {"not UTF-8 (beyond U+10FFFF) beside a good value", "\xF4\x90\x80\x80", "ana",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-UNKNOWN","deviceName":"UNKNOWN","installId":"desktop-ana","machineGuidHash":"","osVersion":"linux","windowsUser":"ana"})"},
    {"quotation mark; backslash and newline", "pc\"07", "a\\b\nc",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-pc\"07","deviceName":"pc\"07","installId":"desktop-a\\b\nc","machineGuidHash":"","osVersion":"linux","windowsUser":"a\\b\nc"})"},
    {"control characters", "\x01x\x1F", "\b\f\r\t",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-\u0001x\u001f","deviceName":"\u0001x\u001f","installId":"desktop-\b\f\r\t","machineGuidHash":"","osVersion":"linux","windowsUser":"\b\f\r\t"})"},
    {"DEL alone; a vertical tab after text", "\x7F", "a\v",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-)"
     "\x7F"
     R"(","deviceName":")"
     "\x7F"
     R"(","installId":"desktop-a\u000b","machineGuidHash":"","osVersion":"linux","windowsUser":"a\u000b"})"},
    {"solidus and line separators; a C1 control", "C:/pc\u2028x\u2029", "\u0085ana",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-C:/pc)"
     "\u2028"
     "x"
     "\u2029"
     R"(","deviceName":"C:/pc)"
     "\u2028"
     "x"
     "\u2029"
     R"(","installId":"desktop-)"
     "\u0085"
     R"(ana","machineGuidHash":"","osVersion":"linux","windowsUser":")"
     "\u0085"
     R"(ana"})"},
    {"text outside ASCII", "José-PC", "日本語😀",
     R"({"clientVersion":"1.1.0","deviceFingerprint":"desktop-José-PC","deviceName":"José-PC","installId":"desktop-日本語😀","machineGuidHash":"","osVersion":"linux","windowsUser":"日本語😀"})"},
};

// Runs in the child only, which is why a failure may end the process. It loops because write() on
// a pipe may take just part of the text.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying without progress could loop for good. Status 4
    // tells a failed write from the 3 used for an exception.
    if (written <= 0) _exit(4);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The record is read from the process environment, so each case runs in a child of its own,
// which writes the record's compact text to a pipe. Other variables that name the user or the
// machine are set in every child: the record must not fall back on them.
[[noreturn]] void collect_in_child(const RecordCase& c, int fd) {
  int status = 0;
  try {
    // Must come first: it removes any COMPUTERNAME or USERNAME inherited from whoever runs the
    // tests, so that nullopt really means unset.
    clearenv();
    // Variable names are case-sensitive on Linux, so "computername" is a different variable from
    // COMPUTERNAME. If one of these were read, "decoy" would appear in the text.
    for (const char* decoy : {"USER", "LOGNAME", "HOSTNAME", "HOST", "USERDOMAIN", "computername",
                              "username", "ComputerName", "UserName"}) {
      setenv(decoy, "decoy", 1);
    }
    // An empty string is still set here, which keeps the "empty" row distinct from the one where
    // neither variable is set.
    if (c.computername) setenv("COMPUTERNAME", c.computername->c_str(), 1);
    if (c.username) setenv("USERNAME", c.username->c_str(), 1);
    write_all(fd, huella::recolectar().dump());
  } catch (...) {
    status = 3;
  }
  // _exit() and not exit() or a return: the child must not go on running the parent's tests, nor
  // flush output buffers copied from it at the fork.
  _exit(status);
}

// Returns the text the child wrote, or nullopt once a failure has been recorded.
std::optional<std::string> record_text(const RecordCase& c) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(fds[0]);
    // Does not return, so everything below runs in the parent alone.
    collect_in_child(c, fds[1]);
  }
  // The parent has to drop its write end before reading: read() reports the end only when no write
  // end is open, and the loop below would otherwise wait forever.
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, because a child blocked on a full pipe would never
  // exit. The empty body just repeats a wait interrupted by a signal.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The exit code means something only after a normal exit, so WIFEXITED is asked first; a child
  // killed by a signal fails here as well.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the child that collects the record did not finish cleanly (wait status "
                  << status << ")";
    return std::nullopt;
  }
  return text;
}

TEST(Huella, RecordTextIsExactForEachEnvironment) {
  for (const RecordCase& c : kRecordCases) {
    SCOPED_TRACE(c.name);
    // A nullopt never equals a string, so a row whose child failed is also reported here, under
    // its name.
    EXPECT_EQ(record_text(c), c.json);
  }
}

}  // namespace
