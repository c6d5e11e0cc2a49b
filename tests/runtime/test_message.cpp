// Message channels, destinations, the printer's UTF-8 repair, screen output and
// the log file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/env.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "test_support.h"

namespace {

using vtest::Sink;

// The zeroed buffer supplies the terminator, so `in` must be shorter than MSG_BUFFER_BYTES. The
// repair works in place, and its return value is checked against the length up to the first zero
// byte, so each caller also tests the reported length.
std::string repaired(const std::string &in) {
  std::vector<char> buf(MSG_BUFFER_BYTES, 0);
  std::memcpy(buf.data(), in.data(), in.size());
  int n = msg_repair_utf8(buf.data(), MSG_BUFFER_BYTES);
  std::string out(buf.data());
  EXPECT_EQ(n, static_cast<int>(out.size()));
  return out;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Walks the list without taking a lock, so call it only while no other thread changes the
// destinations. A connected `stdout_dest` is linked into the same list and counts as one.
int count_destinations(const vrnchannel *ch) {
  int n = 0;
  for (const MessageDestination *d = ch->destinations; d; d = d->next) n++;
  return n;
}

TEST(Utf8Repair, WellFormedTextPassesAndIllFormedBytesDisappear) {
  struct Case { const char *name; std::string in, out; };
  // Some literals are split, as in "\xAF" "b", because a hex escape swallows every hex digit after
  // it and 'b' is one. In "A\xC3(B" the byte C3 asks for a continuation byte and '(' is not one,
  // so only C3 goes and '(' stays. C0 AF and E0 80 AF are long spellings of '/' (0x2F), ED A0 80
  // spells the surrogate U+D800, and F4 90 80 80 spells 0x110000, one past the last code point.
  const Case cases[] = {
      {"ascii", "plain text\n", "plain text\n"},
      {"lone lead byte", "A\xC3(B", "A(B"},
      {"two-byte", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"three-byte fast path", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
      {"three-byte E0", "\xE0\xA4\x85", "\xE0\xA4\x85"},
      {"three-byte EF", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"four-byte emoji", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"overlong two-byte", "a\xC0\xAF" "b", "ab"},
      {"overlong three-byte", "a\xE0\x80\xAF" "b", "ab"},
      {"surrogate", "a\xED\xA0\x80" "b", "ab"},
      {"stray continuation", "a\x80\xBF" "b", "ab"},
      {"fe ff", "a\xFE\xFF" "b", "ab"},
      {"truncated four-byte", "x\xF0\x9F\x98", "x"},
      {"truncated then ascii", "\xE2\x82" "Z", "Z"},
      {"above U+10FFFF", "\xF4\x90\x80\x80" "k", "k"},
  };
  for (const Case &c : cases) EXPECT_EQ(repaired(c.in), c.out) << c.name;
}

TEST(Printer, NullChannelFormatsAndRepairsOnly) {
  // The formatted text is "42-x", the lone C3 and "(", six bytes; the repair drops C3, which
  // leaves the 5 returned.
  EXPECT_EQ(msg_printf(static_cast<Environment *>(nullptr), nullptr, "%d-%s", 42, "x\xC3("), 5);
}

struct ChannelTest : ::testing::Test {
  vtest::TestEnv env;
  // A fatal failure here makes gtest skip the test body, so the tests may use `env` without
  // checking it again.
  void SetUp() override { ASSERT_NE(env.env, nullptr); }
  vrnchannel *results() { return env->channel_ptr[2]; }
};

TEST_F(ChannelTest, FourChannelsInRecordOrder) {
  // The arguments run results, warning, error, log, while the record holds error, warning,
  // results, log; the index checks below pin down that difference.
  vrnchannel *r, *w, *e, *l;
  EXPECT_EQ(env_get_channels(env, &r, &w, &e, &l), 0);
  EXPECT_EQ(e, &env->channels[0]);
  EXPECT_EQ(w, &env->channels[1]);
  EXPECT_EQ(r, &env->channels[2]);
  EXPECT_EQ(l, &env->channels[3]);
  // Each output pointer is optional.
  EXPECT_EQ(env_get_channels(env, nullptr, nullptr, nullptr, nullptr), 0);
  for (const vrnchannel &ch : env->channels) EXPECT_EQ(ch.owner, env.env);
}

TEST_F(ChannelTest, MessageWithoutDestinationsReturnsLength) {
  // "hello 7\n" is 8 bytes; the length is reported although nobody receives the text.
  EXPECT_EQ(msg_printf(env, results(), "%s %d\n", "hello", 7), 8);
}

TEST_F(ChannelTest, LongMessageIsCutBeforeRepair) {
  Sink sink;
  ASSERT_EQ(msg_add_func_dest(env, results(), &sink, &Sink::put), 0);
  std::string big(5000, 'x');
  // One byte of the buffer is kept for the terminator, so of the 5000 characters MSG_BUFFER_BYTES
  // - 1 remain, delivered as a single message rather than in pieces.
  EXPECT_EQ(msg_printf(env, results(), "%s", big.c_str()), MSG_BUFFER_BYTES - 1);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0], std::string(MSG_BUFFER_BYTES - 1, 'x'));
}

TEST_F(ChannelTest, NewestDestinationReceivesFirstAndAllInOrder) {
  std::vector<std::string> log;
  struct Tagged { std::vector<std::string> *log; const char *tag; };
  // The lambda captures nothing, so it converts to the plain function pointer a destination takes;
  // its state travels through the handle instead.
  auto put = [](void *h, const char *text) {
    auto *t = static_cast<Tagged *>(h);
    t->log->push_back(std::string(t->tag) + ":" + text);
  };
  Tagged a{&log, "a"}, b{&log, "b"};
  ASSERT_EQ(msg_add_func_dest(env, results(), &a, put), 0);
  ASSERT_EQ(msg_add_func_dest(env, results(), &b, put), 0);
  msg_printf(env, results(), "one\n");
  msg_printf(env, results(), "two\n");
  EXPECT_EQ(log, (std::vector<std::string>{"b:one\n", "a:one\n", "b:two\n", "a:two\n"}));
  // Both destinations share the same function, so the handle alone decides that `b` is removed and
  // `a` stays.
  EXPECT_EQ(msg_del_func_dest(env, results(), &b, put), 0);
  msg_printf(env, results(), "three\n");
  EXPECT_EQ(log.back(), "a:three\n");
  EXPECT_EQ(log.size(), 5u);
}

TEST_F(ChannelTest, RepairedTextReachesDestinations) {
  Sink sink;
  ASSERT_EQ(msg_add_func_dest(env, results(), &sink, &Sink::put), 0);
  EXPECT_EQ(msg_printf(env, results(), "%s", "A\xC3(B"), 3);
  EXPECT_EQ(sink.all(), "A(B");
  msg_write_string(env, results(), "as is\n");
  EXPECT_EQ(sink.lines.back(), "as is\n");
}

TEST_F(ChannelTest, DestinationStatuses) {
  Sink sink;
  // A null channel gives 1051, a null or unregistered file 1052, and a null or unregistered
  // function 1053.
  EXPECT_EQ(msg_add_file_dest(env, nullptr, stdout), 1051);
  EXPECT_EQ(msg_add_file_dest(env, results(), nullptr), 1052);
  EXPECT_EQ(msg_del_file_dest(env, nullptr, stdout), 1051);
  EXPECT_EQ(msg_del_file_dest(env, results(), stderr), 1052);
  EXPECT_EQ(msg_add_func_dest(env, nullptr, &sink, &Sink::put), 1051);
  EXPECT_EQ(msg_add_func_dest(env, results(), &sink, nullptr), 1053);
  EXPECT_EQ(msg_del_func_dest(env, results(), &sink, &Sink::put), 1053);
  ASSERT_EQ(msg_add_func_dest(env, results(), &sink, &Sink::put), 0);
  EXPECT_EQ(msg_del_func_dest(env, results(), nullptr, &Sink::put), 1053);  // other handle
  EXPECT_EQ(msg_flush_channel(nullptr), 0);
  EXPECT_EQ(msg_disconnect_channel(env, nullptr), 0);
  EXPECT_FALSE(msg_has_stdout_dest(nullptr));
  msg_fail_mutex_init = 1;
  EXPECT_EQ(msg_add_func_dest(env, results(), &sink, &Sink::put), 1234);
  // The add that failed with 1234 left the list as it was: the one entry is the sink registered
  // earlier.
  EXPECT_EQ(count_destinations(results()), 1);
}

TEST_F(ChannelTest, FileDestinationWritesAndIsRemovedByFile) {
  vtest::TempDir dir;
  std::string path = dir.file("out.txt");
  FILE *fp = std::fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(msg_add_file_dest(env, results(), fp), 0);
  msg_printf(env, results(), "line %d\n", 1);
  EXPECT_EQ(msg_flush_channel(results()), 0);
  // Removing the destination does not close the file, which still belongs to the test. It is
  // detached before fclose so that the channel never holds a closed FILE.
  EXPECT_EQ(msg_del_file_dest(env, results(), fp), 0);
  EXPECT_EQ(count_destinations(results()), 0);
  std::fclose(fp);
  EXPECT_EQ(read_file(path), "line 1\n");
}

TEST_F(ChannelTest, DisconnectRemovesEveryDestination) {
  Sink a, b;
  ASSERT_EQ(msg_add_func_dest(env, results(), &a, &Sink::put), 0);
  ASSERT_EQ(msg_add_func_dest(env, results(), &b, &Sink::put), 0);
  msg_connect_stdout(results());
  // Two sinks plus the channel's own `stdout_dest`.
  EXPECT_EQ(count_destinations(results()), 3);
  EXPECT_EQ(msg_disconnect_channel(env, results()), 0);
  EXPECT_EQ(count_destinations(results()), 0);
  EXPECT_EQ(results()->stdout_dest.flags, 0);
  msg_printf(env, results(), "gone\n");
  EXPECT_TRUE(a.lines.empty());
}

TEST_F(ChannelTest, ScreenOutputConnectsResultsWarningErrorOnce) {
  ASSERT_EQ(prm_set_int(env, 1035, 1), 0);
  // Setting the parameter a second time must not link `stdout_dest` again; the counts of 1 below
  // check this.
  ASSERT_EQ(prm_set_int(env, 1035, 1), 0);
  for (int k : {0, 1, 2}) {
    EXPECT_EQ(count_destinations(env->channel_ptr[k]), 1) << k;
    EXPECT_TRUE(env->channel_ptr[k]->stdout_dest.flags & MSG_DEST_CONNECTED) << k;
    EXPECT_TRUE(msg_has_stdout_dest(env->channel_ptr[k])) << k;
  }
  EXPECT_EQ(count_destinations(env->channel_ptr[3]), 0);
  EXPECT_FALSE(msg_has_stdout_dest(env->channel_ptr[3]));
  ASSERT_EQ(prm_set_int(env, 1035, 0), 0);
  for (int k : {0, 1, 2, 3}) EXPECT_EQ(count_destinations(env->channel_ptr[k]), 0) << k;
}

TEST_F(ChannelTest, ScreenOutputReachesStandardOutput) {
  vtest::TempDir dir;
  std::string path = dir.file("stdout.txt");
  // Text already buffered has to reach the real standard output before the stream is pointed at
  // the file.
  std::fflush(stdout);
  // freopen closes the current descriptor, so a duplicate is kept to restore standard output at
  // the end.
  int saved = dup(fileno(stdout));
  ASSERT_NE(std::freopen(path.c_str(), "w", stdout), nullptr);
  ASSERT_EQ(prm_set_int(env, 1035, 1), 0);
  msg_printf(env, env->channel_ptr[2], "results\n");
  msg_printf(env, env->channel_ptr[3], "log\n");
  msg_printf(env, env->channel_ptr[0], "error\n");
  msg_flush_std_channels(env);
  ASSERT_EQ(prm_set_int(env, 1035, 0), 0);
  // Flushed before dup2, otherwise text still buffered would go to the restored output and be
  // missing from the file.
  std::fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  // The log channel's line is absent because parameter 1035 connects only channels 0 to 2.
  EXPECT_EQ(read_file(path), "results\nerror\n");
}

TEST_F(ChannelTest, LogFileGetsEveryChannelAndUnopenablePathFails) {
  vtest::TempDir dir;
  std::string path = dir.file("run.log");
  Sink err;
  // The sink on the error channel catches the message that the failed open prints further down.
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &err, &Sink::put), 0);
  ASSERT_EQ(msg_set_log_file_name(env, path.c_str()), 0);
  ASSERT_NE(env->log_file, nullptr);
  for (int k : {2, 1, 0, 3}) msg_printf(env, env->channel_ptr[k], "channel %d\n", k);
  // A bad path: the old log file is detached and closed, the failure reported.
  std::string bad = dir.file("missing/dir/x.log");
  EXPECT_EQ(msg_set_log_file_name(env, bad.c_str()), -1422);
  EXPECT_EQ(env->log_file, nullptr);
  EXPECT_EQ(err.lines.back(), "VIRNO Error  1422: Could not open file '" + bad + "' for writing.\n");
  for (int k : {0, 1, 2, 3}) EXPECT_FALSE(msg_has_stdout_dest(env->channel_ptr[k]));
  // The log file's destination has been unlinked from this channel as well.
  EXPECT_EQ(count_destinations(env->channel_ptr[0]), 1);  // the sink only
  // No flush is needed before reading, since the failed switch has already closed this file. The
  // lines stand in print order, 2, 1, 0, 3, because the four channels share one file.
  EXPECT_EQ(read_file(path), "channel 2\nchannel 1\nchannel 0\nchannel 3\n");
  EXPECT_EQ(msg_set_log_file_name(env, nullptr), 0);
}

// Runs `body` on a thread of its own and fails (ending the process) when it has
// not returned within a minute: a deadlock becomes a failure, not a hang.
void without_hang(const std::function<void()> &body) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread t([&] {
    body();
    std::lock_guard<std::mutex> g(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock<std::mutex> lk(m);
  // The predicate covers a body that finishes before the wait begins, when the notification would
  // be missed, as well as spurious wakeups.
  if (!cv.wait_for(lk, std::chrono::seconds(60), [&] { return done; })) {
    ADD_FAILURE() << "the call did not return";
    // _Exit does not flush stdio buffers, so the failure message would be lost without this.
    std::fflush(nullptr);
    // Returning is no way out here: joining would block on the stuck thread, and destroying a
    // joinable std::thread calls std::terminate.
    std::_Exit(1);
  }
  lk.unlock();
  t.join();
}

// A destination's function that prints on its own channel again: the nested
// text is delivered at once (to it and to the other destinations), the call
// returns, and a function that prints on every message stops after a bounded
// nesting.
TEST_F(ChannelTest, DestinationFunctionPrintingAgainDoesNotHang) {
  struct Reentrant {
    Environment *env;
    vrnchannel *channel;
    int nest_once = 1;   // nested prints still to make (-1: on every message)
    std::vector<std::string> got;
    static void put(void *h, const char *text) {
      auto *r = static_cast<Reentrant *>(h);
      // Recorded before the nested print, so "outer" is entry 1 and the nested text reads "inner
      // 1".
      r->got.emplace_back(text);
      if (r->nest_once != 0) {
        // Counted down before printing, because the nested message comes back into this function
        // and would otherwise nest again. The value -1 is left alone and so never runs out.
        if (r->nest_once > 0) r->nest_once--;
        msg_printf(r->env, r->channel, "inner %zu\n", r->got.size());
        msg_flush_channel(r->channel);
      }
    }
  };
  Reentrant r{env.env, results()};
  Sink other;
  ASSERT_EQ(msg_add_func_dest(env, results(), &other, &Sink::put), 0);
  // Added last, so `r` receives each message before `other`. It prints "inner 1" while "outer" is
  // still on its way, which is why `other` sees the inner line first.
  ASSERT_EQ(msg_add_func_dest(env, results(), &r, &Reentrant::put), 0);
  without_hang([&] { msg_printf(env, results(), "outer\n"); });
  EXPECT_EQ(r.got, (std::vector<std::string>{"outer\n", "inner 1\n"}));
  EXPECT_EQ(other.lines, (std::vector<std::string>{"inner 1\n", "outer\n"}));
  r.got.clear();
  other.lines.clear();
  r.nest_once = -1;
  without_hang([&] { msg_printf(env, results(), "again\n"); });
  EXPECT_GT(r.got.size(), 1u);
  EXPECT_LT(r.got.size(), 20u);
  // Every message that was delivered reached both destinations, including those at the nesting
  // limit.
  EXPECT_EQ(other.lines.size(), r.got.size());
  EXPECT_EQ(msg_del_func_dest(env, results(), &r, &Reentrant::put), 0);
  EXPECT_EQ(msg_del_func_dest(env, results(), &other, &Sink::put), 0);
}

TEST_F(ChannelTest, ConcurrentPrintsKeepLinesWhole) {
  Sink sink;
  ASSERT_EQ(msg_add_func_dest(env, results(), &sink, &Sink::put), 0);
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      // `t` is captured by value since the loop variable changes while the threads run.
      for (int i = 0; i < kLines; i++) msg_printf(env, results(), "thread %d line %d\n", t, i);
    });
  for (auto &th : threads) th.join();
  ASSERT_EQ(sink.lines.size(), static_cast<size_t>(kThreads * kLines));
  // Holds the line number expected next from each thread. Threads may interleave freely, but the
  // lines of one thread must arrive complete and in the order it printed them.
  std::vector<int> next(kThreads, 0);
  for (const std::string &l : sink.lines) {
    int t = -1, i = -1;
    // A line torn or mixed with another would not parse into both numbers; the assertion stops the
    // test before `t` is used as an index.
    ASSERT_EQ(std::sscanf(l.c_str(), "thread %d line %d\n", &t, &i), 2) << l;
    EXPECT_EQ(i, next[t]++);
  }
}

}  // namespace
