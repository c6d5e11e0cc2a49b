// message: channels, destinations and the printer.
//
// Destinations form a singly linked list per channel, newest first.  A separately
// allocated destination is one block: the record, then its mutex, each rounded up
// to 16 bytes.  The embedded standard-output destination of a channel uses the
// environment's own mutex and opens its stream on stdout at the first write, so
// that concurrent prints to the screen through different channels are serialised.
//
// UTF-8 repair, reading at j and writing at i <= j:
//   < 0x80                      copied
//   C2..DF + one trail          copied (two-byte fast path)
//   E1..EC + two trails         copied (common three-byte fast path)
//   other C0..FD                ICU's safe decoder (U8_NEXT): a valid code point is
//                               rewritten in its shortest form, an ill-formed
//                               sequence is dropped with the bytes it consumed
//   stray 80..BF, FE, FF        dropped
#include "runtime/message.h"

#include <cstdio>
#include <cstring>
#include <unicode/utf8.h>

#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "runtime/param.h"
#include "io/stream.h"
#include "virnolib.h"

// The exported VRNmsgstr converts caller text from the API encoding; it is looked
// up weakly so that the printer works before the API layer is linked in.
extern "C" int VRNmsgstr(VRNCHANNELptr channel, const char *text) __attribute__((weak));

int msg_fail_mutex_init = 0;

namespace {

constexpr int kParamFileEncoding = 1129;   // encoding of file destinations
constexpr int kParamApiEncoding = 1130;    // API encoding
constexpr size_t kRecordBytes = (sizeof(MessageDestination) + 15) & ~size_t{15};
constexpr size_t kMutexBytes = (sizeof(pthread_mutex_t) + 15) & ~size_t{15};

inline bool is_trail(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// A separately allocated destination with its mutex initialised; status in *status.
MessageDestination *new_destination(Environment *env, int *status) {
  auto *block = static_cast<unsigned char *>(mem_calloc(env->allocator, 1, kRecordBytes + kMutexBytes));
  if (!block) {
    *status = 1001;
    return nullptr;
  }
  auto *dest = reinterpret_cast<MessageDestination *>(block);
  auto *mutex = reinterpret_cast<pthread_mutex_t *>(block + kRecordBytes);
  bool fail = msg_fail_mutex_init > 0;
  if (fail) msg_fail_mutex_init--;
  if (fail || pthread_mutex_init(mutex, nullptr) != 0) {
    mem_free(env->allocator, &block);
    *status = 1234;
    return nullptr;
  }
  dest->mutex = mutex;
  dest->flags = MSG_DEST_SEPARATE;
  *status = 0;
  return dest;
}

void link_at_head(vrnchannel *channel, MessageDestination *dest) {
  dest->channel = channel;
  dest->next = channel->destinations;
  channel->destinations = dest;
}

// Unlinks dest from the channel's list (it must be listed).
void unlink_destination(vrnchannel *channel, MessageDestination *dest) {
  for (MessageDestination **p = &channel->destinations; *p; p = &(*p)->next) {
    if (*p == dest) {
      *p = dest->next;
      dest->next = nullptr;
      return;
    }
  }
}

Allocator *channel_allocator(const vrnchannel *channel) {
  return channel && channel->owner ? channel->owner->allocator : nullptr;
}

// Unlinks and releases one destination: closes an owned stream (its status is
// returned), resets the embedded one, frees a separate record with its mutex.
int remove_destination(vrnchannel *channel, MessageDestination *dest) {
  unlink_destination(channel, dest);
  Allocator *a = channel_allocator(channel);
  int status = 0;
  if ((dest->flags & MSG_DEST_OWNS_STREAM) && dest->stream) status = io_close_stream(a, &dest->stream);
  dest->stream = nullptr;
  if (dest->flags & MSG_DEST_SEPARATE) {
    pthread_mutex_destroy(dest->mutex);
    void *block = dest;
    mem_free(a, &block);
  } else {
    // The embedded standard-output destination: back to unconnected.
    dest->channel = nullptr;
    dest->next = nullptr;
    dest->flags = 0;
  }
  return status;
}

// The destination mutexes this thread holds while it writes, innermost last.  A
// user function of a destination may print on the library again while its
// destination's mutex is held; that write must not wait for the mutex.
constexpr int kHeldLimit = 8;
thread_local pthread_mutex_t *t_held[kHeldLimit];
thread_local int t_held_count = 0;

bool held_here(const pthread_mutex_t *m) {
  for (int k = 0; k < t_held_count; ++k)
    if (t_held[k] == m) return true;
  return false;
}

// Writes text to one destination whose mutex this thread already holds (a print
// from inside that destination's own function): a function destination gets the
// nested text (its stream keeps no buffer between calls); any other stream is
// busy in a write of its own and is left out.  Nesting deeper than kHeldLimit
// is dropped, so that a function that prints on every message ends.
void write_nested(Allocator *a, MessageDestination *d, const char *text) {
  if (!d->stream || d->stream->target_kind != IO_TARGET_FUNCTION || t_held_count >= kHeldLimit) return;
  t_held[t_held_count++] = nullptr;
  io_stream_puts(a, text, d->stream);
  --t_held_count;
}

// Writes text to every destination of the channel, in list order.
void write_all(Allocator *a, vrnchannel *channel, const char *text) {
  for (MessageDestination *d = channel->destinations; d; d = d->next) {
    if (d->mutex && held_here(d->mutex)) {
      write_nested(a, d, text);
      continue;
    }
    if (t_held_count >= kHeldLimit) continue;
    if (d->mutex) pthread_mutex_lock(d->mutex);
    t_held[t_held_count++] = d->mutex;
    if (!d->stream) {
      IoStream *s = nullptr;
      Allocator *sa = a ? a : channel_allocator(channel);
      if (io_open_stream(sa, nullptr, nullptr, nullptr, stdout, nullptr, nullptr, "w", nullptr, 0, nullptr,
                         IO_NO_ENCODING, IO_COMPRESS_NONE, &s) == 0 &&
          s) {
        d->stream = s;
        d->flags |= MSG_DEST_OWNS_STREAM;
      }
    }
    if (d->stream) io_stream_puts(a, text, d->stream);
    --t_held_count;
    if (d->mutex) pthread_mutex_unlock(d->mutex);
  }
}

int vprint(Allocator *a, vrnchannel *channel, const char *format, va_list args) {
  char buf[MSG_BUFFER_BYTES];
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  if (n < 0) buf[0] = '\0';
  int len = msg_repair_utf8(buf, MSG_BUFFER_BYTES);
  if (channel) write_all(a, channel, buf);
  return len;
}

// Adds a destination whose stream is opened by `open`; removes it again when the
// open fails.
template <class Open>
int add_opened_dest(Environment *env, vrnchannel *channel, Open open) {
  int status = 0;
  MessageDestination *dest = new_destination(env, &status);
  if (!dest) return status;
  link_at_head(channel, dest);
  IoStream *s = nullptr;
  status = open(&s);
  if (status != 0 || !s) {
    remove_destination(channel, dest);
    return status ? status : 1001;
  }
  dest->stream = s;
  dest->flags |= MSG_DEST_OWNS_STREAM;
  return 0;
}

}  // namespace

int msg_repair_utf8(char *text, int size) {
  auto *s = reinterpret_cast<uint8_t *>(text);
  int32_t i = 0, j = 0;
  while (j < size && s[j] != 0) {
    uint8_t c = s[j];
    if (c < 0x80) {
      s[i++] = s[j++];
    } else if (c >= 0xC2 && c <= 0xDF && j + 1 < size && is_trail(s[j + 1])) {
      s[i++] = s[j++];
      s[i++] = s[j++];
    } else if (c >= 0xE1 && c <= 0xEC && j + 2 < size && is_trail(s[j + 1]) && is_trail(s[j + 2])) {
      s[i++] = s[j++];
      s[i++] = s[j++];
      s[i++] = s[j++];
    } else if (c >= 0xC0 && c <= 0xFD) {
      UChar32 cp;
      U8_NEXT(s, j, size, cp);
      if (cp >= 0) U8_APPEND_UNSAFE(s, i, cp);
    } else {
      j++;  // stray trail byte, 0xFE or 0xFF
    }
  }
  if (i < size) s[i] = 0;
  return i;
}

void msg_init_channel(Environment *env, vrnchannel *channel) {
  std::memset(static_cast<void *>(channel), 0, sizeof *channel);
  channel->owner = env;
  channel->stdout_dest.mutex = env ? env->own_mutex_ptr : nullptr;
}

void msg_connect_stdout(vrnchannel *channel) {
  if (!channel || (channel->stdout_dest.flags & MSG_DEST_CONNECTED)) return;
  MessageDestination *d = &channel->stdout_dest;
  d->stream = nullptr;
  d->flags = 0;
  link_at_head(channel, d);
  d->flags |= MSG_DEST_CONNECTED;
}

void msg_disconnect_stdout(vrnchannel *channel) {
  if (!channel || !(channel->stdout_dest.flags & MSG_DEST_CONNECTED)) return;
  channel->stdout_dest.flags &= ~MSG_DEST_CONNECTED;
  remove_destination(channel, &channel->stdout_dest);
}

int msg_add_file_dest(Environment *env, vrnchannel *channel, FILE *fp) {
  if (!channel) return 1051;
  if (!fp) return 1052;
  char encoding[VRN_STR_PARAM_MAX + 1] = "";
  const char *enc = IO_NO_ENCODING;
  if (fp != stdout && fp != stderr) {
    if (prm_get_str(env, kParamFileEncoding, encoding) == 0) enc = encoding;
  }
  return add_opened_dest(env, channel, [&](IoStream **s) {
    return io_open_stream(env->allocator, env, nullptr, nullptr, fp, nullptr, nullptr, "w", nullptr, 0, nullptr,
                          enc, IO_COMPRESS_NONE, s);
  });
}

int msg_del_file_dest(Environment *env, vrnchannel *channel, FILE *fp) {
  if (!channel) return 1051;
  for (MessageDestination *d = channel->destinations; d; d = d->next) {
    if (d != &channel->stdout_dest && d->stream && io_stream_uses_file(d->stream, fp))
      return remove_destination(channel, d);
  }
  return 1052;
}

int msg_add_func_dest(Environment *env, vrnchannel *channel, void *handle, MsgFunc func) {
  if (!channel) return 1051;
  if (!func) return 1053;
  char encoding[VRN_STR_PARAM_MAX + 1] = "";
  if (prm_get_str(env, PRM_CALLBACK_TEXT_ENCODING, encoding) != 0 || encoding[0] == '\0')
    prm_get_str(env, kParamApiEncoding, encoding);
  return add_opened_dest(env, channel, [&](IoStream **s) {
    return io_open_stream(env->allocator, env, nullptr, nullptr, nullptr, func, nullptr, "w", nullptr, 0, handle,
                          encoding, IO_COMPRESS_NONE, s);
  });
}

int msg_del_func_dest(Environment *env, vrnchannel *channel, void *handle, MsgFunc func) {
  if (!channel) return 1051;
  for (MessageDestination *d = channel->destinations; d; d = d->next) {
    if (d->stream && io_stream_uses_function(d->stream, func, handle)) return remove_destination(channel, d);
  }
  return 1053;
}

int msg_add_stream_dest(Environment *env, vrnchannel *channel, IoStream *stream) {
  if (!channel) return 1051;
  int status = 0;
  MessageDestination *dest = new_destination(env, &status);
  if (!dest) return status;
  dest->stream = stream;
  link_at_head(channel, dest);
  return 0;
}

int msg_del_stream_dest(Environment *env, vrnchannel *channel, IoStream *stream) {
  if (!channel) return 0;
  for (MessageDestination *d = channel->destinations; d; d = d->next) {
    if (d->stream == stream && !(d->flags & MSG_DEST_OWNS_STREAM)) {
      remove_destination(channel, d);
      break;
    }
  }
  return 0;
}

bool msg_has_stdout_dest(const vrnchannel *channel) {
  if (!channel) return false;
  for (const MessageDestination *d = channel->destinations; d; d = d->next)
    if (!d->stream || io_stream_uses_file(d->stream, stdout)) return true;
  return false;
}

int msg_flush_destination(MessageDestination *dest) {
  if (!dest) return 0;
  // A flush from inside this destination's own function: nothing is buffered
  // for a function, and the mutex is this thread's already.
  if (dest->mutex && held_here(dest->mutex)) return 0;
  int status = 0;
  if (dest->mutex) pthread_mutex_lock(dest->mutex);
  if (dest->stream) status = io_stream_flush(dest->stream);
  if (dest->mutex) pthread_mutex_unlock(dest->mutex);
  return status;
}

int msg_flush_channel(vrnchannel *channel) {
  if (!channel) return 0;
  int first = 0;
  for (MessageDestination *d = channel->destinations; d; d = d->next) {
    int s = msg_flush_destination(d);
    if (first == 0) first = s;
  }
  return first;
}

int msg_disconnect_channel(Environment *env, vrnchannel *channel) {
  if (!channel) return 0;
  int first = 0;
  while (MessageDestination *d = channel->destinations) {
    int s = msg_flush_destination(d);
    if (first == 0) first = s;
    if (d == &channel->stdout_dest) channel->stdout_dest.flags &= ~MSG_DEST_CONNECTED;
    s = remove_destination(channel, d);
    if (first == 0) first = s;
  }
  return first;
}

int msg_clear_channel(Environment *env, vrnchannel *channel) {
  if (!channel) return 0;
  int status = channel->owner ? msg_disconnect_channel(env, channel) : 0;
  std::memset(static_cast<void *>(channel), 0, sizeof *channel);
  return status;
}

int msg_flush_std_channels(Environment *env) {
  // results, log, error, warning
  msg_flush_channel(env->channel_ptr[2]);
  msg_flush_channel(env->channel_ptr[3]);
  msg_flush_channel(env->channel_ptr[0]);
  msg_flush_channel(env->channel_ptr[1]);
  return 0;
}

int msg_vprintf(Environment *env, vrnchannel *channel, const char *format, va_list args) {
  if (!env) return vprint(channel_allocator(channel), channel, format, args);
  // An error line ("VIRNO Error %5d: " and the status text, printed as the
  // format or as the one argument of "%s") is kept with its code as it was
  // printed, its placeholders filled: the error string of the code until
  // another line of it is printed.
  static constexpr char kPrefix[] = "VIRNO Error ";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  char line[sizeof env->printed_error_line];
  bool error_line = false;
  if (format && std::strncmp(format, kPrefix, kPrefixLength) == 0) {
    va_list copy;
    va_copy(copy, args);
    error_line = std::vsnprintf(line, sizeof line, format, copy) > 0;
    va_end(copy);
  } else if (format && std::strcmp(format, "%s") == 0) {
    va_list copy;
    va_copy(copy, args);
    const char *text = va_arg(copy, const char *);
    va_end(copy);
    if (text && std::strncmp(text, kPrefix, kPrefixLength) == 0) {
      std::snprintf(line, sizeof line, "%s", text);
      error_line = true;
    }
  }
  int code = 0;
  if (error_line && std::sscanf(line + kPrefixLength, "%5d:", &code) == 1 && code > 0) {
    msg_repair_utf8(line, static_cast<int>(sizeof line));
    std::memcpy(env->printed_error_line, line, sizeof line);
    env->printed_error_code = code;
  }
  return vprint(env->allocator, channel, format, args);
}

int msg_printf(Environment *env, vrnchannel *channel, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = msg_vprintf(env, channel, format, args);
  va_end(args);
  return n;
}

int msg_vprintf_alloc(Allocator *a, vrnchannel *channel, const char *format, va_list args) {
  return vprint(a, channel, format, args);
}

int msg_printf_alloc(Allocator *a, vrnchannel *channel, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vprint(a, channel, format, args);
  va_end(args);
  return n;
}

int msg_write_string_alloc(Allocator *a, vrnchannel *channel, const char *text) {
  if (!text) return 0;
  if (channel) write_all(a, channel, text);
  return static_cast<int>(std::strlen(text));
}

int msg_write_string(Environment *env, vrnchannel *channel, const char *text) {
  return msg_write_string_alloc(env ? env->allocator : channel_allocator(channel), channel, text);
}

int msg_vprintf_api(Environment *env, vrnchannel *channel, const char *format, va_list args) {
  char buf[1024];
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  if (n < 0) buf[0] = '\0';
  if (VRNmsgstr) return VRNmsgstr(channel, buf);
  return msg_write_string(env, channel, buf);
}

int msg_set_log_file_name(Environment *env, const char *path) {
  // Order of the channels that receive the log file: results, warning, error, log.
  vrnchannel *order[4] = {env->channel_ptr[2], env->channel_ptr[1], env->channel_ptr[0], env->channel_ptr[3]};
  if (env->log_file) {
    for (vrnchannel *ch : order) {
      if (!ch) continue;
      for (MessageDestination *d = ch->destinations; d; d = d->next) {
        if (d != &ch->stdout_dest && d->stream && io_stream_uses_file(d->stream, env->log_file)) {
          remove_destination(ch, d);
          break;
        }
      }
    }
    std::fclose(env->log_file);
    env->log_file = nullptr;
  }
  if (!path) return 0;
  FILE *fp = std::fopen(path, "w");
  if (!fp) {
    msg_printf(env, env->channel_ptr[0], err_format_message(env, 1422), path);
    return -1422;
  }
  for (int k = 0; k < 4; k++) {
    if (!order[k]) continue;
    int status = msg_add_file_dest(env, order[k], fp);
    if (status != 0) {
      for (int m = 0; m < k; m++)
        if (order[m]) msg_del_file_dest(env, order[m], fp);
      std::fclose(fp);
      return status;
    }
  }
  env->log_file = fp;
  return 0;
}

int env_get_channels(Environment *env, vrnchannel **results, vrnchannel **warning, vrnchannel **error,
                     vrnchannel **log) {
  if (results) *results = env->channel_ptr[2];
  if (warning) *warning = env->channel_ptr[1];
  if (error) *error = env->channel_ptr[0];
  if (log) *log = env->channel_ptr[3];
  return 0;
}
